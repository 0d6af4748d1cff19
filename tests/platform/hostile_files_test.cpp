// Hostile and damaged data files, one table per loader: each ends in an error naming the file
// and the place in it, the scene already loaded stays, and nothing crashes, aborts or hangs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <string>
#include <vector>

#include "platform/engine.h"
#include "platform/log.h"
#include "platform/ui.h"
#include "tests/support/temp_assets.h"

using namespace wh;

namespace {

// One row of a table: a data file's text and the error it has to produce. hasError reads `pointer`
// and `words` against the same error, while `what` just labels the row in a failure's trace.
// `json` and `pointer` are std::string because some rows build them at run time with nested,
// repeat or templateChain.
struct Case {
    const char* what;
    std::string json;
    std::string pointer;  // of some error; ending in '*', the start of it
    const char* words;    // in that error's message
};

// Joins `n` copies of `part`, giving an empty string for zero or less. The tables use it for the
// long pointers of deeply nested places: repeat("/a", 2) is "/a/a".
std::string repeat(const char* part, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += part;
    return s;
}

// Opens and closes the same number of times around one `inner`, so the text stays balanced and
// depth is the one thing wrong with it: nested(2, "[", "", "]") gives "[[]]".
std::string nested(int depth, const char* open, const char* inner, const char* close) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += open;
    s += inner;
    for (int i = 0; i < depth; ++i) s += close;
    return s;
}

// Templates T0..Tn, each holding `copies` copies of the next.
std::string templateChain(int n, int copies) {
    // The scene places T0 once, so the load builds 1 + copies + copies^2 + ... + copies^n objects.
    // With two copies, n = 2 makes 7 and n = 20 makes 2,097,151 from a short text. With one copy
    // the chain grows in depth alone: n = 80 makes 81 objects, one inside the next.
    std::string s = R"({"templates": {)";
    for (int i = 0; i <= n; ++i) {
        s += "\"T" + std::to_string(i) + "\": {\"name\": \"N\", \"children\": [";
        // The `i < n` test leaves the last template's children empty. Without it Tn would name
        // T(n+1), which is not defined, and the file would fail for a different reason.
        for (int c = 0; i < n && c < copies; ++c)
            s += std::string(c ? ", " : "") + "{\"template\": \"T" + std::to_string(i + 1) + "\"}";
        s += "]}" + std::string(i < n ? ", " : "");
    }
    return s + R"(}, "objects": [{"template": "T0"}]})";
}

// Finds an error at `pointer` whose message holds `words`; prints them all otherwise.
::testing::AssertionResult hasError(const std::vector<LoadError>& errors, const Case& c,
                                    const std::string& file) {
    // Gathers the errors that did not match, so that a failure shows what the loader reported
    // instead.
    std::string all;
    for (const auto& e : errors) {
        // An error naming another file fails the check at once, even if a later one would match.
        // Errors after the first match are not looked at.
        if (e.file.find(file) == std::string::npos)
            return ::testing::AssertionFailure() << "error in another file: " << e.toString();
        // The empty test comes first because back() on an empty string is undefined.
        const bool prefix = !c.pointer.empty() && c.pointer.back() == '*';
        const bool at = prefix ? e.pointer.rfind(c.pointer.substr(0, c.pointer.size() - 1), 0) == 0
                               : e.pointer == c.pointer;
        // Place and words have to be in one error; the right place in one and the right words in
        // another do not count.
        if (at && e.message.find(c.words) != std::string::npos)
            return ::testing::AssertionSuccess();
        all += "\n  " + e.toString();
    }
    return ::testing::AssertionFailure()
           << "no error at \"" << c.pointer << "\" with \"" << c.words << "\" among:" << all;
}

