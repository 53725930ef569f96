// "Visible only" in the real window: a brush dab and a polygon with the box
// off and on, the saved label files against the brute-force z-buffer of the
// drawn frame; a hidden class in front of the wall hides nothing; the key V;
// the box kept across tools; "Planar" and "Visible only" both judging.
#include "tests/app/windowfixture.h"

#include "labelling/seg_hist.h"
#include "labelling/shownmap.h"
#include "nodes/SoIndexedNew.h"
#include "planar/SoBaseSelection.h"
#include "app/statusline.h"
#include "tests/support/clouds.h"
#include "tests/support/glview.h"
#include "tests/support/zbuffer.h"

#include <Inventor/Qt/viewers/SoQtExaminerViewer.h>
#include <Inventor/nodes/SoCamera.h>
#include <Inventor/nodes/SoCoordinate3.h>

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QTest>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace wintest;

namespace {

// A wall of 40 x 30 points one unit apart at z = 0, all ground, and in front
// of its middle a panel at z = 5 of points 5 cm apart (closer than a pixel),
// all wall; the grid's remaining positions are empty.
constexpr int rows = 167, cols = 200;
constexpr int wallCols = 40, wallRows = 30, panelCols = 200, panelRows = 160;
constexpr float panelZ = 5.0f;
constexpr int wallPoints = wallCols * wallRows;

class VisibleOnlyWindow : public WindowTest {
protected:
    void SetUp() override
    {
        std::vector<Xyz> pts;
        std::vector<int> ids;
        for (int r = 0; r < wallRows; ++r)
            for (int c = 0; c < wallCols; ++c) {
                pts.push_back({double(c), double(r), 0.0});
                ids.push_back(1);
            }
        for (int r = 0; r < panelRows; ++r)
            for (int c = 0; c < panelCols; ++c) {
                pts.push_back({15.0 + c * 0.05, 11.0 + r * 0.05, panelZ});
                ids.push_back(2);
            }
        while (pts.size() < static_cast<std::size_t>(rows * cols)) {
            pts.push_back({0, 0, 0});
            ids.push_back(-20);
        }
        const std::string scan = dir.file("panel.ptx"), labels = dir.file("panel.lbl");
        writeScan(scan, rows, cols, pts);
        writeLabels(labels, ids);
        open(scan, labels);
        initial = savedIds("initial.lbl");
        chooseClass(roof);
        drawn();
    }

    // Draws a frame, so that the point set knows the size it draws at.
    void drawn()
    {
        testsupport::grabFrame(app.viewer());
        QApplication::processEvents();
    }

    bool isPanel(int shownIdx) const { return app.coords()->point[shownIdx][2] == panelZ; }
    // Wall points the panel stands in front of, as seen from the camera.
    bool behindPanel(int shownIdx) const
    {
        const SbVec3f p = app.coords()->point[shownIdx];
        if (isPanel(shownIdx))
            return false;
        const SbVec3f eye = app.viewer()->getCamera()->position.getValue();
        const SbVec3f at = eye + (p - eye) * ((eye[2] - panelZ) / (eye[2] - p[2]));
        return at[0] > 15.1f && at[0] < 24.8f && at[1] > 11.1f && at[1] < 18.8f;
    }

    // Whether each shown point can be seen in the frame drawn, within depth.
    std::vector<bool> seen(float depth) const
    {
        const SbViewportRegion vp = app.viewer()->getViewportRegion();
        const ScreenIndex::View view =
            testsupport::viewThrough(static_cast<SoCamera*>(app.viewer()->getCamera()->copy()), vp);
        ScreenIndex::Points points;
        points.coords = app.coords()->point.getValues(0);
        points.numCoords = app.coords()->point.getNum();
        const SoMFBool& mask = app.pointSet()->visIndex;
        return testsupport::ZBuffer(points, view, mask.getValues(0), mask.getNum(), app.pointSet()->drawnPointSize())
            .visible(points.numCoords, depth);
    }

    // The ids of a saved label file, one per grid position.
    std::vector<int> savedIds(const std::string& name)
    {
        const std::string path = dir.file(name);
        app.save(path);
        QApplication::processEvents();
        std::ifstream in(path);
        std::string header;
        std::getline(in, header);
        std::vector<int> ids;
        int id = 0, rest = 0;
        while (in >> id >> rest)
            ids.push_back(id);
        EXPECT_EQ(ids.size(), static_cast<std::size_t>(rows * cols)) << name;
        return ids;
    }

