/*
 * Runs the restart probe named by RESTART_PROBE, which must end at once with exit code 0. The copy
 * it starts writes what it was started with to the file named by ZARFO_PROBE_OUT, and this file is
 * polled for up to 10 seconds.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

using zarfo::testing::contentOf;
using zarfo::testing::waitFor;

TEST(RestartSelf, StartsTheProgramAgainWithOneArgumentAndEndsAtOnce) {
    zarfo::testing::TempDir t;
    const std::string out = t / "args";
    setenv("ZARFO_PROBE_OUT", out.c_str(), 1);

    const int status = std::system(RESTART_PROBE);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the probe did not end at once with exit code 0";

    const std::string expected = "1\nsel=0,2;bounds=120,80,800,650;";
    waitFor([&] { return contentOf(out) == expected; }, std::chrono::seconds(10));
    EXPECT_EQ(contentOf(out), expected);
}
