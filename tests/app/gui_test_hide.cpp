// Hiding and showing classes from the label list, with the comparison
// table's own hiding beside it, in the real window.
#include "labelling/seg_hist.h"
#include "app/statusline.h"
#include "nodes/SoIndexedNew.h"
#include "panels/classrowdelegate.h"
#include "panels/cmptable.h"
#include "panels/typelist.h"
#include "tests/app/windowfixture.h"
#include "tests/support/glview.h"
#include "labelling/labelcounts.h"

#include <Inventor/Qt/viewers/SoQtExaminerViewer.h>
#include <Inventor/nodes/SoCamera.h>

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <algorithm>

namespace {

using namespace wintest;

// Two layers seen from a camera above them: ground on rows 0 and 1 at z = 1,
// wall on rows 2 and 3 at z = 0, each wall point right behind a ground point
// on the camera's ray through it; 4 points a row.
constexpr int rows = 4, cols = 4, count = rows * cols;
const SbVec3f eye(2.5f, 0.5f, 10.0f);

int groundAt(int i) { return i; }          // shown point of the i-th ground point
int wallUnder(int i) { return i + count / 2; }  // the wall point under it

class Hide : public WindowTest {
protected:
    void openLayers()
    {
        std::vector<Xyz> pts;
        std::vector<int> ids;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                const SbVec3f g(float(c + 1), float(r % 2), 1.0f);
                const SbVec3f p = r < 2 ? g : eye + (g - eye) * (eye[2] / (eye[2] - g[2]));
                pts.push_back({p[0], p[1], p[2]});
                ids.push_back(r < 2 ? 1 : 2);
            }
        scanPath = dir.file("layers.ptx");
        labelPath = dir.file("layers.lbl");
        writeScan(scanPath, rows, cols, pts);
        writeLabels(labelPath, ids);
        open(scanPath, labelPath);
        app.viewer()->getCamera()->position.setValue(eye);
        app.viewer()->getCamera()->orientation.setValue(SbRotation::identity());
        QApplication::processEvents();
    }

    // Right-clicks class row idx and picks the menu entry text; false when
    // the entry is missing or disabled.
    bool rowMenu(int idx, const char* text)
    {
        QListWidget* list = app.labelList()->list;
        const QPoint at = list->visualItemRect(list->item(idx)).center();
        QTest::mouseClick(list->viewport(), Qt::RightButton, Qt::NoModifier, at);
        // Qt sends the context menu event for a right press itself only on
        // some platforms; the event is what a real right-click delivers.
        if (!qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            QContextMenuEvent ev(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
            QApplication::sendEvent(list->viewport(), &ev);
        }
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) {
            ADD_FAILURE() << "no menu";
            return false;
        }
        EXPECT_TRUE(testsupport::waitExposed(menu));
        menuTexts.clear();
        QAction* chosen = nullptr;
        for (QAction* a : menu->actions()) {
            menuTexts.push_back(a->text().toStdString());
            if (a->text() == text)
                chosen = a;
        }
        if (!chosen || !chosen->isEnabled()) {
            menu->close();
            return false;
        }
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(chosen).center());
        QApplication::processEvents();
        return true;
    }

    std::string visibleMask() const
    {
        std::string s;
        for (int k = 0; k < count; ++k)
            s += shown(k) ? '1' : '0';
        return s;
    }
    bool greyed(int idx) const
    {
        return app.labelList()->list->item(idx)->data(ClassRowDelegate::HiddenRole).toBool();
    }

    std::string scanPath, labelPath;
    std::vector<std::string> menuTexts;
};

