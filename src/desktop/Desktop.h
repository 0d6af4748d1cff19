// The desktop front end: a window that plays the game.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace wh::desktop {

struct DesktopOptions {
    int width = 1280;
    int height = 720;
    bool fullscreen = false;
    std::string firstScene = "Menu_bar";
    std::optional<std::filesystem::path> dataDir;
    std::filesystem::path assetDir;  // empty: the default
    // Windows saved as PNG at game times (seconds).
    std::vector<std::pair<double, std::string>> screenshots;
    double quitAfter = -1;                          // game seconds; below 0: run until closed
    std::optional<std::filesystem::path> scenario;  // steps played in the window
    uint64_t seed = 1;
    bool demo = false;   // the demo plays in the window
    int demoHunts = -1;  // it stops after this many kills (below 1: all missions)
    // Each frame in which the clickable things on screen changed, one JSON line on stdout:
    // {"t": GAME_TIME, "targets": [{"kind", "label", "x", "y", "rect"}, ...]}.
    bool reportTargets = false;
};

// Whether a window can be opened here (a display server is reachable).
bool displayAvailable();

// Runs the game in a window until it is closed; returns the process exit status.
int runDesktop(const DesktopOptions& options);

}  // namespace wh::desktop
