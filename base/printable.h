// Bytes from a file as a message may show them: a token echoed to the
// terminal must not be able to move its cursor, retitle or recolour it, and
// a NUL must not cut the message short.
#pragma once

#include <string>

namespace ptxtext {

// text with every control character (C0, DEL and C1, also when encoded in
// UTF-8) and every byte that is not part of valid UTF-8 written as \xNN, and
// NUL as \0. Printable UTF-8 stays as it is.
std::string printable(const std::string& text);

}  // namespace ptxtext
