// The labelling's write entry, undo and judging again, without a window:
// its rules case by case, its notices, and long random sessions against a
// plain reference that keeps every class and record in vectors.
#include "labelling/labelling.h"
#include "tests/labelling/sameoutcome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace {

int toolA, toolB;  // addresses standing in for tool nodes

// The slow count to hold the labelling's running counts against. Values outside 0 to numClasses -
// 1 are skipped, so a stray value cannot index past the vector.
std::vector<long long> recount(const std::vector<int32_t>& classOf, int numClasses)
{
    std::vector<long long> n(static_cast<std::size_t>(numClasses), 0);
    for (int32_t c : classOf)
        if (c >= 0 && c < numClasses)
            ++n[static_cast<std::size_t>(c)];
    return n;
}

// Reads the counts the labelling keeps as it writes, one per class in class order, in the same
// shape as recount gives, so the two compare directly.
std::vector<long long> countsOf(const Labelling& l)
{
    std::vector<long long> n;
    for (int c = 0; c < l.numClasses(); ++c)
        n.push_back(l.counts().count(c));
    return n;
}

// Copies a stroke's records out in labelling order, so they compare with a plain list and outlive
// the stroke when an undo takes it from the history.
std::vector<pt_id> recordsOf(const seg& s)
{
    return std::vector<pt_id>(s.pts.begin(), s.pts.end());
}

// What the listeners heard.
struct Heard : LabellingListener {
    explicit Heard(int points) : n(points) {}
    // The number of points the spans are resolved against; it has to be the number of points
    // attached to the labelling listened to.
    int n;
    int opened = 0, changed = 0, written = 0, done = 0;
    std::set<int> positions;  // named by classesWritten
    bool all = false;
    void stepOpened() override { ++opened; }
    void classChanged() override { ++changed; }
    void classesWritten(const DirtySpans& spans) override
    {
        ++written;
        // Stays set once a notice named every point; a test that wants to see the next such notice
        // resets it by hand, as it does with positions.
        all = all || spans.all();
        // The end of a span is exclusive: points 2, 3 and 4 are the span from 2 to 5.
        for (const DirtySpans::Span& s : spans.spans(n, 0))
            for (int k = s.begin; k < s.end; ++k)
                positions.insert(k);
    }
    void strokeDone() override { ++done; }
};

// Attaches a small row of points and listens to it. The labelling works on classOf and shown in
// place, so a test reads results straight from classOf and hides a point by writing to shown. Both
// vectors are declared before labels and so outlive it; their size must not change while they are
// attached.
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
    // The flags act on point 4: protectOld protects the class it has, hide clears its mask entry,
    // outsidePlane makes the plane test refuse it. Written and recorded differ in one case only,
    // the point outside the plane.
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
        // The case before may have written classOf and the fill goes past the labelling, so the
        // array is attached again before the counts are compared with a recount.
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
        // Leaves only this case's stroke in the history, so the size of 1 checked below holds for
        // every case.
        labels.history().segs.clear();
        labels.startStroke(&toolA);

        EXPECT_EQ(labels.label(c.idx, c.cls), c.written);
        labels.closeStep();
        EXPECT_EQ(classOf[4], c.written ? c.cls : none);
        // A refused label leaves the stroke that startStroke opened, without records; that is why
        // there is one stroke even where nothing was recorded.
        ASSERT_EQ(labels.history().segs.size(), 1u);
        const std::vector<pt_id> recs = recordsOf(labels.history().segs.back());
        EXPECT_EQ(recs, (c.recorded ? std::vector<pt_id>{{c.idx, c.cls, none}} : std::vector<pt_id>{}));
        EXPECT_EQ(countsOf(labels), recount(classOf, 4));
        // The flag follows classes written, not records: the point outside the plane leaves a
        // record and the flag still false.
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
    // The second close finds no open step and must stay silent, or written would be 2 below.
    labels.closeStep();
    EXPECT_EQ(heard.written, 1);
    EXPECT_EQ(heard.positions, (std::set<int>{2, 3, 4, 8, 9}));
    EXPECT_FALSE(heard.all);

    // A step that only refuses writes nothing and is not heard of.
    labels.setProtected(1, true);
    // Point 2 has class 1, which is now protected, so the label is refused. The step still counts
    // as opened, but closing it sends no classesWritten.
    labels.label(2, 0);
    labels.closeStep();
    EXPECT_EQ(heard.opened, 2);
    EXPECT_EQ(heard.written, 1);
    EXPECT_EQ(heard.changed, 1);

    heard.positions.clear();
    const StrokeOutcome undone = labels.undo();
    EXPECT_TRUE(undone.done);
    // Points 2, 3, 4, 8 and 9: point 9 counts although its class never differed, because it was
    // recorded. The undo goes through while class 1 is still protected.
    EXPECT_EQ(undone.points, 5);
    EXPECT_EQ(heard.positions, (std::set<int>{2, 3, 4, 8, 9}));
    EXPECT_EQ(heard.changed, 2);
    EXPECT_EQ(heard.done, 1);
    EXPECT_EQ(classOf, std::vector<int32_t>(n, none));

    // A step over more than an eighth of the points names them all.
    labels.setProtected(1, false);
    // Every fourth point of 1000 makes 250, above the 125 that are an eighth.
    for (int k = 0; k < n; k += 4)
        labels.label(k, 1);
    labels.closeStep();
    EXPECT_TRUE(heard.all);

    heard.all = false;
    // The function gets the whole class array and its length and writes past the rules and the
    // history; the counts must follow all the same, here 1000 points of class 2.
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
    // Point 5 starts in a class of its own, so that its first old class, 0, can be told from the
    // class given to it, 1. The direct write needs the attach after it.
    classOf[5] = 0;
    labels.attach(classOf.data(), 10, 4, labels.sharedMap());
    labels.startStroke(&toolA);
    labels.label(5, 1);
    labels.closeStep();
    labels.label(5, 1);
    labels.closeStep();
    // The third value is the class before that very label, so the second record holds 1. Taken
    // back newest first the point goes to 1 and then 0; in labelling order it would end at 1.
    EXPECT_EQ(recordsOf(labels.history().segs.back()), (std::vector<pt_id>{{5, 1, 0}, {5, 1, 1}}));
    labels.undo();
    EXPECT_EQ(classOf[5], 0);
    EXPECT_EQ(countsOf(labels), recount(classOf, 4));
}

