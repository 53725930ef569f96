// The grid tools of region growing: the window normals and the walk, on
// generated scans whose surfaces are known point by point.
#include "base/parallel.h"
#include "labelling/shownmap.h"
#include "planar/gridnormals.h"
#include "planar/regiongrow.h"
#include "samples/roomgen.h"
#include "tests/planar/gridscene.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <random>
#include <set>

namespace {

constexpr double deg = M_PI / 180;

// A plane n . x = d as a caster term: the ray's range to it, or 0.
double toPlane(const SbVec3d& dir, const SbVec3d& n, double d)
{
    const double den = n.dot(dir);
    return std::fabs(den) < 1e-12 ? 0 : d / den;
}

// Keeps the nearer of two hits.
void nearer(RayHit& best, double t, int id)
{
    if (t > 0 && (best.t <= 0 || t < best.t))
        best = {t, id};
}

std::set<int32_t> asSet(const std::vector<int32_t>& v) { return {v.begin(), v.end()}; }

// The points of keep that the 8-connected walk over keep reaches from seed
// (rows wrapping when asked): what a perfect walk over the clean part of a
// surface takes.
std::set<int32_t> component(const GridScene& s, const std::vector<bool>& keep, int32_t seed,
                            bool wrapRows)
{
    std::set<int32_t> seen;
    if (!keep[seed])
        return seen;
    std::deque<int32_t> todo{seed};
    seen.insert(seed);
    while (!todo.empty()) {
        const int32_t k = todo.front();
        todo.pop_front();
        const int row = s.position[k] / s.cols, col = s.position[k] % s.cols;
        for (int dr = -1; dr <= 1; ++dr)
            for (int dc = -1; dc <= 1; ++dc) {
                int r = row + dr;
                const int c = col + dc;
                if (wrapRows)
                    r = (r + s.rows) % s.rows;
                if (r < 0 || r >= s.rows || c < 0 || c >= s.cols)
                    continue;
                const int32_t q = s.pointAt(r, c);
                if (q >= 0 && keep[q] && seen.insert(q).second)
                    todo.push_back(q);
            }
    }
    return seen;
}

// True when grid neighbour (with rows wrapping when asked) of point k lies on
// surface id.
bool besideSurface(const GridScene& s, int32_t k, int id)
{
    const int row = s.position[k] / s.cols, col = s.position[k] % s.cols;
    for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc) {
            int r = row + dr;
            const int c = col + dc;
            if (s.grid.wrapRows)
                r = (r + s.rows) % s.rows;
            if (r < 0 || r >= s.rows || c < 0 || c >= s.cols)
                continue;
            const int32_t q = s.pointAt(r, c);
            if (q >= 0 && s.surface[q] == id)
                return true;
        }
    return false;
}

// The region keeps to surface id: a point of another surface is taken only
// within one grid step of it (on a crease, where its window and the seed's
// surface meet), and every point of the clean part of the surface connected
// to the seed is taken.
void expectSurface(const GridScene& s, const std::vector<int32_t>& region, int id, int32_t seed)
{
    ASSERT_FALSE(region.empty());
    EXPECT_EQ(seed, region.front());
    int foreign = 0;
    std::map<int, int> which;
    for (int32_t k : region)
        if (s.surface[k] != id && !besideSurface(s, k, id)) {
            ++foreign;
            ++which[s.surface[k]];
        }
    std::string names;
    for (const auto& [surface, n] : which)
        names += " " + std::to_string(n) + " of " + std::to_string(surface);
    EXPECT_EQ(0, foreign) << "points of other surfaces taken:" << names;
    const std::set<int32_t> got = asSet(region);
    EXPECT_EQ(got.size(), region.size()) << "a point taken twice";
    const std::set<int32_t> clean = component(s, s.interior(id), seed, s.grid.wrapRows);
    int missed = 0;
    for (int32_t k : clean)
        missed += !got.count(k);
    EXPECT_EQ(0, missed) << "of " << clean.size() << " clean points of the surface";
}

TEST(GridNormals, PackingKeepsTheDirection)
{
    std::mt19937 gen(5);
    std::normal_distribution<float> g;
    float worst = 0;
    for (int i = 0; i < 20000; ++i) {
        SbVec3f n(g(gen), g(gen), g(gen));
        if (i < 6)  // the axes, both ways
            n = SbVec3f(i % 3 == 0, i % 3 == 1, i % 3 == 2) * (i < 3 ? 1.0f : -1.0f);
        n.normalize();
        const uint32_t packed = GridNormals::pack(n);
        ASSERT_NE(GridNormals::none, packed);
        const SbVec3f back = GridNormals::unpack(packed);
        EXPECT_GE(back[2], 0);
        // From the cross product: acos is too coarse near 1 in single precision.
        worst = std::max(worst, std::asin(std::min(1.0f, back.cross(n).length())));
    }
    EXPECT_LT(worst / deg, 0.01);
    EXPECT_EQ(GridNormals::none, GridNormals::pack(SbVec3f(0, 0, 0)));
}

