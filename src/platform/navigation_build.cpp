// The navigation mesh build: Recast over tiles in parallel, and the cache of built meshes.
//
// Why tiles: a 300 m level at 0.3 m cells is a million columns, most of a second of Recast's
// work on one core. Tiles build independently, so the work spreads over the cores. Tiles of
// 64 cells (19 m) rather than larger ones also keep polygons small, and a polygon's size is
// what an agent pays for every frame: finding its height walks all of the polygon's surface
// triangles. The cache then makes a repeated load of an unchanged scene a file read.
#include "platform/navigation_build.h"

#include <DetourAlloc.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <Recast.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace wh {

std::filesystem::path navMeshCacheDir(const World& world) {
    if (!world.config().cacheDir.empty()) return world.config().cacheDir;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg)
        return std::filesystem::path(xdg) / "wolfhunt";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".cache" / "wolfhunt";
    return std::filesystem::temp_directory_path() / "wolfhunt-cache";
}

namespace navbuild {

namespace {

// Polygons need a flag the query filter includes: a polygon whose flags are 0 is filtered
// out of every query, as if the mesh were empty.
constexpr unsigned short kWalkFlag = 1;
constexpr int kVertsPerPoly = 6;
// Bump when the build or the file layout changes: older files then read as stale.
constexpr uint32_t kCacheVersion = 1;
constexpr char kCacheMagic[8] = {'W', 'H', 'N', 'A', 'V', 'M', 'S', 'H'};

// Keeps Recast's first error message.
class BuildContext : public rcContext {
  public:
    BuildContext() : rcContext(true) {}
    std::string firstError;

