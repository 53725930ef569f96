// How the window draws the scan: the view controls and the keys C, +, - and E
// change the colour mode, the point size and the depth shading, what the
// viewer shows follows (pixels of points with known intensities and
// colours), the tools' results do not, and the next window starts with the
// same look.
#include "tests/app/windowfixture.h"

#include "app/scanlook.h"

#include "app/statusline.h"
#include "nodes/SoIndexedNew.h"
#include "panels/lookpanel.h"
#include "panels/typelist.h"
#include "tests/support/glview.h"

#include <Inventor/Qt/viewers/SoQtExaminerViewer.h>
#include <Inventor/nodes/SoCoordinate3.h>
#include <Inventor/nodes/SoDrawStyle.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>

using namespace wintest;
using testsupport::Frame;
using testsupport::Rgb;

namespace {

// A 5 x 5 grid, x = column, y = row, z = 1, spread out so that points of
// up to 8 px stay apart; grid position j has intensity j / 24 (or colour
// (10 j, 255 - 10 j, 7 j) in the colour scan). The first row is "ground",
// the rest unlabelled.
constexpr int side = 5;

std::string gridScan(bool colour)
{
    std::string text = "5\n5\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n";
    char line[160];
    for (int j = 0; j < side * side; ++j) {
        const double x = 3.0 * (j % side), y = 3.0 * (j / side);
        if (colour)
            std::snprintf(line, sizeof line, "%g %g 1 %.9g %d %d %d\n", x, y, j / 24.0, 10 * j, 255 - 10 * j, 7 * j);
        else
            std::snprintf(line, sizeof line, "%g %g 1 %.9g\n", x, y, j / 24.0);
        text += line;
    }
    return text;
}

class Look : public WindowTest {
protected:
    // The colour scan without labels: with a label file it would be read
    // as an intensity scan.
    void openGrid(bool colour = false)
    {
        const std::string scan = dir.file(colour ? "colour.ptx" : "grid.ptx");
        testsupport::writeFile(scan, gridScan(colour));
        if (colour) {
            open(scan);
            return;
        }
        std::vector<int> ids(side * side, -20);
        for (int j = 0; j < side; ++j)
            ids[std::size_t(j)] = 1;
        const std::string labels = dir.file("grid.lbl");
        writeLabels(labels, ids);
        open(scan, labels);
    }
    Frame frame() { return testsupport::grabFrame(app.viewer()); }
    // Whether shown point k is drawn in colour c.
    bool drawnIn(const Frame& f, int k, const Rgb& c) { return colourNear(f, pixelOf(k), c); }
    // Pixels of colour c within 10 px of shown point k.
    int around(const Frame& f, int k, const Rgb& c)
    {
        const QPoint p = pixelOf(k);
        int n = 0;
        for (int dy = -10; dy <= 10; ++dy)
            for (int dx = -10; dx <= 10; ++dx) {
                const int x = p.x() + dx, y = f.height - 1 - p.y() + dy;
                if (x >= 0 && y >= 0 && x < f.width && y < f.height && f.at(x, y) == c)
                    ++n;
            }
        return n;
    }
    LookPanel* panel() const { return app.lookPanel(); }
};

TEST_F(Look, KeysAndTheViewBoxChangeTheLookAndTheNextWindowKeepsIt)
{
    openGrid();
    ASSERT_NE(panel(), nullptr);
    EXPECT_TRUE(app.toolWindow()->isAncestorOf(panel()));
    QStringList modes;
    for (int i = 0; i < panel()->colour->count(); ++i)
        modes << panel()->colour->itemText(i);
    EXPECT_EQ(modes, (QStringList{"Classes", "Classes over intensity", "Intensity", "Scan colour"}));
    EXPECT_EQ(panel()->colour->currentIndex(), 0);
    EXPECT_EQ(panel()->pointSize->value(), 2);
    EXPECT_FALSE(panel()->depthShading->isChecked());
    EXPECT_EQ(app.pointStyle()->pointSize.getValue(), 2.0f);

    // Classes: the class colours as always.
    Frame f = frame();
    EXPECT_TRUE(drawnIn(f, 0, Rgb{10, 200, 30}));
    EXPECT_TRUE(drawnIn(f, 12, Rgb{160, 32, 240}));
    const Frame classes = f;

    // Intensities 0 .. 1 over 25 points: the 1st and 99th percentiles are 0
    // and 1, so grey is 255 times the intensity.
    key(Qt::Key_C);
    EXPECT_EQ(panel()->colour->currentIndex(), 1);
    EXPECT_NE(app.status()->message().indexOf("Classes over intensity"), -1)
        << app.status()->message().toStdString();
    f = frame();
    EXPECT_TRUE(drawnIn(f, 12, Rgb{128, 128, 128})) << "unlabelled: its intensity grey";
    EXPECT_TRUE(drawnIn(f, 0, Rgb{3, 60, 9})) << "ground at intensity 0 keeps 77/255 of its colour";
    EXPECT_TRUE(drawnIn(f, 24, Rgb{255, 255, 255}));
    key(Qt::Key_C);
    f = frame();
    EXPECT_TRUE(drawnIn(f, 0, Rgb{0, 0, 0}));
    EXPECT_TRUE(drawnIn(f, 6, Rgb{64, 64, 64})) << "intensity 6/24";
    key(Qt::Key_C);
    EXPECT_TRUE(drawnIn(frame(), 6, Rgb{64, 64, 64})) << "scan colour of an intensity scan: its grey";

    // Labelling in a mode: the labelled point takes its class over its
    // intensity, and only what was labelled changes.
    key(Qt::Key_C);  // back to the class colours, then over intensity
    key(Qt::Key_C);
    chooseClass(wall);
    const Frame before = frame();
    stroke(pixelOf(12));
    const Frame after = frame();
    EXPECT_EQ(classOf(12), wall);
    // 250 * (77 * 255 + 178 * 128) / 255^2 = 163.1.
    EXPECT_TRUE(drawnIn(after, 12, Rgb{163, 0, 3})) << "wall (250, 0, 5) at intensity 1/2";
    EXPECT_TRUE(drawnIn(after, 6, Rgb{64, 64, 64}));
    EXPECT_TRUE(drawnIn(before, 12, Rgb{128, 128, 128}));
    undo();

    // Point size: + and - by one pixel, 1 to 8.
    key(Qt::Key_Plus, Qt::ShiftModifier);
    EXPECT_EQ(app.pointStyle()->pointSize.getValue(), 3.0f);
    EXPECT_EQ(panel()->pointSize->value(), 3);
    key(Qt::Key_Minus);
    key(Qt::Key_Minus);
    key(Qt::Key_Minus);
    EXPECT_EQ(app.pointStyle()->pointSize.getValue(), 1.0f) << "not below 1";
    for (int i = 0; i < 10; ++i)
        key(Qt::Key_Equal);
    EXPECT_EQ(app.pointStyle()->pointSize.getValue(), 8.0f) << "not above 8";
    // The spin box itself.
    QTest::keyClick(panel()->pointSize, Qt::Key_Down);
    EXPECT_EQ(app.pointStyle()->pointSize.getValue(), 7.0f);
    EXPECT_NE(app.status()->message().indexOf("7 px"), -1);

    // Depth shading: E and the check box.
    key(Qt::Key_E);
    EXPECT_TRUE(app.pointSet()->depthShading());
    EXPECT_TRUE(panel()->depthShading->isChecked());
    const QPoint box(8, panel()->depthShading->height() / 2);  // on the box, left of the text
    QTest::mouseClick(panel()->depthShading, Qt::LeftButton, Qt::NoModifier, box);
    EXPECT_FALSE(app.pointSet()->depthShading());
    QTest::mouseClick(panel()->depthShading, Qt::LeftButton, Qt::NoModifier, box);

    // The colour choice with the mouse and its list.
    QTest::mouseClick(panel()->colour, Qt::LeftButton);
    QAbstractItemView* list = panel()->colour->view();
    ASSERT_TRUE(waitFor([&] { return list->isVisible(); }));
    QTest::keyClick(list, Qt::Key_End);
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return app.look().settings().mode == ColourMode::SCAN_COLOUR; }));

    // The next window starts with this look.
    app.close();
    openGrid();
    EXPECT_EQ(app.look().settings(), (LookSettings{ColourMode::SCAN_COLOUR, 7, true}));
    EXPECT_EQ(panel()->colour->currentIndex(), 3);
    EXPECT_EQ(panel()->pointSize->value(), 7);
    EXPECT_TRUE(panel()->depthShading->isChecked());
    EXPECT_EQ(app.pointStyle()->pointSize.getValue(), 7.0f);
    EXPECT_TRUE(app.pointSet()->depthShading());
    EXPECT_EQ(app.pointSet()->colourSource().mode, ColourMode::SCAN_COLOUR);

    // Back to today's look: today's pixels.
    app.look().setMode(ColourMode::CLASSES);
    app.look().setPointSize(2);
    app.look().setDepthShading(false);
    EXPECT_EQ(frame().differences(classes), 0);
}

