// `wolfhunt validate` holds each controller against the parameters the game's code writes:
// its own behaviours', those of the components on the objects that play it in the scenes
// beside it, and the writes aimed at those objects (the attack boxes' howl on the wolf, their
// hit and death on an animal).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/animation.h"
#include "platform/engine.h"
#include "tests/support/temp_assets.h"

using namespace wh;

namespace {

// The wolf's parameters as the code writes them; `change` replaces or adds entries.
std::string wolfController(const std::string& change) {
    // Parsed afresh on each call, so one case's changes never reach the next. Left unchanged, this
    // map gives no findings for the wolf, so whatever a case reports comes from its own change.
    json params = json::parse(R"({
      "Speed": "float", "MotionSpeed": "float", "Grounded": "bool", "Jump": "bool",
      "FreeFall": "bool", "attack": "trigger", "runattack": "trigger", "Hitget": "trigger",
      "Death": "bool", "Howl": "bool", "Tired": "bool", "Run": "bool"})");
    // Kept in a named variable because items() only refers to the object; looping over items() of
    // a temporary would read a destroyed value.
    const json changes = json::parse(change);
    for (const auto& [k, v] : changes.items()) {
        // Null stands for "no such parameter": {"Tired": null} drops Tired, while {"Howl":
        // "trigger"} overwrites the bool.
        if (v.is_null())
            params.erase(k);
        else
            params[k] = v;
    }
    // The one state carries no behaviours, so findings on the wolf can come only from the scene
    // that plays this controller.
    return json{{"parameters", params}, {"states", json::array({{{"name", "Stand"}}})}}.dump();
}

// An animal's controller with the prey's own behaviours on its states.
std::string animalController(const char* getHit, const char* behaviour) {
    // Both arguments are pasted in unescaped, so they must be plain names. The behaviour sits on
    // the state "Idle", which is the state its findings name.
    return std::string(R"({"parameters": {"Idle": "bool", "Walk": "bool", "Run": "bool",
      "Attack": "bool", "getHit": ")") +
           getHit + R"(", "Death": "trigger"},
      "states": [{"name": "Idle", "behaviours": [{"type": ")" +
           behaviour + R"("}]}]})";
}

// The wolf on its own object, and an animal made from a template whose copy names the
// controller through "set".
constexpr const char* kScene = R"({
  "templates": {"Beast": {"name": "Beast", "components": [
    {"type": "Animator", "controller": "none"}, {"type": "Herbi_enemies"}]}},
  "objects": [
    {"name": "Wolf", "components": [
      {"type": "Animator", "controller": "wolf"}, {"type": "ThirdPersonController"},
      {"type": "ExtraFeaturesHandler"}, {"type": "EnemyDetectionAndAttackSystem"}]},
    {"name": "Herd", "children": [
      {"name": "Ram", "template": "Beast", "set": {":Animator.controller": "animal"}}]}]
})";

// Flattens each finding to "pointer: message". Callers compare the whole list, so an extra,
// missing or reordered finding fails the test as well as a wrong text.
std::vector<std::string> validate(const test::TempAssets& assets, const char* controller) {
    std::vector<std::string> out;
    for (const LoadError& e : validateFile(
             assets.dir() / "controllers" / (std::string(controller) + ".json"), assets.dir()))
        out.push_back(e.pointer + ": " + e.message);
    return out;
}

// Each case pairs a wolf and an animal controller and spoils at most one of them. What counts as a
// mismatch depends on the writer: getHit as a trigger passes with Idle on the state but fails with
// Tiger_hit, which holds it as a bool, and as a bool it passes with hit_animation.
TEST(AnimationParameters, ValidateReportsAControllerWhoseTypesDisagreeWithTheCode) {
    struct Case {
        const char* what;
        std::string wolf;
        std::string animal;
        // An empty list means the controller must pass without findings.
        std::vector<std::string> wolfErrors, animalErrors;
    } cases[] = {
        {"as the code writes them",
         wolfController("{}"),
         animalController("trigger", "Idle"),
         {},
         {}},
        {"a bool held on a trigger",
         wolfController(R"({"Howl": "trigger"})"),
         animalController("trigger", "Idle"),
         {"/parameters/Howl: \"Howl\" is a trigger, but caps sets it as a bool and holds it (on "
          "the animator of /Wolf in level.json, which carries ThirdPersonController); make it "
          "a bool"},
         {}},
        {"a trigger fired at a bool",
         wolfController(R"({"attack": "bool"})"),
         animalController("trigger", "Idle"),
         {"/parameters/attack: \"attack\" is a bool, but ThirdPersonController fires it as a "
          "trigger (on /Wolf in level.json); make it a trigger"},
         {}},
        {"a parameter the code writes is missing",
         wolfController(R"({"Tired": null})"),
         animalController("trigger", "Idle"),
         {"/parameters: ExtraFeaturesHandler sets it as a bool and holds it (\"Tired\", on /Wolf "
          "in level.json), but the controller has no such parameter"},
         {}},
        {"either kind where either serves",
         wolfController(R"({"Hitget": "trigger"})"),
         animalController("bool", "hit_animation"),
         {},
         {}},
        {"a behaviour's own write, and the boxes' write on the animal",
         wolfController("{}"),
         animalController("trigger", "Tiger_hit"),
         {},
         {"/parameters/getHit: \"getHit\" is a trigger, but Tiger_hit sets it as a bool and "
          "holds it (on state \"Idle\"); make it a bool"}},
        {"a float written where the controller has a bool",
         wolfController(R"({"Speed": "bool"})"),
         animalController("trigger", "Idle"),
         {"/parameters/Speed: \"Speed\" is a bool, but ThirdPersonController sets it as a float "
          "(on /Wolf in level.json); make it a float"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new asset folder for each case, so no controller from an earlier one is left beside
        // the scene.
        test::TempAssets assets;
        assets.write("controllers/wolf.json", c.wolf);
        assets.write("controllers/animal.json", c.animal);
        // The scene must be in place before validating, since it ties code to controllers: the
        // Wolf names "wolf" directly, and the Ram gets "animal" only through "set", over the
        // template's "none".
        assets.scene("level", kScene);
        EXPECT_EQ(validate(assets, "wolf"), c.wolfErrors);
        EXPECT_EQ(validate(assets, "animal"), c.animalErrors);
    }
}

// Death differs by creature: the wolf's is a bool, an animal's a trigger. Here the animal gets the
// wolf's kind.
TEST(AnimationParameters, ADeathTriggerOnAnAnimalIsTheBoxesToFire) {
    test::TempAssets assets;
    assets.write("controllers/wolf.json", wolfController("{}"));
    std::string animal = animalController("trigger", "Idle");
    // 18 is the length of the text searched for, quotes and space included. The search must match
    // animalController's spelling exactly; otherwise find gives npos and replace throws.
    animal.replace(animal.find(R"("Death": "trigger")"), 18, R"("Death": "bool")");
    assets.write("controllers/animal.json", animal);
    assets.scene("level", kScene);
    // The finding names the placed object, /Herd/Ram, not its template Beast.
    EXPECT_EQ(validate(assets, "animal"),
              (std::vector<std::string>{
                  "/parameters/Death: \"Death\" is a bool, but caps fires it as a trigger (on the "
                  "animator of /Herd/Ram in level.json, which carries Herbi_enemies); make it a "
                  "trigger"}));
}

}  // namespace
