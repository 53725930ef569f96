/*
 * Tests the node that turns a lasso around scan points into a fitted plane, together with the
 * numerical helpers behind the fit. The fixture tests send mouse events through a small scene and
 * then read the selector's points, plane, arrow and printed lines; the PlaneFit tests call the
 * helpers directly. A fit gathers the points, shifts them to their mean, forms a scatter matrix
 * and takes the eigenvector of the smallest eigenvalue as the normal. Where results must agree to
 * the last bit, the stock lasso node and Eigen's general solver provide the expected values.
 */
#include "nodes/SoArrow.h"
#include "planar/planeselect.h"
#include "tests/planar/lassoscene.h"
#include "tests/support/clouds.h"
#include "tests/support/pointset.h"
#include "tests/support/testsupport.h"

#include <Inventor/SoPrimitiveVertex.h>
#include <Inventor/details/SoPointDetail.h>
#include <Inventor/misc/SoChildList.h>
#include <Inventor/nodes/SoCoordinate3.h>
#include <Inventor/nodes/SoExtSelection.h>
#include <Inventor/nodes/SoIndexedPointSet.h>
#include <Inventor/nodes/SoMaterial.h>
#include <Inventor/nodes/SoMaterialBinding.h>
#include <Inventor/nodes/SoSeparator.h>

#include <gtest/gtest.h>

#include <Eigen/Eigenvalues>

#include <cmath>
#include <complex>
#include <random>
#include <sstream>
#include <string>

using planartest::Lasso;
using planartest::toPixel;
using testsupport::Capture;

namespace {

struct DoneLog {
    int calls = 0;
    void* data = nullptr;
};

// The selector passes its doneData back, here a DoneLog, so a test can count how often a fit was
// completed.
void recordDone(void* data)
{
    DoneLog* log = static_cast<DoneLog*>(data);
    ++log->calls;
}

// Root: camera, selector, then the points as the selector's sibling, the
// way the wrapper arranges them.
class PlaneSelectTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { planartest::initClasses(); }

    // Call this once per test and before lassoBox: it overwrites root, and TearDown releases only
    // the one stored last.
    void build(const std::vector<SbVec3f>& points)
    {
        root = planartest::cameraRoot();
        root->ref();
        sel = new planeSelect;
        root->addChild(sel);
        root->addChild(planartest::pointScene(points));
        lasso = std::make_unique<Lasso>(root);
    }

    void TearDown() override
    {
        if (root)
            root->unref();
    }

    // Runs a lasso around the world box and returns what it printed.
    std::string lassoBox(float x0, float y0, float x1, float y1)
    {
        // The selector prints while it handles the closing click, so the capture has to be in
        // place before the lasso starts.
        Capture out(1);
        lasso->box(x0, y0, x1, y1);
        return out.finish();
    }

    // The normal as it is displayed, from base to tip. Needs a completed fit, since the arrow is
    // null until then.
    SbVec3f arrowDirection() const
    {
        SbVec3f d = sel->arrow->tip - sel->arrow->base;
        return d;
    }

    SoSeparator* root = nullptr;
    planeSelect* sel = nullptr;
    std::unique_ptr<Lasso> lasso;
};

void expectNear(const SbVec3f& got, const SbVec3f& want, float tol)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(got[i], want[i], tol) << "component " << i;
}

TEST_F(PlaneSelectTest, StartsChoosingWithStockLassoSettings)
{
    build({SbVec3f(0, 0, 0)});
    EXPECT_TRUE(sel->choosing);
    EXPECT_FALSE(sel->hasPlane());
    EXPECT_EQ(sel->lassoType.getValue(), SoPolySelection::LASSO);
    EXPECT_EQ(sel->lassoPolicy.getValue(), SoPolySelection::PART);
    EXPECT_FLOAT_EQ(sel->dist.getValue(), 0.1f);
    EXPECT_FALSE(sel->invert);
    EXPECT_EQ(sel->arrow, nullptr);
    EXPECT_EQ(sel->getChildren()->getLength(), 0);
    EXPECT_EQ(sel->doneCallback, nullptr);
    // The display list is not what the node traverses.
    const SoGroup* asGroup = sel;
    // Called through the SoGroup base, getChildren gives the traversed list; the selector's own
    // version gives the material and arrow meant for display.
    EXPECT_NE(asGroup->getChildren(), sel->getChildren());
}

