// GL test harness: a real SoQt render area in a top-level window (under the
// test X server), rendering a scene graph and reading its pixels back.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

class QWidget;
class SoNode;
class SoQtRenderArea;

namespace testsupport {

// SoQt::init on a hidden main widget, once per process. Needs the
// QApplication that gui tests' main() creates.
void initSoQt();

struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const Rgb& o) const { return !(*this == o); }
    bool near(const Rgb& o, int tolerance) const;
};

inline std::ostream& operator<<(std::ostream& out, const Rgb& c)
{
    return out << "rgb(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// Pixels as GL reads them: row 0 is the bottom row, so (x, y) are the
// window coordinates that scene events use.
struct Frame {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;

    Rgb at(int x, int y) const;
    int count(const Rgb& colour, int tolerance = 0) const;
    // Pixels whose colour differs from the other frame's; -1 for frames of
    // different sizes.
    int differences(const Frame& other) const;
    bool empty() const { return width == 0 || height == 0; }
};

// Renders the area's scene (through the area itself first, so a viewer does
// its own per-frame work) and reads the back buffer while the area's GL
// context is current. The area must be shown and exposed.
Frame grabFrame(SoQtRenderArea* area);
// The same drawn by one traversal of the scene only, the area's own redraw
// left out: the frame that follows a change, not the one after it.
Frame grabOneFrame(SoQtRenderArea* area);
// The depth buffer as the last grabFrame left it: window depths, row 0 at
// the bottom, width x height of the frame.
std::vector<float> grabDepth(SoQtRenderArea* area);

// Shows a top-level window holding a render area whose GL widget is exactly
// width x height pixels. makeArea builds the area (a viewer, say) as a child
// of the given parent; a plain SoQtRenderArea without it.
class GlView {
public:
    using AreaFactory = std::function<SoQtRenderArea*(QWidget* parent)>;
    GlView(int width, int height, const AreaFactory& makeArea = {});
    ~GlView();
    GlView(const GlView&) = delete;
    GlView& operator=(const GlView&) = delete;

    SoQtRenderArea* area() const { return area_; }
    QWidget* window() const { return window_; }
    void setScene(SoNode* root);
    Frame render();
    Frame renderOnce();  // grabOneFrame

private:
    QWidget* window_ = nullptr;
    SoQtRenderArea* area_ = nullptr;
};

}  // namespace testsupport