// The undo counts a stroke's points in its own pass over the records, with
// marks it must leave clear: strokes of a few points (cleared record by
// record) and of many (cleared at once), repeats, and a stroke undone again
// after a redo, each against a plain count.
TEST(LabellingUndo, CountsEachPointOnceAndLeavesNoMarksBehind)
{
    const int n = 100000;
    struct Case {
        const char* name;
        std::vector<int> points;  // in labelling order, repeats kept
    };
    std::vector<int> many, manyTwice;
    // Multiples of 3 below 100000: 33334 points. The list with repeats holds 66668 records for the
    // same 33334 points, the second half in reverse order.
    for (int k = 0; k < n; k += 3)
        many.push_back(k);
    manyTwice = many;
    manyTwice.insert(manyTwice.end(), many.rbegin(), many.rend());
    // The order matters, since all cases share one labelling. The last one has 3 distinct points,
    // and point 0 is also in the two long strokes before it: a mark left on it would make the
    // count 2.
    const std::vector<Case> cases = {
        {"one point", {7}},
        {"a few with repeats", {5, 9, 5, 5, 64, 9, n - 1}},
        {"many", many},
        {"many, each twice", manyTwice},
        {"a few after many", {0, 1, 2, 1}},
    };
    std::vector<int32_t> classOf(n, 0);
    Labelling labels;
    labels.attach(classOf.data(), n, 3, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const long long plain = static_cast<long long>(std::set<int>(c.points.begin(), c.points.end()).size());
        // The rounds write class 1 and then class 2, both different from the 0 that the undo
        // restores, so each round changes the classes and starts from the same array.
        for (int round = 0; round < 2; ++round) {
            labels.startStroke(&toolA);
            for (int idx : c.points)
                labels.label(idx, 1 + round);
            labels.closeStep();
            EXPECT_EQ(labels.undo().points, plain);
            EXPECT_EQ(labels.redo().points, plain);
            EXPECT_EQ(labels.undo().points, plain) << "undone again, counted before";
            EXPECT_EQ(classOf, std::vector<int32_t>(n, 0));
            EXPECT_EQ(countsOf(labels), recount(classOf, 3));
        }
    }
}

TEST_F(LabellingTest, ElevenStrokesTenUndos)
{
    // Stroke 0 gives point 0 class 0, strokes 1 to 9 take the points 1 to 9, and stroke 10 gives
    // point 0 class 1. The depth is 10, so stroke 0 is the one dropped.
    for (int s = 0; s < 11; ++s) {
        labels.startStroke(&toolA);
        labels.label(s % 10, s % 3);
    }
    int undone = 0;
    StrokeOutcome last;
    // Twelve tries for ten kept strokes: the last two find nothing, so last holds the answer of an
    // undo on an empty history.
    for (int i = 0; i < 12; ++i) {
        last = labels.undo();
        undone += last.done;
    }
    EXPECT_EQ(undone, 10);
    EXPECT_TRUE(last.older) << "the first stroke went past the depth: said";
    // The first stroke stays: point 0 keeps class 0.
    EXPECT_EQ(classOf[0], 0);
    EXPECT_EQ(classOf[1], none);

    // A deeper history keeps more, from the next stroke on.
    labels.history().setDepth(20);
    // From the second stroke on point 1 already has class 1. Such a stroke changes nothing but
    // records the point, and so still takes its place in the history: 15 strokes, below the depth
    // of 20.
    for (int s = 0; s < 15; ++s) {
        labels.startStroke(&toolA);
        labels.label(1, 1);
    }
    EXPECT_EQ(labels.history().segs.size(), 15u);
    EXPECT_GT(labels.history().bytes(), 0u);
}

