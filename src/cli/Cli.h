// The command line of wolfhunt.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace wh::cli {

// What the game command was asked for (no subcommand).
struct GameOptions {
    int width = 1280, height = 720;
    bool fullscreen = false;
    std::optional<std::filesystem::path> dataDir;
    // Windows saved as PNG at game times (seconds), in the order given.
    std::vector<std::pair<double, std::string>> screenshots;
    double quitAfter = -1;
    std::optional<std::filesystem::path> scenario;
    std::string scene = "Menu_bar";  // the first scene
    bool demo = false;
    int hunts = -1;
    bool reportTargets = false;  // the window prints what can be clicked, as it changes
};

// Plays the game; the front end provides it (tests run without one).
using GameRunner = std::function<int(const GameOptions&)>;

// What is wrong with these arguments (argv without the program's name), as the usage error
// would say it, or nothing; runs nothing. Fuzzing and tests read the parsers through it.
std::optional<std::string> checkArguments(const std::vector<std::string>& args);

// Parses the arguments and runs the command. Returns the process exit status:
// 0 success, 1 a failed check (a scenario expectation), 2 bad usage or bad input.
int main(int argc, char** argv, const GameRunner& game = nullptr);

}  // namespace wh::cli
