// The point set under the real Coin actions, without a window.
#include "tests/nodes/nodetest.h"

#include <Inventor/SbViewportRegion.h>
#include <Inventor/SoPickedPoint.h>
#include <Inventor/SoPrimitiveVertex.h>
#include <Inventor/actions/SoCallbackAction.h>
#include <Inventor/actions/SoGetBoundingBoxAction.h>
#include <Inventor/actions/SoGetPrimitiveCountAction.h>
#include <Inventor/actions/SoRayPickAction.h>
#include <Inventor/details/SoPointDetail.h>
#include <Inventor/lists/SoPickedPointList.h>
#include <Inventor/nodes/SoNormal.h>
#include <Inventor/nodes/SoNormalBinding.h>
#include <Inventor/nodes/SoTextureCoordinate2.h>
#include <Inventor/nodes/SoTextureCoordinateBinding.h>
#include <Inventor/nodes/SoTexture2.h>
#include <Inventor/nodes/SoVertexProperty.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

using nodetest::PointScene;

namespace {

// The node classes must be registered before a SoIndexedNew is made; fixtures derived from this
// one inherit the step.
class IndexedNewTest : public testing::Test {
protected:
    static void SetUpTestSuite() { nodetest::initNodeClasses(); }
};

// Five distinct colours, so the material indices 0 to 4 used below all name one.
const std::vector<SbColor> kColours = {
    SbColor(1, 0, 0), SbColor(0, 1, 0), SbColor(0, 0, 1), SbColor(1, 1, 0), SbColor(0, 1, 1)};

// One generated point as the callback action reports it.
struct Generated {
    int coord;
    int material;
    int normalIndex;
    SbVec3f point;
    SbVec3f normal;
    SbVec4f texCoord;
};

// Copies the values out, since the vertex and its detail are lent just for the callback. ASSERT_NE
// returns from this function alone: a point without a detail fails the test and is left out, but
// the traversal goes on.
void collectPoint(void* data, SoCallbackAction*, const SoPrimitiveVertex* v)
{
    auto* out = static_cast<std::vector<Generated>*>(data);
    const auto* d = dynamic_cast<const SoPointDetail*>(v->getDetail());
    ASSERT_NE(d, nullptr) << "a generated point carries a point detail";
    EXPECT_EQ(d->getMaterialIndex(), v->getMaterialIndex());
    out->push_back({d->getCoordinateIndex(), v->getMaterialIndex(), d->getNormalIndex(),
                    v->getPoint(), v->getNormal(), v->getTextureCoords()});
}

// Returns the points in the order the set generates them, which the tests compare entry by entry.
// The callback is registered for SoIndexedNew, so other shapes add nothing. The caller must hold a
// reference to root.
std::vector<Generated> generate(SoNode* root)
{
    std::vector<Generated> out;
    SoCallbackAction cb;
    cb.addPointCallback(SoIndexedNew::getClassTypeId(), collectPoint, &out);
    cb.apply(root);
    return out;
}

// Point i is (i, 10 i, -i), so a mixed-up axis or a wrong index shows in the values: point 3 is
// (3, 30, -3).
std::vector<SbVec3f> rowOfPoints(int n)
{
    std::vector<SbVec3f> pts;
    for (int i = 0; i < n; ++i)
        pts.emplace_back(float(i), float(10 * i), float(-i));
    return pts;
}

TEST_F(IndexedNewTest, RegisteredAsAnIndexedShapeThatTheTypeSystemCanMake)
{
    const SoType t = SoIndexedNew::getClassTypeId();
    EXPECT_EQ(SoType::fromName("SoIndexedNew"), t);
    EXPECT_TRUE(t.isDerivedFrom(SoIndexedShape::getClassTypeId()));
    EXPECT_EQ(t.getParent(), SoIndexedShape::getClassTypeId());
    ASSERT_TRUE(t.canCreateInstance());
    SoNode* made = static_cast<SoNode*>(t.createInstance());
    made->ref();
    EXPECT_TRUE(made->isOfType(t));
    auto* pts = static_cast<SoIndexedNew*>(made);
    // A set made by the type system starts with a single visible entry in visIndex, not with an
    // empty list.
    ASSERT_EQ(pts->visIndex.getNum(), 1);
    EXPECT_NE(pts->visIndex[0], FALSE);
    EXPECT_EQ(made->getField("visIndex"), &pts->visIndex);
    made->unref();
}

// Each case edits the main window's layout of five points (coordIndex and
// materialIndex as written by the window, every point visible).
struct GenerationCase {
    std::string name;
    std::vector<int> coordIndex;
    std::vector<int> visIndex;
    std::vector<int> materialIndex;
    SoMaterialBinding::Binding binding;
    std::vector<int> wantCoords;
    std::vector<int> wantMaterials;
};

// Materials go by position in coordIndex, and skipped entries keep their place: with {4, -1, 2,
// -5, 0} and materials {1, 2, 3, 4, 0} the points left stand at positions 0, 2 and 4 and get 1, 3
// and 0. Without materialIndex the coordinate index chooses the material, PER_VERTEX takes the
// position itself, and OVERALL gives 0.
TEST_F(IndexedNewTest, GeneratesEveryIndexedPointWhateverTheMask)
{
    const SoMaterialBinding::Binding PVI = SoMaterialBinding::PER_VERTEX_INDEXED;
    const std::vector<GenerationCase> cases = {
        {"all shown", {0, 1, 2, 3, 4}, {1, 1, 1, 1, 1}, {3, 1, 4, 0, 2}, PVI,
         {0, 1, 2, 3, 4}, {3, 1, 4, 0, 2}},
        {"hidden points still generated", {0, 1, 2, 3, 4}, {0, 1, 0, 1, 0}, {3, 1, 4, 0, 2}, PVI,
         {0, 1, 2, 3, 4}, {3, 1, 4, 0, 2}},
        {"negative entries skipped, materials stay by position", {4, -1, 2, -5, 0},
         {1, 1, 1, 1, 1}, {1, 2, 3, 4, 0}, PVI, {4, 2, 0}, {1, 3, 0}},
        {"indexed without materialIndex uses the coordinate index", {4, 2, 0, 3}, {1, 1, 1, 1},
         {}, PVI, {4, 2, 0, 3}, {4, 2, 0, 3}},
        {"per vertex takes the position", {4, 2, 0, 3}, {1, 1, 1, 1}, {3, 3, 3, 3},
         SoMaterialBinding::PER_VERTEX, {4, 2, 0, 3}, {0, 1, 2, 3}},
        {"overall leaves the first material", {4, 2, 0, 3}, {0, 1, 1, 1}, {3, 3, 3, 3},
         SoMaterialBinding::OVERALL, {4, 2, 0, 3}, {0, 0, 0, 0}},
        {"per face indexed counts as indexed", {1, 3}, {1, 1}, {2, 4},
         SoMaterialBinding::PER_FACE_INDEXED, {1, 3}, {2, 4}},
        {"coordinates past the end are skipped", {1, 9, 3}, {1, 1, 1}, {2, 2, 4}, PVI,
         {1, 3}, {2, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PointScene s(rowOfPoints(5), kColours, {0, 0, 0, 0, 0});
        s.points->coordIndex.setValues(0, int(c.coordIndex.size()), c.coordIndex.data());
        // setValues overwrites entries but does not shorten the field, so setNum cuts off what
        // remains of the five that PointScene wrote.
        s.points->coordIndex.setNum(int(c.coordIndex.size()));
        s.points->visIndex.setNum(0);
        for (int v : c.visIndex)
            s.points->visIndex.set1Value(s.points->visIndex.getNum(), v);
        s.points->materialIndex.setValues(0, int(c.materialIndex.size()), c.materialIndex.data());
        // For a case without materials this leaves the field at length 0, which is what makes the
        // set fall back to coordIndex.
        s.points->materialIndex.setNum(int(c.materialIndex.size()));
        s.binding->value = c.binding;

        const auto got = generate(s.root);
        ASSERT_EQ(got.size(), c.wantCoords.size());
        for (size_t k = 0; k < got.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(got[k].coord, c.wantCoords[k]);
            EXPECT_EQ(got[k].material, c.wantMaterials[k]);
            EXPECT_EQ(got[k].point, rowOfPoints(5)[c.wantCoords[k]]);
        }
    }
}

// With no normal node the points report +z. The indexed binding first reads normalIndex {2, 0, 1};
// once that is emptied it reads coordIndex {1, 2, 0}, so the first point gets normal 1, (0, 1, 0).
// OVERALL gives normal 0 to all three.
TEST_F(IndexedNewTest, NormalsFollowTheirBindingAndDefaultToPlusZ)
{
    PointScene s(rowOfPoints(3), kColours, {0, 1, 2});
    {
        const auto got = generate(s.root);
        ASSERT_EQ(got.size(), 3u);
        for (const auto& g : got)
            EXPECT_EQ(g.normal, SbVec3f(0, 0, 1));
    }
    auto* normal = new SoNormal;
    normal->vector.set1Value(0, SbVec3f(1, 0, 0));
    normal->vector.set1Value(1, SbVec3f(0, 1, 0));
    normal->vector.set1Value(2, SbVec3f(0, 0, -1));
    auto* nb = new SoNormalBinding;
    nb->value = SoNormalBinding::PER_VERTEX_INDEXED;
    // State passes from left to right, so the normals and their binding must stand before the
    // point set in the separator.
    s.root->insertChild(normal, 0);
    s.root->insertChild(nb, 1);

    s.points->normalIndex.setValues(0, 3, std::vector<int32_t>{2, 0, 1}.data());
    auto got = generate(s.root);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].normal, SbVec3f(0, 0, -1));
    EXPECT_EQ(got[1].normal, SbVec3f(1, 0, 0));
    EXPECT_EQ(got[2].normal, SbVec3f(0, 1, 0));
    EXPECT_EQ(got[0].normalIndex, 2);

    s.points->normalIndex.setNum(0);
    s.points->coordIndex.setValues(0, 3, std::vector<int32_t>{1, 2, 0}.data());
    got = generate(s.root);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].normal, SbVec3f(0, 1, 0)) << "indexed without normalIndex uses coordIndex";
    EXPECT_EQ(got[1].normal, SbVec3f(0, 0, -1));

    nb->value = SoNormalBinding::OVERALL;
    got = generate(s.root);
    ASSERT_EQ(got.size(), 3u);
    for (const auto& g : got)
        EXPECT_EQ(g.normal, SbVec3f(1, 0, 0)) << "overall keeps the first normal";
}

