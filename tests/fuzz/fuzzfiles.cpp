/*
 * Gives fuzz targets real files to work on. The first call of folder makes a scratch folder and
 * registers its removal at exit; put writes files into it, and parts cuts one input into the
 * contents of several. A failure to create or write goes through broken, whose abort skips the
 * exit handlers, so the folder then stays on disk.
 */
#include "tests/fuzz/fuzzfiles.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace fuzzfiles {

namespace fs = std::filesystem;

namespace {

std::string make_folder()
{
    // Takes /dev/shm if it is writable, then a non-empty TMPDIR, then /tmp.
    std::string base = "/dev/shm";
    if (access(base.c_str(), W_OK) != 0) {
        const char* tmp = std::getenv("TMPDIR");
        base = tmp && *tmp ? tmp : "/tmp";
    }
    std::string tmpl = base + "/ptxlabel-fuzz-XXXXXX";
    if (!mkdtemp(tmpl.data()))
        broken("cannot create the scratch folder");
    return tmpl;
}

void remove_folder()
{
    std::error_code ec;
    fs::remove_all(folder(), ec);
}

}  // namespace

const std::string& folder()
{
    // Never destroyed: the exit handler that removes the folder may run
    // after the static objects are gone.
    static const std::string* dir = [] {
        auto* d = new std::string(make_folder());
        std::atexit(remove_folder);
        return d;
    }();
    return *dir;
}

std::string put(const std::string& name, const void* data, std::size_t size)
{
    const std::string path = folder() + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // An empty file skips fwrite, so data may be null when size is 0. The result of fclose counts
    // too, as buffered bytes may fail only there.
    if (!f || (size && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0)
        broken("cannot write a scratch file");
    return path;
}

std::string put(const std::string& name, const std::string& text) { return put(name, text.data(), text.size()); }

std::string read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void remove(const std::string& path) { unlink(path.c_str()); }

std::vector<std::string> parts(const std::uint8_t* data, std::size_t size, const std::string& separator,
                               std::size_t n)
{
    const std::string all(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> out;
    std::size_t from = 0;
    // Stops one short of n to leave room for the rest: "a|b|c" cut at "|" with n = 2 gives "a" and
    // "b|c". Empty input gives one empty part.
    while (out.size() + 1 < n) {
        const std::size_t at = all.find(separator, from);
        if (at == std::string::npos)
            break;
        out.push_back(all.substr(from, at - from));
        from = at + separator.size();
    }
    out.push_back(all.substr(from));
    return out;
}

void broken(const char* what)
{
    std::fprintf(stderr, "fuzz target: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

}  // namespace fuzzfiles