TEST_F(PlaneSelectTest, BeforeAFitNothingIsValidAndDistancesAreZero)
{
    build({SbVec3f(0, 0, 0)});
    // Inverting must not turn "nothing is valid" into "everything is valid" while there is no
    // plane. The distance of 0 says nothing about the point either.
    for (bool inv : {false, true}) {
        sel->invert = inv;
        EXPECT_FALSE(sel->validPt(SbVec3f(0, 0, 0)));
        EXPECT_FALSE(sel->validPt(SbVec3f(100, -4, 7)));
        EXPECT_EQ(sel->getDist(SbVec3f(100, -4, 7)), 0.0f);
    }
}

TEST_F(PlaneSelectTest, FloorBelowTheScannerGivesAnUpwardNormalThroughTheMean)
{
    // A 5 x 5 floor 1.5 below the origin, off-centre so the mean matters.
    const std::vector<SbVec3f> floor = planartest::floorGrid(0.5f, 2.5f, -2.0f, 1.0f, 5, -1.5f);
    build(floor);
    DoneLog log;
    sel->doneCallback = recordDone;
    sel->doneData = &log;

    const std::string printed = lassoBox(0.0f, -2.5f, 3.0f, 1.5f);

    std::string indices;
    // One line per point, in the order in which the point set draws them.
    for (int i = 0; i < 25; ++i)
        indices += std::to_string(i) + "\n";
    // Then the new arrow's own set-up lines.
    EXPECT_EQ(printed, indices + "uc\nlength: 1.000000\n");
    ASSERT_EQ(sel->chosen.size(), 25u);
    ASSERT_TRUE(sel->hasPlane());
    EXPECT_EQ(log.calls, 1);

    ASSERT_NE(sel->arrow, nullptr);
    // The arrow stands on the mean of the grid: (0.5 + 2.5) / 2 = 1.5 in x and (-2 + 1) / 2 = -0.5
    // in y.
    expectNear(sel->arrow->base, SbVec3f(1.5f, -0.5f, -1.5f), 1e-5f);
    // An eigenvector may come out with either sign. The displayed normal is turned towards the
    // origin, which is up for a floor at z = -1.5.
    expectNear(arrowDirection(), SbVec3f(0, 0, 1), 1e-5f);
    // Heights -1.4 and -1.6 both give 0.1, because the distance has no sign; the second point also
    // lies far outside the lassoed patch.
    EXPECT_NEAR(sel->getDist(SbVec3f(0.7f, 0.2f, -1.4f)), 0.1f, 1e-6f);
    EXPECT_NEAR(sel->getDist(SbVec3f(-30.0f, 12.0f, -1.6f)), 0.1f, 1e-5f);
    EXPECT_NEAR(sel->getDist(SbVec3f(0, 0, 0)), 1.5f, 1e-5f);

    // The points stay centred in place after the fit.
    SbVec3f sum(0, 0, 0);
    // chosen thus holds offsets from the mean and no longer scan coordinates, so they add up to
    // zero within rounding.
    for (const SbVec3f& p : sel->chosen)
        sum += p;
    expectNear(sum, SbVec3f(0, 0, 0), 1e-4f);

    // Display list: the translucent material, then the arrow with the band
    // at the threshold.
    SoChildList* shown = sel->getChildren();
    ASSERT_EQ(shown->getLength(), 2);
    ASSERT_TRUE((*shown)[0]->isOfType(SoMaterial::getClassTypeId()));
    SoMaterial* mat = static_cast<SoMaterial*>((*shown)[0]);
    ASSERT_EQ(mat->transparency.getNum(), 1);
    EXPECT_FLOAT_EQ(mat->transparency[0], 0.5f);
    // The material comes before the arrow because Inventor applies a property node to the shapes
    // that follow it.
    EXPECT_EQ((*shown)[1], sel->arrow);
    EXPECT_FLOAT_EQ(sel->arrow->unit, 0.1f);
    EXPECT_FLOAT_EQ(sel->arrow->cylLength.getValue(), 0.1f);
}