  protected:
    void doLog(const rcLogCategory category, const char* msg, const int len) override {
        if (category == RC_LOG_ERROR && firstError.empty()) firstError.assign(msg, len);
    }
};

struct HeightfieldDeleter {
    void operator()(rcHeightfield* p) const { rcFreeHeightField(p); }
};
struct CompactDeleter {
    void operator()(rcCompactHeightfield* p) const { rcFreeCompactHeightfield(p); }
};
struct ContourDeleter {
    void operator()(rcContourSet* p) const { rcFreeContourSet(p); }
};
struct PolyMeshDeleter {
    void operator()(rcPolyMesh* p) const { rcFreePolyMesh(p); }
};
struct DetailDeleter {
    void operator()(rcPolyMeshDetail* p) const { rcFreePolyMeshDetail(p); }
};
struct NavMeshDeleter {
    void operator()(dtNavMesh* p) const { dtFreeNavMesh(p); }
};

struct Input {
    const NavGeometry* geometry = nullptr;
    std::vector<unsigned char> areas;  // per triangle: RC_WALKABLE_AREA or RC_NULL_AREA
    rcConfig base{};                   // everything but the tile's bounds
    float bmin[3]{}, bmax[3]{};
    int tilesX = 0, tilesZ = 0;
    float tileWorld = 0;  // a tile's side in metres
    enum class Partition { Watershed, Monotone, Layers } partition = Partition::Watershed;
};

struct TileJob {
    int tx = 0, tz = 0;
    std::vector<int> tris;  // indices of the triangles touching the tile and its border
    unsigned char* data = nullptr;
    int size = 0;
    int polygons = 0;
    std::string error;
};

void buildTile(const Input& in, TileJob& job) {
    BuildContext ctx;
    rcConfig cfg = in.base;
    cfg.bmin[0] = in.bmin[0] + static_cast<float>(job.tx) * in.tileWorld;
    cfg.bmin[1] = in.bmin[1];
    cfg.bmin[2] = in.bmin[2] + static_cast<float>(job.tz) * in.tileWorld;
    cfg.bmax[0] = cfg.bmin[0] + in.tileWorld;
    cfg.bmax[1] = in.bmax[1];
    cfg.bmax[2] = cfg.bmin[2] + in.tileWorld;
    float tileMin[3] = {cfg.bmin[0], cfg.bmin[1], cfg.bmin[2]};
    float tileMax[3] = {cfg.bmax[0], cfg.bmax[1], cfg.bmax[2]};
    const float border = static_cast<float>(cfg.borderSize) * cfg.cs;
    cfg.bmin[0] -= border;
    cfg.bmin[2] -= border;
    cfg.bmax[0] += border;
    cfg.bmax[2] += border;

    std::unique_ptr<rcHeightfield, HeightfieldDeleter> solid(rcAllocHeightfield());
    if (!solid || !rcCreateHeightfield(&ctx, *solid, cfg.width, cfg.height, cfg.bmin, cfg.bmax,
                                       cfg.cs, cfg.ch)) {
        job.error = "out of memory for the height field";
        return;
    }
    const NavGeometry& g = *in.geometry;
    const float* verts = g.verts.data();
    for (int t : job.tris) {
        const int* tri = &g.tris[static_cast<size_t>(t) * 3];
        if (!rcRasterizeTriangle(&ctx, verts + tri[0] * 3, verts + tri[1] * 3, verts + tri[2] * 3,
                                 in.areas[static_cast<size_t>(t)], *solid, cfg.walkableClimb)) {
            job.error = "rasterizing failed: " + ctx.firstError;
            return;
        }
    }
    rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *solid);
    rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid);
    rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *solid);

    std::unique_ptr<rcCompactHeightfield, CompactDeleter> chf(rcAllocCompactHeightfield());
    if (!chf ||
        !rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid, *chf)) {
        job.error = "compacting failed: " + ctx.firstError;
        return;
    }
    solid.reset();
    if (!rcErodeWalkableArea(&ctx, cfg.walkableRadius, *chf)) {
        job.error = "eroding failed: " + ctx.firstError;
        return;
    }
    bool regions = false;
    switch (in.partition) {
        case Input::Partition::Watershed:
            regions =
                rcBuildDistanceField(&ctx, *chf) &&
                rcBuildRegions(&ctx, *chf, cfg.borderSize, cfg.minRegionArea, cfg.mergeRegionArea);
            break;
        case Input::Partition::Monotone:
            regions = rcBuildRegionsMonotone(&ctx, *chf, cfg.borderSize, cfg.minRegionArea,
                                             cfg.mergeRegionArea);
            break;
        case Input::Partition::Layers:
            regions = rcBuildLayerRegions(&ctx, *chf, cfg.borderSize, cfg.minRegionArea);
            break;
    }
    if (!regions) {
        job.error = "building regions failed: " + ctx.firstError;
        return;
    }
    std::unique_ptr<rcContourSet, ContourDeleter> cset(rcAllocContourSet());
    if (!cset || !rcBuildContours(&ctx, *chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *cset)) {
        job.error = "building contours failed: " + ctx.firstError;
        return;
    }
    if (cset->nconts == 0) return;  // nothing walkable here
    std::unique_ptr<rcPolyMesh, PolyMeshDeleter> pmesh(rcAllocPolyMesh());
    if (!pmesh || !rcBuildPolyMesh(&ctx, *cset, cfg.maxVertsPerPoly, *pmesh)) {
        job.error = "building polygons failed: " + ctx.firstError;
        return;
    }
    std::unique_ptr<rcPolyMeshDetail, DetailDeleter> dmesh(rcAllocPolyMeshDetail());
    if (!dmesh || !rcBuildPolyMeshDetail(&ctx, *pmesh, *chf, cfg.detailSampleDist,
                                         cfg.detailSampleMaxError, *dmesh)) {
        job.error = "building the surface detail failed: " + ctx.firstError;
        return;
    }
    chf.reset();
    cset.reset();
    if (pmesh->npolys == 0) return;
    for (int i = 0; i < pmesh->npolys; ++i)
        pmesh->flags[i] = pmesh->areas[i] == RC_WALKABLE_AREA ? kWalkFlag : 0;

    dtNavMeshCreateParams p;
    std::memset(&p, 0, sizeof(p));
    p.verts = pmesh->verts;
    p.vertCount = pmesh->nverts;
    p.polys = pmesh->polys;
    p.polyAreas = pmesh->areas;
    p.polyFlags = pmesh->flags;
    p.polyCount = pmesh->npolys;
    p.nvp = pmesh->nvp;
    p.detailMeshes = dmesh->meshes;
    p.detailVerts = dmesh->verts;
    p.detailVertsCount = dmesh->nverts;
    p.detailTris = dmesh->tris;
    p.detailTriCount = dmesh->ntris;
    p.tileX = job.tx;
    p.tileY = job.tz;
    p.tileLayer = 0;
    rcVcopy(p.bmin, pmesh->bmin);
    rcVcopy(p.bmax, pmesh->bmax);
    // The tile's own bounds, not its border's, so that neighbouring tiles meet exactly.
    p.bmin[0] = tileMin[0];
    p.bmin[2] = tileMin[2];
    p.bmax[0] = tileMax[0];
    p.bmax[2] = tileMax[2];
    p.walkableHeight = static_cast<float>(cfg.walkableHeight) * cfg.ch;
    p.walkableRadius = static_cast<float>(cfg.walkableRadius) * cfg.cs;
    p.walkableClimb = static_cast<float>(cfg.walkableClimb) * cfg.ch;
    p.cs = cfg.cs;
    p.ch = cfg.ch;
    p.buildBvTree = true;
    if (!dtCreateNavMeshData(&p, &job.data, &job.size)) {
        job.error = "too many vertices or polygons in one tile (lower tileSize)";
        return;
    }
    job.polygons = pmesh->npolys;
}

