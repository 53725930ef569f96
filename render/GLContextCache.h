// GL objects kept per Coin cache context: made on first use in a context,
// freed in that same context, either through Coin's scheduled-delete
// callback when their owner goes or at once when the context itself goes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

// What one owner keeps in one context. The destructor frees its GL objects
// and runs with that context current.
class GLContextResource {
public:
    virtual ~GLContextResource() = default;
};

class GLContextCache {
public:
    GLContextCache();
    ~GLContextCache();
    GLContextCache(const GLContextCache&) = delete;
    GLContextCache& operator=(const GLContextCache&) = delete;

    // The resource of `context`, which is current.
    GLContextResource* find(uint32_t context) const;
    // Takes the resource of `context`, which is current.
    GLContextResource* insert(uint32_t context, std::unique_ptr<GLContextResource> resource);

    template <class F> void forEach(F f) const
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (const auto& [context, resource] : items_)
            f(context, resource.get());
    }

private:
    static void contextGone(uint32_t context, void* closure);

    mutable std::mutex lock_;
    std::map<uint32_t, std::unique_ptr<GLContextResource>> items_;
};

// SoQt does not tell Coin when a GL widget's context is destroyed, so
// nothing kept per cache context would ever be freed there. This tells it
// (SoContextHandler::destructingContext, with the context current) when the
// Qt context current now, drawing for `context`, is about to go.
void watchCurrentGLContext(uint32_t context);
