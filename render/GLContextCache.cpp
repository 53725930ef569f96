/*
 * Keeps one owned resource per cache context id and frees it when that context ends. find and
 * insert also record which Qt context is drawing under the id; when a Qt context is about to be
 * destroyed, contextEnding announces the ids it was the last to use, and the handler's callbacks
 * reach contextGone in each cache. That record is shared by all caches, while each cache locks its
 * own map.
 */
#include "render/GLContextCache.h"

#include <Inventor/elements/SoGLCacheContextElement.h>
#include <Inventor/misc/SoContextHandler.h>

#include <QObject>
#include <QOffscreenSurface>
#include <QOpenGLContext>

#include <set>
#include <vector>

namespace {

void freeScheduled(void* closure, uint32_t)
{
    delete static_cast<GLContextResource*>(closure);
}

// Contexts that share objects draw under one cache context: it ends when
// the last Qt context that drew for it does.
struct Watch {
    std::map<QOpenGLContext*, std::set<uint32_t>> idsOf;
    std::map<uint32_t, std::set<QOpenGLContext*>> usersOf;
};

Watch& watch()
{
    static Watch w;
    return w;
}

void contextEnding(QOpenGLContext* ending)
{
    Watch& w = watch();
    auto it = w.idsOf.find(ending);
    if (it == w.idsOf.end())
        return;
    std::vector<uint32_t> ended;
    for (uint32_t id : it->second) {
        // If two Qt contexts drew under id 7, the end of the first only removes it from the users;
        // the end of the second announces 7.
        std::set<QOpenGLContext*>& users = w.usersOf[id];
        users.erase(ending);
        if (users.empty()) {
            w.usersOf.erase(id);
            ended.push_back(id);
        }
    }
    // A later context at the same address must look new, or watchCurrentGLContext would not
    // connect its signal.
    w.idsOf.erase(it);
    if (ended.empty())
        return;

    QOpenGLContext* previous = QOpenGLContext::currentContext();
    QSurface* previousSurface = previous ? previous->surface() : nullptr;
    QOffscreenSurface surface;
    surface.setFormat(ending->format());
    surface.create();
    const bool current = surface.isValid() && ending->makeCurrent(&surface);
    // Freeing names with another context current would free that one's.
    if (!current && QOpenGLContext::currentContext())
        QOpenGLContext::currentContext()->doneCurrent();
    for (uint32_t id : ended)
        SoContextHandler::destructingContext(id);
    if (current)
        ending->doneCurrent();
    if (previous && previous != ending && previousSurface)
        previous->makeCurrent(previousSurface);
}

}  // namespace

GLContextCache::GLContextCache()
{
    SoContextHandler::addContextDestructionCallback(contextGone, this);
}

GLContextCache::~GLContextCache()
{
    // Unregistered first, so that no callback reaches a cache being torn down. The resources are
    // then released to scheduled deletes, since their own contexts may not be current here.
    SoContextHandler::removeContextDestructionCallback(contextGone, this);
    std::lock_guard<std::mutex> guard(lock_);
    for (auto& [context, resource] : items_)
        SoGLCacheContextElement::scheduleDeleteCallback(context, freeScheduled, resource.release());
    items_.clear();
}

GLContextResource* GLContextCache::find(uint32_t context) const
{
    watchCurrentGLContext(context);
    std::lock_guard<std::mutex> guard(lock_);
    auto it = items_.find(context);
    return it == items_.end() ? nullptr : it->second.get();
}

GLContextResource* GLContextCache::insert(uint32_t context, std::unique_ptr<GLContextResource> resource)
{
    watchCurrentGLContext(context);
    std::lock_guard<std::mutex> guard(lock_);
    auto& slot = items_[context];
    // A resource already stored for this context is destroyed by the assignment, so pointers to it
    // from find or insert end here.
    slot = std::move(resource);
    return slot.get();
}

void GLContextCache::contextGone(uint32_t context, void* closure)
{
    auto* self = static_cast<GLContextCache*>(closure);
    // Declared outside the locked block so that the resource is destroyed after the lock is
    // released; a destructor calling back into this cache would otherwise deadlock.
    std::unique_ptr<GLContextResource> gone;
    {
        std::lock_guard<std::mutex> guard(self->lock_);
        auto it = self->items_.find(context);
        if (it == self->items_.end())
            return;
        gone = std::move(it->second);
        self->items_.erase(it);
    }
}

void watchCurrentGLContext(uint32_t context)
{
    QOpenGLContext* qt = QOpenGLContext::currentContext();
    if (!qt)
        return;
    Watch& w = watch();
    auto known = w.idsOf.find(qt);
    if (known != w.idsOf.end() && known->second.count(context))
        return;
    std::set<uint32_t>& ids = w.idsOf[qt];
    // The signal is connected with a Qt context's first id only; contextEnding handles all of its
    // ids in one call.
    const bool first = ids.empty();
    ids.insert(context);
    w.usersOf[context].insert(qt);
    if (first)
        QObject::connect(qt, &QOpenGLContext::aboutToBeDestroyed, [qt] { contextEnding(qt); });
}