// A floor 1.5 m below the scanner and a wall at x = 3, half a turn.
GridScene floorAndWall()
{
    return castScene(120, 100, -60, 120, -70, 60, [](const SbVec3d& d) {
        RayHit h;
        nearer(h, toPlane(d, SbVec3d(0, 0, 1), -1.5), 0);
        nearer(h, toPlane(d, SbVec3d(1, 0, 0), 3), 1);
        return h;
    });
}

TEST(GridNormals, PlanesGiveTheirNormalsAndCreasesStandApart)
{
    const GridScene s = floorAndWall();
    ASSERT_FALSE(s.grid.wrapRows);
    const std::vector<bool> floor = s.interior(0), wall = s.interior(1);
    int checked = 0;
    for (std::size_t k = 0; k < s.xyz.size(); ++k) {
        const std::size_t pos = s.position[k];
        if (!floor[k] && !wall[k])
            continue;
        ASSERT_TRUE(s.grid.normals.has(pos));
        const SbVec3f want = floor[k] ? SbVec3f(0, 0, 1) : SbVec3f(1, 0, 0);
        EXPECT_GT(std::fabs(s.grid.normals.at(pos).dot(want)), std::cos(0.05 * deg)) << k;
        ++checked;
    }
    EXPECT_GT(checked, 5000);
}

TEST(GridNormals, SameWithOneThreadAndWithAll)
{
    const GridScene s = floorAndWall();
    GridNormals one, all;
    one.compute(*s.grid.map, s.xyz.data(), s.grid.window, 1);
    all.compute(*s.grid.map, s.xyz.data(), s.grid.window, std::max(ptxtext::machine_threads(), 4));
    ASSERT_EQ(one.positions(), all.positions());
    EXPECT_TRUE(std::equal(one.data(), one.data() + one.positions(), all.data()));
}

TEST(GridNormals, LinesAndLoneWindowsHaveNone)
{
    // One row of points on a line (a single scan row), and a lone point.
    std::vector<bool> shown(3 * 5, false);
    std::vector<SbVec3f> xyz;
    for (int c = 0; c < 5; ++c) {
        shown[5 + c] = true;
        xyz.emplace_back(2.0f, 0.1f * c, 0);
    }
    const ShownMap map(3, 5, shown);
    GridNormals n;
    n.compute(map, xyz.data(), GridNormals::Window());
    for (int c = 0; c < 5; ++c)
        EXPECT_FALSE(n.has(5 + c)) << c;
    EXPECT_FALSE(n.has(0));
}

struct RoomCase {
    int rows, cols;
};

class RoomGrow : public ::testing::TestWithParam<RoomCase> {
protected:
    static const GridScene& scene(int rows, int cols)
    {
        static std::map<std::pair<int, int>, GridScene> made;
        auto it = made.find({rows, cols});
        if (it == made.end()) {
            testsupport::TempDir dir;
            const std::string path = dir.file("room.ptx");
            EXPECT_TRUE(roomgen::write_room_scan(path, rows, cols, roomgen::scan_kind::intensity));
            it = made.emplace(std::make_pair(rows, cols), roomScene(path, rows, cols)).first;
        }
        return it->second;
    }
    // A clean point of surface id near grid position (row, col).
    static int32_t seedNear(const GridScene& s, int id, int row, int col)
    {
        const std::vector<bool> clean = s.interior(id);
        for (int d = 0; d < s.rows; ++d)
            for (int r : {row - d, row + d})
                for (int c = col - d; c <= col + d; ++c) {
                    if (r < 0 || r >= s.rows || c < 0 || c >= s.cols)
                        continue;
                    const int32_t k = s.pointAt(r, c);
                    if (k >= 0 && clean[k])
                        return k;
                }
        return -1;
    }
};

TEST_P(RoomGrow, FloorFromOneClick)
{
    const GridScene& s = scene(GetParam().rows, GetParam().cols);
    EXPECT_TRUE(s.grid.wrapRows);
    // In front of the scanner, a little below the horizon's first third.
    const int32_t seed = seedNear(s, roomgen::floor_id, s.rows / 8, s.cols / 10);
    ASSERT_GE(seed, 0);
    const std::vector<int32_t> region = s.grow(seed);
    expectSurface(s, region, roomgen::floor_id, seed);
    // The clean floor is one piece: the click labels nearly all of the floor.
    const std::vector<bool> clean = s.interior(roomgen::floor_id);
    const long total = std::count(clean.begin(), clean.end(), true);
    EXPECT_GT(static_cast<double>(region.size()), 0.97 * total);
}

