/*
 * Draws Open Inventor scenes in a real Qt window and hands back the pixels or depths as plain
 * arrays for tests to compare. GlView sets up SoQt, builds the window and waits until it is
 * exposed; both its render methods end in one shared helper that draws, reads the GL buffer and
 * fills a Frame. grabDepth draws nothing itself, so it has to follow a grab.
 */
#include "tests/support/glview.h"
#include "tests/support/patience.h"

#include <Inventor/Qt/SoQt.h>
#include <Inventor/Qt/SoQtRenderArea.h>
#include <Inventor/SoSceneManager.h>
#include <Inventor/SbColor.h>

#include <QApplication>
#include <QGLWidget>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <GL/gl.h>

#include <cstdlib>
#include <stdexcept>

namespace testsupport {

void initSoQt()
{
    static bool done = false;
    if (done)
        return;
    // done is still false after this throw, so a later call can succeed once a QApplication
    // exists.
    if (!QApplication::instance())
        throw std::logic_error("initSoQt needs a QApplication");
    SoQt::init(new QWidget);
    done = true;
}

bool Rgb::near(const Rgb& o, int tolerance) const
{
    return std::abs(r - o.r) <= tolerance && std::abs(g - o.g) <= tolerance &&
           std::abs(b - o.b) <= tolerance;
}

Rgb Frame::at(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width || y >= height)
        throw std::out_of_range("pixel outside the frame");
    // Rows are packed without padding, three bytes a pixel: in a frame 4 wide, pixel (1, 2) starts
    // at byte 3 * (2 * 4 + 1) = 27.
    const std::uint8_t* p = &rgb[3 * (static_cast<std::size_t>(y) * width + x)];
    return Rgb{p[0], p[1], p[2]};
}

int Frame::count(const Rgb& colour, int tolerance) const
{
    int n = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (at(x, y).near(colour, tolerance))
                ++n;
    return n;
}

int Frame::differences(const Frame& other) const
{
    if (width != other.width || height != other.height)
        return -1;
    int n = 0;
    for (std::size_t i = 0; i < rgb.size(); i += 3)
        n += rgb[i] != other.rgb[i] || rgb[i + 1] != other.rgb[i + 1] || rgb[i + 2] != other.rgb[i + 2];
    return n;
}

namespace {

Frame render(SoQtRenderArea* area, bool areaFirst)
{
    QGLWidget* gl = qobject_cast<QGLWidget*>(area->getGLWidget());
    if (!gl)
        throw std::logic_error("render area has no QGLWidget");
    if (areaFirst)
        area->render();
    gl->makeCurrent();
    // This traversal does not swap buffers, so its image is still in the back buffer for the read
    // below; after a swap the back buffer's contents are undefined.
    area->getSceneManager()->render(area->isClearBeforeRender(), area->isClearZBufferBeforeRender());
    glFinish();

    Frame frame;
    // Widget sizes are in logical units, GL's in device pixels: 200 wide at a ratio of 1.5 reads
    // 300 columns.
    const qreal ratio = gl->devicePixelRatioF();
    frame.width = static_cast<int>(gl->width() * ratio);
    frame.height = static_cast<int>(gl->height() * ratio);
    frame.rgb.resize(static_cast<std::size_t>(frame.width) * frame.height * 3);
    glReadBuffer(gl->doubleBuffer() ? GL_BACK : GL_FRONT);
    // The default alignment of 4 would pad a row of 5 pixels from 15 to 16 bytes and write past
    // the end of rgb.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, frame.width, frame.height, GL_RGB, GL_UNSIGNED_BYTE, frame.rgb.data());
    return frame;
}

}  // namespace

Frame grabFrame(SoQtRenderArea* area)
{
    return render(area, true);
}

Frame grabOneFrame(SoQtRenderArea* area)
{
    return render(area, false);
}

std::vector<float> grabDepth(SoQtRenderArea* area)
{
    QGLWidget* gl = qobject_cast<QGLWidget*>(area->getGLWidget());
    if (!gl)
        throw std::logic_error("render area has no QGLWidget");
    gl->makeCurrent();
    const qreal ratio = gl->devicePixelRatioF();
    const int w = static_cast<int>(gl->width() * ratio), h = static_cast<int>(gl->height() * ratio);
    std::vector<float> depth(static_cast<std::size_t>(w) * h);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
    return depth;
}

GlView::GlView(int width, int height, const AreaFactory& makeArea)
{
    initSoQt();
    window_ = new QWidget;
    auto* layout = new QVBoxLayout(window_);
    layout->setContentsMargins(0, 0, 0, 0);
    area_ = makeArea ? makeArea(window_) : new SoQtRenderArea(window_);
    layout->addWidget(area_->getWidget());
    window_->resize(width, height);
    window_->show();
    if (!testsupport::waitExposed(window_))
        throw std::runtime_error("test window was never exposed");
    QApplication::processEvents();
}

GlView::~GlView()
{
    // The scene is let go while the area still exists, and the area goes before the window that
    // parents its widget.
    area_->setSceneGraph(nullptr);
    delete area_;
    delete window_;
}

void GlView::setScene(SoNode* root)
{
    area_->setSceneGraph(root);
}

Frame GlView::render()
{
    QApplication::processEvents();
    return grabFrame(area_);
}

Frame GlView::renderOnce()
{
    // No events are processed first, so a redraw still pending is not carried out before the grab.
    return grabOneFrame(area_);
}

}  // namespace testsupport
