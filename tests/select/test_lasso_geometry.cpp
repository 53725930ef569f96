/*
 * Table-driven tests pin down the pen's integer geometry: segment and polygon intersection, point
 * containment, projection to pixels, bounding box widening, stroke trimming and the raster lookup.
 * Polygons are written as lists of integer pairs, turned into 16-bit pixel lists by one helper and
 * back into text by another, so that lists can be compared and shown in failures. The predicates
 * are tested first, because trimming builds on what counts as a crossing and the raster is judged
 * against the per-point walk. The walk is thus the reference, and a change to its edge rules has
 * to be carried into the raster as well.
 */
#include "select/SoPenSelection.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

// Coordinates are written as int to keep the tables free of casts, then narrowed to short, so
// values must stay within -32768 to 32767. The order of the points is kept, and with it the
// winding, which matters to the quadrilateral test.
SbList<SbVec2s> poly(std::initializer_list<std::pair<int, int>> pts)
{
    SbList<SbVec2s> out;
    for (const auto& p : pts)
        out.append(SbVec2s(short(p.first), short(p.second)));
    return out;
}

SbVec2s v(int x, int y) { return SbVec2s(short(x), short(y)); }

// Comparing two of these strings checks length, order and values at once, and a failing EXPECT_EQ
// then prints both point lists. An empty list gives an empty string.
std::string text(const SbList<SbVec2s>& l)
{
    std::string s;
    for (int i = 0; i < l.getLength(); i++)
        s += "(" + std::to_string(l[i][0]) + "," + std::to_string(l[i][1]) + ")";
    return s;
}

// Counter-clockwise with y pointing up. The tables take its address or copy it, so it has to stay
// unchanged for the whole run.
const SbList<SbVec2s> square = poly({{0, 0}, {10, 0}, {10, 10}, {0, 10}});

// Touching counts as an intersection, but collinear segments give 0 even where they overlap. The
// trimming case "back along itself" depends on that second rule.
TEST(LineLineIntersect, Cases)
{
    struct Case {
        const char* name;
        SbVec2s p1, p2, p3, p4;
        int expected;
    };
    // In "boxes overlap, lines miss" the bounding boxes share an area while the second segment
    // stays below the diagonal, so a box test alone would answer wrongly. Full-range differences
    // reach 65535, and 65535 * 65535 = 4294836225 does not fit a signed 32-bit integer, so the
    // products need a wider type. In the row about products the second segment ends at
    // (-32768,-31657), on the first one's interior, and so counts as touching.
    const std::vector<Case> cases = {
        {"proper crossing", v(0, 0), v(10, 10), v(0, 10), v(10, 0), 1},
        {"parallel apart", v(0, 0), v(10, 0), v(0, 1), v(10, 1), 0},
        {"end points touch", v(0, 0), v(5, 5), v(5, 5), v(10, 0), 1},
        {"end on interior", v(0, 0), v(10, 0), v(5, 0), v(5, 5), 1},
        {"collinear overlap", v(0, 0), v(10, 0), v(5, 0), v(15, 0), 0},
        {"collinear, ends touch", v(0, 0), v(5, 0), v(5, 0), v(10, 0), 0},
        {"boxes apart", v(0, 0), v(1, 1), v(5, 5), v(6, 7), 0},
        {"boxes overlap, lines miss", v(0, 0), v(10, 10), v(6, 0), v(10, 3), 0},
        {"one pixel short", v(0, 0), v(10, 0), v(5, 1), v(5, 10), 0},
        {"near miss past an end", v(0, 0), v(10, 10), v(11, 0), v(11, 20), 0},
        {"full 16-bit range", v(-32768, -32768), v(32767, 32767), v(-32768, 32767), v(32767, -32768), 1},
        {"full range, products beyond 32 bits", v(-32768, -32768), v(-32768, 32767), v(6275, 32767),
         v(-32768, -31657), 1},
        {"full range, apart", v(-32768, -32768), v(32767, 32766), v(-32768, -32767), v(32766, 32767), 0},
    };
    // Only zero or nonzero matters in the result, so both sides are reduced to bool before they
    // are compared.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(line_line_intersect(c.p1, c.p2, c.p3, c.p4) != 0, c.expected != 0);
        // The answer cannot depend on the order of segments or of end points.
        EXPECT_EQ(line_line_intersect(c.p3, c.p4, c.p1, c.p2) != 0, c.expected != 0);
        // Both segments are reversed at once here, which flips their directions but not the set of
        // points they cover.
        EXPECT_EQ(line_line_intersect(c.p2, c.p1, c.p4, c.p3) != 0, c.expected != 0);
    }
}