// A coordinate (s, t) is reported as (s, t, 0, 1). The index list {2, 2, 0} names coordinate 2
// twice, so two points share it. Under PER_VERTEX both this list and coordIndex {2, 0, 1} are
// passed over, and the first point gets coordinate 0.
TEST_F(IndexedNewTest, TextureCoordinatesFollowTheirBinding)
{
    PointScene s(rowOfPoints(3), kColours, {0, 1, 2});
    auto* tex = new SoTexture2;
    const unsigned char pixel[3] = {255, 255, 255};
    tex->image.setValue(SbVec2s(1, 1), 3, pixel);
    auto* tc = new SoTextureCoordinate2;
    tc->point.set1Value(0, SbVec2f(0.25f, 0.5f));
    tc->point.set1Value(1, SbVec2f(0.75f, 0.125f));
    tc->point.set1Value(2, SbVec2f(1.0f, 0.0f));
    auto* tb = new SoTextureCoordinateBinding;
    s.root->insertChild(tex, 0);
    s.root->insertChild(tc, 1);
    s.root->insertChild(tb, 2);

    tb->value = SoTextureCoordinateBinding::PER_VERTEX_INDEXED;
    s.points->textureCoordIndex.setValues(0, 3, std::vector<int32_t>{2, 2, 0}.data());
    auto got = generate(s.root);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].texCoord, SbVec4f(1.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(got[1].texCoord, SbVec4f(1.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(got[2].texCoord, SbVec4f(0.25f, 0.5f, 0.0f, 1.0f));

    tb->value = SoTextureCoordinateBinding::PER_VERTEX;
    s.points->coordIndex.setValues(0, 3, std::vector<int32_t>{2, 0, 1}.data());
    got = generate(s.root);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].texCoord, SbVec4f(0.25f, 0.5f, 0.0f, 1.0f)) << "per vertex takes the position";
    EXPECT_EQ(got[1].texCoord, SbVec4f(0.75f, 0.125f, 0.0f, 1.0f));
}