TEST_F(PlaneSelectTest, MixedSignNormalFitsThePlaneNotItsMirror)
{
    // Points on x + y = 1, spread along the line and in depth.
    std::vector<SbVec3f> pts;
    for (int i = 0; i < 9; ++i)
        for (int k = 0; k < 3; ++k) {
            // t runs from -1.5 to 2.5 and z over -1, 0 and 1. The points therefore spread in two
            // directions within the plane and not across it, which makes the normal (1, 1, 0) /
            // sqrt(2).
            const float t = -1.5f + 0.5f * i;
            pts.emplace_back(t, 1.0f - t, -1.0f + k);
        }
    build(pts);
    lassoBox(-2.0f, -2.0f, 3.0f, 3.0f);
    ASSERT_TRUE(sel->hasPlane());
    ASSERT_EQ(sel->chosen.size(), pts.size());

    // A normal with one component's sign flipped would still give a plane through the mean, but
    // the points along the line would then be off it.
    for (const SbVec3f& p : pts)
        EXPECT_NEAR(sel->getDist(p), 0.0f, 1e-5f);
    const float h = 1.0f / std::sqrt(2.0f);
    // For (1, 1, 0) the distance is |1 + 1 - 1| / sqrt(2), about 0.707. For (0, 0, 5) it is |0 + 0
    // - 1| / sqrt(2), the same, as depth does not count.
    EXPECT_NEAR(sel->getDist(SbVec3f(1, 1, 0)), h, 1e-5f);
    EXPECT_NEAR(sel->getDist(SbVec3f(0, 0, 5)), h, 1e-5f);
    // Shown towards the origin's side of the plane.
    expectNear(arrowDirection(), SbVec3f(-h, -h, 0), 1e-5f);
}

// A single centred point adds nothing to the scatter matrix, which stays the identity with three
// equal eigenvalues. The direction of the normal is then arbitrary, so only its length and the
// plane's passage through the point are checked.
TEST_F(PlaneSelectTest, SinglePointFitsAPlaneThroughIt)
{
    const SbVec3f only(1.25f, -0.75f, 3.0f);
    build({only, SbVec3f(-3, 3, 0)});
    const std::string printed = lassoBox(0.75f, -1.25f, 1.75f, -0.25f);
    EXPECT_EQ(printed, "0\nuc\nlength: 1.000000\n");
    ASSERT_TRUE(sel->hasPlane());
    EXPECT_NEAR(sel->getDist(only), 0.0f, 1e-6f);
    EXPECT_NEAR(arrowDirection().length(), 1.0f, 1e-5f);
    expectNear(sel->arrow->base, only, 1e-6f);
    // Without a done callback the fit simply completes.
    EXPECT_EQ(sel->doneCallback, nullptr);
}

TEST_F(PlaneSelectTest, ReportsCoordinateIndicesOfAnIndexedPointSet)
{
    root = planartest::cameraRoot();
    root->ref();
    sel = new planeSelect;
    root->addChild(sel);
    SoSeparator* scan = new SoSeparator;
    SoCoordinate3* coords = new SoCoordinate3;
    for (int i = 0; i < 5; ++i)
        coords->point.set1Value(i, SbVec3f(-2.0f + i, 0.5f * i, -1.0f));
    // Deliberately out of order and without point 1, so that a coordinate index, a position in
    // this list and the drawing order can be told apart.
    const int32_t drawn[] = {4, 2, 0, 3};
    SoIndexedPointSet* set = new SoIndexedPointSet;
    set->coordIndex.setValues(0, 4, drawn);
    scan->addChild(coords);
    scan->addChild(set);
    root->addChild(scan);
    lasso = std::make_unique<Lasso>(root);

    // Point 3 is drawn but outside; point 1 is inside but not drawn.
    const std::string printed = lassoBox(-2.5f, -0.5f, 0.5f, 1.2f);
    // Of 4, 2, 0, 3 the box holds 2 and 0, printed in drawing order. Positions in the list would
    // have shown as 1 and 2.
    EXPECT_EQ(printed, "2\n0\nuc\nlength: 1.000000\n");
    ASSERT_EQ(sel->chosen.size(), 2u);
}

TEST_F(PlaneSelectTest, EmptyLassoKeepsChoosingAndALaterLassoFits)
{
    build(planartest::floorGrid(-1, 1, -1, 1, 3, -1.5f));
    DoneLog log;
    sel->doneCallback = recordDone;
    sel->doneData = &log;

    // The grid ends at 1 and the box starts at 3, so nothing is caught. The node must stay in its
    // choosing state, without arrow or callback, for the next lasso to work.
    EXPECT_EQ(lassoBox(3.0f, 3.0f, 4.5f, 4.5f), "No points chosen\n");
    EXPECT_TRUE(sel->choosing);
    EXPECT_EQ(sel->arrow, nullptr);
    EXPECT_EQ(sel->getChildren()->getLength(), 0);
    EXPECT_EQ(log.calls, 0);

    lassoBox(-1.5f, -1.5f, 1.5f, 1.5f);
    EXPECT_TRUE(sel->hasPlane());
    EXPECT_EQ(log.calls, 1);
}

