// The labelling's batch write against label() called point by point as the
// oracle: two labellings of the same points go through the same random
// session, one writing each selection and taking each stroke back at once
// on several threads, the other point by point, and must agree on everything a caller or a listener can
// see — classes, counts, every stroke's records and stamps, what can be
// redone, the notices and the spans they name, the outcomes of undo, redo
// and judging again.
#include "labelling/labelling.h"
#include "tests/labelling/sameoutcome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

int toolA, toolB;

// Every notice in order, with the positions a write names.
struct Log : LabellingListener {
    explicit Log(int points) : n(points) {}
    int n;
    std::vector<std::string> heard;
    void stepOpened() override { heard.push_back("opened"); }
    void classChanged() override { heard.push_back("changed"); }
    void classesWritten(const DirtySpans& spans) override
    {
        std::string s = spans.all() ? "written all" : "written";
        for (const DirtySpans::Span& span : spans.spans(n, 0))
            s += " " + std::to_string(span.begin) + "-" + std::to_string(span.end);
        heard.push_back(s);
    }
    void strokeDone() override { heard.push_back("done"); }
    void historyTrimmed(std::size_t strokes, bool overCap) override
    {
        heard.push_back("trimmed " + std::to_string(strokes) + (overCap ? " cap" : ""));
    }
};

struct Side {
    // threads 0: the oracle, on one thread (only label() is called on it,
    // and its undo goes record by record); otherwise batches and undos of
    // 64 points and up go over that many threads, or the machine's for -1.
    Side(const std::vector<int32_t>& start, int numClasses, int threads)
        : classOf(start), shown(start.size(), 1), log(static_cast<int>(start.size()))
    {
        const int n = static_cast<int>(start.size());
        labels.attach(classOf.data(), n, numClasses, nullptr);
        labels.setShownMask(shown.data(), n);
        labels.setTool(&toolA);
        labels.addListener(&log);
        labels.setManyFrom(64);
        labels.setThreads(threads != 0 ? threads : 1);
    }
    std::vector<int32_t> classOf;
    std::vector<int> shown;
    Log log;
    Labelling labels;
};

void expectSameSegs(const std::deque<seg>& got, const std::deque<seg>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t s = 0; s < got.size(); ++s) {
        SCOPED_TRACE("stroke " + std::to_string(s));
        EXPECT_EQ(got[s].sel, want[s].sel);
        EXPECT_EQ(got[s].stamp, want[s].stamp);
        EXPECT_EQ(got[s].changed, want[s].changed);
        EXPECT_EQ(got[s].under, want[s].under);
        EXPECT_EQ(got[s].partial, want[s].partial);
        EXPECT_EQ(got[s].points, want[s].points);
        ASSERT_EQ(got[s].pts.size(), want[s].pts.size());
        EXPECT_TRUE(std::equal(got[s].pts.begin(), got[s].pts.end(), want[s].pts.begin()));
        // The same pairs numbered the same way: the same bytes held.
        EXPECT_EQ(got[s].pts.bytes(), want[s].pts.bytes());
    }
}

void expectSame(Side& many, Side& each)
{
    ASSERT_EQ(many.classOf, each.classOf);
    for (int c = 0; c < each.labels.numClasses(); ++c)
        ASSERT_EQ(many.labels.counts().count(c), each.labels.counts().count(c)) << "class " << c;
    ASSERT_EQ(many.log.heard, each.log.heard);
    ASSERT_EQ(many.labels.history().stamp(), each.labels.history().stamp());
    ASSERT_EQ(many.labels.stepOpen(), each.labels.stepOpen());
    ASSERT_NO_FATAL_FAILURE(expectSameSegs(many.labels.history().segs, each.labels.history().segs));
    ASSERT_NO_FATAL_FAILURE(expectSameSegs(many.labels.history().undone, each.labels.history().undone));
}