const std::vector<Case>& hostileScenes() {
    // Built on the first call and kept, so the two tests that walk the table share the large
    // strings. The depth rows point at the first container past 128 levels: the root is level 1,
    // "objects" 2 and "/objects/0" 3, and each "/children/0" adds an array and an object, so 63 of
    // them reach 3 + 126 = 129. In the settings, "/settings/deep" is level 3 and 126 more arrays
    // also reach 129.
    static const std::vector<Case> cases = {
        {"a number beyond a double", R"({"objects": [{"name": "A", "position": [1e999, 0, 0]}]})",
         "/objects/0/position/0", "number overflow"},
        {"a number beyond a double in the settings", R"({"settings": {"x": [1, -1e999]},
          "objects": []})",
         "/settings/x/1", "number overflow"},
        {"a template inside itself",
         R"({"templates": {"T": {"name": "T", "children": [{"template": "T"}]}},
             "objects": [{"template": "T"}]})",
         "/templates/T/children/0/template", "contains itself"},
        {"two templates inside each other",
         R"({"templates": {"T": {"name": "T", "children": [{"template": "U"}]},
                           "U": {"name": "U", "children": [{"template": "T"}]}},
             "objects": [{"template": "T"}]})",
         "/templates/T/children/0/children/0/template",
         "template \"T\" contains itself (\"T\" > \"U\" > \"T\")"},
        {"a template that is not an object",
         R"({"templates": {"T": 5}, "objects": [{"template": "T", "name": "A"}]})",
         "/objects/0/template", "is not an object"},
        {"children nested past the parser's limit",
         R"({"objects": [)" + nested(3000, R"({"name": "A", "children": [)", "", "]}") + "]}",
         "/objects/0" + repeat("/children/0", 63), "nested deeper than 128 levels"},
        {"arrays nested 100,000 deep in the settings",
         R"({"settings": {"deep": )" + nested(100000, "[", "", "]") + R"(}, "objects": []})",
         "/settings/deep" + repeat("/0", 126), "nested deeper than 128 levels"},
        {"children nested deep through templates", templateChain(80, 1),
         "/templates/T0" + repeat("/children/0", 64) + "/children",
         "children nested deeper than 64 levels"},
        {"templates that double twenty times over", templateChain(20, 2),
         "/templates/T0/children/*", "more than 200000 objects"},
        {"a button whose click presses itself",
         R"({"objects": [{"name": "B", "components": [{"type": "Button",
             "onClick": [{"target": "/B:Button", "call": "press"}]}]}]})",
         "/objects/0/components/0/onClick/0/call", "call back into the component"},
        {"two buttons pressing each other",
         R"({"objects": [
             {"name": "A", "components": [{"type": "Button",
               "onClick": [{"target": "/B:Button", "call": "press"}]}]},
             {"name": "B", "components": [{"type": "Button",
               "onClick": [{"target": "/A:Button", "call": "press"}]}]}]})",
         "/objects/1/components/0/onClick/0/call", "(/A:Button > /B:Button > /A:Button)"},
        {"a path index beyond int's range",
         R"({"objects": [{"name": "A", "components": [{"type": "Button",
             "onClick": [{"target": "/A[99999999999]:Button", "call": "press"}]}]}]})",
         "/objects/0/components/0/onClick/0/target", "no object at \"/A[99999999999]\""},
        {"an int given 2^64 - 1", R"({"objects": [{"name": "A", "layer": 18446744073709551615}]})",
         "/objects/0/layer", "0 to 31"},
        {"an int given 2^32 + 1 (once read as 1)",
         R"({"objects": [{"name": "A", "components": [{"type": "Text",
             "fontSize": 4294967297}]}]})",
         "/objects/0/components/0/fontSize", "beyond the range of an int"},
        {"an int given 2^64 - 1 (once read as -1)",
         R"({"objects": [{"name": "A", "components": [{"type": "Text",
             "fontSize": 18446744073709551615}]}]})",
         "/objects/0/components/0/fontSize", "beyond the range of an int"},
        {"a layer mask given 2^64 - 1 (once read as every layer)",
         R"({"objects": [{"name": "A", "components": [{"type": "BasicRigidBodyPush",
             "pushLayers": 18446744073709551615}]}]})",
         "/objects/0/components/0/pushLayers", "32 bits"},
        {"a tween's value beyond a float",
         R"({"objects": [{"name": "A", "components": [{"type": "Tween", "to": 1e300}]}]})",
         "/objects/0/components/0/to", "beyond the range of a float"},
        {"a scale beyond a float", R"({"objects": [{"name": "A", "scale": 1e39}]})",
         "/objects/0/scale", "beyond the range of a float"},
        {"a position beyond a float", R"({"objects": [{"name": "A", "position": [0, 1e308, 0]}]})",
         "/objects/0/position", "within the range of a float"},
        {"a float field beyond a float",
         R"({"objects": [{"name": "A", "components": [{"type": "Slider", "value": -1e300}]}]})",
         "/objects/0/components/0/value", "beyond the range of a float"},
        {"a second type hiding an unknown one",
         R"({"objects": [{"name": "A", "components": [{"type": "NoSuch", "type": "Image"}]}]})",
         "/objects/0/components/0/type", "\"type\" is given twice"},
        {"a second objects array dropping the first",
         R"({"objects": [{"name": "A"}], "settings": {}, "objects": []})", "/objects",
         "\"objects\" is given twice"},
    };
    return cases;
}

}  // namespace

