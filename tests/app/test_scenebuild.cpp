// The scene's arrays built in blocks on all cores against the plain walk of
// the grid that the window did before, as the oracle: the same points in
// the same order, the same class indices and flags, the same lines printed,
// on any number of threads, over grids of several blocks.
#include "app/nodeclasses.h"
#include "app/scenebuild.h"
#include "labelling/shownmap.h"
#include "base/parallel.h"
#include "classes/classify.h"
#include "export/shownpoints.h"
#include "nodes/SoIndexedNew.h"
#include "panels/labelclass.h"
#include "scan/ptx.h"
#include "tests/support/testsupport.h"

#include <Inventor/SoDB.h>
#include <Inventor/nodes/SoCoordinate3.h>
#include <Inventor/nodes/SoSeparator.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

namespace {

using testsupport::Capture;

struct Scene {
    std::vector<SbVec3f> xyz;
    std::vector<int32_t> coordIndex, materialIndex;
    std::vector<bool> pointShown;  // what the mask says of each point
    std::vector<bool> shown;
    std::string printed;
};

void expectSame(const Scene& want, const Scene& got)
{
    EXPECT_EQ(want.printed, got.printed);
    ASSERT_EQ(want.xyz.size(), got.xyz.size());
    // Bit for bit: a nan point must come out as the same nan.
    if (!want.xyz.empty()) {
        EXPECT_EQ(0, std::memcmp(want.xyz.data(), got.xyz.data(), want.xyz.size() * sizeof(SbVec3f)));
    }
    EXPECT_EQ(want.coordIndex, got.coordIndex);
    EXPECT_EQ(want.materialIndex, got.materialIndex);
    EXPECT_EQ(want.pointShown, got.pointShown);
    EXPECT_EQ(want.shown, got.shown);
}

// One position after the other through the scan's public calls, asking the
// catalogue once per label id.
Scene walk(ptx_master& scan, const classify& classes)
{
    Scene s;
    Capture out(1);
    LabelClass classOf(classes);
    s.shown.assign(std::size_t(scan.npts()), false);
    for (int row = 0; row < scan.rows; ++row)
        for (int col = 0; col < scan.cols; ++col) {
            double* p = nullptr;
            scan.get_pt(row, col, p);
            if (!p)
                continue;
            char label = 0;
            scan.get_label(row, col, label);
            const int cls = classOf(label);
            if (cls == -1)
                continue;
            s.shown[std::size_t(row) * scan.cols + col] = true;
            s.coordIndex.push_back(int32_t(s.xyz.size()));
            s.xyz.emplace_back(float(p[0]), float(p[1]), float(p[2]));
            s.materialIndex.push_back(cls);
            s.pointShown.push_back(true);
        }
    std::printf("Showing %d pts\n", int(s.xyz.size()));
    s.printed = out.finish();
    return s;
}

template <class T, class Field> std::vector<T> valuesOf(const Field& f)
{
    return std::vector<T>(f.getValues(0), f.getValues(0) + f.getNum());
}

// The window's way: count, make the nodes, fill, finish.
Scene build(ptx_master& scan, const classify& classes, int threads)
{
    Scene s;
    Capture out(1);
    ShownPoints counted;
    counted.count(scan, classes, threads);
    ScanScene scene(classes, counted.total());
    std::vector<uint64_t> words;
    scene.fill(counted, words);
    const ShownMap map(scan.rows, scan.cols, std::move(words));
    for (std::size_t pos = 0; pos < map.positions(); ++pos)
        s.shown.push_back(map.shown(pos));
    std::unique_ptr<PointArrays> arrays;
    SoSeparator* sep = scene.finish(arrays);
    sep->ref();
    s.printed = out.finish();
    s.xyz = valuesOf<SbVec3f>(scene.coords->point);
    s.coordIndex = valuesOf<int32_t>(scene.points->coordIndex);
    s.materialIndex = valuesOf<int32_t>(scene.points->materialIndex);
    // Positions past the mask's end are shown.
    const SoMFBool& mask = scene.points->visIndex;
    for (int k = 0; k < scene.points->coordIndex.getNum(); ++k)
        s.pointShown.push_back(k >= mask.getNum() || mask[k]);
    sep->unref();
    return s;
}

// A grid of several blocks whose rows do not line up with them: returns at
// random (one block without any), a nan point, label ids the catalogue
// knows and two it does not, first met late and in the other order than
// their values.
void fill(ptx_master& scan, int rows, int cols, char* labels(ptx_master&, int))
{
    scan.rows = rows;
    scan.cols = cols;
    scan.in_memory = true;
    scan.loaded = true;
    scan.pts.reset_zeroed(std::size_t(rows) * cols);
    std::mt19937 rng(11);
    const char known[] = {1, 2, 3, -20};
    for (int idx = 0; idx < rows * cols; ++idx) {
        point& p = scan.pts[std::size_t(idx)];
        const bool late = idx == 150000 || idx == 150001 || idx == 200000;
        const bool empty = !late && (rng() % 5 == 0 || (idx >= 70000 && idx < 140000));
        if (!empty) {
            p.x = 0.001 * (idx % cols);
            p.y = 0.002 * (idx / cols);
            p.z = 1.0 + double(rng() % 1000) / 7.0;
            p.valid = true;
        }
        if (char* l = labels(scan, idx))
            *l = !late ? known[rng() % 4] : idx == 150000 ? 77 : 50;
    }
    point& odd = scan.pts[12345];
    odd.x = std::nan("");
    odd.valid = true;
}

class SceneBuild : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        SoDB::init();
        registerNodeClasses();
    }
};