TEST_P(RoomGrow, WallStopsAtFloorAndCeiling)
{
    const GridScene& s = scene(GetParam().rows, GetParam().cols);
    // Azimuth 135 degrees looks at the wall y = 3 beside the door, at the
    // horizon (60 of the 150 degrees of elevation).
    const int32_t seed = seedNear(s, wallFirst + 3, s.rows * 5 / 8, s.cols * 2 / 5);
    ASSERT_GE(seed, 0);
    const std::vector<int32_t> region = s.grow(seed);
    expectSurface(s, region, wallFirst + 3, seed);
}

INSTANTIATE_TEST_SUITE_P(Sizes, RoomGrow, ::testing::Values(RoomCase{180, 240}, RoomCase{500, 600}),
                         [](const auto& info) {
                             return std::to_string(info.param.rows) + "x" +
                                    std::to_string(info.param.cols);
                         });

// A floor 1.5 m below the scanner that rises at `slope` degrees beyond x = 2.
GridScene foldedFloor(double slope)
{
    const double s = std::sin(slope * deg), c = std::cos(slope * deg);
    return castScene(160, 120, -40, 80, -80, 70, [=](const SbVec3d& d) {
        RayHit h;
        const double flat = toPlane(d, SbVec3d(0, 0, 1), -1.5);
        if (flat > 0 && d[0] * flat <= 2)
            nearer(h, flat, 0);
        // Through (2, *, -1.5), normal (-sin, 0, cos).
        const double rise = toPlane(d, SbVec3d(-s, 0, c), -2 * s - 1.5 * c);
        if (rise > 0 && d[0] * rise > 2)
            nearer(h, rise, 1);
        return h;
    });
}

TEST(RegionGrow, PlanesAtThirtyDegreesSplitByDefaultAndJoinAtFortyFive)
{
    const GridScene s = foldedFloor(30);
    const int32_t seed = s.pointAt(80, 20);
    ASSERT_GE(seed, 0);
    ASSERT_EQ(0, s.surface[seed]);
    expectSurface(s, s.grow(seed), 0, seed);

    GrowSettings wide;
    wide.maxAngle = 45;
    const std::vector<int32_t> region = s.grow(seed, wide);
    const std::set<int32_t> got = asSet(region);
    const std::vector<bool> rise = s.interior(1);
    int risen = 0, missed = 0;
    for (std::size_t k = 0; k < s.xyz.size(); ++k)
        if (rise[k]) {
            ++risen;
            missed += !got.count(static_cast<int32_t>(k));
        }
    EXPECT_GT(risen, 1000);
    EXPECT_EQ(0, missed);
}

// The inside of an upright cylinder of radius 3 around the scanner, the
// whole turn; floor and ceiling beyond its ends.
GridScene silo(double turn)
{
    return castScene(360, 90, 0, turn, -40, 80, [](const SbVec3d& d) {
        RayHit h;
        const double flat = std::hypot(d[0], d[1]);
        const double t = 3 / flat;
        if (std::fabs(d[2] * t) < 2)
            nearer(h, t, 0);
        nearer(h, toPlane(d, SbVec3d(0, 0, 1), -2), 1);
        nearer(h, toPlane(d, SbVec3d(0, 0, 1), 2), 2);
        return h;
    });
}

TEST(RegionGrow, CurvesAreFollowedOnlyWhenAsked)
{
    const GridScene s = silo(360);
    ASSERT_TRUE(s.grid.wrapRows);
    const int32_t seed = s.pointAt(2, 45);
    ASSERT_EQ(0, s.surface[seed]);

    // The normal turns a degree per row: without following, the walk keeps
    // to the rows within the angle of the seed's, on both sides of the seam.
    const std::vector<int32_t> plain = s.grow(seed);
    std::set<int> rows;
    for (int32_t k : plain) {
        EXPECT_EQ(0, s.surface[k]);
        rows.insert(s.position[k] / s.cols);
    }
    EXPECT_TRUE(rows.count(2 + 9) && rows.count(360 + 2 - 9)) << "both sides, across the seam";
    EXPECT_FALSE(rows.count(2 + 11) || rows.count(360 + 2 - 11));

    GrowSettings follow;
    follow.followCurves = true;
    expectSurface(s, s.grow(seed, follow), 0, seed);
    EXPECT_EQ(360u, [&] {
        std::set<int> all;
        for (int32_t k : s.grow(seed, follow))
            all.insert(s.position[k] / s.cols);
        return all.size();
    }());
}

