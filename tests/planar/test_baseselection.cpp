/*
 * Checks a wrapper node that shows a plane selector as its first child and, once a lasso has
 * fitted a plane, puts the given selection tool in that place. The fixture builds the scene and
 * routes the tool's callbacks into toolLog; fit draws the lasso that triggers the exchange, and
 * the tests then look at child order, event routing, point judgement and reference counts. The
 * fixture owns one reference each to the root and the tool, so a test that destroys the root early
 * must also set the pointer to null.
 */
#include "nodes/SoArrow.h"
#include "planar/SoBaseSelection.h"
#include "planar/planeselect.h"
#include "tests/planar/lassoscene.h"
#include "tests/support/testsupport.h"

#include <Inventor/SoPrimitiveVertex.h>
#include <Inventor/misc/SoChildList.h>
#include <Inventor/nodes/SoExtSelection.h>
#include <Inventor/nodes/SoMaterial.h>
#include <Inventor/nodes/SoSeparator.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using planartest::Lasso;

namespace {

// Shows whether the tool took part: starts counts its lassos, points holds what they offered to
// the filter.
struct ToolLog {
    int starts = 0;
    std::vector<SbVec3f> points;
};

// Declining the point with FALSE makes the tool go on to the next one, so the log receives every
// point inside the lasso.
SbBool toolPoint(void* data, SoCallbackAction*, const SoPrimitiveVertex* v)
{
    static_cast<ToolLog*>(data)->points.push_back(v->getPoint());
    return FALSE;
}

void toolStart(void* data, SoSelection*)
{
    ++static_cast<ToolLog*>(data)->starts;
}

// The window's arrangement: root with camera, the wrapper in the tool's
// place, the scan added to the wrapper as its second child.
class BaseSelectionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { planartest::initClasses(); }

    void SetUp() override
    {
        tool = new SoExtSelection;
        tool->lassoType = SoExtSelection::LASSO;
        tool->lassoPolicy = SoExtSelection::PART;
        tool->setPointFilterCallback(toolPoint, &toolLog);
        tool->addStartCallback(toolStart, &toolLog);
        tool->ref();  // ours, to look at it after the wrapper is gone

        root = planartest::cameraRoot();
        root->ref();
        wrapper = new SoBaseSelection(tool);
        root->addChild(wrapper);
        // Nine points with x and y at -1, 0 and 1.
        scan = planartest::pointScene(planartest::floorGrid(-1, 1, -1, 1, 3, -1.5f));
        wrapper->addChild(scan);
        lasso = std::make_unique<Lasso>(root);
    }

    void TearDown() override
    {
        // Null when the test has already destroyed the scene.
        if (root)
            root->unref();
        tool->unref();
    }

    void fit()
    {
        // The selector prints the chosen indices during the fit; the capture takes them up.
        testsupport::Capture quiet(1);
        // The box reaches half a unit beyond the grid on each side, so all nine points are chosen.
        lasso->box(-1.5f, -1.5f, 1.5f, 1.5f);
    }

    std::vector<SoNode*> children() const
    {
        std::vector<SoNode*> out;
        for (int i = 0; i < wrapper->getNumChildren(); ++i)
            out.push_back(wrapper->getChild(i));
        return out;
    }

    ToolLog toolLog;
    SoExtSelection* tool = nullptr;
    SoSeparator* root = nullptr;
    SoBaseSelection* wrapper = nullptr;
    SoSeparator* scan = nullptr;
    std::unique_ptr<Lasso> lasso;
};

TEST_F(BaseSelectionTest, ShowsTheSelectorUntilAPlaneIsFitted)
{
    SoBaseSelection* fresh = new SoBaseSelection(tool);
    // This wrapper sits in no scene, so the reference taken here is what keeps it alive during the
    // checks.
    fresh->ref();
    ASSERT_EQ(fresh->getNumChildren(), 1);
    EXPECT_EQ(fresh->getChild(0), fresh->selector);
    EXPECT_EQ(fresh->active, fresh->selector);
    EXPECT_EQ(fresh->tool, tool);
    ASSERT_EQ(fresh->selectors.size(), 1u);
    EXPECT_EQ(fresh->selectors[0], fresh->selector);
    EXPECT_EQ(fresh->selector->doneCallback, &SoBaseSelection::doneCB);
    EXPECT_EQ(fresh->selector->doneData, fresh);
    EXPECT_FALSE(fresh->hasPlane());
    fresh->unref();

    EXPECT_EQ(children(), (std::vector<SoNode*>{wrapper->selector, scan}));
}