TEST_F(Look, EveryViewControlIsNamedAndShownWholeAndNoneCoversAnother)
{
    openGrid();
    QWidget* tools = app.toolWindow();
    auto where = [tools](const QWidget* w) { return QRect(w->mapTo(tools, QPoint(0, 0)), w->size()); };
    struct Named {
        QWidget* control;
        const char* name;
    };
    for (const Named& n : {Named{panel()->colour, "Colour"}, Named{panel()->pointSize, "Point size"}}) {
        SCOPED_TRACE(n.name);
        const QLabel* label = nullptr;
        for (const QLabel* l : tools->findChildren<QLabel*>())
            if (l->buddy() == n.control)
                label = l;
        ASSERT_NE(label, nullptr) << "no label names the control";
        EXPECT_EQ(label->text().toStdString(), n.name);
        EXPECT_TRUE(label->isVisible());
        const QRect l = where(label), c = where(n.control);
        const bool before = l.right() <= c.left() && l.top() < c.bottom() && c.top() < l.bottom();
        const bool above = l.bottom() <= c.top() && l.left() <= c.left() + 8 && c.top() - l.bottom() < l.height();
        EXPECT_TRUE(before || above) << "the name stands before the control or just above it";
    }
    // Each colour mode's whole name shows in the closed list.
    QComboBox* colour = panel()->colour;
    QStyleOptionComboBox opt;
    opt.initFrom(colour);
    const int room =
        colour->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, colour).width();
    for (int i = 0; i < colour->count(); ++i)
        EXPECT_LE(colour->fontMetrics().horizontalAdvance(colour->itemText(i)), room) << colour->itemText(i).toStdString();
    EXPECT_EQ(panel()->depthShading->text().toStdString(), "Depth shading");
    EXPECT_EQ(panel()->pointSize->text().toStdString(), "2 px");
    const std::vector<QWidget*> controls = {panel()->colour, panel()->pointSize, panel()->depthShading};
    for (std::size_t i = 0; i < controls.size(); ++i) {
        EXPECT_TRUE(controls[i]->isVisible());
        EXPECT_TRUE(QRect(QPoint(0, 0), tools->size()).contains(where(controls[i]))) << i;
        for (std::size_t j = i + 1; j < controls.size(); ++j)
            EXPECT_FALSE(where(controls[i]).intersects(where(controls[j]))) << i << " and " << j;
    }
}