TEST_F(LabellingTest, NothingToUndoSaysOlderStrokesOnlyWhenSomeWentAway)
{
    labels.startStroke(&toolA);
    labels.label(0, 1);
    EXPECT_TRUE(labels.undo().done);
    // Hides the fixture's class of the same name for the rest of this test. Nothing was dropped so
    // far, so the failed undo must not speak of older strokes.
    const StrokeOutcome none = labels.undo();
    EXPECT_FALSE(none.done);
    EXPECT_FALSE(none.older);
    for (int s = 0; s < 3; ++s) {
        labels.startStroke(&toolA);
        labels.label(s, 2);
    }
    // Three strokes cut to a depth of 1 lose two. One undo succeeds, and the next finds nothing
    // but must say that older strokes went away.
    labels.setUndoDepth(1);
    EXPECT_TRUE(labels.undo().done);
    EXPECT_TRUE(labels.undo().older);
}

TEST_F(LabellingTest, AnUndoInTheMiddleOfAStrokeOpensANewOneForTheCurrentTool)
{
    labels.startStroke(&toolB);
    labels.label(1, 0);
    labels.undo();
    labels.setTool(&toolA);
    // There is no startStroke here: the label itself opens a stroke, and the tool comes from
    // setTool, not from the stroke of toolB that was just undone.
    labels.label(2, 0);
    labels.closeStep();
    ASSERT_EQ(labels.history().segs.size(), 1u);
    EXPECT_EQ(labels.history().segs.back().sel, &toolA);
    EXPECT_EQ(classOf[1], none);
    EXPECT_EQ(classOf[2], 0);
}

// Ctrl+Z or Ctrl+Y while the mouse is still held: what the drag labels
// afterwards is a stroke of its own, never the tail of the stroke below it.
TEST(LabellingStrokes, WhatAStrokeLabelsAfterAnUndoOrRedoInItsMiddleIsAStrokeOfItsOwn)
{
    constexpr int none = 3, n = 6;
    struct Case {
        const char* name;
        bool redo;  // the middle of the stroke redoes the stroke below, not undoes its own start
    };
    // Both ways lead to the same history before the drag goes on: one stroke over points 0 and 1,
    // with point 2 unlabelled. The checks after the branch can therefore be shared.
    for (const Case& c : {Case{"undo", false}, Case{"redo", true}}) {
        SCOPED_TRACE(c.name);
        std::vector<int32_t> classOf(n, none);
        Labelling labels;
        labels.attach(classOf.data(), n, 4, std::make_shared<const ShownMap>(1, n, std::vector<bool>(n, true)));
        labels.setTool(&toolA);

        labels.startStroke(&toolA);
        labels.label(0, 0);
        labels.label(1, 0);
        labels.closeStep();
        if (c.redo) {
            labels.undo();
            // This leaves an empty stroke on top. The redo must not let it count as a step, or
            // undoSteps below would be 3.
            labels.startStroke(&toolA);  // pressed beside the points
            EXPECT_TRUE(labels.redo().done);
        } else {
            labels.startStroke(&toolA);
            labels.label(2, 1);
            EXPECT_TRUE(labels.undo().done);
            EXPECT_EQ(classOf[2], none);
        }
        // No startStroke comes before this label, so only the undo or redo can split it off. Were
        // it added to the stroke below, the next undo would give 3 points and none more, instead
        // of 1 and 1.
        labels.label(3, 1);  // the drag goes on
        labels.closeStep();
        EXPECT_EQ(labels.undoSteps(), 2u);

        const StrokeOutcome rest = labels.undo();
        EXPECT_TRUE(rest.done);
        EXPECT_EQ(rest.points, 1);
        EXPECT_EQ(rest.more, 1u);
        EXPECT_EQ(classOf[3], none);
        EXPECT_EQ(classOf[0], 0);
        EXPECT_EQ(classOf[1], 0);

        const StrokeOutcome below = labels.undo();
        EXPECT_EQ(below.points, 2);
        EXPECT_EQ(classOf[0], none);
        EXPECT_EQ(classOf[1], none);
        EXPECT_EQ(countsOf(labels), recount(classOf, 4));
    }
}