TEST_F(SceneBuild, BlocksOnAnyThreadCountGiveTheWalksScene)
{
    const int rows = 3, cols = 70001;  // four blocks, the last one short
    labelled_ptx labelled;
    fill(labelled, rows, cols, [](ptx_master& s, int idx) {
        return &static_cast<labelled_ptx&>(s).labels[std::size_t(idx)];
    });
    inten_ptx plain;  // no labels: -20 everywhere
    fill(plain, rows, cols, [](ptx_master&, int) -> char* { return nullptr; });

    classify withNone, withoutNone;
    for (classify* c : {&withNone, &withoutNone}) {
        c->addClass("floor", 10, 200, 30, 1);
        c->addClass("wall", 250, 0, 5, 2);
        c->addClass("ceiling", 20, 40, 250, 3);
    }
    withNone.addClass("none", 160, 32, 240, -20);

    struct Case {
        const char* what;
        ptx_master* scan;
        const classify* classes;
    };
    const Case cases[] = {
        {"labelled, unknown ids shown as none", &labelled, &withNone},
        {"labelled, unknown ids not shown", &labelled, &withoutNone},
        {"intensity", &plain, &withNone},
        {"intensity, no class for -20", &plain, &withoutNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Scene want = walk(*c.scan, *c.classes);
        for (int threads : {1, 2, ptxtext::machine_threads(), 7}) {
            SCOPED_TRACE("threads " + std::to_string(threads));
            expectSame(want, build(*c.scan, *c.classes, threads));
        }
    }
    // The oracle itself met what the cases are about.
    const Scene some = walk(labelled, withoutNone);
    const std::string noNone = "NO idx FOUND for name !! getIdxByName\n";
    EXPECT_EQ("NO NAME FOUND!! getIdxById id was -20\n" + noNone + "NO NAME FOUND!! getIdxById id was 77\n" + noNone +
                  "NO NAME FOUND!! getIdxById id was 50\n" + noNone + "Showing " +
                  std::to_string(some.xyz.size()) + " pts\n",
              some.printed);
    int nanAt = 0;  // its point index: every return is shown with "none"
    for (int idx = 0; idx < 12345; ++idx)
        nanAt += labelled.pts[std::size_t(idx)].valid;
    EXPECT_TRUE(std::isnan(walk(labelled, withNone).xyz[std::size_t(nanAt)][0]));
}

// The export read without a window shows the points the window shows, with
// the same classes, and the catalogue says the same about the ids it lacks.
TEST_F(SceneBuild, TheHeadlessExportShowsWhatTheWindowShows)
{
    labelled_ptx labelled;
    fill(labelled, 3, 70001, [](ptx_master& s, int idx) {
        return &static_cast<labelled_ptx&>(s).labels[std::size_t(idx)];
    });
    inten_ptx plain;
    fill(plain, 2, 50000, [](ptx_master&, int) -> char* { return nullptr; });
    classify withNone, withoutNone;
    for (classify* c : {&withNone, &withoutNone}) {
        c->addClass("floor", 10, 200, 30, 1);
        c->addClass("wall", 250, 0, 5, 2);
    }
    withNone.addClass("none", 160, 32, 240, -20);
    for (ptx_master* scan : {static_cast<ptx_master*>(&labelled), static_cast<ptx_master*>(&plain)})
        for (const classify* classes : {&withNone, &withoutNone}) {
            const Scene window = build(*scan, *classes, ptxtext::machine_threads());
            Capture out(1);
            const ptxexport::ScanPoints headless(*scan, *classes);
            const std::string printed = out.finish();
            const ptxexport::ShownPoints& pts = headless.points();
            EXPECT_EQ(window.printed, printed + "Showing " + std::to_string(window.xyz.size()) + " pts\n");
            std::vector<bool> flags;
            for (std::size_t pos = 0; pos < pts.map->positions(); ++pos)
                flags.push_back(pts.map->shown(pos));
            EXPECT_EQ(window.shown, flags);
            ASSERT_EQ(static_cast<long long>(window.materialIndex.size()), pts.count);
            EXPECT_TRUE(std::equal(window.materialIndex.begin(), window.materialIndex.end(), pts.classIdx));
            EXPECT_EQ(scan->pts.data(), pts.grid);
            EXPECT_FALSE(pts.colour);
            ASSERT_EQ(std::size_t(classes->size()), pts.classes.size());
            EXPECT_EQ(classes->ids.back(), pts.classes.back().id);
            EXPECT_EQ(classes->names.back(), pts.classes.back().name);
        }
}

}  // namespace