// Here the scene has no coordinate, material or binding node. coordIndex {1, 0} runs backwards, so
// material 1 on the first point shows that the coordinate index chose it and not the position;
// materialIndex is left at its default.
TEST_F(IndexedNewTest, VertexPropertyProvidesCoordinatesAndColours)
{
    nodetest::initNodeClasses();
    auto* root = new SoSeparator;
    root->ref();
    auto* vp = new SoVertexProperty;
    vp->vertex.set1Value(0, SbVec3f(5, 6, 7));
    vp->vertex.set1Value(1, SbVec3f(-1, -2, -3));
    vp->orderedRGBA.set1Value(0, 0xff0000ff);
    vp->orderedRGBA.set1Value(1, 0x00ff00ff);
    vp->materialBinding = SoVertexProperty::PER_VERTEX_INDEXED;
    auto* pts = new SoIndexedNew;
    pts->vertexProperty = vp;
    pts->coordIndex.setValues(0, 2, std::vector<int32_t>{1, 0}.data());
    root->addChild(pts);
    const auto got = generate(root);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].point, SbVec3f(-1, -2, -3));
    EXPECT_EQ(got[0].material, 1);
    EXPECT_EQ(got[1].point, SbVec3f(5, 6, 7));
    root->unref();
}

// The coordinates stay in the scene; coordIndex alone decides how many points there are.
TEST_F(IndexedNewTest, EmptyIndexListGeneratesAndCountsNothing)
{
    PointScene s(rowOfPoints(3), kColours, {0, 1, 2});
    s.points->coordIndex.setNum(0);
    EXPECT_TRUE(generate(s.root).empty());
    SoGetPrimitiveCountAction count;
    count.apply(s.root);
    EXPECT_EQ(count.getPointCount(), 0);
}