TEST_F(Hide, RowMenuHidesAndShowsAClass)
{
    openLayers();
    EXPECT_FALSE(rowMenu(ground, "Show all classes")) << "nothing hidden yet";
    EXPECT_EQ(menuTexts, (std::vector<std::string>{"Hide class", "Show all classes"}));
    ASSERT_TRUE(rowMenu(ground, "Hide class"));
    EXPECT_EQ(visibleMask(), "0000000011111111");
    EXPECT_TRUE(greyed(ground));
    EXPECT_FALSE(greyed(wall));
    EXPECT_EQ(app.labelList()->getType(), none) << "the menu does not change the current class";

    // Counts still count the hidden points; the status line says how many show.
    app.refreshStatus();
    EXPECT_EQ(app.counts().count(ground), 8);
    EXPECT_NE(app.status()->counts().indexOf("8 of 16"), -1) << app.status()->counts().toStdString();

    ASSERT_TRUE(rowMenu(ground, "Show class"));
    EXPECT_EQ(menuTexts, (std::vector<std::string>{"Show class", "Show all classes"}));
    EXPECT_EQ(visibleMask(), "1111111111111111");
    EXPECT_FALSE(greyed(ground));

    ASSERT_TRUE(rowMenu(ground, "Hide class"));
    ASSERT_TRUE(rowMenu(wall, "Hide class"));
    EXPECT_EQ(visibleMask(), "0000000000000000");
    ASSERT_TRUE(rowMenu(roof, "Show all classes"));
    EXPECT_EQ(visibleMask(), "1111111111111111");
    EXPECT_FALSE(greyed(ground) || greyed(wall));
}

TEST_F(Hide, HiddenGroundIsNotDrawnAndTheBrushReachesOnlyTheWallBehind)
{
    openLayers();
    const QPoint at = pixelOf(groundAt(5));
    auto colourAt = [&](const testsupport::Frame& f, const testsupport::Rgb& colour) {
        return colourNear(f, at, colour);
    };
    const testsupport::Rgb groundRgb{10, 200, 30}, wallRgb{250, 0, 5}, roofRgb{20, 40, 250};
    EXPECT_TRUE(colourAt(testsupport::grabFrame(app.viewer()), groundRgb));

    ASSERT_TRUE(rowMenu(ground, "Hide class"));
    const testsupport::Frame hidden = testsupport::grabFrame(app.viewer());
    EXPECT_FALSE(colourAt(hidden, groundRgb)) << "hidden ground is not drawn";
    EXPECT_TRUE(colourAt(hidden, wallRgb)) << "the wall under it shows";

    chooseClass(roof);
    stroke(at);
    EXPECT_EQ(classOf(groundAt(5)), ground);
    EXPECT_EQ(classOf(wallUnder(5)), roof);
    ASSERT_FALSE(app.history()->segs.empty());
    for (const pt_id& p : app.history()->segs.back().pts)
        EXPECT_GE(p.idx, count / 2) << "only wall points are labelled or recorded";
    EXPECT_TRUE(colourAt(testsupport::grabFrame(app.viewer()), roofRgb));
}

TEST_F(Hide, APointLabelledIntoAHiddenClassGoesWithItAndUndoBringsItBack)
{
    openLayers();
    ASSERT_TRUE(rowMenu(roof, "Hide class"));
    chooseClass(roof);
    // A brush stroke on ground point 5 takes the wall point under it too.
    stroke(pixelOf(groundAt(5)));
    EXPECT_EQ(classOf(groundAt(5)), roof);
    EXPECT_EQ(classOf(wallUnder(5)), roof);
    EXPECT_FALSE(shown(groundAt(5)));
    EXPECT_FALSE(shown(wallUnder(5)));
    EXPECT_EQ(app.counts().count(roof), 2) << "hidden points are counted";

    undo();
    EXPECT_EQ(classOf(groundAt(5)), ground);
    EXPECT_EQ(classOf(wallUnder(5)), wall);
    EXPECT_EQ(visibleMask(), "1111111111111111");
}

