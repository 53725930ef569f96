// The nodes of the window's tools, each made afresh when its tool is
// chosen: the brush, the stock polygon and rectangle lassos, the freehand
// lasso, the keyboard tool, region growing and the box.
#pragma once

#include <Inventor/SbBasic.h>

#include <cstddef>
#include <cstdint>
#include <functional>

class SelectionHost;
class SoCallbackAction;
class SoCursor;
class SoGroup;
class SoPrimitiveVertex;
class SoSelection;
struct GrowGrid;
struct GrowSettings;
struct VisibleOnly;

struct ToolContext {
    SelectionHost* host = nullptr;  // what the brush, keyboard and grow tools label through
    SoCursor* cursor = nullptr;     // its radius follows the brush's
    int brushRadius = 10;           // pixels, of every new brush
    // The lassos' point filter, start and finish callbacks, and their data.
    SbBool (*filter)(void*, SoCallbackAction*, const SoPrimitiveVertex*) = nullptr;
    void (*start)(void*, SoSelection*) = nullptr;
    void (*finish)(void*, SoSelection*) = nullptr;
    void* data = nullptr;
    std::function<const GrowGrid*()> growGrid;  // built on the first click
    GrowSettings* growSettings = nullptr;       // kept across tool switches
    const VisibleOnly* visibleOnly = nullptr;   // read at every step by the tools that can
    std::function<void(bool)> busy = {};        // long work of a click begins (true) and ends
    // The lassos' filter of the points their screen index finds, all at once.
    int (*pointsFilter)(void*, SoCallbackAction*, const int32_t*, std::size_t) = nullptr;
};

namespace toolnodes {

SoGroup* brush(const ToolContext& c);
SoGroup* polygon(const ToolContext& c);
SoGroup* rectangle(const ToolContext& c);
SoGroup* pen(const ToolContext& c);
SoGroup* keys(const ToolContext& c);
SoGroup* grow(const ToolContext& c);
SoGroup* box(const ToolContext& c);

}  // namespace toolnodes
