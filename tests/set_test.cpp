/*
 * Checks that a Set made by toSet or grown by add keeps each key once; keys are sorted first, so
 * the checks do not depend on the order keys() gives them in.
 */
#include "engine/set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

using namespace zarfo;

namespace {

template <class K>
std::vector<K> sortedKeys(const Set<K>& set) {
    std::vector<K> keys = set.keys();
    std::ranges::sort(keys);
    return keys;
}

}  // namespace

TEST(Set, HoldsEachKeyOnce) {
    EXPECT_TRUE(toSet(std::vector<std::int32_t>{}).keys().empty());
    // 5 and 3 each appear twice, which leaves three keys.
    EXPECT_EQ(sortedKeys(toSet(std::vector<std::int32_t>{5, 3, 5, 3, 9})),
              (std::vector<std::int32_t>{3, 5, 9}));

    Set<std::string> names = toSet(std::vector<std::string>{"S/a.iso", "S/b.iso"});
    // Adding a key that is already there changes nothing; "T/a.iso" is a different string, so it
    // is added.
    names.add("S/a.iso");
    names.add("T/a.iso");
    EXPECT_EQ(sortedKeys(names), (std::vector<std::string>{"S/a.iso", "S/b.iso", "T/a.iso"}));
}
