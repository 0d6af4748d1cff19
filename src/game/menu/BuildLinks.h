// Addresses the menu opens, fixed per build. A store release changes them here and nowhere else.
#pragma once

#include <string_view>

namespace wh::links {

// The developer's page in the app store (the menu's "More games").
inline constexpr std::string_view kMoreGames = "https://store.example.com/developer/wolfhunt-games";
// The privacy policy.
inline constexpr std::string_view kPrivacyPolicy = "https://wolfhunt-games.example.com/privacy";

}  // namespace wh::links