// A selection as a tool gives it: a run of positions (a lasso walks them in
// order), points scattered (a brush dab from the screen index) or rising
// only in its first part, now and then some out of range or met twice.
std::vector<int32_t> selection(std::mt19937& rng, int n)
{
    std::vector<int32_t> idx;
    const int len = static_cast<int>(rng() % 6000);
    const int from = static_cast<int>(rng() % static_cast<unsigned>(n)) - 100;
    for (int k = 0; k < len; ++k)
        idx.push_back(from + k);
    const unsigned order = rng() % 4;
    if (order == 0)
        std::shuffle(idx.begin(), idx.end(), rng);
    else if (order == 1 && idx.size() > 4500)  // rising only at first
        std::shuffle(idx.begin() + 4400, idx.end(), rng);
    if (rng() % 6 == 0 && !idx.empty())
        for (int k = 0; k < 3; ++k)
            idx.insert(idx.begin() + static_cast<long>(rng() % idx.size()), idx[rng() % idx.size()]);
    if (rng() % 6 == 0)
        for (int k = 0; k < 20; ++k)
            idx.push_back(rng() % 2 ? -1 - static_cast<int>(rng() % 5) : n + static_cast<int>(rng() % 5));
    return idx;
}

struct Case {
    const char* name;
    int threads;
};

class LabelMany : public testing::TestWithParam<Case> {};

TEST_P(LabelMany, RandomSessionsMatchLabellingPointByPoint)
{
    const int n = 6000, numClasses = 6;
    std::mt19937 rng(11);
    int batches = 0, repeats = 0, planar = 0, refusedSome = 0, rejudged = 0;
    for (int session = 0; session < 6; ++session) {
        SCOPED_TRACE("session " + std::to_string(session));
        std::vector<int32_t> start(n);
        for (int32_t& c : start)
            c = static_cast<int32_t>(rng() % (numClasses + 1)) - (rng() % 50 == 0 ? 3 : 0);
        Side many(start, numClasses, GetParam().threads), each(start, numClasses, 0);
        std::vector<char> inPlane(n, 1);
        void* tools[] = {&toolA, &toolB};
        for (int op = 0; op < 150; ++op) {
            SCOPED_TRACE("op " + std::to_string(op));
            const unsigned what = rng() % 100;
            if (what < 8) {
                void* t = tools[rng() % 2];
                many.labels.startStroke(t);
                each.labels.startStroke(t);
            } else if (what < 16) {
                expectSame(many.labels.undo(), each.labels.undo());
            } else if (what < 22) {
                expectSame(many.labels.redo(), each.labels.redo());
            } else if (what < 26) {
                const int c = static_cast<int>(rng() % numClasses);
                const bool on = !many.labels.isProtected(c);
                many.labels.setProtected(c, on);
                each.labels.setProtected(c, on);
            } else if (what < 30) {
                const int from = static_cast<int>(rng() % n), len = static_cast<int>(rng() % 400);
                for (int k = from; k < std::min(n, from + len); ++k)
                    many.shown[k] = each.shown[k] = !each.shown[k];
            } else if (what < 34) {
                const bool on = rng() % 2;
                for (char& v : inPlane)
                    v = !on || rng() % 3 != 0;
                for (Side* s : {&many, &each})
                    if (on)
                        s->labels.setPlaneTest([&inPlane](int idx) { return inPlane[idx] != 0; });
                    else
                        s->labels.setPlaneTest({});
            } else if (what < 37) {
                std::vector<char> valid(n);
                for (char& v : valid)
                    v = rng() % 2;
                const auto test = [&valid](int idx) { return valid[idx] != 0; };
                void* t = tools[rng() % 2];
                const bool changed = each.labels.rejudgeNewest(t, test);
                EXPECT_EQ(many.labels.rejudgeNewest(t, test), changed);
                rejudged += changed;
            } else if (what < 42) {
                many.labels.closeStep();
                each.labels.closeStep();
            } else if (what < 44) {
                const std::size_t depth = 2 + rng() % 8;
                many.labels.setUndoDepth(depth);
                each.labels.setUndoDepth(depth);
            } else {
                const std::vector<int32_t> idx = selection(rng, n);
                const int cls = rng() % 12 == 0 ? numClasses + static_cast<int>(rng() % 2) : static_cast<int>(rng() % numClasses);
                long long written = 0;
                for (int32_t i : idx)
                    written += each.labels.label(i, cls);
                EXPECT_EQ(many.labels.labelMany(idx.data(), idx.size(), cls), written);
                ++batches;
                std::vector<int32_t> sorted = idx;
                std::sort(sorted.begin(), sorted.end());
                repeats += std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
                planar += many.labels.hasPlaneTest();
                refusedSome += written < static_cast<long long>(idx.size());
            }
            ASSERT_NO_FATAL_FAILURE(expectSame(many, each));
        }
        while (!each.labels.history().segs.empty()) {
            expectSame(many.labels.undo(), each.labels.undo());
            ASSERT_NO_FATAL_FAILURE(expectSame(many, each));
        }
        EXPECT_EQ(many.classOf, each.classOf);
    }
    // The sessions reach what they are meant to compare.
    EXPECT_GT(batches, 300);
    EXPECT_GT(repeats, 20);
    EXPECT_GT(planar, 50);
    EXPECT_GT(refusedSome, 100);
    EXPECT_GT(rejudged, 5);
}

