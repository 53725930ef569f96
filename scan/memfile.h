// Texts held in memory that the scan readers open in place of files of the
// same name: a harness hands over its bytes and calls the ordinary entries
// (openptx, compare, open_ptx_bin, ...) without writing a file first.
//
//   ptxtext::memory_file scan("fuzz.ptx", data, size);
//   std::unique_ptr<ptx_master> s(ptx_master::openptx("fuzz.ptx"));
//
// A name stays registered while its memory_file lives; scans opened from it
// (a file-backed binary cache reads on demand) must not outlive it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace ptxtext {

class memory_file {
public:
    // Copies the bytes; replaces an earlier registration of the same name.
    memory_file(std::string name, const void* data, std::size_t size);
    ~memory_file();
    memory_file(const memory_file&) = delete;
    memory_file& operator=(const memory_file&) = delete;

private:
    std::string name_;
    std::shared_ptr<const std::string> bytes_;
};

// The bytes registered under name, or null.
std::shared_ptr<const std::string> find_memory_file(const std::string& name);

}  // namespace ptxtext