TEST_F(Hide, TableAndClassesEachShowOnlyWhatTheyHid)
{
    openLayers();
    dialogs.answers << QString::fromStdString(labelPath);
    clickButton(app.toolWindow(), "Compare labels");
    ASSERT_FALSE(app.comparisons().empty());
    CmpTable* t = app.comparisons().back();
    ASSERT_TRUE(testsupport::waitExposed(t));
    // The table hides the wall (its own diagonal cell), the list the ground.
    QTableWidget* table = t->table;
    const QRect cell = table->visualItemRect(table->item(wall, wall));
    {
        testsupport::Capture quiet(1);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(cell.left() + cell.height() / 2, cell.center().y()));
    }
    EXPECT_EQ(visibleMask(), "1111111100000000");
    ASSERT_TRUE(rowMenu(ground, "Hide class"));
    EXPECT_EQ(visibleMask(), "0000000000000000");

    ASSERT_TRUE(rowMenu(ground, "Show all classes"));
    EXPECT_EQ(visibleMask(), "1111111100000000") << "the table's hiding stays";
    ASSERT_TRUE(rowMenu(ground, "Hide class"));
    clickButton(t, "Show all points");
    EXPECT_EQ(visibleMask(), "0000000011111111") << "the class's hiding stays";

    // A point hidden by either is refused by labelling.
    chooseClass(roof);
    stroke(pixelOf(groundAt(2)));
    EXPECT_EQ(classOf(groundAt(2)), ground);
    EXPECT_EQ(classOf(wallUnder(2)), roof);
}

// The window's mask starts empty (every point shown); the tools label the
// very points they label with a mask that holds an entry for every point
// (the layout it replaces), before and after a class is hidden.
TEST_F(Hide, ToolsLabelTheSamePointsWithTheMaskLeftEmptyAsWithAFullOne)
{
    std::vector<int> labelled[2];
    for (int full = 0; full < 2; ++full) {
        SCOPED_TRACE(full ? "a full mask" : "the mask left empty");
        openLayers();
        if (full)
            for (int k = 0; k < count; ++k)
                app.setShown(k, true);
        ASSERT_EQ(app.pointSet()->visIndex.getNum(), full ? count : 0);
        chooseClass(roof);
        stroke(pixelOf(groundAt(5)));
        clickTool("Polygon");
        chooseClass(wall);
        // Around ground points 0 to 2 and 4 to 6.
        const QPoint a = pixelOf(groundAt(0)), b = pixelOf(groundAt(6));
        const int left = std::min(a.x(), b.x()) - 3, right = std::max(a.x(), b.x()) + 3;
        const int top = std::min(a.y(), b.y()) - 3, bottom = std::max(a.y(), b.y()) + 3;
        lasso({QPoint(left, top), QPoint(right, top), QPoint(right, bottom), QPoint(left, bottom)});
        ASSERT_TRUE(rowMenu(wall, "Hide class"));
        EXPECT_EQ(app.pointSet()->visIndex.getNum(), count) << "an entry for every point once a class is hidden";
        clickTool("Brush");
        chooseClass(ground);
        stroke(pixelOf(groundAt(1)));
        stroke(pixelOf(groundAt(7)));
        for (int k = 0; k < count; ++k)
            labelled[full].push_back(classOf(k) * 2 + (shown(k) ? 1 : 0));
    }
    EXPECT_EQ(labelled[0], labelled[1]);
    int changed = 0;
    for (int k = 0; k < count; ++k)
        changed += labelled[0][k] / 2 != (k < count / 2 ? ground : wall);
    EXPECT_GT(changed, 2) << "the strokes labelled points";
}

// The table's cells are the only way back to the points they hid: closing
// the table shows them again, while a class the list hides stays hidden.
TEST_F(Hide, ClosingTheTableShowsWhatItHid)
{
    openLayers();
    dialogs.answers << QString::fromStdString(labelPath);
    clickButton(app.toolWindow(), "Compare labels");
    ASSERT_FALSE(app.comparisons().empty());
    QPointer<CmpTable> t = app.comparisons().back();
    ASSERT_TRUE(testsupport::waitExposed(t));
    {
        testsupport::Capture quiet(1);
        t->table->item(wall, wall)->setCheckState(Qt::Unchecked);
    }
    ASSERT_EQ(visibleMask(), "1111111100000000");
    ASSERT_TRUE(rowMenu(ground, "Hide class"));
    ASSERT_EQ(visibleMask(), "0000000000000000");

    t->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(t.isNull()) << "the table is gone";
    EXPECT_EQ(visibleMask(), "0000000011111111") << "the wall is shown again, the hidden ground class not";
    ASSERT_TRUE(rowMenu(ground, "Show all classes"));
    EXPECT_EQ(visibleMask(), "1111111111111111");
}

}  // namespace