TEST_F(BaseSelectionTest, FitPutsTheToolInPlaceWithThePlaneDisplayAfterTheScan)
{
    fit();
    ASSERT_TRUE(wrapper->hasPlane());
    EXPECT_EQ(wrapper->active, tool);
    SoChildList* shown = wrapper->selector->getChildren();
    ASSERT_EQ(shown->getLength(), 2);
    EXPECT_TRUE((*shown)[0]->isOfType(SoMaterial::getClassTypeId()));
    EXPECT_EQ((*shown)[1], wrapper->selector->arrow);
    EXPECT_EQ(children(), (std::vector<SoNode*>{tool, scan, (*shown)[0], (*shown)[1]}));
    // The events that closed the fitting lasso must not run on into the tool that has just taken
    // the selector's place.
    EXPECT_EQ(toolLog.starts, 0);
}

TEST_F(BaseSelectionTest, ToolReceivesTheEventsAfterTheFit)
{
    fit();
    const size_t gathered = wrapper->selector->chosen.size();
    // From -1.5 to 0.5 the box covers the grid values -1 and 0 on both axes.
    lasso->box(-1.5f, -1.5f, 0.5f, 0.5f);
    EXPECT_EQ(toolLog.starts, 1);
    // The tool's lasso sees the scan, its sibling: the 2 x 2 corner.
    EXPECT_EQ(toolLog.points.size(), 4u);
    // The selector has left the child list, so no further points may reach it.
    EXPECT_EQ(wrapper->selector->chosen.size(), gathered);
}

TEST_F(BaseSelectionTest, JudgesPointsByTheFittedPlane)
{
    // A distance of 0 does not mean "on the plane" before a fit; validPt refuses even so.
    EXPECT_EQ(wrapper->getDist(SbVec3f(0, 0, 3)), 0.0f);
    EXPECT_FALSE(wrapper->validPt(SbVec3f(0, 0, -1.5f)));
    fit();
    struct Case {
        float z;
        bool invert;
        bool valid;
    };
    // planeSelect starts with a threshold of 0.1 and the floor is at z = -1.5. So z = -1.45 is
    // 0.05 away and passes only without invert, while z = -1.0 is 0.5 away and passes only with
    // it.
    const Case cases[] = {
        {-1.5f, false, true}, {-1.45f, false, true}, {-1.45f, true, false},
        {-1.0f, false, false}, {-1.0f, true, true},  {-2.0f, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "z " << c.z << " invert " << c.invert);
        wrapper->selector->invert = c.invert;
        EXPECT_EQ(wrapper->validPt(SbVec3f(0.2f, 0.3f, c.z)) != 0, c.valid);
    }
    // At x = y = 4 there is no scan point: the distance is to the endless plane, and it has no
    // sign, giving 0.5 both above and below.
    EXPECT_NEAR(wrapper->getDist(SbVec3f(4, 4, -1.5f)), 0.0f, 1e-6f);
    EXPECT_NEAR(wrapper->getDist(SbVec3f(4, 4, -2.0f)), 0.5f, 1e-6f);
    EXPECT_NEAR(wrapper->getDist(SbVec3f(4, 4, -1.0f)), 0.5f, 1e-6f);

    // Exactly at the threshold: refused either way.
    const SbVec3f edge(0.1f, 0.1f, -1.3f);
    // Using the computed distance as the threshold puts the identical float on both sides of the
    // comparison; a literal 0.2 might differ in its last digit and fall to one side.
    wrapper->selector->setDist(wrapper->getDist(edge));
    for (bool inv : {false, true}) {
        wrapper->selector->invert = inv;
        EXPECT_FALSE(wrapper->validPt(edge)) << "invert " << inv;
    }
}

