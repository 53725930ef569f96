// The program's export without a window:
//   ptxlabel --export ply|las|txt SCAN.ptx CLASSES.txt [LABELS.lbl] OUT
// reads the scan (and its label file, named or found beside it, as the
// window would), writes the shown points to OUT and prints one line naming
// what it wrote. It needs no display: nothing here touches Qt or X. What the
// readers print while loading goes to standard error, so that standard
// output holds the result alone.
#pragma once

namespace ptxexport {

// The command line asks for the export (its first argument is --export).
bool exportRequested(int argc, char** argv);

// Runs it; the program's exit status: 0 when OUT was written, 1 after the
// usage line or a message naming the file and its problem.
int runExport(int argc, char** argv);

}  // namespace ptxexport
