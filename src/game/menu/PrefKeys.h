// Every key the game stores in wh::prefs, with the value the game assumes when it is absent.
// Keys are part of the save format: renaming one loses that value for every player.
#pragma once

#include <string>
#include <string_view>

namespace wh::keys {

// Kills so far in the current mission (int).
inline constexpr std::string_view kCount = "Count";
inline constexpr int kCountDefault = 0;

// Kills that complete a mission.
inline constexpr int kMissionKills = 15;

// Per-animal state, one int per scene slot; absent means the animal keeps its scene state.
inline constexpr std::string_view kEnemyPrefix = "Enemy";
inline constexpr int kEnemySlots = 14;
// "Enemy0" .. "Enemy13": plain decimal, no leading zeros.
inline std::string EnemyKey(int slot) {
    return std::string(kEnemyPrefix) + std::to_string(slot);
}

// Level unlock progress (int).
inline constexpr std::string_view kUnlockLevel = "Unlock_level";
inline constexpr int kUnlockLevelDefault = 0;

// Mission the player is on (int).
inline constexpr std::string_view kMissionId = "Mission_id";
inline constexpr int kMissionIdDefault = 0;

// Selected wolf skin (int); absent: skin stays 1 and no material is applied.
inline constexpr std::string_view kCurrentSkin = "CurrentSkin";
inline constexpr int kDefaultSkin = 1;

// Skin unlocks (int, 1 = unlocked): lock1 unlocks skin 2, lock2 skin 3, lock3 skin 4.
inline constexpr std::string_view kLock1 = "lock1";
inline constexpr std::string_view kLock2 = "lock2";
inline constexpr std::string_view kLock3 = "lock3";
inline constexpr int kLockDefault = 0;

// Effects volume (float); the menu and the level assume different values when it is absent.
inline constexpr std::string_view kAudioVolume = "AudioVolume";
inline constexpr float kAudioVolumeMenuDefault = 0.7f;
inline constexpr float kAudioVolumeLevelDefault = 0.0f;

// Music volume (float), likewise.
inline constexpr std::string_view kMusicVolume = "MusicVolume";
inline constexpr float kMusicVolumeMenuDefault = 1.0f;
inline constexpr float kMusicVolumeLevelDefault = 0.0f;

// Coins (int).
inline constexpr std::string_view kAddingCoins = "Adding_coins";
inline constexpr int kAddingCoinsDefault = 0;

}  // namespace wh::keys
