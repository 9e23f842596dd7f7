#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "platform/core/pages.h"

using namespace zarfo::core;

// Blocks on both sides of the huge-page threshold keep what is written to them, and the big ones
// start on a huge page, which the advice needs to cover them from their first byte.
TEST(HugePages, BlocksHoldTheirValuesAndBigOnesStartOnAHugePage) {
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, hugePageBytes / 8 - 1,
                                    hugePageBytes / 8, 3 * hugePageBytes / 8 + 5}) {
        HugeVector<std::uint64_t> values(count);
        std::iota(values.begin(), values.end(), std::uint64_t{7});
        const HugeVector<std::uint64_t> copy = values;
        ASSERT_EQ(copy.size(), count);
        for (std::size_t k = 0; k < count; ++k) ASSERT_EQ(copy[k], k + 7) << count;
        if (count * 8 >= hugePageBytes) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(values.data()) % hugePageBytes, 0u) << count;
        }
    }
}