// Runs the whole table against one World, so damage left behind by one failed load would show in
// the cases after it.
TEST(HostileFiles, ScenesEndInAnErrorWithTheirPlaceAndKeepTheSceneLoaded) {
    test::TempAssets assets;
    assets.scene("good", R"({"objects": [{"name": "Good"}]})");
    World w(WorldConfig{assets.dir(), 1});
    // An empty error list means the scene loaded. This has to hold before the loop, whose checks
    // compare against this scene.
    ASSERT_TRUE(w.loadSceneNow("good").empty());
    int i = 0;
    for (const auto& c : hostileScenes()) {
        SCOPED_TRACE(c.what);
        // A name of its own for each case, so an error left from an earlier file cannot pass for
        // this one's. The ".json" in the searched name keeps "hostile1.json" from matching inside
        // "hostile11.json".
        const std::string name = "hostile" + std::to_string(i++);
        const auto file = assets.scene(name, c.json);
        EXPECT_TRUE(hasError(w.loadSceneNow(name), c, name + ".json"));
        EXPECT_EQ(w.sceneName(), "good");
        // The name alone could survive while the objects were torn down, so an object of the good
        // scene is looked up as well.
        EXPECT_NE(w.findByPath("/Good"), nullptr);
        // `validate` reads the same way.
        EXPECT_TRUE(hasError(validateFile(file, assets.dir()), c, name + ".json"));
    }
}

// What is not a plain file (a device, a pipe with no writer, a directory) ends in an error
// naming it, bounded by what it reads: no size is there to ask for beforehand, and a pipe
// nobody writes must not block the reader.
TEST(HostileFiles, DevicesPipesAndDirectoriesGivenAsFilesEndInAnError) {
    test::TempAssets dir;
    const auto fifo = dir.dir() / "fifo.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto big = dir.dir() / "big.json";
    // Just over the limit, in a file whose size is known (sparse): refused before reading.
    std::ofstream(big).put('[');
    // The temporary stream above is destroyed at the end of its statement, so the '[' is written
    // and the file closed before it is resized. One byte past the limit is the smallest size that
    // must be refused.
    std::filesystem::resize_file(big, kMaxJsonFileBytes + 1);
    struct FileCase {
        const char* what;
        std::filesystem::path path;
        const char* words;
    } cases[] = {
        {"a device without end", "/dev/zero", "larger than 64 MiB"},
        {"a pipe nobody writes", fifo, "unexpected end of input"},
        {"a directory", dir.dir(), "a directory"},
        {"a file over the limit", big, "larger than 64 MiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        json out;
        std::vector<LoadError> errors;
        EXPECT_FALSE(readJsonFile(c.path, out, errors));
        // Stops the test here if the count is wrong, since errors[0] is read next.
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].file, c.path.string());
        EXPECT_NE(errors[0].message.find(c.words), std::string::npos) << errors[0].toString();
    }
}