    // The ids after the given shown points took the class roof (id 3).
    std::vector<int> withRoof(const std::vector<int>& shownPoints) const
    {
        std::vector<int> ids = initial;
        for (int k : shownPoints)
            ids[static_cast<std::size_t>(app.shownMap().positionOf(k))] = 3;
        return ids;
    }

    // Shown points whose class the last steps changed to roof.
    std::vector<int> roofPoints() const
    {
        std::vector<int> out;
        for (int k = 0; k < app.coords()->point.getNum(); ++k)
            if (classOf(k) == roof)
                out.push_back(k);
        return out;
    }

    void setBox(bool on)
    {
        QCheckBox* box = app.visibleOnlyBox();
        ASSERT_NE(box, nullptr);
        // Where the person clicks: on the box itself, once it is laid out.
        QApplication::processEvents();
        if (box->isChecked() != on)
            QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2));
        ASSERT_EQ(box->isChecked(), on);
        ASSERT_EQ(app.visibleOnly(), on);
    }

    void dab()
    {
        testsupport::Capture quiet(1);
        stroke(pixelOf({20.0f, 15.0f, panelZ}));
    }
    void polygon()
    {
        testsupport::Capture quiet(1);
        lasso({pixelOf({13, 9, 0}), pixelOf({27, 9, 0}), pixelOf({27, 21, 0}), pixelOf({13, 21, 0})});
    }

    std::vector<int> initial;
};

TEST_F(VisibleOnlyWindow, ABrushDabAndAPolygonLabelWhatTheZBufferShowsAndEveryDepthWithTheBoxOff)
{
    ASSERT_EQ(app.pointSet()->drawnPointSize(), 2.0f) << "drawn as the scan's style says";
    struct Case {
        const char* tool;
        std::function<void()> gesture;
    };
    const std::vector<Case> cases = {
        {"Brush", [&] { dab(); }},
        {"Polygon", [&] { polygon(); }},
    };
    app.setBrushSize(40);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        clickTool(c.tool);
        setBox(false);
        c.gesture();
        const std::vector<int> allDepth = roofPoints();
        EXPECT_EQ(savedIds(std::string(c.tool) + "-off.lbl"), withRoof(allDepth));
        int behind = 0, panel = 0;
        for (int k : allDepth) {
            behind += behindPanel(k);
            panel += isPanel(k);
        }
        EXPECT_GT(behind, 5) << "with the box off the wall behind the panel is labelled";
        EXPECT_GT(panel, 100);
        undo();
        ASSERT_TRUE(roofPoints().empty());

        setBox(true);
        drawn();
        const std::vector<bool> visible = seen(app.visibleDepth());
        c.gesture();
        std::vector<int> expected;
        for (int k : allDepth)
            if (visible[static_cast<std::size_t>(k)])
                expected.push_back(k);
        const std::vector<int> got = roofPoints();
        EXPECT_EQ(got, expected);
        EXPECT_EQ(savedIds(std::string(c.tool) + "-on.lbl"), withRoof(expected));
        int panelOn = 0;
        for (int k : got) {
            EXPECT_FALSE(behindPanel(k)) << "wall point " << k << " behind the panel";
            panelOn += isPanel(k);
        }
        EXPECT_EQ(panelOn, panel) << "the whole panel the gesture reached";
        undo();
    }
}

TEST_F(VisibleOnlyWindow, AHiddenClassInFrontOfTheWallHidesNothing)
{
    clickTool("Brush");
    app.setBrushSize(40);
    setBox(true);
    app.hideClass(wall, true);  // the panel
    drawn();
    const std::vector<bool> visible = seen(app.visibleDepth());
    dab();
    const std::vector<int> got = roofPoints();
    int behind = 0;
    for (int k : got) {
        EXPECT_FALSE(isPanel(k)) << "hidden points take no class";
        EXPECT_TRUE(visible[static_cast<std::size_t>(k)]);
        behind += behindPanel(k);
    }
    EXPECT_GT(behind, 5) << "the wall behind the hidden panel is seen and labelled";
    EXPECT_EQ(savedIds("hidden.lbl"), withRoof(got));
}

