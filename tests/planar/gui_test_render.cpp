// Renders the arrow and the plane display in a real GL widget and reads the
// pixels back while the widget's context is current.
#include "nodes/SoArrow.h"
#include "planar/SoBaseSelection.h"
#include "planar/planeselect.h"
#include "tests/planar/lassoscene.h"
#include "tests/support/patience.h"
#include "tests/support/testsupport.h"

#include <Inventor/Qt/SoQt.h>
#include <Inventor/Qt/SoQtRenderArea.h>
#include <Inventor/actions/SoGLRenderAction.h>
#include <Inventor/misc/SoChildList.h>
#include <Inventor/nodes/SoCylinder.h>
#include <Inventor/nodes/SoDirectionalLight.h>
#include <Inventor/nodes/SoMaterial.h>
#include <Inventor/nodes/SoOrthographicCamera.h>
#include <Inventor/nodes/SoSeparator.h>

#include <GL/gl.h>
#include <QApplication>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

#include <vector>

using testsupport::Capture;

namespace {

constexpr int kSize = 200;

// A render area that copies each frame into memory as it is drawn, so that tests can look at
// pixels afterwards without needing a current context.
class ReadingArea : public SoQtRenderArea {
public:
    explicit ReadingArea(QWidget* parent) : SoQtRenderArea(parent) {}
    std::vector<unsigned char> pixels;
    int width = 0, height = 0;
    int frames = 0;

protected:
    void actualRedraw() override
    {
        SoQtRenderArea::actualRedraw();
        const SbVec2s size = getGLSize();
        width = size[0];
        height = size[1];
        pixels.assign(static_cast<size_t>(width) * height * 3, 0);
        // Rows are packed without padding to match the size of pixels. With GL's default alignment
        // of 4, a width of 199 would give rows of 600 bytes instead of 597 and overrun the buffer.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // With double buffering the fresh frame is still in the back buffer at this point.
        glReadBuffer(isDoubleBuffer() ? GL_BACK : GL_FRONT);
        glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
        ++frames;
    }
};

struct Rgb {
    int r, g, b;
};

class RenderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Static, so SoQt is initialised once per process even if the suite is set up again. The
        // project's node classes are registered after it, as they need Inventor running.
        static QWidget* top = nullptr;
        if (!top) {
            top = new QWidget;
            SoQt::init(top);
            planartest::initClasses();
        }
    }

    void SetUp() override
    {
        window = new QWidget;
        window->resize(kSize, kSize);
        area = new ReadingArea(window);
        area->setBackgroundColor(SbColor(1, 1, 1));
        QVBoxLayout* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(area->getWidget());
        root = new SoSeparator;
        // Inventor nodes start with a count of zero and are deleted when their last reference
        // goes. This reference keeps root alive while a test shows another scene in the area.
        root->ref();
        SoOrthographicCamera* cam = new SoOrthographicCamera;
        // With a height of 3 centred on y = 1.2, a square view shows x from -1.5 to 1.5 and y from
        // -0.3 to 2.7.
        cam->position.setValue(0, 1.2f, 10);
        cam->height = 3;
        root->addChild(cam);
        root->addChild(new SoDirectionalLight);
        area->setSceneGraph(root);
        window->show();
        ASSERT_TRUE(testsupport::waitExposed(window));
        QApplication::processEvents();
    }

    void TearDown() override
    {
        // The area lets go of the scene before root is released, and is itself deleted before the
        // window that holds its widget.
        area->setSceneGraph(nullptr);
        root->unref();
        delete area;
        delete window;
    }

    // Renders one frame and returns what was printed meanwhile. The frame count proves that a
    // redraw took place, so the pixels read next are not left over from an earlier frame.
    std::string draw()
    {
        Capture out(1);
        const int before = area->frames;
        area->render();
        EXPECT_EQ(area->frames, before + 1) << "nothing was drawn";
        return out.finish();
    }

    // Pixel at world (x, y) for the camera above: 3 units across the view.
    Rgb at(float x, float y) const
    {
        // In a 200 x 200 area, at(0, 1) gives column 100 and row 86. GL stores the bottom row
        // first, so rows grow with y and need no flip. The point must lie inside the view, as the
        // index is not checked.
        const int px = static_cast<int>((x / 3.0f + 0.5f) * area->width);
        const int py = static_cast<int>(((y - 1.2f) / 3.0f + 0.5f) * area->height);
        const size_t i = (static_cast<size_t>(py) * area->width + px) * 3;
        return {area->pixels[i], area->pixels[i + 1], area->pixels[i + 2]};
    }

    SoMaterial* red(float transparency)
    {
        SoMaterial* m = new SoMaterial;
        m->diffuseColor.setValue(1, 0, 0);
        // The emissive part keeps the colour red however the light strikes the surface.
        m->emissiveColor.setValue(1, 0, 0);
        m->transparency = transparency;
        return m;
    }

    QWidget* window = nullptr;
    ReadingArea* area = nullptr;
    SoSeparator* root = nullptr;
};

