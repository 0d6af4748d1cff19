// Scenarios: scripted headless runs for tests, automated play and bug reports.
// The format is described in docs/scenarios.md.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "platform/engine.h"

namespace wh::cli {

// The most a run's probes print, in all: past it the run stops with an error.
inline constexpr size_t kMaxPrintedBytes = size_t{256} << 20;

struct ScenarioOptions {
    std::filesystem::path file;
    std::optional<std::filesystem::path> dataDir;  // else a fresh temporary one
    std::filesystem::path assetDir;                // empty: the default
    size_t maxPrintedBytes = kMaxPrintedBytes;
};

// A scenario's steps played against a world, frame by frame: the headless runner and the
// desktop front end (scenarios played in a window) share it.
class ScenarioPlayer {
  public:
    ScenarioPlayer();
    ~ScenarioPlayer();
    // Reads and checks the file; false with the reasons written to `err`.
    bool load(const std::filesystem::path& file, std::ostream& err);
    const std::string& scene() const;
    double dt() const;
    uint64_t seed() const;
    // The scenario's stored values, into the world's store-to-be, before the first scene loads.
    bool writePrefs(PrefsStore& store, std::ostream& err);
    // Kind settings such as "device", before the first scene loads.
    bool applySettings(World& world, std::ostream& err);
    // `maxPrintedBytes` bounds what the probes print in all.
    void start(World& world, std::ostream& out, std::ostream& err,
               size_t maxPrintedBytes = kMaxPrintedBytes);
    // Runs the steps due before the next frame; false when one could not run.
    bool runDue(World& world);
    bool finished(const World& world, int64_t framesDone) const;
    int failures() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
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

// A run's last save: flushes the store, and when the session's progress is not on disk (a
// full disk, a lock that never went) says so on `err` and gives kUnsavedStatus, else 0.
inline constexpr int kUnsavedStatus = 3;
int finalSave(PrefsStore& store, std::ostream& err);

// Set by the signal handler: the run stops at the end of the frame and flushes what it holds.
// The exit status of a stopped run is the shell's convention, 128 + the signal: 130 for
// SIGINT (Ctrl-C), 143 for SIGTERM.
void requestStop(int signal);
bool stopRequested();
int stopStatus();

}  // namespace wh::cli
