#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/temp_dir.h"

namespace {

std::string contentOf(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(RestartSelf, StartsTheProgramAgainWithOneArgumentAndEndsAtOnce) {
    zarfo::testing::TempDir t;
    const std::string out = t / "args";
    setenv("ZARFO_PROBE_OUT", out.c_str(), 1);

    const int status = std::system(RESTART_PROBE);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the probe did not end at once with exit code 0";

    const std::string expected = "1\nsel=0,2;bounds=120,80,800,650;";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (contentOf(out) != expected && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(contentOf(out), expected);
}