TEST_F(PlaneSelectTest, ASecondLassoAfterTheFitChangesNothing)
{
    std::vector<SbVec3f> pts = planartest::floorGrid(-1, 1, -1, 1, 3, -1.5f);
    // A tilted cluster elsewhere that would fit a different plane.
    for (int i = 0; i < 4; ++i)
        pts.emplace_back(3.0f + 0.3f * i, 3.0f + 0.2f * (i % 2), 0.5f * i);
    build(pts);
    DoneLog log;
    sel->doneCallback = recordDone;
    sel->doneData = &log;
    lassoBox(-1.5f, -1.5f, 1.5f, 1.5f);
    ASSERT_TRUE(sel->hasPlane());
    // Copies taken before the second lasso, as the selector's own members are what might change.
    const std::vector<SbVec3f> before = sel->chosen;
    const SbPlane plane = sel->plane;
    SoArrow* arrow = sel->arrow;

    // This box does surround the tilted cluster. The output is empty, without even the "No points
    // chosen" line, so a fitted selector does not evaluate the lasso at all.
    EXPECT_EQ(lassoBox(2.5f, 2.5f, 4.5f, 4.5f), "");
    EXPECT_EQ(lassoBox(3.0f, 3.0f, 4.5f, 4.5f), "");
    EXPECT_EQ(sel->chosen.size(), before.size());
    // Compared exactly, since the plane must be left alone and not merely fitted again to a
    // similar result.
    EXPECT_EQ(sel->plane.getNormal(), plane.getNormal());
    EXPECT_EQ(sel->plane.getDistanceFromOrigin(), plane.getDistanceFromOrigin());
    EXPECT_EQ(sel->arrow, arrow);
    EXPECT_EQ(sel->getChildren()->getLength(), 2);
    EXPECT_EQ(log.calls, 1);
}

// What the stock lasso node offers its point filter, in order.
struct Gathered {
    std::vector<int> indices;
    std::vector<SbVec3f> points;
    // The detail is cast without a type check, so this filter is only for scenes made of point
    // sets; a vertex without a detail is logged as -1. Returning FALSE declines the point and lets
    // the node offer the next one.
    static SbBool filter(void* data, SoCallbackAction*, const SoPrimitiveVertex* v)
    {
        auto* self = static_cast<Gathered*>(data);
        const auto* d = static_cast<const SoPointDetail*>(v->getDetail());
        self->indices.push_back(d ? d->getCoordinateIndex() : -1);
        self->points.push_back(v->getPoint());
        return FALSE;
    }
};

