// The labelling's write entry, undo and judging again, without a window:
// its rules case by case, its notices, and long random sessions against a
// plain reference that keeps every class and record in vectors.
#include "labelling/labelling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace {

int toolA, toolB;  // addresses standing in for tool nodes

std::vector<long long> recount(const std::vector<int32_t>& classOf, int numClasses)
{
    std::vector<long long> n(static_cast<std::size_t>(numClasses), 0);
    for (int32_t c : classOf)
        if (c >= 0 && c < numClasses)
            ++n[static_cast<std::size_t>(c)];
    return n;
}

std::vector<long long> countsOf(const Labelling& l)
{
    std::vector<long long> n;
    for (int c = 0; c < l.numClasses(); ++c)
        n.push_back(l.counts().count(c));
    return n;
}

std::vector<pt_id> recordsOf(const seg& s)
{
    return std::vector<pt_id>(s.pts.begin(), s.pts.end());
}

// What the listeners heard.
struct Heard : LabellingListener {
    explicit Heard(int points) : n(points) {}
    int n;
    int opened = 0, changed = 0, written = 0, done = 0;
    std::set<int> positions;  // named by classesWritten
    bool all = false;
    void stepOpened() override { ++opened; }
    void classChanged() override { ++changed; }
    void classesWritten(const DirtySpans& spans) override
    {
        ++written;
        all = all || spans.all();
        for (const DirtySpans::Span& s : spans.spans(n, 0))
            for (int k = s.begin; k < s.end; ++k)
                positions.insert(k);
    }
    void strokeDone() override { ++done; }
};

class LabellingTest : public testing::Test {
protected:
    // n points in a row, all of class `none`; classes 0..3, 3 being none.
    explicit LabellingTest(int n = 10) : classOf(static_cast<std::size_t>(n), none), shown(static_cast<std::size_t>(n), 1)
    {
        labels.attach(classOf.data(), n, 4, std::make_shared<const ShownMap>(1, n, std::vector<bool>(n, true)));
        labels.setShownMask(shown.data(), n);
        labels.setTool(&toolA);
        labels.addListener(&heard);
    }
    static constexpr int none = 3;
    std::vector<int32_t> classOf;
    std::vector<int> shown;
    Labelling labels;
    Heard heard{10};
};

