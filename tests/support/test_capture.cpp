// A failure reported while standard output is captured still reaches the
// real standard output: the test below runs this program once more on a
// test that fails inside a capture, and reads what it printed.
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(CaptureChild, DISABLED_FailsInsideACapture)
{
    testsupport::Capture out(1);
    std::puts("said by the code under test");
    {
        testsupport::Capture inner(1);
        EXPECT_EQ(1, 2) << "marker of the inner failure";
    }
    EXPECT_EQ(3, 4) << "marker of the outer failure";
    std::puts("more said by the code under test");
    const std::string said = out.finish();
    EXPECT_NE(said.find("said by the code under test"), std::string::npos);
    EXPECT_EQ(said.find("more said"), std::string::npos) << "marker of a failure after the capture";
}

TEST(Capture, FailuresInsideACaptureAreStillPrinted)
{
    char self[4096] = {};
    const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(len, 0);
    const std::string command = std::string(self) +
                                " --gtest_also_run_disabled_tests --gtest_filter=CaptureChild.* 2>&1";
    FILE* child = popen(command.c_str(), "r");
    ASSERT_NE(child, nullptr);
    std::string printed;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, child)) > 0;)
        printed.append(buf, n);
    const int status = pclose(child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << printed;
    for (const char* marker : {"marker of the inner failure", "marker of the outer failure"})
        EXPECT_NE(printed.find(marker), std::string::npos) << marker << " missing from:\n" << printed;
    EXPECT_NE(printed.find("test_capture.cpp"), std::string::npos) << "the failure names its place";
    EXPECT_EQ(printed.find("said by the code under test"), std::string::npos) << "what was captured stays captured";
}

}  // namespace