TEST_F(IndexedNewTest, CountsEveryEntryHiddenAndNegativeIncluded)
{
    PointScene s(rowOfPoints(5), kColours, {0, 1, 2, 3, 4});
    s.points->coordIndex.set1Value(1, -1);
    // Writing one past the end grows coordIndex to six entries, and the count is that length. The
    // callback action would yield four points for the same set, as it skips the two negative
    // entries.
    s.points->coordIndex.set1Value(5, -1);
    s.points->visIndex.set1Value(2, FALSE);
    s.points->visIndex.set1Value(3, FALSE);
    SoGetPrimitiveCountAction count;
    count.apply(s.root);
    EXPECT_EQ(count.getPointCount(), 6);
    EXPECT_EQ(count.getTriangleCount(), 0);
    EXPECT_EQ(count.getLineCount(), 0);
}

// The corners follow from (i, 10 i, -i) for i up to 3. Hiding every point leaves them in place, so
// the box also covers points that are not shown.
TEST_F(IndexedNewTest, BoundingBoxIgnoresTheMask)
{
    PointScene s(rowOfPoints(4), kColours, {0, 1, 2, 3});
    SbViewportRegion vp(100, 100);
    SoGetBoundingBoxAction shown(vp);
    shown.apply(s.root);
    const SbBox3f box = shown.getBoundingBox();
    EXPECT_EQ(box.getMin(), SbVec3f(0, 0, -3));
    EXPECT_EQ(box.getMax(), SbVec3f(3, 30, 0));

    for (int i = 0; i < 4; ++i)
        s.points->visIndex.set1Value(i, FALSE);
    SoGetBoundingBoxAction hidden(vp);
    hidden.apply(s.root);
    EXPECT_EQ(hidden.getBoundingBox().getMin(), box.getMin());
    EXPECT_EQ(hidden.getBoundingBox().getMax(), box.getMax());
}