TEST_F(LabellingTest, JudgingAgainFollowsThePlaneOnlyForTheToolThatMadeTheStroke)
{
    double tolerance = 2.5;  // point k lies k from the plane
    // Holds tolerance by reference, so the assignments below move the plane test without setting
    // it again.
    auto within = [&](int idx) { return idx <= tolerance; };
    labels.setPlaneTest(within);
    labels.startStroke(&toolA);
    for (int k = 0; k < 6; ++k)
        labels.label(k, 1);
    labels.closeStep();
    EXPECT_EQ(classOf, (std::vector<int32_t>{1, 1, 1, none, none, none, none, none, none, none}));
    EXPECT_EQ(labels.history().segs.back().pts.size(), 6u) << "the refused are recorded";

    // Points 3 and 4 now lie within and get class 1 from their records, while point 5 stays out.
    // This works only because refused points were recorded with the class meant for them.
    tolerance = 4.5;
    EXPECT_TRUE(labels.rejudgeNewest(&toolA, within));
    EXPECT_EQ(classOf, (std::vector<int32_t>{1, 1, 1, 1, 1, none, none, none, none, none}));
    // Only point 0 is left within; points 1 to 4 go back to the old class in their records.
    // Judging again thus works both ways and adds no record: the stroke still has 6 below.
    tolerance = 0.5;
    EXPECT_TRUE(labels.rejudgeNewest(&toolA, within));
    EXPECT_EQ(classOf, (std::vector<int32_t>{1, none, none, none, none, none, none, none, none, none}));
    EXPECT_EQ(countsOf(labels), recount(classOf, 4));
    EXPECT_FALSE(labels.rejudgeNewest(&toolA, within)) << "nothing changes";

    // Another tool's stroke, or no plane: classes and history stay.
    const std::vector<int32_t> before = classOf;
    // Wide enough for all six points, so a judging that did go through would change classes. The
    // false answers below come from the tool or the missing plane, not from the tolerance.
    tolerance = 9;
    EXPECT_FALSE(labels.rejudgeNewest(&toolB, within));
    EXPECT_FALSE(labels.rejudgeNewest(&toolA, {}));
    // Only the link to the tool goes: the stroke and its 6 records stay in the history.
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
    // Each of these three alone would refuse a new label on point 3: the class it now has is
    // protected, it is hidden, and the plane test lets no point through.
    labels.setProtected(2, true);
    shown[3] = 0;
    labels.setPlaneTest([](int) { return false; });
    labels.undo();
    EXPECT_EQ(classOf[3], none);
}

// Heard of dropped strokes.
struct Trims : LabellingListener {
    std::vector<std::pair<std::size_t, bool>> heard;
    // The flag tells the two reasons apart: a lowered depth gives false, as in 18 strokes dropped
    // from 30 to 12, and the memory cap gives true.
    void historyTrimmed(std::size_t strokes, bool overCap) override { heard.push_back({strokes, overCap}); }
};

TEST_F(LabellingTest, RedoAppliesEachUndoneStrokeOnceInOrder)
{
    // Three strokes; the second brushes point 2 twice.
    const std::vector<std::vector<int>> strokes = {{0, 1}, {2, 3, 2}, {4}};
    std::vector<std::vector<int32_t>> after;
    for (std::size_t s = 0; s < strokes.size(); ++s) {
        labels.startStroke(&toolA);
        for (int k : strokes[s])
            labels.label(k, static_cast<int>(s));
        labels.closeStep();
        // The classes as they stand after each stroke; undo and redo must land exactly on these
        // snapshots.
        after.push_back(classOf);
    }
    // Taken before the undo removes the stroke. It holds point 2 twice, with old class 3 and then
    // 1, and the redo must record the same again.
    const std::vector<pt_id> secondRecords = recordsOf(labels.history().segs[1]);
    const std::vector<int32_t> start(10, none);

    StrokeOutcome o = labels.undo();
    EXPECT_TRUE(o.done);
    EXPECT_EQ(o.points, 1);
    // After an undo, more is the number of strokes still to undo; after a redo it is the number
    // still to redo, as in the checks further down.
    EXPECT_EQ(o.more, 2u);
    o = labels.undo();
    EXPECT_EQ(o.points, 2) << "point 2 counted once";
    EXPECT_EQ(o.more, 1u);
    EXPECT_EQ(classOf, after[0]);
    EXPECT_EQ(labels.redoSteps(), 2u);

    o = labels.redo();
    EXPECT_TRUE(o.done);
    EXPECT_EQ(o.points, 2);
    EXPECT_EQ(o.refused, 0);
    EXPECT_EQ(o.more, 1u);
    EXPECT_EQ(classOf, after[1]);
    EXPECT_EQ(recordsOf(labels.history().segs.back()), secondRecords);
    EXPECT_EQ(labels.history().segs.back().sel, &toolA);
    o = labels.redo();
    EXPECT_EQ(classOf, after[2]);
    EXPECT_EQ(o.more, 0u);
    EXPECT_FALSE(labels.redo().done) << "each stroke once";
    EXPECT_EQ(countsOf(labels), recount(classOf, 4));
    // Two undos and two redos. The redo that found nothing is not counted, and neither are
    // startStroke and closeStep.
    EXPECT_EQ(heard.done, 4) << "every undo and redo ends as a stroke does";

    // Back to the start and all the way again.
    while (labels.undo().done) {
    }
    EXPECT_EQ(classOf, start);
    EXPECT_FALSE(labels.undo().done);
    for (std::size_t s = 0; s < strokes.size(); ++s) {
        labels.redo();
        EXPECT_EQ(classOf, after[s]);
    }
}

