// The navigation mesh build and its cache: internal to the navigation kind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/navigation.h"

class dtNavMesh;

namespace wh::navbuild {

struct BuildStats {
    int tiles = 0;  // tiles holding polygons
    int polygons = 0;
    int threads = 1;
};

// Builds a tiled mesh of the geometry with Recast. Null, with `error` set, when nothing
// walkable came out or a step failed.
dtNavMesh* build(const NavGeometry& geometry, const NavMeshSettings& settings, BuildStats& stats,
                 std::string& error);

// A hash of everything the build reads: the geometry and the settings that shape the mesh.
uint64_t inputHash(const NavGeometry& geometry, const NavMeshSettings& settings);

// The cache file of a mesh named `name` ("navmesh-NAME.bin" in the cache directory).
std::filesystem::path cachePath(const std::filesystem::path& dir, std::string_view name);
// The cached mesh when the file holds one of this hash; null otherwise (also for a damaged or
// foreign file).
dtNavMesh* loadCached(const std::filesystem::path& file, uint64_t hash, BuildStats& stats);
// Writes the mesh beside its final name, then renames it into place. False on failure.
bool saveCached(const std::filesystem::path& file, uint64_t hash, const dtNavMesh& mesh);

}  // namespace wh::navbuild
