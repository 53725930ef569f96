// The debug switch is read once per process, so it gets its own executable.
#include "tests/select/penscene.h"
#include "tests/support/testsupport.h"

#include <Inventor/errors/SoDebugError.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace pentest;

namespace {

// Filled by the error handler and emptied before each test, so the tests can count messages
// exactly.
std::vector<std::string> messages;

// The cast holds because the handler is registered on SoDebugError only. Other severities are
// dropped so that a warning cannot upset the counts.
void collect(const SoError* error, void*)
{
    const SoDebugError* e = static_cast<const SoDebugError*>(error);
    if (e->getSeverity() == SoDebugError::INFO)
        messages.push_back(e->getDebugString().getString());
}

class PenDebug : public ::testing::Test {
protected:
    // The variable must be set before the first call of debug() in the process, since that call
    // fixes the answer for all tests here.
    static void SetUpTestSuite()
    {
        setenv("COIN_DEBUG_SOEXTSELECTION", "1", 1);
        ASSERT_TRUE(SoExtSelectionQ::debug());
        initOnce();
        SoDebugError::setHandlerCallback(collect, nullptr);
    }
    void SetUp() override { messages.clear(); }
};

// Both pieces must occur in the same message, so a coordinate printed by some other function does
// not count.
bool reported(const std::string& text)
{
    for (const std::string& m : messages)
        if (m.find("SoExtSelectionQ::performSelection") != std::string::npos && m.find(text) != std::string::npos)
            return true;
    return false;
}

TEST_F(PenDebug, ReportsTheStrokeBeforeTrimming)
{
    testsupport::Capture quiet(1);
    Scene scene;
    // Crosses itself; every point is reported, not the trimmed loop. The
    // press of button 2 repeats the last position.
    scene.stroke({{10, -5}, {10, 5}, {20, 20}, {0, 20}, {0, 0}, {20, 0}});
    // The capture ends before the checks, so that their failure text is not swallowed.
    quiet.finish();
    // Six stroke points and the repeated last position make seven messages.
    ASSERT_EQ(messages.size(), 7u);
    EXPECT_TRUE(reported("coord[0]==<10, -5>"));
    EXPECT_TRUE(reported("coord[5]==<20, 0>"));
    EXPECT_TRUE(reported("coord[6]==<20, 0>"));
}

TEST_F(PenDebug, ReportsTheRectangleBeforeItsCornersAreExpanded)
{
    testsupport::Capture quiet(1);
    Scene scene;
    scene.pen->lassoType = SoPenSelection::RECTANGLE;
    scene.press(20, 30);
    scene.release(150, 120);
    quiet.finish();
    // Press and release give one message each; reporting after the expansion would show four
    // corners.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_TRUE(reported("coord[0]==<20, 30>"));
    EXPECT_TRUE(reported("coord[1]==<150, 120>"));
}

TEST_F(PenDebug, TheSwitchIsReadOnce)
{
    setenv("COIN_DEBUG_SOEXTSELECTION", "0", 1);
    testsupport::Capture quiet(1);
    Scene scene;
    scene.stroke({{50, 50}, {60, 60}});
    quiet.finish();
    // Two points and the repeated last one. With the new value 0 in effect there would be none.
    EXPECT_EQ(messages.size(), 3u) << "changing the variable later changes nothing";
}

}  // namespace