INSTANTIATE_TEST_SUITE_P(Threads, LabelMany,
                         testing::Values(Case{"two", 2}, Case{"eight", 8}, Case{"machine", -1}),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Points that rise for thousands and then meet one again, and a stroke of
// two selections over the same points: what the first meeting wrote is the
// second's old class, in the write and in the undo.
TEST(LabelManyRepeats, ALateRepeatOrAStrokeOverItselfMatchesPointByPoint)
{
    const int n = 20000;
    const std::vector<int32_t> start(n, 3);
    Side many(start, 4, 4), each(start, 4, 0);
    const auto run = [](int from, int to) {
        std::vector<int32_t> idx(static_cast<std::size_t>(to - from));
        std::iota(idx.begin(), idx.end(), from);
        return idx;
    };
    std::vector<int32_t> late = run(0, 10000);
    late.push_back(7);
    const std::vector<std::pair<std::vector<int32_t>, int>> selections = {
        {run(0, 10000), 1}, {run(5000, 15000), 2}, {late, 0}};
    for (const auto& [idx, cls] : selections) {
        long long written = 0;
        for (int32_t i : idx)
            written += each.labels.label(i, cls);
        EXPECT_EQ(many.labels.labelMany(idx.data(), idx.size(), cls), written);
        many.labels.closeStep();
        each.labels.closeStep();
        ASSERT_NO_FATAL_FAILURE(expectSame(many, each));
    }
    while (!each.labels.history().segs.empty()) {
        expectSame(many.labels.undo(), each.labels.undo());
        ASSERT_NO_FATAL_FAILURE(expectSame(many, each));
    }
    EXPECT_EQ(many.classOf, start);
}

// More pairs of (class, old class) than a stroke's table numbers: the
// records past it keep their pair beside them, as when written one by one.
TEST(LabelManyPairs, APairTableOverflowingKeepsTheSameRecords)
{
    const int n = 70000;
    std::vector<int32_t> start(n);
    std::iota(start.begin(), start.end(), 10);  // every old class its own, none counted
    Side many(start, 4, 4), each(start, 4, 0);
    std::vector<int32_t> idx(n);
    std::iota(idx.begin(), idx.end(), 0);
    many.labels.labelMany(idx.data(), idx.size(), 1);
    for (int32_t i : idx)
        each.labels.label(i, 1);
    ASSERT_NO_FATAL_FAILURE(expectSame(many, each));
    EXPECT_EQ(many.labels.counts().count(1), n);
    expectSame(many.labels.undo(), each.labels.undo());
    ASSERT_NO_FATAL_FAILURE(expectSame(many, each));
    EXPECT_EQ(many.classOf, start);
}

// A batch past the spans' limit names every position at once, as the
// point-by-point write does once it passes the limit.
TEST(LabelManySpans, ABigBatchNamesEverythingASmallOneItsSpans)
{
    const int n = 40000;
    std::vector<int32_t> start(n, 3);
    for (const std::size_t count : {std::size_t(3000), std::size_t(n / 8), std::size_t(n / 8 + 2), std::size_t(n)}) {
        SCOPED_TRACE(count);
        Side many(start, 4, 4), each(start, 4, 0);
        std::vector<int32_t> idx;
        for (std::size_t k = 0; k < count; ++k)
            idx.push_back(static_cast<int32_t>((k * 7919) % n));  // scattered, each once
        many.labels.labelMany(idx.data(), idx.size(), 0);
        for (int32_t i : idx)
            each.labels.label(i, 0);
        many.labels.closeStep();
        each.labels.closeStep();
        ASSERT_NO_FATAL_FAILURE(expectSame(many, each));
        EXPECT_EQ(many.log.heard.back().rfind("written all", 0) == 0, count > std::size_t(n / 8 + 1));
    }
}

}  // namespace
