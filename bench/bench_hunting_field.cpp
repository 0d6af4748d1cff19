// The hunting field (tests/support/hunting_field.h): the platform kinds alone, no game code,
// under the level's kind of load. Frames of 1/60 s: 60 to warm up, then 3,600 counted.
//
//   bench_hunting_field            N = 15, 100 and 1000
//   bench_hunting_field --n N      one size (--n 10000: the 600 m field, see field_layout.h)
//   bench_hunting_field --frames F F counted frames in place of 3,600 (for a profiler)
//
// One JSON line per N: n, field_m (the field's side), frames, seconds, fps, ms_per_frame,
// us_per_animal (the frame's time over N), enters, exits, arrivals, navmesh_build_s,
// allocs_per_frame, and the shares of the frame spent in physics, navigation and the rest.
#include <unistd.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/alloc_counter.h"
#include "bench/support/args.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/navigation.h"
#include "platform/physics.h"
#include "tests/support/hunting_field.h"

using namespace wh;

namespace {

constexpr float kFrame = 1.f / 60;
constexpr int kWarmUp = 60;
int counted = 3600;

using test::Field;

void run(int n, const std::filesystem::path& assets) {
    std::vector<LoadError> errors;
    auto f = test::buildHuntingField(n, assets, errors);
    if (!f) {
        for (auto& e : errors) std::fprintf(stderr, "%s\n", e.toString().c_str());
        std::exit(2);
    }
    World& w = *f->world;
    for (int i = 0; i < kWarmUp; ++i) w.step(kFrame);
    f->counts = {};
    double physicsMs = 0, navigationMs = 0, totalMs = 0;
    long long allocBefore = bench::allocations();
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < counted; ++i) {
        w.step(kFrame);
        const auto& p = w.lastProfile();
        physicsMs += p.physics;
        navigationMs += p.navigation;
        totalMs += p.total();
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    long long allocs = bench::allocations() - allocBefore;
    double rest = std::max(0.0, totalMs - physicsMs - navigationMs);
    std::printf(
        "{\"n\": %d, \"field_m\": %.0f, \"frames\": %d, \"seconds\": %.4f, \"fps\": %.1f, "
        "\"ms_per_frame\": %.4f, \"us_per_animal\": %.3f, "
        "\"enters\": %ld, \"exits\": %ld, \"arrivals\": %ld, \"navmesh_build_s\": %.4f, "
        "\"allocs_per_frame\": %.3f, \"physics_share\": %.3f, \"navigation_share\": %.3f, "
        "\"rest_share\": %.3f}\n",
        n, static_cast<double>(f->layout.side), counted, seconds, counted / seconds,
        seconds * 1000 / counted, seconds * 1e6 / counted / n, f->counts.enters, f->counts.exits,
        f->counts.arrivals, f->buildSeconds, static_cast<double>(allocs) / counted,
        physicsMs / totalMs, navigationMs / totalMs, rest / totalMs);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes = {15, 100, 1000};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--n") == 0 && i + 1 < argc) {
            sizes.assign(1, 0);
            if (!bench::readCount(argv[++i], 100000, sizes[0])) {
                std::fprintf(stderr, "bench_hunting_field: --n needs a count from 1 to 100000\n");
                return 2;
            }
        } else if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
            if (!bench::readCount(argv[++i], 1000000, counted)) {
                std::fprintf(stderr,
                             "bench_hunting_field: --frames needs a count from 1 to 1000000\n");
                return 2;
            }
        } else {
            std::fprintf(stderr, "usage: bench_hunting_field [--n N] [--frames F]\n");
            return 2;
        }
    }
    log::setEnabled(false);
    auto dir =
        std::filesystem::temp_directory_path() / ("wolfhunt-field-" + std::to_string(::getpid()));
    for (int n : sizes) {
        test::writeHuntingFieldScene(dir, n);
        run(n, dir);
    }
    std::filesystem::remove_all(dir);
    return 0;
}
