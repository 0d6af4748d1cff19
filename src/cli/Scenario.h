// Scenarios: scripted headless runs for tests, automated play and bug reports.
// The format is described in docs/scenarios.md.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>

#include "platform/engine.h"

namespace wh::cli {

struct ScenarioOptions {
    std::filesystem::path file;
    std::optional<std::filesystem::path> dataDir;  // else a fresh temporary one
    std::filesystem::path assetDir;                // empty: the default
};

// Exit status: 0 when every expectation held, 1 when one failed, 2 when the scenario could not
// be read or run (a bad step, a path that does not resolve). Probe lines go to `out`, errors
// and failed expectations to `err`.
int runScenario(const ScenarioOptions& options, std::ostream& out, std::ostream& err);

// Resolves a probe path against a world: the value it names, or nothing with `error` set.
std::optional<json> probe(World& world, std::string_view path, std::string& error);

// Writes a value through a path (fields, object properties, stored preferences).
bool setPath(World& world, std::string_view path, const json& value, std::string& error);

// Calls "PATH:Type.Operation" with a JSON argument ({"ref": PATH} for objects and components).
bool callPath(World& world, std::string_view path, const json& arg, std::string& error);

// Set by the signal handler: the run stops at the end of the frame and flushes what it holds.
void requestStop();
bool stopRequested();

}  // namespace wh::cli