TEST(RegionGrow, OnlyAFullTurnJoinsTheLastRowToTheFirst)
{
    const GridScene half = silo(180);
    EXPECT_FALSE(half.grid.wrapRows);
    GrowSettings follow;
    follow.followCurves = true;
    const int32_t seed = half.pointAt(0, 45);
    std::set<int> rows;
    for (int32_t k : half.grow(seed, follow))
        rows.insert(half.position[k] / half.cols);
    EXPECT_EQ(360u, rows.size());
    // The normal at the first row is fitted from its own side only.
    EXPECT_GT(std::fabs(half.grid.normals.at(half.position[seed]).dot(SbVec3f(1, 0, 0))),
              std::cos(1 * deg));
}

// A wall at x = 3 and a panel half a metre in front of it, both upright.
GridScene panelBeforeWall()
{
    return castScene(200, 160, -40, 80, -40, 80, [](const SbVec3d& d) {
        RayHit h;
        nearer(h, toPlane(d, SbVec3d(1, 0, 0), 3), 0);
        const double t = toPlane(d, SbVec3d(1, 0, 0), 2.5);
        if (t > 0 && std::fabs(d[1] * t) < 0.5 && std::fabs(d[2] * t) < 0.5)
            nearer(h, t, 1);
        return h;
    });
}

TEST(RegionGrow, DepthJumpsStopTheWalkWhateverTheAngle)
{
    const GridScene s = panelBeforeWall();
    for (double angle : {15.0, 90.0}) {
        SCOPED_TRACE(angle);
        GrowSettings settings;
        settings.maxAngle = angle;
        const int32_t onWall = s.pointAt(20, 20), onPanel = s.pointAt(100, 80);
        ASSERT_EQ(0, s.surface[onWall]);
        ASSERT_EQ(1, s.surface[onPanel]);
        for (int32_t k : s.grow(onWall, settings))
            ASSERT_EQ(0, s.surface[k]);
        for (int32_t k : s.grow(onPanel, settings))
            ASSERT_EQ(1, s.surface[k]);
    }
    expectSurface(s, s.grow(s.pointAt(20, 20)), 0, s.pointAt(20, 20));
}

TEST(RegionGrow, AtARightAngleTheWalkTurnsUpTheWall)
{
    const GridScene s = floorAndWall();
    GrowSettings open;
    open.maxAngle = 90;
    const std::set<int32_t> got = asSet(s.grow(s.pointAt(60, 5), open));
    EXPECT_EQ(got.size(), s.xyz.size());
}

TEST(RegionGrow, HiddenPointsAndEmptyPositionsAreNotCrossed)
{
    GridScene s = floorAndWall();
    const int32_t seed = s.pointAt(60, 5);
    ASSERT_EQ(0, s.surface[seed]);
    // A hidden line of floor across every row at column 10.
    std::vector<SbBool> visible(s.xyz.size(), TRUE);
    for (int r = 0; r < s.rows; ++r)
        if (s.pointAt(r, 10) >= 0)
            visible[s.pointAt(r, 10)] = FALSE;
    for (int32_t k : growRegion(s.grid, s.xyz.data(), visible.data(), int(visible.size()), seed,
                                GrowSettings())) {
        EXPECT_LT(s.position[k] % s.cols, 10);
        EXPECT_TRUE(visible[k]);
    }
    EXPECT_TRUE(growRegion(s.grid, s.xyz.data(), visible.data(), int(visible.size()),
                           s.pointAt(60, 10), GrowSettings())
                    .empty());

    // The same line left without returns.
    std::vector<bool> shown = s.shown;
    std::vector<SbVec3f> xyz;
    for (std::size_t pos = 0, k = 0; pos < shown.size(); ++pos) {
        if (!shown[pos])
            continue;
        if (static_cast<int>(pos % s.cols) == 10)
            shown[pos] = false;
        else
            xyz.push_back(s.xyz[k]);
        ++k;
    }
    GrowGrid holed;
    holed.build(s.rows, s.cols, shown, xyz.data(), s.grid.angularStep, s.grid.angularStep);
    const int32_t holedSeed = holed.map->pointAt(60, 5);
    for (int32_t k : growRegion(holed, xyz.data(), nullptr, 0, holedSeed, GrowSettings()))
        EXPECT_LT(holed.map->positionOf(k) % s.cols, 10);
}

}  // namespace
