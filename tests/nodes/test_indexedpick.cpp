// A tool that answers ray picks from the screen index: set on its own
// action's state, it is asked by every point set that action reaches, and by
// no other action's; one made inside another's lifetime stands in for it
// until it goes. Answered from the index's candidates, the pick finds what
// the ordinary pick finds.
#include "nodes/IndexedPick.h"
#include "nodes/IndexedPickElement.h"
#include "tests/nodes/nodetest.h"

#include <Inventor/SbViewportRegion.h>
#include <Inventor/SoPickedPoint.h>
#include <Inventor/actions/SoRayPickAction.h>
#include <Inventor/details/SoPointDetail.h>
#include <Inventor/lists/SoPickedPointList.h>

#include <gtest/gtest.h>

#include <set>
#include <vector>

using nodetest::PointScene;

namespace {

// Counts what it is asked; answers through the index's candidates, or
// declines so that the ordinary pick runs.
class CountingPick : public IndexedPick {
public:
    CountingPick(SoRayPickAction* action, bool answer) : IndexedPick(action), answer_(answer) {}
    bool pick(SoIndexedNew* node, SoRayPickAction* action) override
    {
        ++asked;
        nodes.insert(node);
        if (!answer_ || !candidates(node->screenIndex(action), node->coordIndex.getValues(0), action, near_))
            return false;
        candidatesSeen += static_cast<int>(near_.size());
        node->rayPickPositions(action, near_.data(), static_cast<int>(near_.size()));
        return true;
    }
    int asked = 0, candidatesSeen = 0;
    std::set<const SoIndexedNew*> nodes;

private:
    bool answer_;
    std::vector<int32_t> near_;
};

std::set<int> pickedPoints(const SoRayPickAction& rp)
{
    std::set<int> found;
    const SoPickedPointList& list = rp.getPickedPointList();
    for (int i = 0; i < list.getLength(); ++i)
        if (const auto* d = dynamic_cast<const SoPointDetail*>(list[i]->getDetail()))
            found.insert(d->getCoordinateIndex());
    return found;
}

// Points along x under the square camera (pixel 10 x + 50), the point set
// inside a separator of its own.
class IndexedPickTest : public testing::Test {
protected:
    static void SetUpTestSuite() { nodetest::initNodeClasses(); }
    IndexedPickTest()
        : scene({SbVec3f(-3, 0, 0), SbVec3f(0, 0, 0), SbVec3f(3, 0, 0), SbVec3f(0, 0, -2), SbVec3f(0.2f, 0, 0)},
                {SbColor(1, 0, 0)}, {0, 0, 0, 0, 0})
    {
        root = new SoSeparator;
        root->ref();
        root->addChild(nodetest::squareCamera());
        root->addChild(scene.root);
    }
    ~IndexedPickTest() override { root->unref(); }

    static void aim(SoRayPickAction& rp, short x, float radius, bool all)
    {
        rp.setPoint(SbVec2s(x, 50));
        rp.setRadius(radius);
        rp.setPickAll(all);
    }

    PointScene scene;
    SoSeparator* root = nullptr;
    const SbViewportRegion vp{100, 100};
};

TEST_F(IndexedPickTest, AnswersItsOwnActionOnly)
{
    SoRayPickAction mine(vp), other(vp);
    CountingPick tool(&mine, true);
    EXPECT_EQ(IndexedPick::installedFor(&mine), &tool);
    EXPECT_EQ(IndexedPick::installedFor(&other), nullptr);
    aim(mine, 50, 3, true);
    aim(other, 50, 3, true);
    mine.apply(root);
    EXPECT_EQ(tool.asked, 1);
    EXPECT_EQ(tool.nodes, std::set<const SoIndexedNew*>({scene.points}));
    other.apply(root);
    EXPECT_EQ(tool.asked, 1) << "another action's pick runs the ordinary way";
    mine.apply(root);
    EXPECT_EQ(tool.asked, 2) << "every apply while the tool lives";
}

TEST_F(IndexedPickTest, InnerToolStandsInForTheOuterWhileItLives)
{
    SoRayPickAction rp(vp);
    aim(rp, 50, 3, false);
    {
        CountingPick outer(&rp, true);
        {
            CountingPick inner(&rp, true);
            rp.apply(root);
            EXPECT_EQ(inner.asked, 1);
            EXPECT_EQ(outer.asked, 0);
        }
        EXPECT_EQ(IndexedPick::installedFor(&rp), &outer);
        rp.apply(root);
        EXPECT_EQ(outer.asked, 1);
    }
    EXPECT_EQ(IndexedPick::installedFor(&rp), nullptr);
    EXPECT_EQ(IndexedPickElement::get(rp.getState()), nullptr);
}

TEST_F(IndexedPickTest, AnsweredOrDeclinedThePickFindsWhatTheOrdinaryPickFinds)
{
    // most: how many candidates the index may offer (-1: any).
    struct Case {
        short x;
        float radius;
        bool all;
        int most;
    };
    const std::vector<Case> cases = {{50, 3, true, -1}, {50, 3, false, -1}, {20, 3, true, 1}, {52, 1, true, -1},
                                     {50, 20, false, -1}, {50, 40, true, -1}, {90, 2, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pixel " << c.x << " radius " << c.radius << (c.all ? " all" : " nearest"));
        SoRayPickAction plain(vp);
        aim(plain, c.x, c.radius, c.all);
        plain.apply(root);
        const std::set<int> expected = pickedPoints(plain);
        for (bool answer : {true, false}) {
            SoRayPickAction rp(vp);
            aim(rp, c.x, c.radius, c.all);
            CountingPick tool(&rp, answer);
            rp.apply(root);
            EXPECT_EQ(tool.asked, 1);
            EXPECT_EQ(pickedPoints(rp), expected) << (answer ? "answered" : "declined");
            if (answer && c.most >= 0) {
                EXPECT_LE(tool.candidatesSeen, c.most) << "only the points near the pointer are generated";
            }
        }
    }
}

}  // namespace