TEST_F(LabellingTest, ANewStrokeClearsWhatCanBeRedoneAClickBesideThePointsDoesNot)
{
    for (int k : {0, 1}) {
        labels.startStroke(&toolA);
        labels.label(k, 1);
    }
    labels.undo();
    labels.undo();
    ASSERT_EQ(labels.redoSteps(), 2u);

    // Strokes that record nothing: a click beside the points, a stroke over
    // protected points only.
    labels.startStroke(&toolA);
    labels.closeStep();
    labels.setProtected(none, true);
    // Point 5 has the protected class, so this stroke is opened and its label refused: it ends
    // without a record, like the click before it.
    labels.startStroke(&toolA);
    labels.label(5, 2);
    labels.closeStep();
    labels.setProtected(none, false);
    EXPECT_EQ(labels.redoSteps(), 2u);

    labels.startStroke(&toolB);
    labels.label(5, 2);
    // What can be redone goes at the first record, not at startStroke: the two strokes above were
    // started as well and kept both steps.
    EXPECT_EQ(labels.redoSteps(), 0u);
    EXPECT_FALSE(labels.redo().done);
    EXPECT_EQ(classOf[0], none);
    EXPECT_EQ(classOf[5], 2);
}

TEST_F(LabellingTest, RedoGoesThroughTheRulesAsTheyAreNow)
{
    classOf[0] = classOf[1] = 0;
    labels.attach(classOf.data(), 10, 4, labels.sharedMap());
    labels.setShownMask(shown.data(), 10);
    labels.startStroke(&toolA);
    // Seven records over six points, as point 0 comes twice. That tells counts of points from
    // counts of records in the redo below.
    for (int k : {0, 1, 2, 3, 0, 4, 5})
        labels.label(k, 2);
    labels.closeStep();
    const std::uint64_t saved = labels.history().stamp();
    labels.undo();

    // Since: class 0 protected (points 0, 1), point 5 hidden, point 4
    // outside the plane.
    labels.setProtected(0, true);
    shown[5] = 0;
    labels.setPlaneTest([](int idx) { return idx != 4; });
    const StrokeOutcome o = labels.redo();
    EXPECT_TRUE(o.done);
    // All points of the undone stroke, whatever became of them: 2 labelled, 3 refused and 1
    // outside the plane.
    EXPECT_EQ(o.points, 6);
    EXPECT_EQ(o.refused, 3) << "points 0 and 1 protected, point 5 hidden; point 0 counted once";
    EXPECT_EQ(o.outside, 1) << "point 4, recorded but not labelled";
    EXPECT_EQ(classOf, (std::vector<int32_t>{0, 0, 2, 2, none, none, none, none, none, none}));
    EXPECT_EQ(recordsOf(labels.history().segs.back()),
              (std::vector<pt_id>{{2, 2, none}, {3, 2, none}, {4, 2, none}}))
        << "the point outside the plane is recorded for judging again";
    EXPECT_NE(labels.history().stamp(), saved) << "not the labels that were saved";
    EXPECT_EQ(countsOf(labels), recount(classOf, 4));

    // Undone and redone with nothing in the way: the labels saved, by name.
    labels.setProtected(0, false);
    shown[5] = 1;
    labels.setPlaneTest({});
    labels.undo();
    // Drops the earlier stroke, so the undo and redo below concern the stroke on point 6 alone.
    labels.history().segs.clear();
    labels.startStroke(&toolA);
    labels.label(6, 1);
    labels.closeStep();
    const std::uint64_t afterStroke = labels.history().stamp();
    labels.undo();
    EXPECT_NE(labels.history().stamp(), afterStroke);
    labels.redo();
    EXPECT_EQ(labels.history().stamp(), afterStroke);
}

