// What the fuzz targets share: a private folder for the files that
// path-based readers are given, splitting one input into several files, and
// the check that ends a run when a reader breaks its own promises.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzzfiles {

// A folder of this process only, on tmpfs where the system has one, removed
// at exit.
const std::string& folder();
// Writes data to folder()/name and returns the path.
std::string put(const std::string& name, const void* data, std::size_t size);
std::string put(const std::string& name, const std::string& text);
std::string read(const std::string& path);
void remove(const std::string& path);

// The input cut at every separator: parts(..., n) gives at most n parts, the
// last one holding the rest.
std::vector<std::string> parts(const std::uint8_t* data, std::size_t size, const std::string& separator,
                               std::size_t n);

// A broken promise of the code under test: prints what and aborts, which
// libFuzzer and the corpus run both count as a finding.
[[noreturn]] void broken(const char* what);
inline void check(bool ok, const char* what)
{
    if (!ok)
        broken(what);
}

}  // namespace fuzzfiles