// The edge rule is half open: left and bottom edges belong to the polygon, right and top edges do
// not. For the square this means 0 to 9 is inside on both axes, so two polygons side by side never
// both claim a pixel of their common edge.
TEST(PointInPoly, EdgeRules)
{
    // The slanted edge is x + y = 10. The point (4,5) sums to 9 and is inside; (5,5) sums to 10,
    // lies on a right-hand edge and is outside.
    const SbList<SbVec2s> triangle = poly({{0, 0}, {10, 0}, {0, 10}});
    // The diagonals cross at (5,5), which gives a left and a right lobe of opposite winding. Both
    // must count as inside, so the sign of the winding may not decide.
    const SbList<SbVec2s> bowtie = poly({{0, 0}, {10, 10}, {10, 0}, {0, 10}});
    // The notch spans x from 10 to 20 above y = 10. From (15,20) a ray to the right meets the
    // edges at x = 20 and x = 30, an even count, so the point is outside; from (25,20) it meets
    // only x = 30 and the point is inside.
    const SbList<SbVec2s> ushape = poly({{0, 0}, {30, 0}, {30, 30}, {20, 30}, {20, 10}, {10, 10}, {10, 30}, {0, 30}});
    struct Case {
        const char* name;
        const SbList<SbVec2s>* poly;
        SbVec2s p;
        bool inside;
    };
    // Fewer than three points enclose nothing. The point (5,5) coincides with the single point and
    // lies on the two-point segment, yet is expected outside both.
    const SbList<SbVec2s> empty, one = poly({{5, 5}}), two = poly({{0, 0}, {10, 10}});
    const std::vector<Case> cases = {
        {"centre", &square, v(5, 5), true},
        {"left edge", &square, v(0, 5), true},
        {"bottom edge", &square, v(5, 0), true},
        {"bottom-left corner", &square, v(0, 0), true},
        {"right edge", &square, v(10, 5), false},
        {"top edge", &square, v(5, 10), false},
        {"top-right corner", &square, v(10, 10), false},
        {"bottom-right corner", &square, v(10, 0), false},
        {"left of it", &square, v(-1, 5), false},
        {"right of it", &square, v(11, 5), false},
        {"below it", &square, v(5, -1), false},
        {"inside the slanted edge", &triangle, v(4, 5), true},
        {"on the slanted right edge", &triangle, v(5, 5), false},
        {"left lobe of a bow tie", &bowtie, v(2, 5), true},
        {"right lobe of a bow tie", &bowtie, v(8, 5), true},
        {"between the lobes", &bowtie, v(5, 2), false},
        {"in the notch of a U", &ushape, v(15, 20), false},
        {"in an arm of a U", &ushape, v(25, 20), true},
        {"empty polygon", &empty, v(0, 0), false},
        {"single point", &one, v(5, 5), false},
        {"two points", &two, v(5, 5), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(point_in_poly(*c.poly, c.p) != 0, c.inside);
    }
}

// The last argument decides what happens to a segment that lies inside without meeting an edge:
// inclusive 1 counts it, 0 does not.
TEST(PolyLineIntersect, Cases)
{
    const SbList<SbVec2s> empty;
    struct Case {
        const char* name;
        const SbList<SbVec2s>* poly;
        SbVec2s q0, q1;
        bool inclusive, exclusive;  // expected with inclusive 1 and 0
    };
    // Only "wholly inside" tells the two modes apart, since (2,2) to (8,8) meets no edge of the
    // square. Touching the corner (10,10) is enough in both modes, although point_in_poly puts
    // that corner outside.
    const std::vector<Case> cases = {
        {"wholly inside", &square, v(2, 2), v(8, 8), true, false},
        {"one end inside", &square, v(5, 5), v(15, 5), true, true},
        {"through, both ends out", &square, v(-5, 5), v(15, 5), true, true},
        {"touches a corner", &square, v(10, 10), v(15, 15), true, true},
        {"apart", &square, v(12, 0), v(20, 8), false, false},
        {"empty polygon", &empty, v(0, 0), v(5, 5), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(poly_line_intersect(*c.poly, c.q0, c.q1, 1) != 0, c.inclusive);
        EXPECT_EQ(poly_line_intersect(*c.poly, c.q0, c.q1, 0) != 0, c.exclusive);
    }
}

// Overlap has to be found both when edges cross and when one polygon contains the other, so
// neither an edge test nor a corner test is enough alone.
TEST(PolyPolyIntersect, Cases)
{
    struct Case {
        const char* name;
        SbList<SbVec2s> a, b;
        bool expected;
    };
    // The first two rows swap the arguments, so containment must be looked for in both directions.
    // The bars overlap only in the area from (4,4) to (6,6), where neither has a corner. With a
    // shared edge the collinear sides give 0 by themselves, but the sides at right angles to them
    // still meet at (10,0) and (10,10).
    const std::vector<Case> cases = {
        {"small inside big", poly({{2, 2}, {4, 2}, {3, 4}}), square, true},
        {"big around small", square, poly({{2, 2}, {4, 2}, {3, 4}}), true},
        {"crossing bars, no corner inside", poly({{-5, 4}, {15, 4}, {15, 6}, {-5, 6}}),
         poly({{4, -5}, {6, -5}, {6, 15}, {4, 15}}), true},
        {"apart", square, poly({{20, 20}, {30, 20}, {25, 30}}), false},
        {"sharing an edge", square, poly({{10, 0}, {20, 0}, {20, 10}, {10, 10}}), true},
        {"empty first", SbList<SbVec2s>(), square, false},
        {"empty second", square, SbList<SbVec2s>(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(poly_poly_intersect(c.a, c.b) != 0, c.expected);
    }
}

TEST(TestQuadIntersect, OnlyCounterClockwiseQuadsCount)
{
    struct Case {
        const char* name;
        SbVec2s w0, w1, w2, w3;
        bool expected;
    };
    // The flat quadrilateral runs along y = 5 straight through the square and still must not
    // count, because it has no area and so no facing side. In the last row the x difference is
    // 20000 - (-20000) = 40000, more than a short can hold, so the winding has to be computed in a
    // wider type.
    const std::vector<Case> cases = {
        {"facing, overlapping", v(5, 5), v(15, 5), v(15, 15), v(5, 15), true},
        {"facing, around the lasso", v(-5, -5), v(20, -5), v(20, 20), v(-5, 20), true},
        {"facing, apart", v(30, 30), v(40, 30), v(40, 40), v(30, 40), false},
        {"degenerate (flat)", v(0, 5), v(5, 5), v(10, 5), v(15, 5), false},
        {"facing, wider than 16 bits of difference", v(-20000, 0), v(20000, 0), v(20000, 10), v(-20000, 10), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(test_quad_intersect(square, c.w0, c.w1, c.w2, c.w3) != 0, c.expected);
    }
    // The same quadrilaterals turned clockwise never count, wherever they lie.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("clockwise ") + c.name);
        // Keeping w0 and exchanging w1 with w3 walks the same outline the other way. The flat case
        // stays flat and is rejected in this direction too.
        EXPECT_FALSE(test_quad_intersect(square, c.w0, c.w3, c.w2, c.w1));
    }
}

TEST(ProjectPt, ScalesOffsetsTruncatesAndClamps)
{
    SbMatrix identity = SbMatrix::identity();
    SbMatrix perspective = SbMatrix::identity();
    perspective[3][3] = 2.0f;  // w = 2: coordinates are halved
    const float nan = std::nanf("");
    struct Case {
        const char* name;
        const SbMatrix* m;
        SbVec3f p;
        SbVec2s origin, size, expected;
    };
    // Normalized coordinates from -1 to 1 map to origin + (c + 1) / 2 * size: 0.5 on a width of
    // 100 gives 75, and -0.5 gives 25. Conversion truncates toward zero, so -1.03 gives -1.5 and
    // then -1, where rounding down would give -2. Results beyond a short are clamped: 1000 gives
    // 50050 and becomes 32767. A NaN ends at the low limit, -32768. With w = 2 the input 1 becomes
    // 0.5, hence 75.
    const std::vector<Case> cases = {
        {"centre", &identity, SbVec3f(0, 0, 0), v(0, 0), v(100, 100), v(50, 50)},
        {"quarter", &identity, SbVec3f(0.5f, -0.5f, 0), v(0, 0), v(100, 100), v(75, 25)},
        {"viewport origin", &identity, SbVec3f(0, 0, 0), v(10, 20), v(100, 100), v(60, 70)},
        {"non-square viewport", &identity, SbVec3f(1, 1, 0), v(0, 0), v(300, 100), v(300, 100)},
        {"-0.5 truncates to 0", &identity, SbVec3f(-1.01f, 0, 0), v(0, 0), v(100, 100), v(0, 50)},
        {"-1.5 truncates to -1", &identity, SbVec3f(-1.03f, 0, 0), v(0, 0), v(100, 100), v(-1, 50)},
        {"clamped high", &identity, SbVec3f(1000, 0, 0), v(0, 0), v(100, 100), v(32767, 50)},
        {"clamped low", &identity, SbVec3f(0, -1000, 0), v(0, 0), v(100, 100), v(50, -32768)},
        {"perspective division", &perspective, SbVec3f(1, 1, 0), v(0, 0), v(100, 100), v(75, 75)},
        {"not a number", &identity, SbVec3f(nan, 0, 0), v(0, 0), v(100, 100), v(-32768, 50)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SbVec2s got = project_pt(*c.m, c.p, c.origin, c.size);
        EXPECT_EQ(got[0], c.expected[0]);
        EXPECT_EQ(got[1], c.expected[1]);
    }
}

// A box with no extent along an axis is widened by one pixel there, and the result has to stay
// within pixels 0 to size - 1.
TEST(ValidateViewportBBox, WidensFlatBoxesInsideTheViewport)
{
    struct Case {
        const char* name;
        SbVec2s lo, hi, wantLo, wantHi;
    };
    // The high side normally moves up, so 5..5 becomes 5..6. At the last pixel of the 100 pixel
    // viewport there is no room above, so the low side moves down and 99..99 becomes 98..99. The
    // axes are treated separately, as the two flat rows show, and a box with extent on both axes
    // is left alone.
    const std::vector<Case> cases = {
        {"a single pixel", v(5, 5), v(5, 5), v(5, 5), v(6, 6)},
        {"flat in x at the right edge", v(99, 3), v(99, 8), v(98, 3), v(99, 8)},
        {"flat in y at the top edge", v(3, 99), v(8, 99), v(3, 98), v(8, 99)},
        {"a pixel in the top-right corner", v(99, 99), v(99, 99), v(98, 98), v(99, 99)},
        {"not flat", v(2, 3), v(7, 9), v(2, 3), v(7, 9)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SbBox2s box(c.lo, c.hi);
        SoExtSelectionQ::validateViewportBBox(box, v(100, 100));
        SbVec2s lo, hi;
        box.getBounds(lo, hi);
        // Both corners go through the text form, so one failure message shows the whole box.
        EXPECT_EQ(text(poly({{lo[0], lo[1]}, {hi[0], hi[1]}})),
                  text(poly({{c.wantLo[0], c.wantLo[1]}, {c.wantHi[0], c.wantHi[1]}})));
    }
}

// The loop runs from the end point of the earlier crossing segment to the start point of the later
// one. The crossing point itself is not added, and the printed log is part of the expected
// behaviour.
TEST(TrimCoords, KeepsTheFirstLoopAndSaysSo)
{
    struct Case {
        const char* name;
        SbList<SbVec2s> stroke;
        SbList<SbVec2s> kept;
        std::string printed;
    };
    // In the figure eight, (10,20) to (10,0) crosses the first segment at (10,10). Counting from
    // 0, points 1 to 4 stay, and the lead-in (0,10) and the tail from (10,0) on are dropped. The
    // "pts:" lines begin with the third point and run through to the last one, even when the
    // crossing comes earlier.
    const std::vector<Case> cases = {
        {"two points", poly({{1, 1}, {1, 1}}), poly({{1, 1}, {1, 1}}), "length before trim: 2\nnone trimmed\n"},
        {"three points", poly({{0, 0}, {10, 0}, {5, 5}}), poly({{0, 0}, {10, 0}, {5, 5}}),
         "length before trim: 3\npts: 5 5\nnone trimmed\n"},
        {"never crossing", poly({{0, 0}, {10, 0}, {10, 10}, {0, 10}}), poly({{0, 0}, {10, 0}, {10, 10}, {0, 10}}),
         "length before trim: 4\npts: 10 10\npts: 0 10\nnone trimmed\n"},
        {"figure eight",
         poly({{0, 10}, {20, 10}, {30, 20}, {20, 30}, {10, 20}, {10, 0}, {20, -10}, {0, -10}, {15, 5}}),
         poly({{20, 10}, {30, 20}, {20, 30}, {10, 20}}),
         "length before trim: 9\npts: 30 20\npts: 20 30\npts: 10 20\npts: 10 0\npts: 20 -10\npts: 0 -10\n"
         "pts: 15 5\nthese intersected: 0 10 to 20 10 and 10 20 to 10 0\n"
         "line consists of points from 1 to 4\nafter trim: 4\n"},
        {"last segment crosses the first", poly({{10, -5}, {10, 5}, {20, 20}, {0, 20}, {0, 0}, {20, 0}}),
         poly({{10, 5}, {20, 20}, {0, 20}, {0, 0}}),
         "length before trim: 6\npts: 20 20\npts: 0 20\npts: 0 0\npts: 20 0\n"
         "these intersected: 10 -5 to 10 5 and 0 0 to 20 0\nline consists of points from 1 to 4\n"
         "after trim: 4\n"},
        {"returns to touch an earlier point", poly({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {10, 0}}),
         poly({{10, 0}, {10, 10}, {0, 10}}),
         "length before trim: 5\npts: 10 10\npts: 0 10\npts: 10 0\n"
         "these intersected: 0 0 to 10 0 and 0 10 to 10 0\nline consists of points from 1 to 3\n"
         "after trim: 3\n"},
        {"back along itself", poly({{0, 0}, {10, 0}, {20, 0}, {5, 0}}), poly({{0, 0}, {10, 0}, {20, 0}, {5, 0}}),
         "length before trim: 4\npts: 20 0\npts: 5 0\nnone trimmed\n"},
        {"closes near its start", poly({{0, 0}, {20, 0}, {20, 20}, {0, 20}, {1, 2}}),
         poly({{0, 0}, {20, 0}, {20, 20}, {0, 20}, {1, 2}}),
         "length before trim: 5\npts: 20 20\npts: 0 20\npts: 1 2\nnone trimmed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // trim_coords shortens the list in place, so it works on a copy of the constant table
        // entry.
        SbList<SbVec2s> coords = c.stroke;
        // The capture has to be running before trim_coords is called, since the log is read back
        // from it.
        testsupport::Capture out(1);
        trim_coords(coords);
        EXPECT_EQ(out.finish(), c.printed);
        EXPECT_EQ(text(coords), text(c.kept));
    }
}

TEST(TrimCoords, SearchesByTheLaterSegmentFirst)
{
    // Segment 4 crosses segment 2, segment 5 crosses segment 1: the crossing
    // that completes first is used, not the one reaching further back.
    SbList<SbVec2s> coords = poly({{0, 0}, {10, 0}, {20, 10}, {20, 20}, {16, -4}, {0, 4}});
    testsupport::Capture out(1);
    trim_coords(coords);
    const std::string printed = out.finish();
    // Only the end of the log is searched for, as the "pts:" lines before it do not depend on
    // which crossing is chosen.
    EXPECT_NE(printed.find("these intersected: 10 0 to 20 10 and 20 20 to 16 -4\n"
                           "line consists of points from 2 to 3\nafter trim: 2\n"),
              std::string::npos)
        << printed;
    EXPECT_EQ(text(coords), text(poly({{20, 10}, {20, 20}})));
}

// The raster must answer exactly as point_in_poly on every pixel.
void expectRasterMatches(const SbList<SbVec2s>& stroke, int lo, int hi, int step)
{
    const LassoRaster raster(stroke);
    int mismatches = 0;
    for (int y = lo; y <= hi; y += step)
        for (int x = lo; x <= hi; x += step) {
            const SbVec2s p = v(x, y);
            // The counter goes up only on a mismatch, because && skips it otherwise. The first
            // five pixels are reported one by one and the final check gives the total, so a badly
            // wrong raster does not flood the output.
            if ((point_in_poly(stroke, p) != 0) != raster.contains(p) && mismatches++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << " of " << text(stroke);
        }
    EXPECT_EQ(mismatches, 0);
}

TEST(LassoRaster, AgreesWithPointInPolyOnRandomStrokes)
{
    // The fixed seed repeats the same generator sequence in each run, so a failing round can be
    // reproduced.
    std::mt19937 rng(12345);
    for (int round = 0; round < 300; round++) {
        SbList<SbVec2s> stroke;
        // Between 1 and 40 points, so strokes too short to enclose anything are drawn as well.
        const int n = 1 + int(rng() % 40);
        const int span = 5 + int(rng() % 120);
        std::uniform_int_distribution<int> coord(-10, span);
        for (int k = 0; k < n; k++)
            stroke.append(v(coord(rng), coord(rng)));
        // Rounds 0, 3, 6 and so on use the trimmed loop; the others keep their self-crossings,
        // which strain the raster more.
        if (round % 3 == 0) {
            testsupport::Capture quiet(1);
            trim_coords(stroke);  // the polygons the pen really tests
        }
        // Coordinates lie between -10 and span, so the scan covers a margin of five pixels on each
        // side where both must answer outside.
        expectRasterMatches(stroke, -15, span + 5, 1);
        // The helper reports non-fatal failures, which would not end this loop by themselves.
        if (HasFailure())
            return;
    }
}

TEST(LassoRaster, AgreesOnFreehandLikeStrokes)
{
    // Smooth strokes that wind round a centre more than once: many crossings.
    std::mt19937 rng(7);
    for (int round = 0; round < 40; round++) {
        SbList<SbVec2s> stroke;
        // Gives 1.00 to 2.99 turns.
        const double turns = 1.0 + (rng() % 200) / 100.0;
        for (int k = 0; k < 200; k++) {
            const double a = turns * 2 * M_PI * k / 200.0;
            // The radius swings between 15 and 65 round the centre (100,100), so points stay
            // within 35 to 165 and the scan from 20 to 180 leaves a margin. Adding the round
            // number shifts the wobble, which makes the strokes differ even for similar turns.
            const double r = 40 + 25 * std::sin(3.3 * a + round);
            stroke.append(v(int(100 + r * std::cos(a)), int(100 + r * std::sin(a))));
        }
        expectRasterMatches(stroke, 20, 180, 1);
        if (HasFailure())
            return;
    }
}

TEST(LassoRaster, DegenerateAndOversizedPolygons)
{
    // No points, one point, flat outlines, one point repeated, and a square with doubled corners.
    // Zero-length and horizontal edges must neither break the raster nor change its answer.
    const std::vector<SbList<SbVec2s>> shapes = {
        SbList<SbVec2s>(),
        poly({{3, 3}}),
        poly({{0, 5}, {20, 5}}),
        poly({{0, 5}, {20, 5}, {10, 5}}),
        poly({{4, 4}, {4, 4}, {4, 4}, {4, 4}}),
        poly({{0, 0}, {0, 0}, {20, 0}, {20, 20}, {20, 20}, {0, 20}}),
    };
    for (const auto& s : shapes) {
        SCOPED_TRACE(text(s));
        expectRasterMatches(s, -5, 25, 1);
    }
    // Too big to raster: the per-point walk answers instead.
    const SbList<SbVec2s> huge = poly({{-30000, -30000}, {30000, -30000}, {0, 30000}});
    const LassoRaster raster(huge);
    EXPECT_FALSE(raster.rastered());
    // A step of 997 samples 65 positions per axis instead of visiting billions of pixels, and x
    // and y stay within the range of a short.
    expectRasterMatches(huge, -32000, 32000, 997);
    // A small polygon must really take the raster path; otherwise the comparisons above would only
    // check the walk against itself.
    EXPECT_TRUE(LassoRaster(square).rastered());
}

TEST(DebugSwitch, OnlyPositiveDecimalNumbersTurnItOn)
{
    struct Case {
        const char* value;
        bool on;
    };
    // A null pointer is what getenv returns for an unset variable. White space around the number
    // and a plus sign are accepted, but the whole text must be a decimal number: "2x" and "0x10"
    // start with digits and are still refused.
    const std::vector<Case> cases = {
        {nullptr, false}, {"", false}, {"0", false}, {"1", true},   {"12", true},   {"-3", false},
        {"abc", false},   {"2x", false}, {" 5", true}, {"7\n", true}, {"+4", true}, {"0x10", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        EXPECT_EQ(lasso_debug_value(c.value), c.on);
    }
}

}  // namespace