// The selector gathers the scan's points through their screen index; the
// stock lasso node, walking every point, is the oracle: the same points in
// the same order (one printed line each), hence the same plane to the bit.
TEST_F(PlaneSelectTest, GathersThroughTheIndexWhatTheStockNodeGathers)
{
    // A tilted, noisy floor over the whole view with loose points above it,
    // as the window's scan point set.
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> u(-4.9f, 4.9f), noise(-0.05f, 0.05f), high(0.0f, 3.0f);
    std::vector<SbVec3f> pts;
    for (int i = 0; i < 20000; ++i) {
        const float x = u(rng), y = u(rng);
        // Every tenth point is raised by up to 3 units, and the others stay within 0.05 of the
        // tilted floor.
        pts.emplace_back(x, y, -1.5f + 0.3f * x - 0.2f * y + (i % 10 == 0 ? high(rng) : noise(rng)));
    }
    auto* scan = new SoSeparator;
    // The scan is placed under two roots in each round, and this reference keeps it alive when
    // either of them is released.
    scan->ref();
    auto* binding = new SoMaterialBinding;
    binding->value = SoMaterialBinding::PER_VERTEX_INDEXED;
    auto* coords = new SoCoordinate3;
    coords->point.setValues(0, static_cast<int>(pts.size()), pts.data());
    auto* set = new SoIndexedNew;
    testsupport::fillPointSet(set, static_cast<int>(pts.size()), [](int) { return 0; },
                              [](int i) { return i % 3 != 0; });
    scan->addChild(binding);
    scan->addChild(coords);
    scan->addChild(set);

    const std::vector<std::vector<SbVec2s>> polygons = {
        {SbVec2s(30, 40), SbVec2s(170, 30), SbVec2s(150, 160), SbVec2s(50, 150)},
        // Concave, and crossing itself.
        {SbVec2s(20, 20), SbVec2s(180, 20), SbVec2s(100, 90), SbVec2s(180, 180), SbVec2s(20, 180)},
        {SbVec2s(40, 40), SbVec2s(160, 160), SbVec2s(160, 40), SbVec2s(40, 160)},
        // Partly outside the view.
        {SbVec2s(-30, 100), SbVec2s(120, -20), SbVec2s(230, 120), SbVec2s(90, 150)},
    };
    for (const std::vector<SbVec2s>& polygon : polygons) {
        SCOPED_TRACE(testing::Message() << "polygon of " << polygon.size() << " corners from " << polygon[0][0]
                                        << "," << polygon[0][1]);
        SoSeparator* stockRoot = planartest::cameraRoot();
        stockRoot->ref();
        auto* stock = new SoExtSelection;
        stock->lassoType = SoExtSelection::LASSO;
        stock->lassoPolicy = SoExtSelection::PART;
        Gathered oracle;
        stock->setPointFilterCallback(Gathered::filter, &oracle);
        stockRoot->addChild(stock);
        stockRoot->addChild(scan);
        Lasso(stockRoot).around(polygon);
        stockRoot->unref();
        // Only the first round can show this: later rounds find the index that an earlier selector
        // left on the point set.
        if (&polygon == &polygons.front()) {
            ASSERT_EQ(set->lastScreenIndex(), nullptr) << "the walk builds no index";
        }
        // Guards against a comparison of two nearly empty results.
        ASSERT_GT(oracle.indices.size(), 1000u);

        root = planartest::cameraRoot();
        root->ref();
        sel = new planeSelect;
        root->addChild(sel);
        root->addChild(scan);
        Capture out(1);
        Lasso(root).around(polygon);
        const std::string printed = out.finish();
        std::ostringstream want;
        for (int i : oracle.indices)
            want << i << "\n";
        // Only the beginning is compared, because the arrow's set-up lines follow the indices.
        EXPECT_EQ(printed.substr(0, want.str().size()), want.str());

        ASSERT_TRUE(sel->hasPlane());
        // The fit of the gathered points by the general eigen solver.
        std::vector<SbVec3f> centred = oracle.points;
        // center returns the mean and shifts the points in place, and cov needs the shifted
        // points, so the two calls cannot change places.
        const SbVec3f c = center(centred);
        const SbMatrix m = cov(centred);
        Eigen::Matrix3f scatter;
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i)
                scatter(j, i) = m[j][i];
        Eigen::EigenSolver<Eigen::Matrix3f> general(scatter, true);
        const int k = planeSelect::bestIdx(general.eigenvalues());
        const Eigen::Matrix3cf& evecs = general.eigenvectors();
        // Column k of the eigenvectors is the normal, and the plane passes through the mean.
        const SbPlane plane(SbVec3f(evecs(0, k).real(), evecs(1, k).real(), evecs(2, k).real()), c);
        // Bitwise equality also depends on the order of the points, because float sums change with
        // the order of addition.
        EXPECT_EQ(sel->plane.getNormal(), plane.getNormal());
        EXPECT_EQ(sel->plane.getDistanceFromOrigin(), plane.getDistanceFromOrigin());
        root->unref();
        // The root is built anew in each round; null tells TearDown that there is nothing left to
        // release.
        root = nullptr;

        EXPECT_NE(set->lastScreenIndex(), nullptr) << "gathered through the index";
    }
    scan->unref();
}

struct ThresholdCase {
    float offset;  // distance from the floor
    bool invert;
    bool valid;
};