TEST_F(LabellingTest, EachRuleRefusesOrRecords)
{
    struct Case {
        const char* what;
        int idx, cls;
        bool protectOld, hide, outsidePlane;
        bool written, recorded;
    };
    const Case cases[] = {
        {"accepted", 4, 1, false, false, false, true, true},
        {"old class protected", 4, 1, true, false, false, false, false},
        {"hidden", 4, 1, false, true, false, false, false},
        {"outside the plane: recorded for judging again", 4, 1, false, false, true, false, true},
        {"point past the end", 10, 1, false, false, false, false, false},
        {"negative point", -1, 1, false, false, false, false, false},
        {"no such class", 4, 4, false, false, false, false, false},
        {"negative class", 4, -1, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::fill(classOf.begin(), classOf.end(), none);
        labels.attach(classOf.data(), 10, 4, labels.sharedMap());
        std::fill(shown.begin(), shown.end(), 1);
        labels.setShownMask(shown.data(), 10);
        labels.setProtected(none, c.protectOld);
        if (c.hide)
            shown[4] = 0;
        if (c.outsidePlane)
            labels.setPlaneTest([](int idx) { return idx != 4; });
        else
            labels.setPlaneTest({});
        labels.history().segs.clear();
        labels.startStroke(&toolA);

        EXPECT_EQ(labels.label(c.idx, c.cls), c.written);
        labels.closeStep();
        EXPECT_EQ(classOf[4], c.written ? c.cls : none);
        ASSERT_EQ(labels.history().segs.size(), 1u);
        const std::vector<pt_id> recs = recordsOf(labels.history().segs.back());
        EXPECT_EQ(recs, (c.recorded ? std::vector<pt_id>{{c.idx, c.cls, none}} : std::vector<pt_id>{}));
        EXPECT_EQ(countsOf(labels), recount(classOf, 4));
        EXPECT_EQ(labels.history().segs.back().changed, c.written);
    }
}

TEST(LabellingNotices, AStepIsHeardOnceWithTheSpansItWrote)
{
    const int n = 1000, none = 3;
    std::vector<int32_t> classOf(n, none);
    Labelling labels;
    labels.attach(classOf.data(), n, 4, nullptr);
    Heard heard(n);
    labels.addListener(&heard);
    labels.startStroke(&toolA);
    for (int k : {2, 3, 4, 8})
        labels.label(k, 1);
    labels.label(9, none);  // the class it has: written, no change
    EXPECT_EQ(heard.opened, 1);
    EXPECT_EQ(heard.changed, 1) << "once per step, at its first change";
    EXPECT_EQ(heard.written, 0) << "not before the step is over";
    labels.closeStep();
    labels.closeStep();
    EXPECT_EQ(heard.written, 1);
    EXPECT_EQ(heard.positions, (std::set<int>{2, 3, 4, 8, 9}));
    EXPECT_FALSE(heard.all);

    // A step that only refuses writes nothing and is not heard of.
    labels.setProtected(1, true);
    labels.label(2, 0);
    labels.closeStep();
    EXPECT_EQ(heard.opened, 2);
    EXPECT_EQ(heard.written, 1);
    EXPECT_EQ(heard.changed, 1);

    heard.positions.clear();
    const seg undone = labels.undo();
    EXPECT_EQ(undone.pts.size(), 5u);
    EXPECT_EQ(heard.positions, (std::set<int>{2, 3, 4, 8, 9}));
    EXPECT_EQ(heard.changed, 2);
    EXPECT_EQ(heard.done, 1);
    EXPECT_EQ(classOf, std::vector<int32_t>(n, none));

    // A step over more than an eighth of the points names them all.
    labels.setProtected(1, false);
    for (int k = 0; k < n; k += 4)
        labels.label(k, 1);
    labels.closeStep();
    EXPECT_TRUE(heard.all);

    heard.all = false;
    labels.replaceAll([](int32_t* c, int m) { std::fill(c, c + m, 2); });
    EXPECT_TRUE(heard.all);
    EXPECT_EQ(labels.counts().count(2), n);
    labels.removeListener(&heard);
    const int opened = heard.opened;
    labels.label(0, 1);
    labels.closeStep();
    EXPECT_EQ(heard.opened, opened);
}

TEST_F(LabellingTest, APointLabelledTwiceInAStrokeGetsItsOldClassBackOnUndo)
{
    classOf[5] = 0;
    labels.attach(classOf.data(), 10, 4, labels.sharedMap());
    labels.startStroke(&toolA);
    labels.label(5, 1);
    labels.closeStep();
    labels.label(5, 1);
    labels.closeStep();
    EXPECT_EQ(recordsOf(labels.history().segs.back()), (std::vector<pt_id>{{5, 1, 0}, {5, 1, 1}}));
    labels.undo();
    EXPECT_EQ(classOf[5], 0);
    EXPECT_EQ(countsOf(labels), recount(classOf, 4));
}

TEST_F(LabellingTest, ElevenStrokesTenUndos)
{
    for (int s = 0; s < 11; ++s) {
        labels.startStroke(&toolA);
        labels.label(s % 10, s % 3);
    }
    int undone = 0;
    for (int i = 0; i < 12; ++i)
        undone += !labels.undo().pts.empty();
    EXPECT_EQ(undone, 10);
    // The first stroke stays: point 0 keeps class 0.
    EXPECT_EQ(classOf[0], 0);
    EXPECT_EQ(classOf[1], none);

    // A deeper history keeps more, from the next stroke on.
    labels.history().setDepth(20);
    for (int s = 0; s < 15; ++s) {
        labels.startStroke(&toolA);
        labels.label(1, 1);
    }
    EXPECT_EQ(labels.history().segs.size(), 15u);
    EXPECT_GT(labels.history().bytes(), 0u);
}

TEST_F(LabellingTest, AnUndoInTheMiddleOfAStrokeOpensANewOneForTheCurrentTool)
{
    labels.startStroke(&toolB);
    labels.label(1, 0);
    labels.undo();
    labels.setTool(&toolA);
    labels.label(2, 0);
    labels.closeStep();
    ASSERT_EQ(labels.history().segs.size(), 1u);
    EXPECT_EQ(labels.history().segs.back().sel, &toolA);
    EXPECT_EQ(classOf[1], none);
    EXPECT_EQ(classOf[2], 0);
}

TEST_F(LabellingTest, JudgingAgainFollowsThePlaneOnlyForTheToolThatMadeTheStroke)
{
    double tolerance = 2.5;  // point k lies k from the plane
    auto within = [&](int idx) { return idx <= tolerance; };
    labels.setPlaneTest(within);
    labels.startStroke(&toolA);
    for (int k = 0; k < 6; ++k)
        labels.label(k, 1);
    labels.closeStep();
    EXPECT_EQ(classOf, (std::vector<int32_t>{1, 1, 1, none, none, none, none, none, none, none}));
    EXPECT_EQ(labels.history().segs.back().pts.size(), 6u) << "the refused are recorded";

    tolerance = 4.5;
    EXPECT_TRUE(labels.rejudgeNewest(&toolA, within));
    EXPECT_EQ(classOf, (std::vector<int32_t>{1, 1, 1, 1, 1, none, none, none, none, none}));
    tolerance = 0.5;
    EXPECT_TRUE(labels.rejudgeNewest(&toolA, within));
    EXPECT_EQ(classOf, (std::vector<int32_t>{1, none, none, none, none, none, none, none, none, none}));
    EXPECT_EQ(countsOf(labels), recount(classOf, 4));
    EXPECT_FALSE(labels.rejudgeNewest(&toolA, within)) << "nothing changes";

    // Another tool's stroke, or no plane: classes and history stay.
    const std::vector<int32_t> before = classOf;
    tolerance = 9;
    EXPECT_FALSE(labels.rejudgeNewest(&toolB, within));
    EXPECT_FALSE(labels.rejudgeNewest(&toolA, {}));
    labels.forgetTool(&toolA);
    EXPECT_FALSE(labels.rejudgeNewest(&toolA, within)) << "a forgotten tool's strokes are nobody's";
    EXPECT_EQ(classOf, before);
    EXPECT_EQ(labels.history().segs.size(), 1u);
    EXPECT_EQ(labels.history().segs.back().pts.size(), 6u);

    // On an empty history one empty stroke is added.
    labels.history().segs.clear();
    labels.rejudgeNewest(&toolA, within);
    ASSERT_EQ(labels.history().segs.size(), 1u);
    EXPECT_TRUE(labels.history().segs.back().pts.empty());
}

TEST_F(LabellingTest, UndoIgnoresTheRulesAsTheyAreNow)
{
    labels.startStroke(&toolA);
    labels.label(3, 2);
    labels.closeStep();
    labels.setProtected(2, true);
    shown[3] = 0;
    labels.setPlaneTest([](int) { return false; });
    labels.undo();
    EXPECT_EQ(classOf[3], none);
}

// The rules and the history kept the plain way: every record in a vector,
// every class in a vector, the counts recounted.
class Reference {
public:
    Reference(std::vector<int32_t> classes, int numClasses) : classOf(std::move(classes)), numClasses_(numClasses) {}

    void startStroke(void* tool)
    {
        if (strokes.size() >= 10)
            strokes.pop_front();
        strokes.push_back({tool, {}});
    }
    void label(int idx, int cls, const std::vector<char>& prot, const std::vector<int>& shown, bool inPlane)
    {
        if (idx < 0 || idx >= int(classOf.size()) || cls < 0 || cls >= numClasses_)
            return;
        const int old = classOf[idx];
        if ((old >= 0 && old < int(prot.size()) && prot[old]) || !shown[idx])
            return;
        if (strokes.empty())
            startStroke(tool);
        if (inPlane)
            classOf[idx] = cls;
        strokes.back().second.push_back({idx, cls, old});
    }
    void undo()
    {
        if (strokes.empty())
            return;
        const auto recs = strokes.back().second;
        strokes.pop_back();
        for (auto r = recs.rbegin(); r != recs.rend(); ++r)
            classOf[r->idx] = r->old_type;
    }
    std::vector<int32_t> classOf;
    std::deque<std::pair<void*, std::vector<pt_id>>> strokes;
    void* tool = nullptr;

private:
    int numClasses_;
};

TEST(LabellingSession, RandomSessionsMatchThePlainWay)
{
    const int n = 300, numClasses = 5;
    std::mt19937 rng(3);
    for (int session = 0; session < 20; ++session) {
        SCOPED_TRACE(session);
        std::vector<int32_t> start(n);
        for (int32_t& c : start)
            c = static_cast<int32_t>(rng() % numClasses);
        std::vector<int32_t> classOf = start;
        std::vector<int> shown(n, 1);
        std::vector<char> prot(numClasses, 0);
        std::vector<char> inPlane(n, 1);
        Labelling labels;
        labels.attach(classOf.data(), n, numClasses, nullptr);
        labels.setShownMask(shown.data(), n);
        Reference ref(start, numClasses);
        void* tools[] = {&toolA, &toolB};
        labels.setTool(tools[0]);
        ref.tool = tools[0];
        for (int op = 0; op < 400; ++op) {
            const unsigned what = rng() % 100;
            if (what < 8) {
                void* t = tools[rng() % 2];
                labels.startStroke(t);
                ref.startStroke(t);
            } else if (what < 12) {
                labels.undo();
                ref.undo();
            } else if (what < 15) {
                const int c = static_cast<int>(rng() % numClasses);
                prot[c] = !prot[c];
                labels.setProtected(c, prot[c]);
            } else if (what < 18) {
                const int k = static_cast<int>(rng() % n);
                shown[k] = !shown[k];
            } else if (what < 20) {
                const bool planar = rng() % 2;
                for (char& v : inPlane)
                    v = !planar || rng() % 2;
                if (planar)
                    labels.setPlaneTest([&inPlane](int idx) { return inPlane[idx] != 0; });
                else
                    labels.setPlaneTest({});
            } else if (what < 23) {
                labels.closeStep();
            } else {
                // Runs of points as a brush or lasso gives them, now and
                // then one out of range.
                const int from = static_cast<int>(rng() % (n + 5)) - 2;
                const int len = static_cast<int>(rng() % 20);
                const int cls = static_cast<int>(rng() % (numClasses + 1));
                for (int k = from; k < from + len; ++k) {
                    ref.label(k, cls, prot, shown, k < 0 || k >= n || inPlane[k]);
                    labels.label(k, cls);
                }
            }
            ASSERT_EQ(classOf, ref.classOf) << "op " << op;
            ASSERT_EQ(countsOf(labels), recount(classOf, numClasses)) << "op " << op;
        }
        ASSERT_EQ(labels.history().segs.size(), ref.strokes.size());
        for (std::size_t s = 0; s < ref.strokes.size(); ++s) {
            EXPECT_EQ(labels.history().segs[s].sel, ref.strokes[s].first);
            EXPECT_EQ(recordsOf(labels.history().segs[s]), ref.strokes[s].second);
        }
        while (!labels.history().segs.empty()) {
            labels.undo();
            ref.undo();
        }
        EXPECT_EQ(classOf, ref.classOf);
    }
}

}  // namespace