int ilog2(unsigned v) {
    int r = 0;
    while (v >>= 1) ++r;
    return r;
}

// A 64-bit hash over whole words: quick enough for a few megabytes at every load.
class Hasher {
  public:
    void bytes(const void* data, size_t n) {
        const auto* p = static_cast<const unsigned char*>(data);
        while (n >= 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            mix(w);
            p += 8;
            n -= 8;
        }
        uint64_t tail = 0;
        std::memcpy(&tail, p, n);
        mix(tail ^ (static_cast<uint64_t>(n) << 56));
    }
    template <class T>
    void value(const T& v) {
        bytes(&v, sizeof(v));
    }
    void string(const std::string& s) {
        value(s.size());
        bytes(s.data(), s.size());
    }
    uint64_t result() const {
        uint64_t z = h_;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }

  private:
    void mix(uint64_t w) {
        h_ ^= w * 0x9e3779b97f4a7c15ull;
        h_ = (h_ << 31 | h_ >> 33) * 0xc2b2ae3d27d4eb4full;
    }
    uint64_t h_ = 0x84222325cbf29ce4ull;
};

template <class T>
bool readValue(std::FILE* f, T& v) {
    return std::fread(&v, sizeof(v), 1, f) == 1;
}
template <class T>
bool writeValue(std::FILE* f, const T& v) {
    return std::fwrite(&v, sizeof(v), 1, f) == 1;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

dtNavMesh* build(const NavGeometry& geometry, const NavMeshSettings& s, BuildStats& stats,
                 std::string& error) {
    const size_t nt = geometry.triangleCount();
    const size_t nv = geometry.vertexCount();
    if (nt == 0 || nv == 0) {
        error = "no geometry";
        return nullptr;
    }
    Input in;
    in.geometry = &geometry;
    if (s.partition == "monotone")
        in.partition = Input::Partition::Monotone;
    else if (s.partition == "layers")
        in.partition = Input::Partition::Layers;

    // Ground is what is marked walkable and faces up within the slope limit.
    const float minNormalY = std::cos(s.agentMaxSlope / 180.0f * static_cast<float>(M_PI));
    in.areas.resize(nt);
    const float* v = geometry.verts.data();
    bool anyWalkable = false;
    for (size_t t = 0; t < nt; ++t) {
        unsigned char area = RC_NULL_AREA;
        if (t < geometry.walkable.size() && geometry.walkable[t]) {
            const int* tri = &geometry.tris[t * 3];
            float e0[3], e1[3], n[3];
            rcVsub(e0, v + tri[1] * 3, v + tri[0] * 3);
            rcVsub(e1, v + tri[2] * 3, v + tri[0] * 3);
            rcVcross(n, e0, e1);
            const float len = std::sqrt(rcVdot(n, n));
            if (len > 0 && n[1] / len > minNormalY) area = RC_WALKABLE_AREA;
        }
        in.areas[t] = area;
        anyWalkable |= area != RC_NULL_AREA;
    }
    if (!anyWalkable) {
        error = "no walkable ground in the geometry";
        return nullptr;
    }

    rcCalcBounds(v, static_cast<int>(nv), in.bmin, in.bmax);
    rcConfig& cfg = in.base;
    std::memset(&cfg, 0, sizeof(cfg));
    cfg.cs = s.cellSize;
    cfg.ch = s.cellHeight;
    cfg.walkableSlopeAngle = s.agentMaxSlope;
    cfg.walkableHeight = static_cast<int>(std::ceil(s.agentHeight / cfg.ch));
    cfg.walkableClimb = static_cast<int>(std::floor(s.agentClimb / cfg.ch));
    cfg.walkableRadius = static_cast<int>(std::ceil(s.agentRadius / cfg.cs));
    cfg.maxEdgeLen = static_cast<int>(s.edgeMaxLength / cfg.cs);
    cfg.maxSimplificationError = s.edgeMaxError;
    cfg.minRegionArea = static_cast<int>(s.regionMinSize * s.regionMinSize);
    cfg.mergeRegionArea = static_cast<int>(s.regionMergeSize * s.regionMergeSize);
    cfg.maxVertsPerPoly = kVertsPerPoly;
    // (Recast of this version fails on a sample distance of 0, so the settings keep it >= 0.9.)
    cfg.detailSampleDist = cfg.cs * std::max(s.detailSampleDistance, 0.9f);
    cfg.detailSampleMaxError = cfg.ch * s.detailSampleMaxError;
    int gw = 0, gh = 0;
    rcCalcGridSize(in.bmin, in.bmax, cfg.cs, &gw, &gh);
    gw = std::max(gw, 1);
    gh = std::max(gh, 1);
    const int ts = s.tileSize > 0 ? s.tileSize : std::max(gw, gh);
    cfg.tileSize = ts;
    cfg.borderSize = cfg.walkableRadius + 3;
    cfg.width = ts + cfg.borderSize * 2;
    cfg.height = ts + cfg.borderSize * 2;
    in.tileWorld = static_cast<float>(ts) * cfg.cs;
    in.tilesX = (gw + ts - 1) / ts;
    in.tilesZ = (gh + ts - 1) / ts;

    // Tile ids and polygon ids share 22 bits of a polygon reference.
    const int tileBits = std::max(0, ilog2(static_cast<unsigned>(in.tilesX * in.tilesZ) * 2 - 1));
    if (tileBits > 14) {
        error = "the level needs " + std::to_string(in.tilesX * in.tilesZ) +
                " tiles, more than a mesh holds: raise tileSize or cellSize";
        return nullptr;
    }
    const int polyBits = 22 - tileBits;

    // Which triangles touch each tile, its border included.
    std::vector<TileJob> jobs(static_cast<size_t>(in.tilesX * in.tilesZ));
    for (int z = 0; z < in.tilesZ; ++z)
        for (int x = 0; x < in.tilesX; ++x) {
            auto& j = jobs[static_cast<size_t>(z * in.tilesX + x)];
            j.tx = x;
            j.tz = z;
        }
    const float border = static_cast<float>(cfg.borderSize) * cfg.cs;
    auto tileOf = [&](float coord, float origin, int count) {
        int t = static_cast<int>(std::floor((coord - origin) / in.tileWorld));
        return std::clamp(t, 0, count - 1);
    };
    for (size_t t = 0; t < nt; ++t) {
        const int* tri = &geometry.tris[t * 3];
        float minX = v[tri[0] * 3], maxX = minX, minZ = v[tri[0] * 3 + 2], maxZ = minZ;
        for (int k = 1; k < 3; ++k) {
            minX = std::min(minX, v[tri[k] * 3]);
            maxX = std::max(maxX, v[tri[k] * 3]);
            minZ = std::min(minZ, v[tri[k] * 3 + 2]);
            maxZ = std::max(maxZ, v[tri[k] * 3 + 2]);
        }
        const int x0 = tileOf(minX - border, in.bmin[0], in.tilesX);
        const int x1 = tileOf(maxX + border, in.bmin[0], in.tilesX);
        const int z0 = tileOf(minZ - border, in.bmin[2], in.tilesZ);
        const int z1 = tileOf(maxZ + border, in.bmin[2], in.tilesZ);
        for (int z = z0; z <= z1; ++z)
            for (int x = x0; x <= x1; ++x)
                jobs[static_cast<size_t>(z * in.tilesX + x)].tris.push_back(static_cast<int>(t));
    }

    unsigned threads = s.threads > 0
                           ? static_cast<unsigned>(s.threads)
                           : std::min(16u, std::max(1u, std::thread::hardware_concurrency()));
    threads = std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(jobs.size())));
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next++; i < jobs.size(); i = next++)
            if (!jobs[i].tris.empty()) buildTile(in, jobs[i]);
    };
    if (threads == 1) {
        work();
    } else {
        std::vector<std::thread> pool;
        pool.reserve(threads - 1);
        for (unsigned i = 1; i < threads; ++i) pool.emplace_back(work);
        work();
        for (auto& t : pool) t.join();
    }
    stats.threads = static_cast<int>(threads);

    std::unique_ptr<dtNavMesh, NavMeshDeleter> mesh(dtAllocNavMesh());
    dtNavMeshParams params;
    std::memset(&params, 0, sizeof(params));
    rcVcopy(params.orig, in.bmin);
    params.tileWidth = in.tileWorld;
    params.tileHeight = in.tileWorld;
    params.maxTiles = 1 << tileBits;
    params.maxPolys = 1 << polyBits;
    bool ok = mesh && dtStatusSucceed(mesh->init(&params));
    if (!ok) error = "out of memory for the mesh";
    // Tiles go in in a fixed order, so that polygon references repeat from run to run.
    for (auto& j : jobs) {
        if (ok && !j.error.empty()) {
            error = "tile " + std::to_string(j.tx) + "," + std::to_string(j.tz) + ": " + j.error;
            ok = false;
        }
        if (!j.data) continue;
        if (ok && dtStatusSucceed(mesh->addTile(j.data, j.size, DT_TILE_FREE_DATA, 0, nullptr))) {
            ++stats.tiles;
            stats.polygons += j.polygons;
        } else {
            dtFree(j.data);
        }
        j.data = nullptr;
    }
    if (!ok) return nullptr;
    if (stats.polygons == 0) {
        error = "nothing walkable: no ground wide and open enough for an agent";
        return nullptr;
    }
    return mesh.release();
}

