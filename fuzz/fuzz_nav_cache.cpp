// The navigation mesh cache reader. Damage that the checksum finds is the easy case, so the
// input is taken as a file's body and closed with its own checksum: what comes through is the
// check of the parameters and tiles in front of Detour, and Detour itself. An input whose first
// byte is odd is read as it stands instead.
//
// WH_FUZZ_WRITE_SEED=FILE writes a sound cache body (a flat field with a box on it) and exits.
#include <DetourNavMesh.h>

#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "platform/navigation_build.h"

namespace {

// The input hash a file names, so that the reader takes it for one of ours.
uint64_t namedHash(std::string_view b) {
    uint64_t h = 0;
    if (b.size() >= 20) std::memcpy(&h, b.data() + 12, 8);
    return h;
}

void writeSeed(const char* file) {
    using namespace wh;
    NavGeometry g;
    g.addBox(Vec3(0, -0.5f, 0), Vec3(40, 1, 40), Quat(1, 0, 0, 0), true);
    g.addBox(Vec3(3, 1, 0), Vec3(4, 2, 4), Quat(1, 0, 0, 0), false);
    NavMeshSettings s;
    s.tileSize = 32;
    navbuild::BuildStats stats;
    std::string error;
    dtNavMesh* mesh = navbuild::build(g, s, stats, error);
    if (!mesh) {
        std::fprintf(stderr, "no mesh: %s\n", error.c_str());
        std::exit(1);
    }
    std::string bytes = navbuild::cacheBytes(42, *mesh);
    dtFreeNavMesh(mesh);
    bytes.resize(bytes.size() - 8);  // the target closes it with the checksum
    std::ofstream(file, std::ios::binary) << '\0' << bytes;
    std::exit(0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* seed = std::getenv("WH_FUZZ_WRITE_SEED")) writeSeed(seed);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace wh;
    if (size == 0) return 0;
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    if (!(data[0] & 1)) {
        const uint64_t sum = navbuild::checksum(bytes);
        bytes.append(reinterpret_cast<const char*>(&sum), sizeof sum);
    }
    navbuild::BuildStats stats;
    std::string damage;
    if (dtNavMesh* mesh = navbuild::readCache(bytes, namedHash(bytes), stats, damage))
        dtFreeNavMesh(mesh);
    return 0;
}