// One non-finite component drops the whole point, so coordinates 1, 3 and 5 remain: (1, 2, 3),
// (-1, 0, 5) and (1, 2, 3). The centre is their mean and not the middle of the box: x is (1 - 1 +
// 1) / 3 = 1/3, where the middle would be 0.
TEST_F(IndexedNewTest, BoundingBoxLeavesOutNonFinitePointsAndFollowsTheirChanges)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    PointScene s({{nan, 0, 0}, {1, 2, 3}, {0, inf, 0}, {-1, 0, 5}, {0, 0, -inf}, {1, 2, 3}}, kColours,
                 {0, 1, 2, 3, 4, 0});
    SbViewportRegion vp(100, 100);
    // Uses a new action for each call, so the result has to reflect the fields as they stand at
    // that moment.
    auto boxOf = [&](SbVec3f* centre = nullptr) {
        SoGetBoundingBoxAction a(vp);
        a.apply(s.root);
        if (centre)
            *centre = a.getCenter();
        return a.getBoundingBox();
    };
    SbVec3f centre;
    SbBox3f box = boxOf(&centre);
    EXPECT_EQ(box.getMin(), SbVec3f(-1, 0, 3));
    EXPECT_EQ(box.getMax(), SbVec3f(1, 2, 5));
    EXPECT_TRUE(centre.equals(SbVec3f(1.0f / 3, 4.0f / 3, 11.0f / 3), 1e-6f)) << "mean, repeats counted";

    // Relabelling leaves the box; moving a point or re-indexing moves it.
    s.points->materialIndex.set1Value(1, 3);
    EXPECT_EQ(boxOf().getMax(), SbVec3f(1, 2, 5));
    // Coordinate 3 held the lowest x, so the corner has to move with it; a box kept from before
    // the edit would still say -1.
    s.coords->point.set1Value(3, SbVec3f(-4, 0, 5));
    EXPECT_EQ(boxOf().getMin(), SbVec3f(-4, 0, 3));
    s.points->coordIndex.set1Value(3, 0);
    EXPECT_EQ(boxOf().getMin(), SbVec3f(1, 2, 3)) << "position 3 now names the NaN point";

    PointScene none({{nan, nan, nan}, {inf, 1, 1}}, kColours, {0, 0});
    SoGetBoundingBoxAction a(vp);
    a.apply(none.root);
    EXPECT_TRUE(a.getBoundingBox().isEmpty()) << "no finite point: an empty box, not a NaN one";
}

