/*
 * Pins the names under which enemy slots are saved: the prefix and the slot number without
 * padding, so slot 9 gives "Enemy9" and the last of the 14 slots "Enemy13".
 */
#include "game/menu/PrefKeys.h"

#include <gtest/gtest.h>

#include <set>

// Saves made by earlier builds use these exact names.
TEST(PrefKeys, EnemyKeysArePlainDecimalAndDistinct) {
    EXPECT_EQ(wh::keys::EnemyKey(0), "Enemy0");
    EXPECT_EQ(wh::keys::EnemyKey(9), "Enemy9");
    EXPECT_EQ(wh::keys::EnemyKey(10), "Enemy10");
    EXPECT_EQ(wh::keys::EnemyKey(wh::keys::kEnemySlots - 1), "Enemy13");
    std::set<std::string> all;
    for (int slot = 0; slot < wh::keys::kEnemySlots; ++slot) all.insert(wh::keys::EnemyKey(slot));
    EXPECT_EQ(all.size(), static_cast<std::size_t>(wh::keys::kEnemySlots));
}