// The stamp names the labels: a save taken in the middle of a stroke (Ctrl+S
// with the button down) must not pass for what the stroke writes after it.
TEST_F(LabellingTest, EveryStepThatChangesALabelNamesNewLabels)
{
    const std::uint64_t before = labels.history().stamp();
    labels.startStroke(&toolA);
    labels.label(0, 1);
    labels.closeStep();
    const std::uint64_t saved = labels.history().stamp();
    EXPECT_NE(saved, before);
    labels.label(1, 1);  // the same stroke, a later step
    labels.closeStep();
    const std::uint64_t later = labels.history().stamp();
    EXPECT_NE(later, saved) << "point 1 is not in what was saved";
    // Adds a record to the stroke but leaves point 1 in class 1. The stamp stands for the labels,
    // not the records, so it must not move.
    labels.label(1, 1);  // a step that changes nothing
    labels.closeStep();
    EXPECT_EQ(labels.history().stamp(), later);

    // One undo takes back the whole stroke with its three steps, so the stamp is the one from
    // before the stroke and not the one saved in its middle.
    labels.undo();
    EXPECT_EQ(labels.history().stamp(), before);
    labels.redo();
    EXPECT_EQ(labels.history().stamp(), later) << "redone as it was: the same labels";
}

TEST_F(LabellingTest, TheUndoDepthIsSetAndSaysWhatItDrops)
{
    Trims trims;
    labels.addListener(&trims);
    labels.setUndoDepth(30);
    for (int s = 0; s < 30; ++s) {
        labels.startStroke(&toolA);
        labels.label(s % 10, s % 3);
    }
    labels.closeStep();
    EXPECT_EQ(labels.undoSteps(), 30u);
    EXPECT_TRUE(trims.heard.empty()) << "the depth itself drops without a word";

    // 30 strokes cut to 12 drop the oldest 18, reported in one notice.
    labels.setUndoDepth(12);
    EXPECT_EQ(labels.undoSteps(), 12u);
    EXPECT_EQ(trims.heard, (std::vector<std::pair<std::size_t, bool>>{{18, false}}));
    int undone = 0;
    while (labels.undo().done)
        ++undone;
    EXPECT_EQ(undone, 12);
    // The listener is local to this test while labels lives on in the fixture, so it has to be
    // taken off before it goes out of scope.
    labels.removeListener(&trims);
}

TEST(LabellingHistoryCap, TheOldestStrokesGoOverTheCapTheNewestStays)
{
    const int n = 200000;
    std::vector<int32_t> classOf(n, 0);
    Labelling labels;
    labels.attach(classOf.data(), n, 4, nullptr);
    Trims trims;
    labels.addListener(&trims);
    // Each stroke over every point: a few blocks of records each.
    auto strokeAll = [&](int cls) {
        labels.startStroke(&toolA);
        for (int k = 0; k < n; ++k)
            labels.label(k, cls);
        labels.closeStep();
    };
    strokeAll(1);
    const std::size_t one = labels.history().bytes();
    // Room for three and a half strokes of the size just measured. The fourth brings the history
    // to about four times that size, so the oldest one goes and three stay.
    labels.setHistoryCap(3 * one + one / 2);
    // Each class differs from the one before, so every stroke changes every point.
    for (int cls : {2, 3, 1})
        strokeAll(cls);
    EXPECT_EQ(labels.undoSteps(), 3u);
    EXPECT_LE(labels.history().bytes(), labels.historyCap());
    EXPECT_EQ(trims.heard, (std::vector<std::pair<std::size_t, bool>>{{1, true}}));

    // The three kept undo; the first stroke's labels are the floor.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(labels.undo().done);
    EXPECT_FALSE(labels.undo().done);
    EXPECT_EQ(classOf[0], 1);

    // A cap below one stroke keeps the newest all the same, and the undone
    // ones go first from the far end.
    labels.setHistoryCap(one / 2);
    // After the undos the history holds only strokes to redo. Each is larger than the new cap, so
    // none of them can stay.
    EXPECT_EQ(labels.redoSteps(), 0u);
    strokeAll(2);
    // This stroke alone is about twice the cap, yet it is kept, so the latest work can still be
    // undone.
    EXPECT_EQ(labels.undoSteps(), 1u);
    EXPECT_TRUE(labels.undo().done);
    EXPECT_EQ(classOf[n - 1], 1);
    EXPECT_EQ(labels.counts().count(1), n);
    labels.removeListener(&trims);
}

TEST_F(LabellingTest, ClicksBesideThePointsNeitherTakeAStepNorPushStrokesOut)
{
    labels.startStroke(&toolA);
    labels.label(1, 2);
    // Two more clicks than the depth of 10: if each took a place in the history, the stroke on
    // point 1 would be pushed out.
    for (int i = 0; i < 12; ++i) {
        labels.startStroke(&toolB);
        labels.closeStep();
    }
    // The labelled stroke and one empty one. Each further click takes over the empty stroke on top
    // instead of adding another.
    EXPECT_EQ(labels.history().segs.size(), 2u);
    EXPECT_EQ(labels.history().segs.back().sel, &toolB);
    const StrokeOutcome o = labels.undo();
    EXPECT_TRUE(o.done) << "the undo takes the stroke back, not the click";
    EXPECT_EQ(o.points, 1);
    EXPECT_EQ(classOf[1], none);
}