// Takes the queued way in: loadScene asks for the scene, the step carries the load out, and its
// errors are read from lastLoadErrors rather than from a return value.
TEST(HostileFiles, ASceneLoadedMidGameFailsTheSameWay) {
    test::TempAssets assets;
    assets.scene("good", R"({"objects": [{"name": "Good"}]})");
    World w(WorldConfig{assets.dir(), 1});
    ASSERT_TRUE(w.loadSceneNow("good").empty());
    // Drops log lines while the table runs, as the errors are checked through lastLoadErrors.
    log::setSink([](log::Level, std::string_view) {});
    for (const auto& c : hostileScenes()) {
        SCOPED_TRACE(c.what);
        // The same file is rewritten for each case, so the errors must come from a fresh read of
        // it.
        assets.scene("next", c.json);
        w.loadScene("next");
        w.step(0.02f);
        EXPECT_TRUE(hasError(w.lastLoadErrors(), c, "next.json"));
        EXPECT_EQ(w.sceneName(), "good");
    }
    // The loop uses EXPECT, which carries on after a failure, so this line is still reached. An
    // ASSERT in there could return early and leave the silent sink in place for later tests.
    log::resetSink();
}

// The limit counts what one load builds: checking the templates builds them too, but that is
// not the scene's count. 2^17 - 1 objects from one copy of a template doubling sixteen times
// load; the templates' checks alone build about twice as many.
TEST(HostileFiles, TheObjectLimitCountsWhatTheLoadBuildsNotItsChecks) {
    test::TempAssets assets;
    // Builds 2^17 - 1 = 131,071 objects, under the limit of 200,000. Building each of T0 to T16
    // once on its own takes 262,125, so a count that took in the checks would refuse this file.
    assets.scene("big", templateChain(16, 2));
    World w(WorldConfig{assets.dir(), 1});
    const auto errors = w.loadSceneNow("big");
    // The streamed text is evaluated only when the expectation fails, and then `errors` is not
    // empty, so front() is valid.
    EXPECT_TRUE(errors.empty()) << errors.front().toString();
    EXPECT_EQ(w.sceneName(), "big");
}

TEST(HostileFiles, PathIndicesBeyondIntFindNothing) {
    test::TempAssets assets;
    // Two objects share a name so that index 1 finds something. An index wrapped to 1 would then
    // return an object, not null.
    assets.scene("s", R"({"objects": [{"name": "A"}, {"name": "A"}]})");
    World w(WorldConfig{assets.dir(), 1});
    ASSERT_TRUE(w.loadSceneNow("s").empty());
    EXPECT_NE(w.findByPath("/A[1]"), nullptr);
    // 2^32 + 1 once wrapped to 1.
    for (const char* p : {"/A[99999999999]", "/A[4294967297]", "/A[2147483648]"})
        EXPECT_EQ(w.findByPath(p), nullptr) << p;
}

