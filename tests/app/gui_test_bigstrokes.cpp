// Selections big enough to be written and undone by all the cores, in the
// real window: with hidden and protected classes, redo, Save labels, the
// autosave, the tools' index built ahead, planar mode and Grow (before and
// after its normals), the cores' result against point by point's.
#include "labelling/labelcounts.h"
#include "labelling/labelling.h"
#include "labelling/seg_hist.h"
#include "app/autosave.h"
#include "nodes/SoIndexedNew.h"
#include "panels/cmptable.h"
#include "tests/app/windowfixture.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QPointer>
#include <QTableWidget>

#include <algorithm>
#include <array>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace wintest;

// Every point's class index as a character, hidden ones set apart.
std::string snapshot(const App& app, int points)
{
    std::string s;
    for (int k = 0; k < points; ++k)
        s += char('0' + app.classOf(k) + (app.shown(k) ? 0 : 10));
    return s;
}

class BigStrokes : public WindowTest {
protected:
    void SetUp() override
    {
        scanPath = dir.file("plane.ptx");
        writeScan(scanPath, side, side, planeGrid(side, side));
        open(scanPath);
        ASSERT_TRUE(waitFor([&] { return app.growReady(); }));
        QApplication::processEvents();
    }

    // A polygon over the columns [c0, c1) of every row.
    void columns(int c0, int c1)
    {
        lasso({pixelOf({c0 - 0.5f, -0.5f, 1}), pixelOf({c1 - 0.5f, -0.5f, 1}), pixelOf({c1 - 0.5f, side - 0.5f, 1}),
               pixelOf({c0 - 0.5f, side - 0.5f, 1})});
    }

    // Every point shown unless its class is hidden, the counts those of the
    // classes held; the classes as a row of letters, a column per point.
    void expectConsistent(const std::array<bool, 4>& hidden)
    {
        std::array<long long, 4> n{};
        int wrongShown = 0;
        for (int k = 0; k < side * side; ++k) {
            const int c = classOf(k);
            ASSERT_TRUE(c >= 0 && c < 4) << k;
            ++n[static_cast<std::size_t>(c)];
            wrongShown += shown(k) == hidden[static_cast<std::size_t>(c)];
        }
        EXPECT_EQ(wrongShown, 0);
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(app.count(c), n[static_cast<std::size_t>(c)]) << c;
    }
    // The class of every column, read in the first row (and checked the
    // same in every row).
    std::string row() const
    {
        std::string s;
        for (int c = 0; c < side; c += side / 10) {
            const int cls = classOf(c);
            for (int r = 1; r < side; ++r)
                if (classOf(r * side + c) != cls)
                    return "rows differ";
            s += "gwrn"[cls];
        }
        return s;
    }

    static constexpr int side = 200;  // 40,000 points: a half is past the batch size
    std::string scanPath;
};

TEST_F(BigStrokes, HideAClassThenUndoAndRedo)
{
    clickTool("Polygon");
    chooseClass(ground);
    columns(0, side / 2);
    ASSERT_EQ(row(), "gggggnnnnn");
    app.hideClass(ground, true);
    expectConsistent({true, false, false, false});

    chooseClass(wall);
    columns(0, side);  // the hidden half is refused
    EXPECT_EQ(row(), "gggggwwwww");
    expectConsistent({true, false, false, false});

    undo();
    EXPECT_EQ(row(), "gggggnnnnn");
    expectConsistent({true, false, false, false});
    undo();
    EXPECT_EQ(row(), "nnnnnnnnnn");
    expectConsistent({true, false, false, false});

    key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(row(), "gggggnnnnn");
    expectConsistent({true, false, false, false});
    key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(row(), "gggggwwwww");
    expectConsistent({true, false, false, false});

    app.hideClass(ground, false);
    expectConsistent({false, false, false, false});
}

TEST_F(BigStrokes, LabellingIntoAHiddenClassHidesThePointsAndUndoShowsThem)
{
    app.hideClass(wall, true);
    clickTool("Polygon");
    chooseClass(wall);
    columns(0, side / 2);
    EXPECT_EQ(row(), "wwwwwnnnnn");
    expectConsistent({false, true, false, false});
    undo();
    EXPECT_EQ(row(), "nnnnnnnnnn");
    expectConsistent({false, true, false, false});
    key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(row(), "wwwwwnnnnn");
    expectConsistent({false, true, false, false});
}