TEST_F(PlaneSelectTest, ThresholdIsStrictBothWays)
{
    build(planartest::floorGrid(-1, 1, -1, 1, 3, -1.5f));
    lassoBox(-1.5f, -1.5f, 1.5f, 1.5f);
    ASSERT_TRUE(sel->hasPlane());
    sel->setDist(0.25f);
    // With the threshold at 0.25, an offset of 0.1 to either side passes only without invert, and
    // 0.5 to either side only with it.
    const ThresholdCase cases[] = {
        {0.0f, false, true},   {0.0f, true, false},  {0.1f, false, true},
        {-0.1f, false, true},  {0.1f, true, false},  {0.5f, false, false},
        {-0.5f, false, false}, {0.5f, true, true},   {-0.5f, true, true},
    };
    for (const ThresholdCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "offset " << c.offset << " invert " << c.invert);
        sel->invert = c.invert;
        EXPECT_EQ(sel->validPt(SbVec3f(0.3f, -0.4f, -1.5f + c.offset)) != 0, c.valid);
    }
    // A point exactly at the threshold is refused with and without invert.
    const SbVec3f edge(0.3f, -0.4f, -1.2f);
    // The threshold is read back from getDist so that it equals the point's distance exactly; 0.3
    // written out could differ by rounding.
    sel->setDist(sel->getDist(edge));
    for (bool inv : {false, true}) {
        sel->invert = inv;
        EXPECT_FALSE(sel->validPt(edge)) << "invert " << inv;
    }
}

TEST_F(PlaneSelectTest, ThresholdBeforeTheFitShowsOnTheArrowAndFollowsAfter)
{
    build(planartest::floorGrid(-1, 1, -1, 1, 3, -1.5f));
    // Without an arrow the value can only go into the dist field, from which the fit later gives
    // the new arrow its length.
    sel->setDist(0.3f);
    EXPECT_FLOAT_EQ(sel->dist.getValue(), 0.3f);
    EXPECT_EQ(sel->arrow, nullptr);
    lassoBox(-1.5f, -1.5f, 1.5f, 1.5f);
    ASSERT_NE(sel->arrow, nullptr);
    EXPECT_FLOAT_EQ(sel->arrow->cylLength.getValue(), 0.3f);
    // Once there is an arrow, one call has to update both the field and the visible band.
    sel->setDist(2.0f);
    EXPECT_FLOAT_EQ(sel->arrow->cylLength.getValue(), 2.0f);
    EXPECT_FLOAT_EQ(sel->dist.getValue(), 2.0f);
}

TEST(PlaneFit, BestIndexPicksSmallestModulusLowerIndexOnTies)
{
    using C = std::complex<float>;
    struct Case {
        C a, b, c;
        int want;
    };
    // The modulus decides, not the real part: -5 counts as 5, so 1 wins in (-5, 1, 2). In (3i, 2,
    // -4) the moduli are 3, 2 and 4, giving index 1, where the real parts would pick -4. Among
    // equals the lower index stays, as in (2, 1, 1).
    const Case cases[] = {
        {C(1), C(2), C(3), 0},  {C(2), C(1), C(3), 1},     {C(3), C(2), C(1), 2},
        {C(1), C(1), C(1), 0},  {C(2), C(1), C(1), 1},     {C(2), C(3), C(2), 0},
        {C(-5), C(1), C(2), 1}, {C(0, 3), C(2), C(-4), 1}, {C(3), C(3, 4), C(4), 0},
    };
    for (const Case& k : cases) {
        Eigen::Vector3cf v(k.a, k.b, k.c);
        EXPECT_EQ(planeSelect::bestIdx(v), k.want) << v.transpose();
    }
}

TEST(PlaneFit, CentreAndScatterMatrix)
{
    std::vector<SbVec3f> pts = {SbVec3f(2, 3, 4), SbVec3f(0, 1, 2), SbVec3f(1, 2, 6)};
    const SbVec3f c = center(pts);
    // The mean in z is (4 + 2 + 6) / 3 = 4, and the checks below show that the points themselves
    // were shifted by it.
    expectNear(c, SbVec3f(1, 2, 4), 1e-6f);
    expectNear(pts[0], SbVec3f(1, 1, 0), 1e-6f);
    expectNear(pts[1], SbVec3f(-1, -1, -2), 1e-6f);
    expectNear(pts[2], SbVec3f(0, 0, 2), 1e-6f);

    // Takes the points as center left them. The last diagonal entry is 1 + 0 + 4 + 4 = 9, and the
    // first off-diagonal one is 1 + 1 + 0 = 2.
    const SbMatrix m = cov(pts);
    // Identity plus the sum of p p^T, not divided by the count.
    const float want[3][3] = {{3, 2, 2}, {2, 3, 2}, {2, 2, 9}};
    for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 4; ++k) {
            // The fourth row and column take no part in the sum and keep the values of the
            // identity.
            const float w = j < 3 && k < 3 ? want[j][k] : (j == k ? 1.0f : 0.0f);
            EXPECT_FLOAT_EQ(m[j][k], w) << j << "," << k;
        }

    // An empty list gives a zero mean instead of a division by zero, and leaves the scatter matrix
    // at the identity.
    std::vector<SbVec3f> none;
    EXPECT_EQ(center(none), SbVec3f(0, 0, 0));
    EXPECT_EQ(cov(none), SbMatrix::identity());
}

