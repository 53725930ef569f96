/*
 * Keeps a process-wide map from names to immutable shared texts: constructing a memory_file enters
 * its bytes, destroying it takes them out, and a lookup hands out shared ownership, all under one
 * mutex.
 */
#include "scan/memfile.h"

#include <map>
#include <mutex>

namespace ptxtext {

namespace {

struct registry {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<const std::string>> files;
};

registry& files()
{
    static registry r;
    return r;
}

}  // namespace

memory_file::memory_file(std::string name, const void* data, std::size_t size)
    : name_(std::move(name)),
      bytes_(std::make_shared<const std::string>(size ? std::string(static_cast<const char*>(data), size)
                                                      : std::string()))
{
    registry& r = files();
    std::lock_guard<std::mutex> hold(r.lock);
    r.files[name_] = bytes_;
}

memory_file::~memory_file()
{
    registry& r = files();
    std::lock_guard<std::mutex> hold(r.lock);
    auto it = r.files.find(name_);
    // A later registration of the same name has put its own text here; comparing the pointers
    // keeps this destructor from removing that one.
    if (it != r.files.end() && it->second == bytes_)
        r.files.erase(it);
}

std::shared_ptr<const std::string> find_memory_file(const std::string& name)
{
    registry& r = files();
    std::lock_guard<std::mutex> hold(r.lock);
    auto it = r.files.find(name);
    return it == r.files.end() ? nullptr : it->second;
}

}  // namespace ptxtext