TEST_F(BigStrokes, ProtectedClassAndSave)
{
    clickTool("Polygon");
    chooseClass(ground);
    columns(0, side / 2);
    protectClass(ground);
    chooseClass(roof);
    columns(0, side);
    EXPECT_EQ(row(), "gggggrrrrr");
    undo();
    EXPECT_EQ(row(), "gggggnnnnn");
    key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(row(), "gggggrrrrr");
    const std::string out = dir.file("out.lbl");
    app.save(out);
    std::ifstream in(out);
    std::vector<int> ids;
    int header = -1, extra = 0;
    in >> header;  // then an id and a second field a line
    for (int v; in >> v >> extra;)
        ids.push_back(v);
    ASSERT_EQ(ids.size(), std::size_t(side * side));
    int wrong = 0;
    for (int k = 0; k < side * side; ++k)
        wrong += ids[k] != ((k % side) < side / 2 ? 1 : 3);
    EXPECT_EQ(wrong, 0);
    expectConsistent({false, false, false, false});
}


TEST_F(BigStrokes, TheBrushFindsAClassShownAgainAfterTheIndexWasBuiltAhead)
{
    clickTool("Polygon");
    chooseClass(ground);
    columns(0, side / 2);
    app.hideClass(ground, true);
    clickTool("Brush");
    chooseClass(wall);
    SoIndexedNew* set = app.pointSet();
    const auto settled = [&] {
        return set->screenIndexAheadStarts() > 0 && !set->screenIndexAheadRunning() && set->lastScreenIndex();
    };
    ASSERT_TRUE(waitFor(settled));
    const int left = side * (side / 2) + side / 4, right = side * (side / 2) + 3 * side / 4;
    stroke(pixelOf(left));
    EXPECT_EQ(classOf(left), ground) << "hidden";
    ASSERT_TRUE(waitFor(settled));
    app.hideClass(ground, false);
    QApplication::processEvents();
    ASSERT_TRUE(waitFor(settled));
    stroke(pixelOf(left));
    EXPECT_EQ(classOf(left), wall) << "shown again";
    app.hideClass(ground, true);
    QApplication::processEvents();
    stroke(pixelOf(right));
    EXPECT_EQ(classOf(right), wall);
    expectConsistent({true, false, false, false});
}


// Rows below the middle on the plane z = 1; above it every odd column half a
// unit over the plane.
class BigPlanar : public WindowTest {
protected:
    // The classes after each step of a planar session, and the records of
    // the history at its end.
    std::vector<std::string> session(bool oneByOne)
    {
        std::vector<Xyz> pts;
        for (int r = 0; r < side; ++r)
            for (int c = 0; c < side; ++c)
                pts.push_back({double(c), double(r), r >= side / 2 && c % 2 ? 1.5 : 1.0});
        const std::string scan = dir.file(oneByOne ? "a.ptx" : "b.ptx");
        writeScan(scan, side, side, pts);
        open(scan);
        if (oneByOne)
            app.labelling().setManyFrom(std::size_t(1) << 40);
        std::vector<std::string> out;
        const auto snap = [&] { out.push_back(snapshot(app, side * side)); };
        clickButton(app.toolWindow(), "Planar");
        clickTool("Polygon");
        const auto rows = [&](float r0, float r1) {
            testsupport::Capture quiet(1);
            lasso({pixelOf({-0.5f, r0, 1}), pixelOf({side - 0.5f, r0, 1}), pixelOf({side - 0.5f, r1, 1}),
                   pixelOf({-0.5f, r1, 1})});
        };
        rows(-0.5f, 20.5f);  // fits the plane
        snap();
        chooseClass(roof);
        rows(side / 2 - 0.5f, side - 0.5f);
        snap();
        {
            testsupport::Capture quiet(1);
            app.distanceBox()->setValue(1.0);
        }
        snap();
        {
            testsupport::Capture quiet(1);
            app.distanceBox()->setValue(0.1);
        }
        snap();
        undo();
        snap();
        key(Qt::Key_Y, Qt::ControlModifier);
        snap();
        std::string rec;
        for (const seg& s : app.history()->segs)
            for (const pt_id& p : s.pts)
                rec += std::to_string(p.idx) + ":" + std::to_string(p.type) + ":" + std::to_string(p.old_type) + " ";
        out.push_back(rec);
        app.close();
        return out;
    }
    static constexpr int side = 200;
};

