// The labelling tools in the real window: each step writes its labels
// through one edit of the class field.
#include "tests/app/windowfixture.h"

#include "app/seg_hist.h"
#include "nodes/SoIndexedNew.h"

#include <Inventor/nodes/SoCoordinate3.h>
#include <Inventor/sensors/SoFieldSensor.h>

#include <QApplication>
#include <QTest>

using namespace wintest;

namespace {

// A flat 30 x 40 grid at z = 1, one unit apart, every point a wall.
constexpr int gridRows = 30, gridCols = 40;

std::vector<Xyz> flatGrid()
{
    std::vector<Xyz> pts;
    for (int r = 0; r < gridRows; ++r)
        for (int c = 0; c < gridCols; ++c)
            pts.push_back({double(c), double(r), 1.0});
    return pts;
}

// Counts the class field's notifications as they happen.
class FieldNotices {
public:
    explicit FieldNotices(SoField* field) : sensor_(counted, this)
    {
        sensor_.setPriority(0);
        sensor_.attach(field);
    }
    int count = 0;

private:
    static void counted(void* self, SoSensor*) { ++static_cast<FieldNotices*>(self)->count; }
    SoFieldSensor sensor_;
};

class Tools : public WindowTest {
protected:
    void openFlat()
    {
        const std::string scan = dir.file("flat.ptx");
        writeScan(scan, gridRows, gridCols, flatGrid());
        const std::string labels = dir.file("flat.lbl");
        writeLabels(labels, std::vector<int>(gridRows * gridCols, 2));
        open(scan, labels);
    }
    int labelled(int cls) const
    {
        int n = 0;
        for (int i = 0; i < win->points->materialIndex.getNum(); ++i)
            n += classOf(i) == cls;
        return n;
    }
};

TEST_F(Tools, EveryStepWritesItsLabelsThroughOneEdit)
{
    openFlat();
    chooseClass(roof);
    FieldNotices notices(&win->points->materialIndex);

    press(pixelOf(gridCols + 5));
    EXPECT_EQ(notices.count, 1) << "the press's paint step";
    EXPECT_GT(labelled(roof), 1);
    moveTo(pixelOf(2 * gridCols + 9));
    moveTo(pixelOf(3 * gridCols + 12));
    release(pixelOf(3 * gridCols + 12));
    EXPECT_EQ(notices.count, 3) << "one per motion";

    const int before = labelled(roof);
    undo();
    EXPECT_EQ(notices.count, 4);
    EXPECT_EQ(labelled(roof), 0);
    ASSERT_GT(before, 10);

    clickTool("Rectangle");
    const QPoint a = pixelOf({2.5f, 2.5f, 1.0f}), b = pixelOf({20.5f, 15.5f, 1.0f});
    press(a);
    moveTo(b);
    release(b);
    QApplication::processEvents();
    EXPECT_EQ(labelled(roof), 18 * 13);
    EXPECT_EQ(notices.count, 5) << "one for the whole selection";
    undo();
    EXPECT_EQ(notices.count, 6);
    EXPECT_EQ(labelled(roof), 0);
}

TEST_F(Tools, LabelsGivenOutsideAToolsStepShowOnceTheEventIsHandled)
{
    openFlat();
    chooseClass(ground);
    FieldNotices notices(&win->points->materialIndex);
    win->beginStroke();
    for (int i = 0; i < 50; ++i)
        win->label_point(i);
    EXPECT_EQ(notices.count, 0);
    QApplication::processEvents();
    EXPECT_EQ(notices.count, 1);
    EXPECT_EQ(labelled(ground), 50);
    ASSERT_EQ(win->hist->segs.size(), 1u);
    EXPECT_EQ(win->hist->segs.back().pts.size(), 50u);
}

}  // namespace