TEST_F(RenderTest, TypeSystemArrowRendersWithItsDefaults)
{
    root->addChild(red(0));
    // Created by type, the way Inventor makes nodes when reading a file, so the arrow starts from
    // its default field values.
    SoArrow* arrow = static_cast<SoArrow*>(SoArrow::getClassTypeId().createInstance());
    arrow->tip.setValue(0, 1, 0);  // point it up the view
    arrow->updateBBox();
    root->addChild(arrow);
    const std::string said = draw();
    EXPECT_NE(said.find("uc\nlength: 1.000000\n"), std::string::npos) << said;
    const Rgb shaft = at(0, 1.0f);
    EXPECT_GT(shaft.r, 200);
    EXPECT_LT(shaft.g, 60);
    const Rgb beside = at(0.8f, 1.0f);
    EXPECT_GT(beside.g, 200) << "background expected beside the shaft";
}

TEST_F(RenderTest, BandIsResizedAtTheNextRenderingOnly)
{
    root->addChild(red(0));
    SoArrow* arrow;
    {
        Capture quiet(1);
        arrow = new SoArrow(SbVec3f(0, 0, 0), SbVec3f(0, 1, 0), 0.1f);
    }
    root->addChild(arrow);
    // Reaches into the arrow's hidden children: the band is child 10 of the first one. Reordering
    // the nodes inside SoArrow breaks this cast.
    SoCylinder* band = static_cast<SoCylinder*>(
        static_cast<SoGroup*>((*arrow->getChildren())[0])->getChild(10));

    EXPECT_EQ(draw().find("uc"), std::string::npos);
    arrow->cylLength = 0.25f;
    // Setting the field leaves the band alone. The next draw resizes it to twice cylLength, 2 *
    // 0.25 = 0.5, and the draw after that prints no "uc", so the update is not repeated.
    EXPECT_FLOAT_EQ(band->height.getValue(), 0.2f);
    EXPECT_NE(draw().find("uc\nlength: 1.000000\n"), std::string::npos);
    EXPECT_FLOAT_EQ(band->height.getValue(), 0.5f);
    EXPECT_EQ(draw().find("uc"), std::string::npos);
}

TEST_F(RenderTest, FittedPlaneDisplayIsTranslucent)
{
    // A floor seen from above, fitted through the wrapper, then drawn with
    // its display nodes over a white background.
    SoBaseSelection* wrapper = new SoBaseSelection(new SoSeparator);
    SoSeparator* floor = planartest::pointScene(planartest::floorGrid(-1, 1, -1, 1, 3, -1.5f));
    wrapper->addChild(floor);
    SoSeparator* lassoRoot = planartest::cameraRoot();
    lassoRoot->ref();
    lassoRoot->addChild(wrapper);
    {
        Capture quiet(1);
        planartest::Lasso(lassoRoot).box(-1.5f, -1.5f, 1.5f, 1.5f);
    }
    ASSERT_TRUE(wrapper->hasPlane());
    // Guards the fixed indices used below, where child 2 is taken as the material and child 3 as
    // the arrow.
    ASSERT_EQ(wrapper->getNumChildren(), 4);
    SoMaterial* mat = static_cast<SoMaterial*>(wrapper->getChild(2));
    // Changes the colours but leaves the transparency as the wrapper set it, which is what this
    // test is about.
    mat->diffuseColor.setValue(1, 0, 0);
    mat->emissiveColor.setValue(1, 0, 0);

    // The arrow stands at the floor's centre pointing up +Z, towards this
    // test's camera; look at it from the side instead.
    SoSeparator* side = new SoSeparator;
    SoOrthographicCamera* cam = new SoOrthographicCamera;
    cam->position.setValue(0, -10, -0.3f);
    // Turns the default view direction -Z to +Y, a quarter turn about X that also takes the
    // camera's up from +Y to +Z.
    cam->orientation.setValue(SbRotation(SbVec3f(0, 0, -1), SbVec3f(0, 1, 0)));
    cam->height = 3;
    side->addChild(cam);
    // The material precedes the arrow because Inventor applies properties to the shapes that come
    // after them.
    side->addChild(mat);
    side->addChild(wrapper->getChild(3));
    area->setSceneGraph(side);
    // The viewer may sort transparent shapes into delayed passes; the arrow
    // renders its hidden child scene in each of them.
    const SoGLRenderAction::TransparencyType types[] = {
        SoGLRenderAction::BLEND, SoGLRenderAction::DELAYED_BLEND,
        SoGLRenderAction::SORTED_OBJECT_BLEND, SoGLRenderAction::SORTED_OBJECT_SORTED_TRIANGLE_BLEND};
    for (SoGLRenderAction::TransparencyType type : types) {
        SCOPED_TRACE(::testing::Message() << "transparency type " << type);
        area->setTransparencyType(type);
        draw();
        // The shaft runs from z = -1.5 to 0.5 at x = 0; the camera's view up
        // is +Z with its centre at z = -0.3, so world (x, z) maps like
        // (x, y + 1.5).
        const Rgb shaft = at(0, -0.5f + 1.5f);
        EXPECT_GT(shaft.r, 200);
        // Red has no green of its own, so the green seen here is the white showing through: about
        // 128 of 255 at half transparency.
        EXPECT_GT(shaft.g, 60) << "half transparent over white, not solid red";
        EXPECT_LT(shaft.g, 200);
        const Rgb beside = at(0.8f, 1.0f);
        EXPECT_GT(beside.g, 240);
    }
    // Showing root again releases the side scene, which the test never referenced itself. The
    // lasso scene goes after that, and TearDown finds the area as SetUp left it.
    area->setSceneGraph(root);
    lassoRoot->unref();
}

}  // namespace
