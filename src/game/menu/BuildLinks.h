// Addresses the menu opens, fixed per build. A store release changes them here and nowhere else.
#pragma once

#include <string_view>

namespace wh::links {

// The developer's page in the app store (the menu's "More games").
inline constexpr std::string_view kMoreGames = "https://store.example.com/developer/wolfhunt-games";
// The privacy policy.
inline constexpr std::string_view kPrivacyPolicy = "https://wolfhunt-games.example.com/privacy";
// What the scene's rate button passes to Rateus: the game's own store page.
inline constexpr std::string_view kRateUs = "https://store.example.com/app/wolfhunt";

}  // namespace wh::links