TEST_F(BigPlanar, AllTheCoresLabelAndUndoWhatOneByOneDoes)
{
    const std::vector<std::string> each = session(true);
    const std::vector<std::string> many = session(false);
    ASSERT_EQ(each.size(), many.size());
    for (std::size_t i = 0; i < each.size(); ++i)
        EXPECT_TRUE(each[i] == many[i]) << "step " << i;
    // The stroke labelled only the points on the plane, the wider distance
    // those above it too.
    int onPlane = 0, above = 0, aboveWider = 0;
    for (int k = 0; k < side * side; ++k) {
        const bool off = k / side >= side / 2 && k % side % 2;
        onPlane += !off && each[1][k] == char('0' + roof);
        above += off && each[1][k] == char('0' + roof);
        aboveWider += off && each[2][k] == char('0' + roof);
    }
    EXPECT_GT(onPlane, side * side / 5);
    EXPECT_EQ(above, 0);
    EXPECT_GT(aboveWider, side * side / 5);
    EXPECT_EQ(each[4], each[0]);
}


bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// After each of these steps the autosave writes the file Save labels writes.
TEST_F(BigStrokes, EveryAutosaveAfterBigStrokesAndTheirUndoIsWhatSaveWrites)
{
    const std::string recovery = scanPath + ".autosave.lbl";
    app.autosave()->setTiming({100000, 0, 1});
    clickTool("Polygon");
    int writes = 0, saves = 0;
    const auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        ++writes;
        ASSERT_TRUE(waitFor([&] { return app.autosave()->writesDone() >= writes; }));
        ASSERT_TRUE(waitFor([&] { return exists(recovery); }));
        const std::string autosaved = testsupport::readFile(recovery);
        const std::string saved = dir.file("saved" + std::to_string(++saves) + ".lbl");
        app.save(saved);
        EXPECT_TRUE(autosaved == testsupport::readFile(saved));
    };
    chooseClass(ground);
    columns(0, side / 2);
    check("first half");
    chooseClass(wall);
    columns(side / 4, side);
    check("over it");
    undo();
    check("undone");
    key(Qt::Key_Y, Qt::ControlModifier);
    check("redone");
    undo();
    check("one undone");
    undo();
    check("both undone");
}


class BigGrow : public WindowTest {
protected:
    // The classes after each step: the left half ground and hidden, a Grow
    // click on the right half, its undo and redo, the left half shown.
    std::vector<std::string> session(bool oneByOne, bool beforeNormals)
    {
        const std::string scan = dir.file(std::string(oneByOne ? "a" : "b") + (beforeNormals ? "1" : "2") + ".ptx");
        writeScan(scan, side, side, planeGrid(side, side));
        open(scan);
        if (oneByOne)
            app.labelling().setManyFrom(std::size_t(1) << 40);
        std::vector<std::string> out;
        const auto snap = [&] { out.push_back(snapshot(app, side * side)); };
        clickTool("Polygon");
        chooseClass(ground);
        {
            testsupport::Capture quiet(1);
            lasso({pixelOf({-0.5f, -0.5f, 1}), pixelOf({side / 2 - 0.5f, -0.5f, 1}),
                   pixelOf({side / 2 - 0.5f, side - 0.5f, 1}), pixelOf({-0.5f, side - 0.5f, 1})});
        }
        app.hideClass(ground, true);
        if (!beforeNormals)
            EXPECT_TRUE(waitFor([&] { return app.growReady(); }));
        snap();
        clickTool("Grow");
        chooseClass(wall);
        {
            testsupport::Capture quiet(1);
            stroke(pixelOf(side * (side / 2) + 3 * side / 4));
        }
        snap();
        undo();
        snap();
        key(Qt::Key_Y, Qt::ControlModifier);
        snap();
        app.hideClass(ground, false);
        snap();
        app.close();
        return out;
    }
    static constexpr int side = 200;
};