uint64_t inputHash(const NavGeometry& g, const NavMeshSettings& s) {
    Hasher h;
    h.value(kCacheVersion);
    h.value(g.verts.size());
    h.bytes(g.verts.data(), g.verts.size() * sizeof(float));
    h.value(g.tris.size());
    h.bytes(g.tris.data(), g.tris.size() * sizeof(int));
    h.value(g.walkable.size());
    h.bytes(g.walkable.data(), g.walkable.size());
    for (float f : {s.agentRadius, s.agentHeight, s.agentClimb, s.agentMaxSlope, s.cellSize,
                    s.cellHeight, s.regionMinSize, s.regionMergeSize, s.edgeMaxLength,
                    s.edgeMaxError, s.detailSampleDistance, s.detailSampleMaxError})
        h.value(f);
    h.value(s.tileSize);
    h.string(s.partition);
    return h.result();
}

std::filesystem::path cachePath(const std::filesystem::path& dir, std::string_view name) {
    std::string safe;
    for (char c : name)
        safe += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
    if (safe.empty()) safe = "unnamed";
    return dir / ("navmesh-" + safe + ".bin");
}

dtNavMesh* loadCached(const std::filesystem::path& file, uint64_t hash, BuildStats& stats) {
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(file.c_str(), "rb"));
    if (!f) return nullptr;
    char magic[8];
    uint32_t version = 0;
    uint64_t fileHash = 0;
    dtNavMeshParams params;
    uint32_t tiles = 0;
    if (std::fread(magic, 1, 8, f.get()) != 8 || std::memcmp(magic, kCacheMagic, 8) != 0 ||
        !readValue(f.get(), version) || version != kCacheVersion || !readValue(f.get(), fileHash) ||
        fileHash != hash || !readValue(f.get(), params) || !readValue(f.get(), tiles) ||
        params.maxTiles <= 0 || tiles > static_cast<uint32_t>(params.maxTiles))
        return nullptr;
    std::unique_ptr<dtNavMesh, NavMeshDeleter> mesh(dtAllocNavMesh());
    if (!mesh || !dtStatusSucceed(mesh->init(&params))) return nullptr;
    BuildStats st;
    for (uint32_t i = 0; i < tiles; ++i) {
        uint32_t size = 0;
        if (!readValue(f.get(), size) || size < sizeof(dtMeshHeader) || size > (256u << 20))
            return nullptr;
        auto* data = static_cast<unsigned char*>(dtAlloc(size, DT_ALLOC_PERM));
        if (!data) return nullptr;
        if (std::fread(data, 1, size, f.get()) != size ||
            !dtStatusSucceed(
                mesh->addTile(data, static_cast<int>(size), DT_TILE_FREE_DATA, 0, nullptr))) {
            dtFree(data);
            return nullptr;
        }
        ++st.tiles;
        st.polygons += reinterpret_cast<const dtMeshHeader*>(data)->polyCount;
    }
    if (st.polygons == 0) return nullptr;
    stats = st;
    return mesh.release();
}

