// The scenario reader over any bytes; a scenario of a few frames of the scratch folder's
// small scene is also run, steps and probes included.
#include <sstream>

#include "cli/Scenario.h"
#include "fuzz/fuzz_support.h"
#include "platform/engine.h"

namespace {

bool shortRun(const uint8_t* data, size_t size) {
    const auto doc = wh::json::parse(data, data + size, nullptr, false);
    return doc.is_object() && doc.contains("frames") && doc["frames"].is_number_unsigned() &&
           doc["frames"].get<uint64_t>() <= 30 && !doc.contains("until") && doc.contains("scene") &&
           doc["scene"] == "s";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::ofstream(wh::fuzz::scratch() / "scenes" / "s.json")
        << R"({"objects": [{"name": "A", "tag": "Player", "components": [{"type": "Button"}]},
                          {"name": "B", "children": [{"name": "C"}]}]})";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace wh;
    const auto file = fuzz::put("scenario.json", data, size);
    std::ostringstream out, err;
    if (!shortRun(data, size)) {
        cli::ScenarioPlayer player;
        (void)player.load(file, err);
        return 0;
    }
    cli::ScenarioOptions o;
    o.file = file;
    o.assetDir = fuzz::scratch();
    o.dataDir = fuzz::scratch() / "data";
    (void)cli::runScenario(o, out, err);
    return 0;
}