TEST_F(BigGrow, AllTheCoresGrowAndUndoWhatOneByOneDoes)
{
    for (const bool before : {false, true}) {
        SCOPED_TRACE(before ? "clicked before the normals were ready" : "after");
        const std::vector<std::string> each = session(true, before);
        const std::vector<std::string> many = session(false, before);
        ASSERT_EQ(each.size(), many.size());
        for (std::size_t i = 0; i < each.size(); ++i)
            EXPECT_TRUE(each[i] == many[i]) << "step " << i;
        // The region is most of the shown half; undo gives the picture before it.
        EXPECT_GT(std::count(each[1].begin(), each[1].end(), char('0' + wall)), side * side / 3);
        EXPECT_EQ(each[2], each[0]);
        EXPECT_EQ(each[3], each[1]);
        EXPECT_EQ(std::count(each[4].begin(), each[4].end(), char('0' + ground)),
                  std::count(each[1].begin(), each[1].end(), char('0' + ground + 10)));
    }
}

// A comparison table's unticked cell hides its points from a big stroke and
// its undo; closing the table shows them again with the labels they had.
TEST_F(BigStrokes, TheTablesHiddenCellStaysOutOfBigStrokesAndTheirUndo)
{
    clickTool("Polygon");
    chooseClass(ground);
    columns(0, side / 2);
    const std::string saved = dir.file("half.lbl");
    app.save(saved);
    const long long half = app.count(ground);
    undo();  // the scan's own labels: none; the compared file: the left half ground
    dialogs.answers << QString::fromStdString(saved);
    clickButton(app.toolWindow(), "Compare labels");
    ASSERT_FALSE(app.comparisons().empty());
    QPointer<CmpTable> t = app.comparisons().back();
    {
        testsupport::Capture quiet(1);
        t->table->item(none, ground)->setCheckState(Qt::Unchecked);
    }
    int hidden = 0;
    for (int k = 0; k < side * side; ++k)
        hidden += !shown(k);
    ASSERT_EQ(hidden, half);
    chooseClass(roof);
    columns(0, side);
    EXPECT_EQ(row(), "nnnnnrrrrr") << "the hidden cell's points refused";
    undo();
    EXPECT_EQ(row(), "nnnnnnnnnn");
    key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(row(), "nnnnnrrrrr");
    t->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    expectConsistent({false, false, false, false});
    EXPECT_EQ(row(), "nnnnnrrrrr");
}

// The title's mark of unsaved work and the close question after big
// strokes, their undo and a save: as when every point goes one by one.
TEST_F(BigStrokes, UnsavedWorkIsMarkedAndAskedForAsPointByPoint)
{
    std::vector<std::string> seen[2];
    for (int oneByOne = 0; oneByOne < 2; ++oneByOne) {
        if (oneByOne) {
            app.close();
            open(scanPath);
            app.labelling().setManyFrom(std::size_t(1) << 40);
        }
        std::vector<std::string>& out = seen[oneByOne];
        const auto note = [&] {
            QApplication::processEvents();
            out.push_back(app.window()->windowTitle().toStdString() + " " + snapshot(app, side * side).substr(0, 300));
        };
        clickTool("Polygon");
        chooseClass(ground);
        columns(0, side / 2);
        note();
        undo();
        note();
        key(Qt::Key_Y, Qt::ControlModifier);
        note();
        app.save(dir.file(oneByOne ? "a.lbl" : "b.lbl"));
        note();
        chooseClass(wall);
        columns(0, side);
        note();
        undo();
        note();
        key(Qt::Key_Y, Qt::ControlModifier);
        note();
        dialogs.choices = {Dialogs::UnsavedChoice::Cancel, Dialogs::UnsavedChoice::Discard};
        app.window()->close();
        out.push_back("asked " + std::to_string(dialogs.unsavedAsked.size()));
        dialogs.unsavedAsked.clear();
        dialogs.choices.clear();
    }
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0].front().front(), '*') << "a big stroke is unsaved work";
    EXPECT_EQ(seen[0].back(), "asked 1");
}

}  // namespace
