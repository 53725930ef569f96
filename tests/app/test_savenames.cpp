// The files the save dialogs start on and the one Ctrl+S writes to.
#include "app/savenames.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QString>

#include <gtest/gtest.h>

namespace {

QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

TEST(SaveNames, EachDialogStartsBesideTheScanUnderANameMadeFromIt)
{
    testsupport::TempDir dir;
    const std::string scan = dir.file("room 1.ptx");
    testsupport::writeFile(scan, "1\n1\n");
    SaveNames names;
    names.setScan(q(scan), QString());
    const QString folder = QDir(q(dir.file(""))).absolutePath();
    EXPECT_EQ(names.folder(), folder);
    EXPECT_TRUE(names.labelsFile().isEmpty()) << "no labels were read";
    EXPECT_EQ(names.labelsStart(), folder + "/room 1.ptx.lbl");
    EXPECT_EQ(names.heightsStart(), folder + "/room 1.ptx.heights.txt");
    EXPECT_EQ(names.exportStart(".las"), folder + "/room 1.ptx.las");
    struct Case {
        const char* cls;
        const char* file;
    };
    const Case cases[] = {
        {"wall", "room 1.ptx.wall.lbl"},
        {"high vegetation", "room 1.ptx.high vegetation.lbl"},
        {"a/b\\c", "room 1.ptx.a_b_c.lbl"},
        {" ..", "room 1.ptx.class.lbl"},
        {"", "room 1.ptx.class.lbl"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(names.classStart(QString::fromUtf8(c.cls)), folder + "/" + c.file) << c.cls;
    EXPECT_EQ(SaveNames::labelFilters().front().toStdString(), "Label files (*.lbl)");
    EXPECT_EQ(SaveNames::heightFilters().front().toStdString(), "Text files (*.txt)");
}

TEST(SaveNames, CtrlSWritesWhereTheLabelsCameFromOrWentLast)
{
    testsupport::TempDir dir;
    const std::string scan = dir.file("grid.ptx");
    const std::string labels = dir.file("mine.lbl");
    testsupport::writeFile(scan, "1\n1\n");
    testsupport::writeFile(labels, "0\n");
    SaveNames names;
    names.setScan(q(scan), q(labels));
    EXPECT_EQ(names.labelsFile(), q(labels));
    EXPECT_EQ(names.labelsStart(), q(labels)) << "the dialog starts on it too";
    names.labelsSaved(q(dir.file("other.lbl")));
    EXPECT_EQ(names.labelsFile(), q(dir.file("other.lbl")));

    // A label file named but not there (a scan with labels beside it that
    // were never written) is no file to write to unasked.
    names.setScan(q(scan), q(dir.file("missing.lbl")));
    EXPECT_TRUE(names.labelsFile().isEmpty());
    // A scan through a pipe: the dialogs start in the current folder.
    names.setScan(QStringLiteral("/dev/null"), QString());
    EXPECT_EQ(names.folder(), QDir::currentPath());
    EXPECT_EQ(names.labelsStart(), QDir::currentPath() + "/scan.lbl");
}

}  // namespace