// The box's pass over an array of coordinates against the plain loop it
// replaced (SbBox3f::extendBy and a double sum per point, in index order):
// the same box, sums and count to the bit.
TEST_F(IndexedNewTest, BoxPassIsThePlainLoopToTheBit)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The seed is fixed, so a run can be repeated with the same draws.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> wide(-1e6f, 1e6f), unit(-1.0f, 1.0f);
    struct Case {
        const char* name;
        std::vector<SbVec3f> coords;
        std::vector<int32_t> index;
    };
    std::vector<Case> cases;
    {
        Case c{"random, with non-finite, repeated, negative and out-of-range entries", {}, {}};
        for (int i = 0; i < 20000; ++i) {
            // The components differ widely in size: up to 1e6, up to 1e-3 and close to 1e5. Adding
            // such values in double can round, so a sum may depend on the order of adding, and the
            // comparison of bytes would show that.
            SbVec3f p(wide(rng), unit(rng) * 1e-3f, 1e5f + unit(rng));
            // Every 97th point is spoilt in one component that moves with i: point 97 gets a NaN
            // in y, point 194 a negative infinity in z.
            if (i % 97 == 0)
                p[i % 3] = i % 2 ? nan : -inf;
            c.coords.push_back(p);
        }
        // Multiples of 101 become -1, and other multiples of 103 point past the end: entry 103 is
        // 20103 where the last coordinate is 19999. The remaining entries are valid and outnumber
        // the coordinates, so some must repeat.
        for (int i = 0; i < 30000; ++i)
            c.index.push_back(i % 101 == 0 ? -1 : i % 103 == 0 ? 20000 + i : static_cast<int32_t>(rng() % 20000));
        cases.push_back(c);
    }
    // 0.0 and -0.0 compare equal but differ in the sign bit, so the bytes reveal which of them a
    // minimum or maximum kept. That can depend on which came first, hence the two orders.
    cases.push_back({"signed zeros", {{0.0f, -0.0f, 0.0f}, {-0.0f, 0.0f, -0.0f}}, {1, 0, 1, 0}});
    cases.push_back({"signed zeros, the other first", {{0.0f, -0.0f, 0.0f}, {-0.0f, 0.0f, -0.0f}}, {0, 1, 0}});
    // These values are finite and must be counted. The box spans the full float range in x and y,
    // while the sums there cancel to 0.
    cases.push_back({"the largest floats", {{FLT_MAX, -FLT_MAX, 1}, {-FLT_MAX, FLT_MAX, -1}}, {0, 1}});
    cases.push_back({"nothing finite", {{nan, 0, 0}, {0, inf, 0}}, {0, 1, 1}});
    cases.push_back({"an empty index list", {{1, 2, 3}}, {}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int numCoords = static_cast<int>(c.coords.size()), n = static_cast<int>(c.index.size());
        SbBox3f plain;
        double plainSum[3] = {0, 0, 0};
        long long plainCount = 0;
        for (int32_t k : c.index) {
            // The index is checked before the coordinate is read, because the lists hold -1 and
            // values past the end.
            if (k < 0 || k >= numCoords)
                continue;
            const SbVec3f& p = c.coords[static_cast<std::size_t>(k)];
            if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
                continue;
            plain.extendBy(p);
            for (int j = 0; j < 3; ++j)
                plainSum[j] += p[j];
            ++plainCount;
        }
        float lo[3], hi[3];
        double sum[3] = {0, 0, 0};
        // The call returns how many entries it counted and gives the rest back through lo, hi and
        // sum. The raw sums are compared rather than the mean, since dividing and rounding could
        // hide a difference in the last bits.
        const long long count =
            SoIndexedNew::boxOfIndexed(c.coords.data(), numCoords, c.index.data(), n, lo, hi, sum);
        EXPECT_EQ(count, plainCount);
        EXPECT_EQ(std::memcmp(sum, plainSum, sizeof sum), 0) << "sums differ";
        // Without a finite point there is no corner to compare, and lo and hi were given no
        // starting values.
        if (plainCount > 0) {
            const SbVec3f boxLo(lo[0], lo[1], lo[2]), boxHi(hi[0], hi[1], hi[2]);
            EXPECT_EQ(std::memcmp(&boxLo, &plain.getMin(), sizeof boxLo), 0) << "lowest corner differs";
            EXPECT_EQ(std::memcmp(&boxHi, &plain.getMax(), sizeof boxHi), 0) << "highest corner differs";
        }

        // And through the action: the box and the centre of the same points.
        if (numCoords > 0 && plainCount > 0) {
            PointScene scene(c.coords, kColours, std::vector<int>(c.coords.size(), 0));
            // PointScene wrote one index for each coordinate. The case's own list replaces those,
            // and the material and visibility lists are brought to the same length n.
            scene.points->coordIndex.setValues(0, n, c.index.data());
            scene.points->coordIndex.setNum(n);
            scene.points->materialIndex.setValues(0, n, std::vector<int32_t>(c.index.size(), 0).data());
            scene.points->visIndex.setValues(0, n, std::vector<SbBool>(c.index.size(), TRUE).data());
            SoGetBoundingBoxAction a(SbViewportRegion(100, 100));
            a.apply(scene.root);
            // Compared by value this time, so 0.0 and -0.0 count as equal here.
            EXPECT_EQ(a.getBoundingBox().getMin(), plain.getMin());
            EXPECT_EQ(a.getBoundingBox().getMax(), plain.getMax());
            const double k = static_cast<double>(plainCount);
            // The expected centre is the mean taken in double and rounded to float once; the match
            // is exact, so the action has to arrive at the same float.
            EXPECT_EQ(a.getCenter(), SbVec3f(static_cast<float>(plainSum[0] / k), static_cast<float>(plainSum[1] / k),
                                             static_cast<float>(plainSum[2] / k)));
        }
    }
}