TEST_F(BaseSelectionTest, SeveralPlanesTakeTheNearestAndAcceptAnyOne)
{
    fit();
    // A second fitted selector, a wall at x = 2, joins the list by hand.
    SoSeparator* other = planartest::cameraRoot();
    // A separate scene, so that the second lasso reaches the wall's selector and not the wrapper.
    other->ref();
    planeSelect* wall = new planeSelect;
    other->addChild(wall);
    std::vector<SbVec3f> pts;
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            pts.emplace_back(2.0f, -1.0f + i, -1.0f + k);
    other->addChild(planartest::pointScene(pts));
    {
        testsupport::Capture quiet(1);
        // Seen from above the wall is a line; one pixel either side catches it.
        Lasso(other).box(1.9f, -1.5f, 2.1f, 1.5f);
    }
    ASSERT_TRUE(wall->hasPlane());
    wrapper->selectors.push_back(wall);

    struct Case {
        SbVec3f p;
        float dist;
        bool valid;
    };
    // The distance is the smaller of |x - 2| and |z + 1.5|. For (1, 0, -1) these are 1.0 and 0.5,
    // giving 0.5, and neither is below 0.1, so the point is refused.
    const Case cases[] = {
        {SbVec3f(2.05f, 0, 5), 0.05f, true},   // near the wall only
        {SbVec3f(-3, 0, -1.45f), 0.05f, true}, // near the floor only
        {SbVec3f(1.0f, 0, -1.0f), 0.5f, false},
        {SbVec3f(1.7f, 0, 0), 0.3f, false},    // the wall is nearer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.p[0] << " " << c.p[1] << " " << c.p[2]);
        EXPECT_NEAR(wrapper->getDist(c.p), c.dist, 1e-5f);
        EXPECT_EQ(wrapper->validPt(c.p) != 0, c.valid);
    }
    // The wall is destroyed with its scene, so it has to leave the list first or the wrapper would
    // keep a pointer to a dead node.
    wrapper->selectors.pop_back();
    other->unref();
}

TEST_F(BaseSelectionTest, SwappingBackAndForthKeepsOneDisplayAndTheTool)
{
    fit();
    SoNode* mat = wrapper->getChild(2);
    SoNode* arrow = wrapper->getChild(3);
    const int toolRefs = tool->getRefCount();

    // swap exchanges the first child and returns the one now shown. The scan and the display nodes
    // keep their places, so repeated swaps must not append a second material or arrow.
    EXPECT_EQ(wrapper->swap(), wrapper->selector);
    EXPECT_EQ(children(), (std::vector<SoNode*>{wrapper->selector, scan, mat, arrow}));
    // Out of the child list the tool still has the wrapper's reference.
    EXPECT_EQ(tool->getRefCount(), toolRefs - 1);
    EXPECT_GE(tool->getRefCount(), 2);

    EXPECT_EQ(wrapper->swap(), tool);
    EXPECT_EQ(children(), (std::vector<SoNode*>{tool, scan, mat, arrow}));
    EXPECT_EQ(tool->getRefCount(), toolRefs);
}

TEST_F(BaseSelectionTest, DestructionAfterTheFitReleasesSelectorAndDisplay)
{
    fit();
    planeSelect* sel = wrapper->selector;
    SoNode* mat = wrapper->getChild(2);
    SoNode* arrow = wrapper->getChild(3);
    // References of our own keep the three nodes readable after the scene is gone, so that their
    // counts show who else still holds them.
    sel->ref();
    mat->ref();
    arrow->ref();

    root->unref();
    root = nullptr;
    EXPECT_EQ(sel->getRefCount(), 1);   // ours alone
    EXPECT_EQ(tool->getRefCount(), 1);  // ours alone
    EXPECT_EQ(mat->getRefCount(), 2);   // ours and the selector's display list
    EXPECT_EQ(arrow->getRefCount(), 2);

    // This destroys the selector and with it the display list, which gives up its hold on the
    // material and the arrow.
    sel->unref();
    EXPECT_EQ(mat->getRefCount(), 1);
    EXPECT_EQ(arrow->getRefCount(), 1);
    mat->unref();
    arrow->unref();
}

TEST_F(BaseSelectionTest, DestructionBeforeTheFitReleasesTheUnusedTool)
{
    planeSelect* sel = wrapper->selector;
    sel->ref();
    root->unref();
    root = nullptr;
    // The tool was never a child here, so the wrapper itself must have released it; the one left
    // is the fixture's.
    EXPECT_EQ(tool->getRefCount(), 1);
    EXPECT_EQ(sel->getRefCount(), 1);
    sel->unref();
}

TEST_F(BaseSelectionTest, WrapperFromTheTypeSystemKeepsItsSelectorAfterTheFit)
{
    SoBaseSelection* bare =
        static_cast<SoBaseSelection*>(SoBaseSelection::getClassTypeId().createInstance());
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->tool, nullptr);
    // Replacing the old wrapper destroys it together with its hold on the scan; this reference
    // carries the scan over until the new wrapper has it.
    scan->ref();
    root->replaceChild(wrapper, bare);
    // The helpers fit and children work through this member, which would otherwise point to the
    // destroyed wrapper.
    wrapper = bare;
    bare->addChild(scan);
    scan->unref();
    fit();
    ASSERT_TRUE(bare->hasPlane());
    EXPECT_EQ(bare->active, bare->selector);
    ASSERT_EQ(bare->getNumChildren(), 4);
    EXPECT_EQ(bare->getChild(0), bare->selector);
    EXPECT_EQ(bare->getChild(3), bare->selector->arrow);
}

}  // namespace