TEST_F(Look, ColourScanShowsItsOwnColours)
{
    openGrid(true);
    app.look().setMode(ColourMode::SCAN_COLOUR);
    const Frame f = frame();
    for (int k : {0, 7, 24})
        EXPECT_TRUE(drawnIn(f, k, Rgb{10 * k, 255 - 10 * k, 7 * k})) << k;
    app.look().setMode(ColourMode::INTENSITY);
    EXPECT_TRUE(drawnIn(frame(), 12, Rgb{128, 128, 128})) << "its intensity column";
    app.look().setMode(ColourMode::CLASSES);
}

TEST_F(Look, PointSizeChangesOnlyTheDrawing)
{
    openGrid();
    for (int px = 1; px <= 8; ++px) {
        SCOPED_TRACE(px);
        app.look().setPointSize(px);
        const Frame f = frame();
        EXPECT_EQ(around(f, 12, Rgb{160, 32, 240}), px * px) << "a point covers its square";
    }
    // The brush labels what it labelled at 2 px: the one point under it.
    app.look().setPointSize(8);
    chooseClass(roof);
    stroke(pixelOf(18));
    int labelled = 0;
    for (int k = 0; k < side * side; ++k)
        labelled += classOf(k) == roof;
    EXPECT_EQ(labelled, 1);
    EXPECT_EQ(classOf(18), roof);
    app.look().setPointSize(2);
}

}  // namespace