// Four points under the square camera; points 1 and 3 share a pixel.
class PickTest : public IndexedNewTest {
protected:
    // In a 100 x 100 viewport the points fall on the pixels (20, 50), (50, 50), (80, 50) and (50,
    // 50) again, the last one 2 units further from the camera.
    PickTest()
        : scene({SbVec3f(-3, 0, 0), SbVec3f(0, 0, 0), SbVec3f(3, 0, 0), SbVec3f(0, 0, -2)},
                kColours, {0, 1, 2, 3})
    {
        root = new SoSeparator;
        root->ref();
        // The camera must come before the point set, as the pick action turns its pixel into a ray
        // through the camera it has met by then.
        root->addChild(nodetest::squareCamera());
        root->addChild(scene.root);
    }
    // Releases the root and its hold on scene.root first; the scene member is destroyed after this
    // body and drops its own reference.
    ~PickTest() override { root->unref(); }

    // Picks around the pixel (x, y), with radius in pixels too, and returns the coordinate indices
    // found. The set drops order and repeats, so a test about depth has to pass all as false,
    // which leaves the nearest hit alone.
    std::set<int> pick(short x, short y, float radius, bool all)
    {
        SoRayPickAction rp(SbViewportRegion(100, 100));
        rp.setPoint(SbVec2s(x, y));
        rp.setRadius(radius);
        rp.setPickAll(all);
        rp.apply(root);
        std::set<int> found;
        const SoPickedPointList& list = rp.getPickedPointList();
        for (int i = 0; i < list.getLength(); ++i) {
            const auto* d = dynamic_cast<const SoPointDetail*>(list[i]->getDetail());
            EXPECT_NE(d, nullptr);
            if (d)
                found.insert(d->getCoordinateIndex());
        }
        return found;
    }

    PointScene scene;
    SoSeparator* root = nullptr;
};

TEST_F(PickTest, HiddenPointsArePickedWithTheirCoordinateIndex)
{
    EXPECT_EQ(pick(20, 50, 3, true), std::set<int>({0}));
    scene.points->visIndex.set1Value(0, FALSE);
    EXPECT_EQ(pick(20, 50, 3, true), std::set<int>({0}));
    EXPECT_EQ(pick(50, 50, 3, true), std::set<int>({1, 3})) << "pick-all sees through depth";
    EXPECT_EQ(pick(50, 50, 3, false), std::set<int>({1})) << "the nearest point first";
    EXPECT_EQ(pick(50, 20, 3, true), std::set<int>()) << "nothing near";
    // Points 0 and 2 lie 30 pixels from the centre, inside the radius of 40, so all four are
    // found.
    EXPECT_EQ(pick(50, 50, 40, true), std::set<int>({0, 1, 2, 3}));
}