// The rules and the history kept the plain way: every record in a vector,
// every class in a vector, the counts recounted, distinct points in a set.
class Reference {
public:
    using Stroke = std::pair<void*, std::vector<pt_id>>;
    // Takes the classes by value: the reference writes its own copy, so it cannot pick up a change
    // from the labelling it is compared with.
    Reference(std::vector<int32_t> classes, int numClasses) : classOf(std::move(classes)), numClasses_(numClasses) {}

    // An empty newest stroke is handed to the new tool, so clicks do not pile up. Otherwise the
    // oldest stroke goes before the push, which keeps the size within the depth: at 10 of 10, one
    // is dropped and one added.
    void startStroke(void* t)
    {
        afresh = false;
        if (!strokes.empty() && strokes.back().second.empty()) {
            strokes.back().first = t;
            return;
        }
        if (strokes.size() >= depth)
            strokes.pop_front();
        strokes.push_back({t, {}});
    }
    // Whether the point was recorded.
    bool label(int idx, int cls, const std::vector<char>& prot, const std::vector<int>& shown,
               const std::vector<char>& inPlane)
    {
        // The range comes first because the index is used for classOf, shown and inPlane below.
        if (idx < 0 || idx >= int(classOf.size()) || cls < 0 || cls >= numClasses_)
            return false;
        const int old = classOf[idx];
        if ((old >= 0 && old < int(prot.size()) && prot[old]) || !shown[idx])
            return false;
        // After an undo or a redo the rest of a stroke is a stroke of its own.
        if (afresh)
            startStroke(tool);
        // A label without a startStroke before it opens a stroke for the current tool.
        if (strokes.empty()) {
            strokes.push_back({tool, {}});
        }
        // Reached only when the point is about to be recorded, so refused labels leave what can be
        // redone alone. The check must come before the push, while the stroke is still empty.
        if (strokes.back().second.empty())
            undone.clear();
        if (inPlane[idx])
            classOf[idx] = cls;
        // Outside the plane the record is made although the class stayed. The old class was read
        // before the write, as the undo needs it.
        strokes.back().second.push_back({idx, cls, old});
        return true;
    }
    StrokeOutcome undo()
    {
        StrokeOutcome out;
        // Empty strokes on top are clicks beside the points; they are thrown away without counting
        // as an undo.
        while (!strokes.empty() && strokes.back().second.empty())
            strokes.pop_back();
        if (strokes.empty())
            return out;
        Stroke s = strokes.back();
        strokes.pop_back();
        // Newest record first, so a point labelled several times ends with the class it had before
        // the stroke.
        for (auto r = s.second.rbegin(); r != s.second.rend(); ++r)
            classOf[r->idx] = r->old_type;
        out = {true, distinct(s.second), 0, 0};
        for (const Stroke& k : strokes)
            out.more += !k.second.empty();
        undone.push_back(s);
        afresh = true;
        return out;
    }
    StrokeOutcome redo(const std::vector<char>& prot, const std::vector<int>& shown, const std::vector<char>& inPlane)
    {
        StrokeOutcome out;
        if (undone.empty())
            return out;
        const Stroke s = undone.back();
        undone.pop_back();
        // The first record that label makes empties undone, so the strokes still to redo are put
        // aside here and set back after the loop.
        const auto rest = undone;
        undone.clear();
        // Also clears afresh, which the undo before had set. Otherwise the first record would open
        // a stroke for the current tool instead of the tool that made this one.
        startStroke(s.first);
        std::vector<pt_id> refused, outside;
        for (const pt_id& r : s.second)
            if (!label(r.idx, r.type, prot, shown, inPlane))
                refused.push_back(r);
            else if (!inPlane[r.idx])
                outside.push_back(r);
        undone = rest;
        afresh = true;
        // Points, not records, are counted in all three sets. A stroke whose records are all
        // refused still counts as done and is not offered again.
        return {true, distinct(s.second), distinct(refused), undone.size(), false, distinct(outside)};
    }
    static long long distinct(const std::vector<pt_id>& recs)
    {
        std::set<int> points;
        for (const pt_id& r : recs)
            points.insert(r.idx);
        return static_cast<long long>(points.size());
    }
    std::vector<int32_t> classOf;
    std::deque<Stroke> strokes;
    std::vector<Stroke> undone;
    // The tool for strokes that label opens by itself; the session sets it to match setTool.
    void* tool = nullptr;
    std::size_t depth = 10;
    bool afresh = false;  // the next record opens a stroke

private:
    int numClasses_;
};

