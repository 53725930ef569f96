// The label file readers on any text: the labelled scan's reader and
// compare read the same file the same way, the one-thread stream reader and
// the parallel chunked reader (with chunks of a few bytes) agree, a label
// file written from what was read reads back the same, and nothing crashes.
#include "scan/memfile.h"
#include "scan/parread.h"
#include "scan/ptx.h"
#include "tests/fuzz/fuzzfiles.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

using fuzzfiles::check;

namespace {

// A scan of rows x cols positions whose every third position holds no
// return, held in memory for the rest of the run.
std::string scan_file(int rows, int cols)
{
    // Never destroyed: the registry of memory files may go first at exit.
    static auto* held = new std::map<int, std::unique_ptr<ptxtext::memory_file>>;
    const std::string name = "scan" + std::to_string(rows) + "x" + std::to_string(cols) + ".ptx";
    std::unique_ptr<ptxtext::memory_file>& file = (*held)[rows * 100 + cols];
    if (!file) {
        std::string text = std::to_string(rows) + "\n" + std::to_string(cols) + "\n" +
                           "0 0 0\n1 0 0\n0 1 0\n0 0 1\n1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n";
        for (int i = 0; i < rows * cols; ++i)
            text += i % 3 == 1 ? "0 0 0 0\n" : std::to_string(i + 1) + " 2 3 0.5\n";
        file.reset(new ptxtext::memory_file(name, text.data(), text.size()));
    }
    return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The first byte: the grid size, 1 to 8 rows and columns, and whether
    // to write the labels and read them back (both top bits; the slow part,
    // so not always); the second: the chunk size of the chunked read, which
    // runs on one thread (the PTX target covers several; threads are costly
    // under the sanitizers). The label file follows.
    if (size < 2)
        return 0;
    const int rows = 1 + (data[0] & 7), cols = 1 + ((data[0] >> 3) & 7);
    const bool writeBack = data[0] >> 6 == 3;
    const std::string scan = scan_file(rows, cols);
    const std::string labels = "labels.lbl";
    ptxtext::memory_file labelFile(labels, data + 2, size - 2);

    // The scan and its labels are read once, by the one-thread stream
    // reader; the label file alone is read again by compare, as a stream and
    // by the chunked reader. The scan's text is the PTX target's to fuzz.
    const ptxtext::read_settings defaults = ptxtext::reader_settings();
    ptxtext::read_settings stream = defaults;
    stream.stream = true;
    ptxtext::set_reader_settings(stream);
    labelled_ptx s;
    s.label_name = labels;
    check(s.read_ptx(scan) == 1, "the scan reads");
    const int n = s.npts();
    check(n == rows * cols && s.labels.size() == std::size_t(n), "one label per grid position");
    check(s.compare(labels), "the label file opens");
    check(s.cmp_labels == s.labels, "compare reads the file as the scan's reader does");
    for (int i = 0; i < n; ++i)
        check(s.getBoth(i) == std::make_pair(s.labels[i], s.cmp_labels[i]), "getBoth pairs them");

    ptxtext::read_settings chunked = defaults;
    chunked.stream = false;
    chunked.threads = 1;
    chunked.chunk_bytes = 1 + data[1] % 97;
    ptxtext::set_reader_settings(chunked);
    const std::vector<char> streamed = s.cmp_labels;
    check(s.compare(labels), "the label file opens again");
    ptxtext::set_reader_settings(defaults);
    check(s.cmp_labels == streamed, "the chunked reader reads what the stream reader reads");

    if (writeBack) {
        const std::string written = fuzzfiles::folder() + "/written.lbl";
        check(s.write_labels(written) == 0, "the label file is written");
        check(s.compare(written), "the written file opens");
        for (int i = 0; i < n; ++i)
            check(s.cmp_labels[i] == (s.get_pt(i)->valid ? s.labels[i] : -20), "what was written reads back");
    }

    const char first = s.labels[0];
    s.kill_label(first);
    for (int i = 0; i < n; ++i)
        check(!(s.labels[i] == first && s.get_pt(i)->valid), "kill_label empties every such record");
    return 0;
}