TEST_F(PickTest, NegativeEntriesAreNeverPicked)
{
    // Takes point 1 out of the list while its coordinate stays; point 3, behind it on the same
    // pixel, is still found.
    scene.points->coordIndex.set1Value(1, -1);
    EXPECT_EQ(pick(50, 50, 3, true), std::set<int>({3}));
}

// Reads the point set's binding lookups in the traversal state in which the
// set is met.
struct BindingProbe {
    SoIndexedNew::Binding material, normal, texture;
};

// Runs as a pre-callback, before the set itself is traversed, when the state holds what the nodes
// to its left have set. CONTINUE lets the traversal go on as usual.
SoCallbackAction::Response probeBindings(void* data, SoCallbackAction* action, const SoNode* node)
{
    auto* p = static_cast<BindingProbe*>(data);
    const auto* pts = static_cast<const SoIndexedNew*>(node);
    p->material = pts->findMaterialBinding(action->getState());
    p->normal = pts->findNormalBinding(action->getState());
    p->texture = pts->findTextureBinding(action->getState());
    return SoCallbackAction::CONTINUE;
}

// A point set has no parts or faces, so those bindings fold into the vertex ones: the plain forms
// become PER_VERTEX, the indexed forms PER_VERTEX_INDEXED, and OVERALL stays as it is.
TEST_F(IndexedNewTest, BindingLookupsMapTheElementValues)
{
    struct Case {
        int element;
        SoIndexedNew::Binding want;
    };
    const std::vector<Case> cases = {
        {SoMaterialBinding::OVERALL, SoIndexedNew::OVERALL},
        {SoMaterialBinding::PER_PART, SoIndexedNew::PER_VERTEX},
        {SoMaterialBinding::PER_PART_INDEXED, SoIndexedNew::PER_VERTEX_INDEXED},
        {SoMaterialBinding::PER_FACE, SoIndexedNew::PER_VERTEX},
        {SoMaterialBinding::PER_FACE_INDEXED, SoIndexedNew::PER_VERTEX_INDEXED},
        {SoMaterialBinding::PER_VERTEX, SoIndexedNew::PER_VERTEX},
        {SoMaterialBinding::PER_VERTEX_INDEXED, SoIndexedNew::PER_VERTEX_INDEXED},
    };
    PointScene s(rowOfPoints(2), kColours, {0, 1});
    auto* nb = new SoNormalBinding;
    auto* tb = new SoTextureCoordinateBinding;
    s.root->insertChild(nb, 0);
    s.root->insertChild(tb, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element);
        s.binding->value = c.element;
        // The material binding's number is written to the normal binding as well, which relies on
        // both nodes numbering their bindings alike.
        nb->value = c.element;
        BindingProbe probe{};
        SoCallbackAction cb;
        cb.addPreCallback(SoIndexedNew::getClassTypeId(), probeBindings, &probe);
        cb.apply(s.root);
        EXPECT_EQ(probe.material, c.want);
        EXPECT_EQ(probe.normal, c.want);
    }
    // The texture binding has an enum of its own, so its values are paired with the expected
    // result in a separate loop.
    for (auto [value, want] : {std::pair{SoTextureCoordinateBinding::PER_VERTEX, SoIndexedNew::PER_VERTEX},
                               std::pair{SoTextureCoordinateBinding::PER_VERTEX_INDEXED,
                                         SoIndexedNew::PER_VERTEX_INDEXED}}) {
        tb->value = value;
        BindingProbe probe{};
        SoCallbackAction cb;
        cb.addPreCallback(SoIndexedNew::getClassTypeId(), probeBindings, &probe);
        cb.apply(s.root);
        EXPECT_EQ(probe.texture, want);
    }
}

}  // namespace