TEST(LabellingSession, RandomSessionsMatchThePlainWay)
{
    const int n = 300, numClasses = 5;
    // A fixed seed, so every run plays the same sessions and a failing operation can be found
    // again by the number in its message.
    std::mt19937 rng(3);
    int redone = 0, refusedRedos = 0;  // the sessions reach redo, and its refusals
    for (int session = 0; session < 20; ++session) {
        SCOPED_TRACE(session);
        std::vector<int32_t> start(n);
        for (int32_t& c : start)
            c = static_cast<int32_t>(rng() % numClasses);
        // The labelling writes this vector in place and the reference writes its copy of start;
        // comparing the two after each operation is the heart of the test.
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
            // Of 100 draws, 8 start a stroke, 8 undo, 8 redo, 3 switch protection, 3 switch a
            // point's visibility, 2 change the plane, 3 close the step, 1 sets the depth, and the
            // other 64 label a run of points.
            const unsigned what = rng() % 100;
            if (what < 8) {
                void* t = tools[rng() % 2];
                labels.startStroke(t);
                ref.startStroke(t);
            } else if (what < 16) {
                SCOPED_TRACE("undo");
                expectSame(labels.undo(), ref.undo());
            } else if (what < 24) {
                SCOPED_TRACE("redo");
                const StrokeOutcome o = labels.redo();
                expectSame(o, ref.redo(prot, shown, inPlane));
                redone += o.done;
                refusedRedos += o.refused > 0;
            } else if (what < 27) {
                const int c = static_cast<int>(rng() % numClasses);
                prot[c] = !prot[c];
                labels.setProtected(c, prot[c]);
            } else if (what < 30) {
                const int k = static_cast<int>(rng() % n);
                // One write serves both sides: the labelling was given this vector's memory, and
                // the reference gets the vector with each call. Protection has to be set on each
                // side.
                shown[k] = !shown[k];
            } else if (what < 32) {
                // Without a plane, inPlane is all 1, so the reference lets every point through
                // just as the empty plane test does.
                const bool planar = rng() % 2;
                for (char& v : inPlane)
                    v = !planar || rng() % 2;
                if (planar)
                    labels.setPlaneTest([&inPlane](int idx) { return inPlane[idx] != 0; });
                else
                    labels.setPlaneTest({});
            } else if (what < 35) {
                // The reference has no steps and gets no call: closing one may send notices but
                // must not change classes, records or what can be redone.
                labels.closeStep();
            } else if (what < 36) {
                ref.depth = 3 + rng() % 10;
                labels.setUndoDepth(ref.depth);
                // The reference drops at most one stroke per startStroke, so a depth lowered by
                // several, say from 12 to 3, has to be trimmed by hand.
                while (ref.strokes.size() > ref.depth)
                    ref.strokes.pop_front();
            } else {
                // Runs of points as a brush or lasso gives them, now and
                // then one out of range.
                const int from = static_cast<int>(rng() % (n + 5)) - 2;
                const int len = static_cast<int>(rng() % 20);
                const int cls = static_cast<int>(rng() % (numClasses + 1));
                for (int k = from; k < from + len; ++k) {
                    ref.label(k, cls, prot, shown, inPlane);
                    labels.label(k, cls);
                }
            }
            // Compared while a step may still be open: classes and counts must be right after each
            // label, not only once the step is closed.
            ASSERT_EQ(classOf, ref.classOf) << "op " << op;
            ASSERT_EQ(countsOf(labels), recount(classOf, numClasses)) << "op " << op;
            ASSERT_EQ(labels.redoSteps(), ref.undone.size()) << "op " << op;
        }
        // Strokes without records are included, so both sides must also agree on the empty stroke
        // a click leaves.
        ASSERT_EQ(labels.history().segs.size(), ref.strokes.size());
        for (std::size_t s = 0; s < ref.strokes.size(); ++s) {
            EXPECT_EQ(labels.history().segs[s].sel, ref.strokes[s].first);
            EXPECT_EQ(recordsOf(labels.history().segs[s]), ref.strokes[s].second);
        }
        while (!labels.history().segs.empty()) {
            labels.undo();
            ref.undo();
        }
        // Compared with the reference and not with start, because strokes dropped at the depth can
        // no longer be undone and their classes stay.
        EXPECT_EQ(classOf, ref.classOf);
    }
    // 20 sessions of 400 operations try about 640 redos, many with nothing to redo. The floors
    // make sure the comparison above really met redos and refusals.
    EXPECT_GT(redone, 50);
    EXPECT_GT(refusedRedos, 5);
}

}  // namespace