bool saveCached(const std::filesystem::path& file, uint64_t hash, const dtNavMesh& mesh) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    auto tmp = file;
    tmp += ".tmp" + std::to_string(static_cast<unsigned long>(::getpid()));
    {
        std::unique_ptr<std::FILE, FileCloser> f(std::fopen(tmp.c_str(), "wb"));
        if (!f) return false;
        uint32_t tiles = 0;
        for (int i = 0; i < mesh.getMaxTiles(); ++i) {
            const dtMeshTile* t = mesh.getTile(i);
            if (t && t->header && t->dataSize > 0) ++tiles;
        }
        bool ok = std::fwrite(kCacheMagic, 1, 8, f.get()) == 8 &&
                  writeValue(f.get(), kCacheVersion) && writeValue(f.get(), hash) &&
                  writeValue(f.get(), *mesh.getParams()) && writeValue(f.get(), tiles);
        for (int i = 0; ok && i < mesh.getMaxTiles(); ++i) {
            const dtMeshTile* t = mesh.getTile(i);
            if (!t || !t->header || t->dataSize <= 0) continue;
            const auto size = static_cast<uint32_t>(t->dataSize);
            ok = writeValue(f.get(), size) && std::fwrite(t->data, 1, size, f.get()) == size;
        }
        ok = ok && std::fflush(f.get()) == 0;
        if (!ok) {
            f.reset();
            std::filesystem::remove(tmp, ec);
            return false;
        }
    }
    std::filesystem::rename(tmp, file, ec);
    if (ec) {
        std::filesystem::remove(tmp, ec);
        return false;
    }
    return true;
}

}  // namespace navbuild
}  // namespace wh