TEST_F(VisibleOnlyWindow, TheBoxIsOneSettingForEveryToolAndVTurnsItOnAndOff)
{
    clickTool("Brush");
    ASSERT_NE(app.visibleOnlyBox(), nullptr);
    EXPECT_FALSE(app.visibleOnlyBox()->isChecked()) << "off to start";
    EXPECT_FLOAT_EQ(app.visibleDepth(), 0.05f);
    EXPECT_DOUBLE_EQ(app.depthBox()->value(), 0.05);

    key(Qt::Key_V);
    EXPECT_TRUE(app.visibleOnly());
    EXPECT_TRUE(app.visibleOnlyBox()->isChecked());
    EXPECT_EQ(app.status()->mode().toStdString(), "Labelling with Brush, visible only \u2014 Esc to turn the view");
    app.depthBox()->setValue(0.2);
    EXPECT_FLOAT_EQ(app.visibleDepth(), 0.2f);

    for (const char* tool : {"Polygon", "Rectangle", "Lasso", "Grow"}) {
        SCOPED_TRACE(tool);
        clickTool(tool);
        ASSERT_NE(app.visibleOnlyBox(), nullptr);
        EXPECT_TRUE(app.visibleOnlyBox()->isChecked());
        EXPECT_DOUBLE_EQ(app.depthBox()->value(), 0.2);
    }
    clickTool("Keyboard");
    EXPECT_EQ(app.visibleOnlyBox(), nullptr) << "the keyboard tool labels the point it is on";
    EXPECT_EQ(app.status()->mode().toStdString(), "Labelling with Keyboard \u2014 Esc to turn the view");

    clickTool("Brush");
    key(Qt::Key_V);
    EXPECT_FALSE(app.visibleOnly());
    EXPECT_FALSE(app.visibleOnlyBox()->isChecked());
    // A V typed into the depth box is the box's.
    app.depthBox()->setFocus();
    QTest::keyClick(app.depthBox(), Qt::Key_V);
    EXPECT_FALSE(app.visibleOnly());
}

TEST_F(VisibleOnlyWindow, TheBoxAndItsDepthAreKeptForTheNextRun)
{
    clickTool("Brush");
    key(Qt::Key_V);
    app.depthBox()->setValue(0.2);
    ASSERT_TRUE(app.visibleOnly());

    app.close();
    open(dir.file("panel.ptx"), dir.file("panel.lbl"));
    EXPECT_TRUE(app.visibleOnly());
    EXPECT_FLOAT_EQ(app.visibleDepth(), 0.2f);
    clickTool("Brush");
    EXPECT_EQ(app.status()->mode().toStdString(), "Labelling with Brush, visible only \u2014 Esc to turn the view");
    clickTool("Lasso");
    ASSERT_NE(app.visibleOnlyBox(), nullptr);
    EXPECT_TRUE(app.visibleOnlyBox()->isChecked());
    EXPECT_DOUBLE_EQ(app.depthBox()->value(), 0.2);

    // Turned off, it stays off; the depth stays as it was set.
    key(Qt::Key_V);
    ASSERT_FALSE(app.visibleOnly());
    app.close();
    open(dir.file("panel.ptx"), dir.file("panel.lbl"));
    EXPECT_FALSE(app.visibleOnly());
    EXPECT_FLOAT_EQ(app.visibleDepth(), 0.2f);
    clickTool("Brush");
    EXPECT_FALSE(app.visibleOnlyBox()->isChecked());
    EXPECT_DOUBLE_EQ(app.depthBox()->value(), 0.2);
}

TEST_F(VisibleOnlyWindow, PlanarAndVisibleOnlyBothJudge)
{
    // A plane through the wall's lower left corner, well away from the panel.
    clickButton(app.toolWindow(), "Planar");
    clickTool("Brush");
    {
        testsupport::Capture quiet(1);
        lasso({pixelOf({0.5f, 0.5f, 0}), pixelOf({8.5f, 0.5f, 0}), pixelOf({8.5f, 6.5f, 0}), pixelOf({0.5f, 6.5f, 0})});
    }
    ASSERT_TRUE(app.planarWrapper()->hasPlane());
    chooseClass(roof);
    app.setBrushSize(40);
    drawn();

    // Every depth: the plane takes the wall behind the panel, not the panel.
    setBox(false);
    dab();
    const std::vector<int> allDepth = roofPoints();
    int behind = 0;
    for (int k : allDepth) {
        EXPECT_FALSE(isPanel(k)) << "off the plane";
        behind += behindPanel(k);
    }
    EXPECT_GT(behind, 5);
    undo();

    // Visible only: of those, the ones that can be seen; the panel, seen,
    // stays off the plane.
    setBox(true);
    const std::vector<bool> visible = seen(app.visibleDepth());
    dab();
    std::vector<int> expected;
    for (int k : allDepth)
        if (visible[static_cast<std::size_t>(k)])
            expected.push_back(k);
    EXPECT_EQ(roofPoints(), expected);
    EXPECT_FALSE(expected.empty()) << "the wall around the panel";
    for (int k : roofPoints())
        EXPECT_FALSE(behindPanel(k) || isPanel(k)) << k;
}

}  // namespace
