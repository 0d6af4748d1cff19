/*
 * Sends lines to one replaceable sink under a mutex, so threads take turns; info and warning check
 * the switch first, error and report skip it.
 */
#include "platform/log.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace wh::log {
namespace {

std::atomic<bool> g_enabled{true};

void defaultSink(Level level, std::string_view text) {
    const char* tag = level == Level::Info ? "info" : level == Level::Warning ? "warning" : "error";
    std::fprintf(stderr, "%s: %.*s\n", tag, static_cast<int>(text.size()), text.data());
}

// The sink is set from the main thread, but the ads SDK thread may log too.
std::mutex g_mutex;
Sink g_sink = defaultSink;

void write(Level level, std::string_view text) {
    // Held while the sink runs, so a sink must not log or set a sink itself: the mutex is not
    // recursive.
    std::lock_guard lock(g_mutex);
    g_sink(level, text);
}

}  // namespace

void setSink(Sink sink) {
    std::lock_guard lock(g_mutex);
    // An empty sink becomes the default, so write never calls an empty function, which would
    // throw.
    g_sink = sink ? std::move(sink) : Sink(defaultSink);
}

void resetSink() {
    setSink(nullptr);
}

void setEnabled(bool on) {
    // Relaxed order is enough, as the flag guards no other data.
    g_enabled.store(on, std::memory_order_relaxed);
}
bool enabled() {
    return g_enabled.load(std::memory_order_relaxed);
}

void info(std::string_view text) {
    if (enabled()) write(Level::Info, text);
}

void warning(std::string_view text) {
    if (enabled()) write(Level::Warning, text);
}

void error(std::string_view text) {
    write(Level::Error, text);
}

void report(std::string_view text, Level level) {
    write(level, text);
}

}  // namespace wh::log