TEST(PlaneFit, SharedDecompositionFindsTheFlatDirection)
{
    std::vector<SbVec3f> pts = planartest::floorGrid(-1, 1, 2, 4, 4, 0.0f);
    // Turns the grid on its side: (x, y, 0) becomes (7, x, y), so the flat direction is the x axis
    // and the mean is (7, 0, 3).
    for (SbVec3f& p : pts)
        p = SbVec3f(p[2] + 7.0f, p[0], p[1]);  // the plane x = 7
    SbVec3f c;
    Eigen::Vector3cf values;
    Eigen::Matrix3cf vectors;
    planeSelect::get_cov_ctr(pts, c, values, vectors);
    expectNear(c, SbVec3f(7, 0, 3), 1e-5f);
    const int k = planeSelect::bestIdx(values);
    // Because the matrix starts from the identity, a direction without spread has the eigenvalue 1
    // and not 0; the two directions within the plane come to about 9.9.
    EXPECT_NEAR(values[k].real(), 1.0f, 1e-5f);  // identity plus no spread
    // The absolute value allows for an eigenvector pointing either way along x.
    EXPECT_NEAR(std::abs(vectors(0, k).real()), 1.0f, 1e-5f);
    // A real symmetric matrix has real eigenvalues, although the general solver returns them as
    // complex numbers.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(values[i].imag(), 0.0f, 1e-6f);
}

TEST(PlaneFit, TheGeneralSolverExactlyAndTheSymmetricOneUpToItsLastDigits)
{
    std::mt19937 gen(11);
    std::normal_distribution<float> g;
    for (int trial = 0; trial < 500; ++trial) {
        SCOPED_TRACE(trial);
        std::vector<SbVec3f> pts;
        const float flat = trial % 2 ? 0.01f : 1.0f;  // near-planar and spread clouds
        // Clouds of 3 to 22 points, so the smallest ones just define a plane.
        for (int i = 0; i < 3 + trial % 20; ++i)
            pts.emplace_back(g(gen) * 2 + 5, g(gen), g(gen) * flat);
        // center changes the points it is given, so each of the three routes starts from its own
        // copy.
        std::vector<SbVec3f> copy = pts, again = pts;
        SbVec3f c;
        Eigen::Vector3cf values;
        Eigen::Matrix3cf vectors;
        planeSelect::get_cov_ctr(pts, c, values, vectors);

        const SbVec3f want_c = center(copy);
        const SbMatrix m = cov(copy);
        Eigen::Matrix3f scatter;
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                scatter(j, k) = m[j][k];
        Eigen::EigenSolver<Eigen::Matrix3f> general(scatter, true);
        EXPECT_EQ(want_c, c);
        // Exact comparison is fair here: the same solver works on a matrix built from the same
        // points in the same order.
        EXPECT_TRUE(general.eigenvalues() == values) << "the general solver's own digits";
        EXPECT_TRUE(general.eigenvectors() == vectors);

        SbVec3f cs;
        Eigen::Vector3cf svalues;
        Eigen::Matrix3cf svectors;
        planeSelect::get_cov_ctr_symmetric(again, cs, svalues, svectors);
        // The two solvers may list the eigenvalues in a different order, so the smallest is looked
        // up separately in each result.
        const int want = planeSelect::bestIdx(values);
        const int got = planeSelect::bestIdx(svalues);
        // The tolerance grows with the eigenvalue, since float rounding does too.
        EXPECT_NEAR(values[want].real(), svalues[got].real(), 1e-5f * std::abs(svalues[got]));
        float dot = 0;
        for (int j = 0; j < 3; ++j)
            dot += vectors(j, want).real() * svectors(j, got).real();
        // Both normals have unit length, so a product near 1 or -1 means the same line; the sign
        // is left open because either direction describes the same plane.
        EXPECT_NEAR(std::fabs(dot), 1.0f, 1e-4f);
    }
}

}  // namespace