// Binds the button's click to its own press, then presses it once. The inner press must be refused
// with one log line while the outer one still completes.
TEST(HostileFiles, ABindingReachedAgainWhileItRunsIsRefused) {
    test::TempAssets assets;
    assets.scene("s", R"({"objects": [{"name": "B", "components": [{"type": "Button"}]}]})");
    World w(WorldConfig{assets.dir(), 1});
    ASSERT_TRUE(w.loadSceneNow("s").empty());
    auto* b = w.findByPath("/B")->getComponent<Button>();
    ASSERT_NE(b, nullptr);
    // Made by code after the load, where the load's check cannot see it.
    EventBindings::Entry e;
    e.target = Ref<Component>(b);
    // Looks the operation up by name, as a scene file's "call" does.
    e.op = b->type().operation("press");
    b->onClick.bindings().entries().push_back(e);
    int clicks = 0;
    // Counts how often the click's listeners run: a second count would mean the inner press got
    // through.
    b->onClick.bindings().addListener([&](const Arg&) { ++clicks; });
    std::vector<std::string> lines;
    // The text arrives as a view, so it is copied into a string to be read after the call.
    log::setSink([&](log::Level, std::string_view t) { lines.emplace_back(t); });
    b->press();
    // The sink holds `lines` by reference. It is removed before the ASSERT below, which could
    // leave the function and destroy `lines` with the sink still set.
    log::resetSink();
    EXPECT_EQ(clicks, 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("called again while they run"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("/B:Button"), std::string::npos) << lines[0];
}

// Checks the other loaders through validateFile alone, with no World.
TEST(HostileFiles, ControllersAndAssetTablesEndInAnErrorWithTheirPlace) {
    test::TempAssets assets;
    // Left open inside the "conditions" array: each row that uses it adds one condition and then
    // closes the six brackets with "]}]}]}". It declares a float and an int parameter, so the same
    // "value" field can be tried against either range.
    const std::string controller =
        R"({"parameters": {"Speed": {"type": "float", "default": 0},
                           "N": {"type": "int", "default": 0}},
            "states": [{"name": "Idle", "transitions": [{"to": "Idle", "conditions": [)";
    // `file` is a path relative to the assets folder. It says where to write the row's text, and
    // hasError then looks for it in the error's file name.
    struct FileCase {
        const char* file;
        Case c;
    };
    // The values 1e999 and 1e300 fail at different stages. 1e999 is beyond a double (about
    // 1.8e308), so parsing stops there; 1e300 is a fine double but beyond a float (about 3.4e38),
    // so the loader has to notice it when it converts the field. In the nesting row "/parameters"
    // is level 2, and 127 steps of "/a" reach level 129, the first past the limit.
    const FileCase cases[] = {
        {"controllers/c.json",
         {"a number beyond a double", controller + R"({"parameter": "Speed", "mode": "greater",
             "value": 1e999}]}]}]})",
          "/states/0/transitions/0/conditions/0/value", "number overflow"}},
        {"controllers/c.json",
         {"a float beyond a float", controller + R"({"parameter": "Speed", "mode": "greater",
             "value": 1e300}]}]}]})",
          "/states/0/transitions/0/conditions/0/value", "beyond the range of a float"}},
        {"controllers/c.json",
         {"an int given 2^32 + 1", controller + R"({"parameter": "N", "mode": "equals",
             "value": 4294967297}]}]}]})",
          "/states/0/transitions/0/conditions/0/value", "beyond the range of an int"}},
        {"controllers/c.json",
         {"deep nesting", R"({"parameters": )" + nested(200, "{\"a\": ", "1", "}") + "}",
          "/parameters" + repeat("/a", 127), "nested deeper than 128 levels"}},
        {"sounds/clips.json",
         {"a number beyond a double", R"({"clips": {"hit": {"length": 1e999}}})",
          "/clips/hit/length", "number overflow"}},
        {"sounds/clips.json",
         {"a length beyond a float", R"({"clips": {"hit": {"length": 1e300}}})",
          "/clips/hit/length", "positive number"}},
        {"materials.json",
         {"a number beyond a double", R"({"materials": {"m": {"color": [1, 1e999, 1]}}})",
          "/materials/m/color/1", "number overflow"}},
        {"materials.json",
         {"a colour channel out of 0..1",
          R"({"materials": {"default": {}, "m": {"color": [255, 0, 0]}}})", "/materials/m/color",
          "from 0 to 1"}},
        {"materials.json",
         {"an unknown texture", R"({"materials": {"default": {}, "m": {"texture": "furr"}}})",
          "/materials/m/texture", "expected a texture: fur"}},
        {"materials.json",
         {"no default material", R"({"materials": {"m": {}}})", "/materials",
          "needs a \"default\" material"}},
    };
    for (const auto& fc : cases) {
        // Names the file too, because several rows share the same `what`.
        SCOPED_TRACE(std::string(fc.file) + ": " + fc.c.what);
        // Rows with the same path replace one another's text, so each is validated right after it
        // is written.
        const auto file = assets.write(fc.file, fc.c.json);
        EXPECT_TRUE(hasError(validateFile(file, assets.dir()), fc.c, fc.file));
    }
}
