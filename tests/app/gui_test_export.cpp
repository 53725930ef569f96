// "Export…" in a real window: the points with the classes they have now,
// in the format the file filter or the name chooses, confirmed in the
// status line; a failed write warns and leaves nothing.
#include "tests/app/windowfixture.h"

#include "app/statusline.h"
#include "tests/support/exportreaders.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace wintest;

namespace {

// A 3 x 4 plane, positions 2 and 7 without a return: ten shown points.
constexpr int rows = 3, cols = 4;
const std::vector<int> ids = {1, 2, -20, 3, 1, 1, 2, -20, 1, 1, 3, 2};
// The class ids of the ten shown points once point 0 is painted roof (3).
const int painted[10] = {3, 2, 3, 1, 1, 2, 1, 1, 3, 2};

class Export : public WindowTest {
protected:
    void openGrid()
    {
        const std::string scan = dir.file("grid.ptx"), labels = dir.file("grid.lbl");
        writeScan(scan, rows, cols, planeGrid(rows, cols, {2, 7}));
        writeLabels(labels, ids);
        open(scan, labels);
    }
    // Answers the export dialog with name and filter (index into the offered ones).
    void exportAs(const std::string& name, int filter)
    {
        dialogs.answers << QString::fromStdString(name);
        dialogs.filterAnswers << filters().value(filter);
        clickButton(app.window(), "Export\u2026");
    }
    QStringList filters() const
    {
        return {"PLY, binary (*.ply)", "LAS 1.4 (*.las)", "Text: x y z intensity label (*.txt)"};
    }
    QString status() const { return app.status()->message(); }
};

TEST_F(Export, WritesTheClassesOfNowInTheChosenFormat)
{
    openGrid();
    chooseClass(roof);
    stroke(pixelOf(0));
    ASSERT_EQ(roof, classOf(0));

    // The LAS filter, a name without an extension: it gets the filter's.
    exportAs(dir.file("labelled"), 1);
    ASSERT_EQ(1u, dialogs.filterLists.size());
    EXPECT_EQ(filters(), dialogs.filterLists[0]);
    EXPECT_EQ(QStringList{"Export"}, dialogs.captions);
    const std::string las = dir.file("labelled.las");
    EXPECT_EQ(QString("Exported 10 points to %1 as LAS").arg(QString::fromStdString(las)), status());
    const readers::Las l = readers::readLas(testsupport::readFile(las));
    ASSERT_EQ("", l.error);
    ASSERT_EQ(10u, l.points.size());
    // Shown point k at grid position k, k + 1, k + 2 around the empty ones.
    for (int k = 0; k < 10; ++k) {
        const int pos = k < 2 ? k : k < 6 ? k + 1 : k + 2;
        EXPECT_EQ(painted[k], l.points[std::size_t(k)].classification) << k;
        EXPECT_NEAR(pos % cols, l.points[std::size_t(k)].x, 1e-4);
        EXPECT_NEAR(pos / cols, l.points[std::size_t(k)].y, 1e-4);
    }

    // A name with an extension is written in its format, whatever the filter.
    exportAs(dir.file("labelled.ply"), 1);
    const readers::Ply p = readers::readPly(testsupport::readFile(dir.file("labelled.ply")));
    ASSERT_EQ("", p.error);
    ASSERT_EQ(10, p.vertices);
    EXPECT_EQ(3, p.rows[0].at("label"));
    EXPECT_EQ(0, p.rows[2].at("row"));
    EXPECT_EQ(3, p.rows[2].at("col"));
    EXPECT_TRUE(status().endsWith("as PLY"));

    exportAs(dir.file("labelled"), 2);
    std::string error;
    const auto t = readers::readText(testsupport::readFile(dir.file("labelled.txt")), error);
    ASSERT_EQ("", error);
    ASSERT_EQ(10u, t.size());
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(painted[k], t[std::size_t(k)].label) << k;
    EXPECT_TRUE(dialogs.warnings.isEmpty());
}

TEST_F(Export, TheDialogStartsBesideTheScanUnderItsName)
{
    openGrid();
    dialogs.answers << QString();  // cancelled: only what it started on is seen
    clickButton(app.window(), "Export\u2026");
    const QString offered = QDir(QString::fromStdString(dir.path())).absoluteFilePath("grid.ptx.ply");
    ASSERT_EQ(1, dialogs.starts.size());
    EXPECT_EQ(offered.toStdString(), dialogs.starts[0].toStdString());

    // Taken as offered, with the filter offered first: PLY under that name.
    dialogs.answers << offered;
    clickButton(app.window(), "Export\u2026");
    ASSERT_EQ(2, dialogs.starts.size());
    EXPECT_EQ(offered.toStdString(), dialogs.starts[1].toStdString());
    EXPECT_EQ(QString("Exported 10 points to %1 as PLY").arg(offered), status());
    const readers::Ply p = readers::readPly(testsupport::readFile(offered.toStdString()));
    ASSERT_EQ("", p.error);
    EXPECT_EQ(10, p.vertices);
}

TEST_F(Export, ACancelledDialogDoesNothingAndAFailedWriteWarns)
{
    openGrid();
    const QString before = status();
    dialogs.answers << QString();  // cancelled
    clickButton(app.window(), "Export\u2026");
    EXPECT_EQ(before, status());

    testsupport::Capture err(2);
    const std::string gone = dir.file("no/such/folder/out.ply");
    exportAs(gone, 0);
    const std::string said = err.finish();
    ASSERT_EQ(1, dialogs.warnings.size());
    EXPECT_TRUE(dialogs.warnings[0].startsWith(QString("Could not export to %1: No such file or directory")
                                                   .arg(QString::fromStdString(gone))))
        << dialogs.warnings[0].toStdString();
    EXPECT_NE(std::string::npos, said.find("could not export to " + gone)) << said;
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(dir.file("no"))));
    EXPECT_EQ(before, status());
}

}  // namespace
