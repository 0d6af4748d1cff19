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
// The cache file: a header (magic, version, the input hash, the mesh's parameters, the tile
// count), each tile's size and bytes, and a checksum of everything before it.
//
// The cached mesh when the file holds one of this hash; null otherwise. A file of ours whose
// checksum, parameters or tiles do not hold up sets `damage` to what is wrong with it (no
// file, another program's or a stale one leave it empty).
dtNavMesh* loadCached(const std::filesystem::path& file, uint64_t hash, BuildStats& stats,
                      std::string& damage);
// The same over the file's bytes.
dtNavMesh* readCache(std::string_view bytes, uint64_t hash, BuildStats& stats, std::string& damage);
// The bytes of the cache file of a mesh, and the checksum that closes them.
std::string cacheBytes(uint64_t hash, const dtNavMesh& mesh);
uint64_t checksum(std::string_view bytes);
// Writes the mesh beside its final name, then renames it into place. False on failure.
bool saveCached(const std::filesystem::path& file, uint64_t hash, const dtNavMesh& mesh);

}  // namespace wh::navbuild
