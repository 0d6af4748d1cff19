// Every component and state behaviour the game builds is used by a shipped scene or controller,
// or is listed below with the reason it is not (docs/kinds/player.md, creatures.md).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/engine.h"

using namespace wh;

namespace {

// Not placed in any shipped scene or controller, and why.
const std::map<std::string, std::string> kNotPlaced = {
    {"MobileDisableAutoSwitchControls",
     "the desktop level keeps automatic scheme switching, so that keyboard, mouse and gamepad "
     "each take over when used; pinned, the other devices' input would be ignored"},
    {"GoogleAdMobControllerM", "not yet connected to an advertising SDK; it comes with the ads"},
    {"script_for_testing", "a test component, kept out of the game's scenes on purpose"},
    {"test_something", "a test component, kept out of the game's scenes on purpose"},
};

// Every "type" named anywhere in a document: components, templates, behaviours.
void collectTypes(const json& j, std::set<std::string>& out) {
    if (j.is_object()) {
        if (auto t = j.find("type"); t != j.end() && t->is_string())
            out.insert(t->get<std::string>());
        for (const auto& [k, v] : j.items()) collectTypes(v, out);
    } else if (j.is_array()) {
        for (const json& v : j) collectTypes(v, out);
    }
}

TEST(Placement, EveryBuiltGameTypeIsUsedOrSaysWhyNot) {
    std::set<std::string> used;
    const std::filesystem::path assets = WH_ASSET_DIR;
    for (const char* folder : {"scenes", "controllers"})
        for (const auto& e : std::filesystem::directory_iterator(assets / folder)) {
            json doc;
            std::vector<LoadError> errors;
            ASSERT_TRUE(readJsonFile(e.path(), doc, errors)) << e.path();
            collectTypes(doc, used);
        }
    // The game's classes: one header per class under src/game, those the registry knows.
    int types = 0;
    const std::filesystem::path game = std::filesystem::path(WH_TEST_DIR) / ".." / "src" / "game";
    for (const auto& e : std::filesystem::recursive_directory_iterator(game)) {
        if (e.path().extension() != ".h") continue;
        const std::string name = e.path().stem().string();
        if (!findType(name)) continue;
        ++types;
        if (kNotPlaced.count(name)) continue;
        EXPECT_TRUE(used.count(name))
            << name << " is built but no shipped scene or controller uses it";
    }
    EXPECT_GT(types, 25);
}

}  // namespace
