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

// The first source that is set wins: the configured directory, XDG_CACHE_HOME, HOME, then the
// system's temporary directory. The configured directory is used exactly as given, while the
// fallbacks add a wolfhunt folder of their own.
std::filesystem::path navMeshCacheDir(const World& world) {
    if (!world.config().cacheDir.empty()) return world.config().cacheDir;
    // A variable that is set but empty counts as unset; otherwise the cache would land in a path
    // relative to the working directory.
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
// Detour's limit on a polygon's vertices is also 6, and dtCreateNavMeshData refuses a larger
// number.
constexpr int kVertsPerPoly = 6;
// Bump when the build or the file layout changes: older files then read as stale.
constexpr uint32_t kCacheVersion = 2;
// Eight characters without a terminating zero, so it is written and compared by length, never as a
// C string.
constexpr char kCacheMagic[8] = {'W', 'H', 'N', 'A', 'V', 'M', 'S', 'H'};

// Keeps Recast's first error message.
class BuildContext : public rcContext {
  public:
    // The flag turns logging on; without it Recast would not call doLog and firstError would stay
    // empty.
    BuildContext() : rcContext(true) {}
    std::string firstError;

  protected:
    // Only the first error is kept, as later ones are often just its consequences. buildTile makes
    // one context per tile, so no two threads write to the same string.
    void doLog(const rcLogCategory category, const char* msg, const int len) override {
        if (category == RC_LOG_ERROR && firstError.empty()) firstError.assign(msg, len);
    }
};

// Recast and Detour allocate these objects through their own functions, so each needs its matching
// free function. The deleters let the early returns in the build steps release whatever was made
// so far.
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
// Freeing the mesh also frees the data of tiles added with DT_TILE_FREE_DATA, so a half-filled
// mesh can simply be dropped.
struct NavMeshDeleter {
    void operator()(dtNavMesh* p) const { dtFreeNavMesh(p); }
};

// What all the tiles share. markGround and configure fill it before any thread starts; after that
// the workers only read it, which is why it needs no lock.
struct Input {
    // Not owned: the geometry must stay alive and unchanged until the build returns.
    const NavGeometry* geometry = nullptr;
    std::vector<unsigned char> areas;  // per triangle: RC_WALKABLE_AREA or RC_NULL_AREA
    rcConfig base{};                   // everything but the tile's bounds
    // Bounds of the whole geometry; bmin is also the corner from which tiles are counted.
    float bmin[3]{}, bmax[3]{};
    int tilesX = 0, tilesZ = 0;
    float tileWorld = 0;  // a tile's side in metres
    enum class Partition { Watershed, Monotone, Layers } partition = Partition::Watershed;
};

// One tile's input and result. During the build only the thread that claimed the tile touches it.
struct TileJob {
    int tx = 0, tz = 0;
    std::vector<int> tris;  // indices of the triangles touching the tile and its border
    // Allocated by Detour and owned by the job until assemble hands it to the mesh or frees it.
    // Null with an empty error means a tile without ground, which is not a failure.
    unsigned char* data = nullptr;
    int size = 0;
    int polygons = 0;
    std::string error;
};

using HeightfieldPtr = std::unique_ptr<rcHeightfield, HeightfieldDeleter>;
using CompactPtr = std::unique_ptr<rcCompactHeightfield, CompactDeleter>;

// The voxels of the tile's triangles, less the spans an agent cannot stand on.
HeightfieldPtr rasterize(BuildContext& ctx, const Input& in, TileJob& job, const rcConfig& cfg) {
    HeightfieldPtr solid(rcAllocHeightfield());
    if (!solid || !rcCreateHeightfield(&ctx, *solid, cfg.width, cfg.height, cfg.bmin, cfg.bmax,
                                       cfg.cs, cfg.ch)) {
        job.error = "out of memory for the height field";
        return nullptr;
    }
    const NavGeometry& g = *in.geometry;
    const float* verts = g.verts.data();
    // Triangles that are not walkable are rasterized too, with a null area: walls and ceilings
    // have to fill voxels to block the space around them.
    for (int t : job.tris) {
        const int* tri = &g.tris[static_cast<size_t>(t) * 3];
        if (!rcRasterizeTriangle(&ctx, verts + tri[0] * 3, verts + tri[1] * 3, verts + tri[2] * 3,
                                 in.areas[static_cast<size_t>(t)], *solid, cfg.walkableClimb)) {
            job.error = "rasterizing failed: " + ctx.firstError;
            return nullptr;
        }
    }
    // This filter comes first because it makes spans walkable again, such as a kerb within
    // climbing height of the ground. The two after it only take walkability away, so they also get
    // to judge the spans restored here.
    rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *solid);
    rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid);
    rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *solid);
    return solid;
}

// The open space above the voxels, eroded by the agent's radius and cut into regions.
CompactPtr partition(BuildContext& ctx, const Input& in, TileJob& job, const rcConfig& cfg,
                     rcHeightfield& solid) {
    CompactPtr chf(rcAllocCompactHeightfield());
    if (!chf ||
        !rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, solid, *chf)) {
        job.error = "compacting failed: " + ctx.firstError;
        return nullptr;
    }
    // Erosion has to come before the regions are cut. It pulls the walkable area back from walls
    // and ledges by the agent's radius, so that a path can later treat the agent as a point.
    if (!rcErodeWalkableArea(&ctx, cfg.walkableRadius, *chf)) {
        job.error = "eroding failed: " + ctx.firstError;
        return nullptr;
    }
    bool regions = false;
    // Watershed is the only one of the three that needs the distance field first. Layers takes no
    // merge size, so mergeRegionArea has no effect there.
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
        return nullptr;
    }
    return chf;
}

// Detour's data for the tile, from its polygons and their surface detail. The tile's own
// bounds are used, not its border's, so that neighbouring tiles meet exactly.
void tileData(TileJob& job, const rcConfig& cfg, const rcPolyMesh& pmesh,
              const rcPolyMeshDetail& dmesh, const float* tileMin, const float* tileMax) {
    // rcBuildPolyMesh leaves the flags at 0, so they must be set before Detour copies them into
    // the tile.
    for (int i = 0; i < pmesh.npolys; ++i)
        pmesh.flags[i] = pmesh.areas[i] == RC_WALKABLE_AREA ? kWalkFlag : 0;
    dtNavMeshCreateParams p;
    // Fields not set below stay zero, which among other things means that the tile has no off-mesh
    // connections.
    std::memset(&p, 0, sizeof(p));
    p.verts = pmesh.verts;
    p.vertCount = pmesh.nverts;
    p.polys = pmesh.polys;
    p.polyAreas = pmesh.areas;
    p.polyFlags = pmesh.flags;
    p.polyCount = pmesh.npolys;
    p.nvp = pmesh.nvp;
    p.detailMeshes = dmesh.meshes;
    p.detailVerts = dmesh.verts;
    p.detailVertsCount = dmesh.nverts;
    p.detailTris = dmesh.tris;
    p.detailTriCount = dmesh.ntris;
    p.tileX = job.tx;
    // Detour calls the second axis of its grid y; here it runs along the world's z.
    p.tileY = job.tz;
    p.tileLayer = 0;
    rcVcopy(p.bmin, pmesh.bmin);
    rcVcopy(p.bmax, pmesh.bmax);
    // Only x and z are replaced. The vertical bounds stay those of the polygon mesh.
    p.bmin[0] = tileMin[0];
    p.bmin[2] = tileMin[2];
    p.bmax[0] = tileMax[0];
    p.bmax[2] = tileMax[2];
    // Back from whole cells to metres, so the tile records the rounded sizes it was built with: a
    // height of 1.7 m at 0.2 m cells became 9 cells and is stored as 1.8 m.
    p.walkableHeight = static_cast<float>(cfg.walkableHeight) * cfg.ch;
    p.walkableRadius = static_cast<float>(cfg.walkableRadius) * cfg.cs;
    p.walkableClimb = static_cast<float>(cfg.walkableClimb) * cfg.ch;
    p.cs = cfg.cs;
    p.ch = cfg.ch;
    p.buildBvTree = true;
    // On success Detour allocates the buffer and the job takes it over; it must be released with
    // dtFree.
    if (!dtCreateNavMeshData(&p, &job.data, &job.size)) {
        job.error = "too many vertices or polygons in one tile (lower tileSize)";
        return;
    }
    job.polygons = pmesh.npolys;
}

// One tile, through Recast's steps: voxels, open space and regions, contours, polygons and
// their detail, Detour's data.
void buildTile(const Input& in, TileJob& job) {
    BuildContext ctx;
    rcConfig cfg = in.base;
    // Tile tx starts tx tile sides from the geometry's corner: with bmin at -10 and tiles of 19.2
    // m, tile 2 covers 28.4 to 47.6 in x. Vertically each tile spans the whole geometry.
    cfg.bmin[0] = in.bmin[0] + static_cast<float>(job.tx) * in.tileWorld;
    cfg.bmin[1] = in.bmin[1];
    cfg.bmin[2] = in.bmin[2] + static_cast<float>(job.tz) * in.tileWorld;
    cfg.bmax[0] = cfg.bmin[0] + in.tileWorld;
    cfg.bmax[1] = in.bmax[1];
    cfg.bmax[2] = cfg.bmin[2] + in.tileWorld;
    // The tile's own bounds have to be saved before the border widens cfg's, since tileData needs
    // them unwidened.
    float tileMin[3] = {cfg.bmin[0], cfg.bmin[1], cfg.bmin[2]};
    float tileMax[3] = {cfg.bmax[0], cfg.bmax[1], cfg.bmax[2]};
    // The border gives the filters, the erosion and the regions a view of the ground beyond the
    // tile's edge, so that neighbours agree along it. cfg.width and cfg.height already count it:
    // 64 cells with a border of 5 make 74.
    const float border = static_cast<float>(cfg.borderSize) * cfg.cs;
    cfg.bmin[0] -= border;
    cfg.bmin[2] -= border;
    cfg.bmax[0] += border;
    cfg.bmax[2] += border;

    HeightfieldPtr solid = rasterize(ctx, in, job, cfg);
    if (!solid) return;
    CompactPtr chf = partition(ctx, in, job, cfg, *solid);
    // The height field is not needed once the open space is built. Freeing it now keeps memory
    // down while many tiles are in progress at once.
    solid.reset();
    if (!chf) return;
    std::unique_ptr<rcContourSet, ContourDeleter> cset(rcAllocContourSet());
    if (!cset || !rcBuildContours(&ctx, *chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *cset)) {
        job.error = "building contours failed: " + ctx.firstError;
        return;
    }
    // Returning with neither data nor error set is how assemble recognises a tile to pass over.
    if (cset->nconts == 0) return;  // nothing walkable here
    std::unique_ptr<rcPolyMesh, PolyMeshDeleter> pmesh(rcAllocPolyMesh());
    if (!pmesh || !rcBuildPolyMesh(&ctx, *cset, cfg.maxVertsPerPoly, *pmesh)) {
        job.error = "building polygons failed: " + ctx.firstError;
        return;
    }
    std::unique_ptr<rcPolyMeshDetail, DetailDeleter> dmesh(rcAllocPolyMeshDetail());
    // The detail step samples heights from the compact height field, so chf has to live until
    // here, although the contours were already traced from it.
    if (!dmesh || !rcBuildPolyMeshDetail(&ctx, *pmesh, *chf, cfg.detailSampleDist,
                                         cfg.detailSampleMaxError, *dmesh)) {
        job.error = "building the surface detail failed: " + ctx.firstError;
        return;
    }
    chf.reset();
    cset.reset();
    if (pmesh->npolys > 0) tileData(job, cfg, *pmesh, *dmesh, tileMin, tileMax);
}

// The base 2 logarithm rounded down, and 0 for an input of 0. Callers pass 2n - 1 to get the bits
// needed to number n things: 5 gives ilog2(9) = 3, 8 gives ilog2(15) = 3, and 1 gives 0.
int ilog2(unsigned v) {
    int r = 0;
    while (v >>= 1) ++r;
    return r;
}

// A 64-bit hash over whole words: quick enough for a few megabytes at every load.
class Hasher {
  public:
    // Each call ends by mixing a tail, even when no bytes are left over, so the division into
    // calls is part of the hash: one call of 16 bytes and two of 8 give different results. Words
    // are read in the machine's byte order.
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
        // At most 7 bytes remain, and their number goes into the top byte. This tells a single
        // byte 'a' from 'a' followed by a zero byte, which would otherwise leave the same tail.
        mix(tail ^ (static_cast<uint64_t>(n) << 56));
    }
    // Hashes the object's raw bytes, so T must be a plain type without padding or pointers.
    template <class T>
    void value(const T& v) {
        bytes(&v, sizeof(v));
    }
    void string(const std::string& s) {
        // The length goes first, so that text cannot run into whatever is hashed after it.
        value(s.size());
        bytes(s.data(), s.size());
    }
    // Works on a copy of the state, so more can be hashed afterwards. The shifts and
    // multiplications spread the last words' bits over the whole result.
    uint64_t result() const {
        uint64_t z = h_;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }

  private:
    void mix(uint64_t w) {
        h_ ^= w * 0x9e3779b97f4a7c15ull;
        // Multiplication carries differences only towards the high bits; the rotation brings them
        // back down before the next one.
        h_ = (h_ << 31 | h_ >> 33) * 0xc2b2ae3d27d4eb4full;
    }
    // The start must not be 0: a zero word would then leave the state at 0, and leading zeros
    // would not count.
    uint64_t h_ = 0x84222325cbf29ce4ull;
};

// The result of fclose is dropped here, which is why saveCached flushes and checks before it lets
// the file close.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

namespace {

// Ground is what is marked walkable and faces up within the slope limit. False when there is
// none.
bool markGround(const NavGeometry& geometry, const NavMeshSettings& s, Input& in) {
    const size_t nt = geometry.triangleCount();
    // A normal's y, at unit length, is the cosine of the slope, so the limit becomes a lower
    // bound: 45 degrees gives about 0.707. A steeper face has a smaller y.
    const float minNormalY = std::cos(s.agentMaxSlope / 180.0f * static_cast<float>(M_PI));
    in.areas.resize(nt);
    const float* v = geometry.verts.data();
    bool anyWalkable = false;
    for (size_t t = 0; t < nt; ++t) {
        unsigned char area = RC_NULL_AREA;
        // Triangles beyond the end of the walkable list count as not walkable.
        if (t < geometry.walkable.size() && geometry.walkable[t]) {
            const int* tri = &geometry.tris[t * 3];
            float e0[3], e1[3], n[3];
            rcVsub(e0, v + tri[1] * 3, v + tri[0] * 3);
            rcVsub(e1, v + tri[2] * 3, v + tri[0] * 3);
            // The winding decides which side is up. (0,0,0), (0,0,1), (1,0,0) gives a normal of
            // (0,1,0) and is ground; the same corners in reverse order point down and are not.
            rcVcross(n, e0, e1);
            const float len = std::sqrt(rcVdot(n, n));
            // A triangle without area has a normal of length 0; it is skipped before the division
            // and stays unwalkable.
            if (len > 0 && n[1] / len > minNormalY) area = RC_WALKABLE_AREA;
        }
        in.areas[t] = area;
        anyWalkable |= area != RC_NULL_AREA;
    }
    return anyWalkable;
}

// Recast's configuration in cells, and the grid of tiles over the geometry's bounds. The bits
// of a polygon reference the tiles need; -1, with `error` set, when there are too many tiles.
int configure(const NavGeometry& geometry, const NavMeshSettings& s, Input& in,
              std::string& error) {
    // The bounds take in all vertices, not just those of walkable triangles.
    rcCalcBounds(geometry.verts.data(), static_cast<int>(geometry.vertexCount()), in.bmin, in.bmax);
    rcConfig& cfg = in.base;
    // The bounds inside cfg stay zero here; buildTile fills them in its own copy.
    std::memset(&cfg, 0, sizeof(cfg));
    cfg.cs = s.cellSize;
    cfg.ch = s.cellHeight;
    cfg.walkableSlopeAngle = s.agentMaxSlope;
    // Each size is rounded to the stricter side. Height and radius go up and climb goes down, so
    // the mesh never promises more than the agent can do: a climb of 0.5 m at 0.2 m cells becomes
    // 2 cells, and a radius of 0.4 m at 0.3 m cells also becomes 2.
    cfg.walkableHeight = static_cast<int>(std::ceil(s.agentHeight / cfg.ch));
    cfg.walkableClimb = static_cast<int>(std::floor(s.agentClimb / cfg.ch));
    cfg.walkableRadius = static_cast<int>(std::ceil(s.agentRadius / cfg.cs));
    cfg.maxEdgeLen = static_cast<int>(s.edgeMaxLength / cfg.cs);
    cfg.maxSimplificationError = s.edgeMaxError;
    // The settings give a region's size as the side of a square in cells, while Recast wants the
    // area: 8 becomes 64 cells.
    cfg.minRegionArea = static_cast<int>(s.regionMinSize * s.regionMinSize);
    cfg.mergeRegionArea = static_cast<int>(s.regionMergeSize * s.regionMergeSize);
    cfg.maxVertsPerPoly = kVertsPerPoly;
    // (Recast of this version fails on a sample distance of 0, so the settings keep it >= 0.9.)
    cfg.detailSampleDist = cfg.cs * std::max(s.detailSampleDistance, 0.9f);
    cfg.detailSampleMaxError = cfg.ch * s.detailSampleMaxError;
    int gw = 0, gh = 0;
    rcCalcGridSize(in.bmin, in.bmax, cfg.cs, &gw, &gh);
    // Geometry thinner than half a cell rounds to 0 cells. At least 1 is needed, or there would be
    // no tiles, and ts could become 0 and be divided by below.
    gw = std::max(gw, 1);
    gh = std::max(gh, 1);
    // A tile size of 0 or less asks for a single tile: its side is then the longer side of the
    // grid, and both tile counts come out as 1.
    const int ts = s.tileSize > 0 ? s.tileSize : std::max(gw, gh);
    cfg.tileSize = ts;
    // Cells at the rim of the raster count as ledges, and erosion eats inward from them by the
    // radius. A border 3 cells wider than the radius keeps that loss out of the tile's own cells.
    cfg.borderSize = cfg.walkableRadius + 3;
    cfg.width = ts + cfg.borderSize * 2;
    cfg.height = ts + cfg.borderSize * 2;
    in.tileWorld = static_cast<float>(ts) * cfg.cs;
    // Division rounded up, so a partly filled last tile is kept: 1000 cells in tiles of 64 give
    // 1063 / 64 = 16.
    in.tilesX = (gw + ts - 1) / ts;
    in.tilesZ = (gh + ts - 1) / ts;

    // Tile ids and polygon ids share 22 bits of a polygon reference.
    const int tileBits = std::max(0, ilog2(static_cast<unsigned>(in.tilesX * in.tilesZ) * 2 - 1));
    // 14 bits for tiles leave 8 for polygons, or 256 per tile.
    if (tileBits > 14) {
        error = "the level needs " + std::to_string(in.tilesX * in.tilesZ) +
                " tiles, more than a mesh holds: raise tileSize or cellSize";
        return -1;
    }
    return tileBits;
}

// One job per tile, each with the triangles touching the tile and its border.
std::vector<TileJob> tileJobs(const NavGeometry& geometry, const Input& in) {
    // Row by row: tile (x, z) is at z * tilesX + x. assemble adds the tiles in this same order.
    std::vector<TileJob> jobs(static_cast<size_t>(in.tilesX * in.tilesZ));
    for (int z = 0; z < in.tilesZ; ++z)
        for (int x = 0; x < in.tilesX; ++x) {
            auto& j = jobs[static_cast<size_t>(z * in.tilesX + x)];
            j.tx = x;
            j.tz = z;
        }
    const float* v = geometry.verts.data();
    const float border = static_cast<float>(in.base.borderSize) * in.base.cs;
    // The border pushes coordinates off the grid at its edges, and a point on the far bound falls
    // one tile past the end, so the index is clamped to the nearest tile.
    auto tileOf = [&](float coord, float origin, int count) {
        int t = static_cast<int>(std::floor((coord - origin) / in.tileWorld));
        return std::clamp(t, 0, count - 1);
    };
    for (size_t t = 0; t < geometry.triangleCount(); ++t) {
        const int* tri = &geometry.tris[t * 3];
        float minX = v[tri[0] * 3], maxX = minX, minZ = v[tri[0] * 3 + 2], maxZ = minZ;
        for (int k = 1; k < 3; ++k) {
            minX = std::min(minX, v[tri[k] * 3]);
            maxX = std::max(maxX, v[tri[k] * 3]);
            minZ = std::min(minZ, v[tri[k] * 3 + 2]);
            maxZ = std::max(maxZ, v[tri[k] * 3 + 2]);
        }
        // Widening the triangle by the border is the same as widening the tiles. With tiles of
        // 19.2 m from 0 and a border of 1.5 m, a triangle from x 18 to 19 spans 16.5 to 20.5 and
        // goes to tiles 0 and 1, as tile 1's border begins at 17.7.
        const int x0 = tileOf(minX - border, in.bmin[0], in.tilesX);
        const int x1 = tileOf(maxX + border, in.bmin[0], in.tilesX);
        const int z0 = tileOf(minZ - border, in.bmin[2], in.tilesZ);
        const int z1 = tileOf(maxZ + border, in.bmin[2], in.tilesZ);
        // The test is by bounding box, so a long diagonal triangle is also listed in tiles it does
        // not cross; rasterizing it there adds nothing.
        for (int z = z0; z <= z1; ++z)
            for (int x = x0; x <= x1; ++x)
                jobs[static_cast<size_t>(z * in.tilesX + x)].tris.push_back(static_cast<int>(t));
    }
    return jobs;
}

// Builds the tiles on a pool of threads; returns how many ran.
unsigned buildTiles(const Input& in, std::vector<TileJob>& jobs, int wanted) {
    // A wanted count above 0 is not held to 16, but in either case there are no more threads than
    // tiles. hardware_concurrency may return 0 when it cannot tell, hence the lower bound of 1.
    unsigned threads = wanted > 0
                           ? static_cast<unsigned>(wanted)
                           : std::min(16u, std::max(1u, std::thread::hardware_concurrency()));
    threads = std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(jobs.size())));
    // The next tile to claim. Each increment hands out an index once, so no tile is built twice,
    // and a thread that finishes early simply takes more.
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next++; i < jobs.size(); i = next++)
            if (!jobs[i].tris.empty()) buildTile(in, jobs[i]);
    };
    if (threads == 1) {
        work();
    } else {
        std::vector<std::thread> pool;
        // One fewer than the count, because the calling thread works as well.
        pool.reserve(threads - 1);
        for (unsigned i = 1; i < threads; ++i) pool.emplace_back(work);
        work();
        // The jobs may be read only after the join: it guarantees that the workers' results are
        // complete and visible to the caller.
        for (auto& t : pool) t.join();
    }
    return threads;
}

// The mesh of the built tiles. Null, with `error` set, when a tile failed.
dtNavMesh* assemble(const Input& in, std::vector<TileJob>& jobs, int tileBits, BuildStats& stats,
                    std::string& error) {
    std::unique_ptr<dtNavMesh, NavMeshDeleter> mesh(dtAllocNavMesh());
    dtNavMeshParams params;
    std::memset(&params, 0, sizeof(params));
    // The same origin and tile side that buildTile counted from; otherwise Detour would look for
    // tiles in the wrong place.
    rcVcopy(params.orig, in.bmin);
    params.tileWidth = in.tileWorld;
    params.tileHeight = in.tileWorld;
    params.maxTiles = 1 << tileBits;
    // Together the two limits use exactly 22 bits. In Detour's 32-bit references the other 10 hold
    // a tile's salt, and init refuses fewer.
    params.maxPolys = 1 << (22 - tileBits);
    bool ok = mesh && dtStatusSucceed(mesh->init(&params));
    if (!ok) error = "out of memory for the mesh";
    // Tiles go in in a fixed order, so that polygon references repeat from run to run.
    for (auto& j : jobs) {
        // After a failure the loop still runs to the end, since the remaining jobs own buffers
        // that have to be freed. Only the first error is reported.
        if (ok && !j.error.empty()) {
            error = "tile " + std::to_string(j.tx) + "," + std::to_string(j.tz) + ": " + j.error;
            ok = false;
        }
        if (!j.data) continue;
        // With DT_TILE_FREE_DATA the mesh owns the buffer once addTile succeeds. Otherwise it
        // still belongs to the job and is freed here.
        if (ok && dtStatusSucceed(mesh->addTile(j.data, j.size, DT_TILE_FREE_DATA, 0, nullptr))) {
            ++stats.tiles;
            stats.polygons += j.polygons;
        } else {
            dtFree(j.data);
        }
        j.data = nullptr;
    }
    if (!ok) return nullptr;
    // The counts are added to what stats already holds, so stats must come in zeroed for this test
    // to work.
    if (stats.polygons == 0) {
        error = "nothing walkable: no ground wide and open enough for an agent";
        return nullptr;
    }
    return mesh.release();
}

}  // namespace

// Runs the steps in the order they depend on each other: ground, configuration, triangles per
// tile, the tiles on threads, then the mesh. The caller owns the result and frees it with
// dtFreeNavMesh; null comes with a reason in error.
dtNavMesh* build(const NavGeometry& geometry, const NavMeshSettings& s, BuildStats& stats,
                 std::string& error) {
    if (geometry.triangleCount() == 0 || geometry.vertexCount() == 0) {
        error = "no geometry";
        return nullptr;
    }
    Input in;
    in.geometry = &geometry;
    // Any other name, including a misspelt one, leaves the default of watershed.
    if (s.partition == "monotone")
        in.partition = Input::Partition::Monotone;
    else if (s.partition == "layers")
        in.partition = Input::Partition::Layers;
    if (!markGround(geometry, s, in)) {
        error = "no walkable ground in the geometry";
        return nullptr;
    }
    const int tileBits = configure(geometry, s, in, error);
    if (tileBits < 0) return nullptr;
    std::vector<TileJob> jobs = tileJobs(geometry, in);
    stats.threads = static_cast<int>(buildTiles(in, jobs, s.threads));
    return assemble(in, jobs, tileBits, stats, error);
}

// The key that ties a cache file to its input. A setting that changes the mesh must be hashed
// here, or an old file would keep loading after it changes. The thread count is left out on
// purpose: tiles are built independently and added in a fixed order, so it does not affect the
// mesh.
uint64_t inputHash(const NavGeometry& g, const NavMeshSettings& s) {
    Hasher h;
    h.value(kCacheVersion);
    // Each array's length precedes its contents, so that values moving from one array to the next
    // change the hash.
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

// "maps/Level 1" becomes navmesh-maps_Level_1.bin: slashes and dots turn into underscores, so the
// name cannot lead out of dir. Different names can share a file; the hash stored inside then keeps
// one from loading as the other.
std::filesystem::path cachePath(const std::filesystem::path& dir, std::string_view name) {
    std::string safe;
    for (char c : name)
        safe += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
    if (safe.empty()) safe = "unnamed";
    return dir / ("navmesh-" + safe + ".bin");
}

namespace {

// Reads the cache's bytes front to back; every read is checked against the end.
class ByteReader {
  public:
    explicit ByteReader(std::string_view b) : b_(b) {}
    template <class T>
    bool value(T& v) {
        // at_ never passes the end, so the subtraction cannot wrap, whereas at_ + size could for a
        // huge size. A failed read moves nothing.
        if (b_.size() - at_ < sizeof(T)) return false;
        std::memcpy(&v, b_.data() + at_, sizeof(T));
        at_ += sizeof(T);
        return true;
    }
    // Returns a pointer into the buffer itself: it lives only as long as those bytes do and may
    // not be aligned for anything larger than a byte.
    const unsigned char* take(size_t n) {
        if (b_.size() - at_ < n) return nullptr;
        const auto* p = reinterpret_cast<const unsigned char*>(b_.data() + at_);
        at_ += n;
        return p;
    }
    size_t left() const { return b_.size() - at_; }

  private:
    std::string_view b_;
    size_t at_ = 0;
};

bool finite(const float* v, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

// Rounds up to a multiple of 4, as Detour pads a tile's sections: 5 becomes 8, and 8 stays 8.
constexpr size_t align4(size_t n) {
    return (n + 3) & ~size_t(3);
}

// The mesh's own parameters: a grid Detour can address (tile and polygon ids share 22 bits),
// in finite space.
bool paramsUsable(const dtNavMeshParams& p) {
    if (!finite(p.orig, 3) || !std::isfinite(p.tileWidth) || !std::isfinite(p.tileHeight) ||
        !(p.tileWidth > 0) || !(p.tileHeight > 0))
        return false;
    // These limits come before mesh->init, which allocates room for maxTiles tiles at once.
    if (p.maxTiles <= 0 || p.maxTiles > (1 << 14) || p.maxPolys <= 0 || p.maxPolys > (1 << 22))
        return false;
    // Rounded up to whole bits, as Detour does: 256 tiles and 16384 polygons take 8 + 14 = 22 and
    // pass.
    const int tileBits = ilog2(static_cast<unsigned>(p.maxTiles) * 2 - 1);
    const int polyBits = ilog2(static_cast<unsigned>(p.maxPolys) * 2 - 1);
    return tileBits + polyBits <= 22;
}

// Detour trusts a tile's counts and indices; a tile is checked here before it meets Detour:
// the sections its header names fill its bytes exactly, and every index inside points into
// its own section. Empty when it is sound.
std::string checkTile(const unsigned char* data, size_t size, const dtNavMeshParams& params) {
    dtMeshHeader h;
    if (size < sizeof h) return "a tile shorter than its header";
    // Structures are copied out rather than cast in place, because the tile may start at any
    // address within the file's bytes.
    std::memcpy(&h, data, sizeof h);
    if (h.magic != DT_NAVMESH_MAGIC || h.version != DT_NAVMESH_VERSION)
        return "a tile of another format";
    constexpr int kMaxCount = 1 << 22;
    // With the counts bounded, the section offsets below cannot wrap round, and none is negative
    // when it becomes a size_t.
    for (int c : {h.polyCount, h.vertCount, h.maxLinkCount, h.detailMeshCount, h.detailVertCount,
                  h.detailTriCount, h.bvNodeCount})
        if (c < 0 || c > kMaxCount) return "a tile with an impossible count";
    // The loop below reads one detail mesh per polygon, so the counts must match. Off-mesh
    // connections are never built here, and the layout below leaves no room for them.
    if (h.polyCount > params.maxPolys || h.offMeshConCount != 0 ||
        h.detailMeshCount != h.polyCount || !finite(h.bmin, 3) || !finite(h.bmax, 3) ||
        !std::isfinite(h.bvQuantFactor))
        return "a tile header that does not fit the mesh";
    const auto n = [](int c) { return static_cast<size_t>(c); };
    // The sections in the order in which addTile lays its pointers over the data; a change to one
    // offset moves all those after it.
    const size_t vertsAt = align4(sizeof(dtMeshHeader));
    const size_t polysAt = vertsAt + align4(sizeof(float) * 3 * n(h.vertCount));
    const size_t linksAt = polysAt + align4(sizeof(dtPoly) * n(h.polyCount));
    const size_t detailAt = linksAt + align4(sizeof(dtLink) * n(h.maxLinkCount));
    const size_t detailVertsAt = detailAt + align4(sizeof(dtPolyDetail) * n(h.detailMeshCount));
    const size_t detailTrisAt = detailVertsAt + align4(sizeof(float) * 3 * n(h.detailVertCount));
    // Four bytes per detail triangle: three vertex indices and the edge flags.
    const size_t bvAt = detailTrisAt + align4(4 * n(h.detailTriCount));
    const size_t end = bvAt + align4(sizeof(dtBVNode) * n(h.bvNodeCount));
    if (end != size) return "a tile whose sections do not add up to its size";

    std::vector<float> verts(3 * n(h.vertCount));
    // A tile of no vertices has no buffer to copy into, and a null target is undefined even
    // for no bytes.
    if (!verts.empty()) std::memcpy(verts.data(), data + vertsAt, verts.size() * sizeof(float));
    if (!finite(verts.data(), verts.size())) return "a tile with a vertex out of space";
    for (int i = 0; i < h.polyCount; ++i) {
        dtPoly p;
        std::memcpy(&p, data + polysAt + n(i) * sizeof(dtPoly), sizeof p);
        if (p.vertCount < 3 || p.vertCount > DT_VERTS_PER_POLYGON ||
            p.getType() != DT_POLYTYPE_GROUND)
            return "a tile with a malformed polygon";
        for (int k = 0; k < p.vertCount; ++k) {
            if (p.verts[k] >= h.vertCount) return "a polygon naming a vertex the tile lacks";
            const unsigned nei = p.neis[k];
            // A neighbour is 0 for none, a polygon's index plus 1, or a marked link to another
            // tile, which holds no index. With 5 polygons 5 passes, as 4 < 5, and 6 is refused.
            if (!(nei & DT_EXT_LINK) && nei != 0 && nei - 1 >= static_cast<unsigned>(h.polyCount))
                return "a polygon naming a neighbour the tile lacks";
        }
        dtPolyDetail d;
        std::memcpy(&d, data + detailAt + n(i) * sizeof(dtPolyDetail), sizeof d);
        // Summed as size_t, since a base near the top of 32 bits would wrap round and seem to fit.
        if (size_t(d.vertBase) + d.vertCount > n(h.detailVertCount) ||
            size_t(d.triBase) + d.triCount > n(h.detailTriCount))
            return "a detail mesh beyond its arrays";
        for (int t = 0; t < d.triCount; ++t) {
            const unsigned char* tri = data + detailTrisAt + (size_t(d.triBase) + n(t)) * 4;
            for (int k = 0; k < 3; ++k)
                if (tri[k] >= p.vertCount + d.vertCount)
                    return "a detail triangle naming a vertex it lacks";
        }
    }
    for (int i = 0; i < h.bvNodeCount; ++i) {
        dtBVNode b;
        std::memcpy(&b, data + bvAt + n(i) * sizeof(dtBVNode), sizeof b);
        // A leaf holds a polygon's index; a negative value says how many nodes to skip when the
        // box is missed. The skip may land exactly on the end: in a tree of 7, node 2 may hold -5
        // but not -6. The 64-bit type lets the lowest int be negated.
        if (b.i >= h.polyCount || (b.i < 0 && -static_cast<int64_t>(b.i) > h.bvNodeCount - i))
            return "a bounding-volume node beyond the tree";
    }
    return {};
}

}  // namespace

// Finds accidental damage, not deliberate changes. Reader and writer must each pass all the bytes
// in one call, as Hasher's result depends on how they are divided.
uint64_t checksum(std::string_view bytes) {
    Hasher h;
    h.bytes(bytes.data(), bytes.size());
    return h.result();
}

// Null has two meanings: with damage empty the file is merely stale or foreign, and with damage
// set it matched this input but could not be used. stats is written only on success.
dtNavMesh* readCache(std::string_view bytes, uint64_t hash, BuildStats& stats,
                     std::string& damage) {
    damage.clear();
    ByteReader r(bytes);
    char magic[8];
    uint32_t version = 0;
    uint64_t fileHash = 0;
    // Another program's file, or one of an older build: not ours to judge, simply stale.
    if (!r.value(magic) || std::memcmp(magic, kCacheMagic, 8) != 0 || !r.value(version) ||
        version != kCacheVersion || !r.value(fileHash) || fileHash != hash)
        return nullptr;
    if (bytes.size() < 8 + sizeof(uint64_t)) {
        damage = "cut short";
        return nullptr;
    }
    uint64_t sum = 0;
    // The checksum is the last 8 bytes and covers everything before them, the header included.
    std::memcpy(&sum, bytes.data() + bytes.size() - sizeof sum, sizeof sum);
    if (sum != checksum(bytes.substr(0, bytes.size() - sizeof sum))) {
        damage = "its checksum does not match its contents";
        return nullptr;
    }
    // Leaving the checksum out keeps a tile's size from reaching into it, and lets the test for
    // leftover bytes at the end be exact.
    ByteReader body(bytes.substr(0, bytes.size() - sizeof sum));
    body.take(8 + sizeof version + sizeof fileHash);
    dtNavMeshParams params;
    uint32_t tiles = 0;
    if (!body.value(params) || !body.value(tiles)) {
        damage = "cut short";
        return nullptr;
    }
    if (!paramsUsable(params) || tiles > static_cast<uint32_t>(params.maxTiles)) {
        damage = "mesh parameters out of range";
        return nullptr;
    }
    std::unique_ptr<dtNavMesh, NavMeshDeleter> mesh(dtAllocNavMesh());
    if (!mesh) {
        damage = "out of memory";
        return nullptr;
    }
    if (const dtStatus st = mesh->init(&params); dtStatusFailed(st)) {
        damage = "Detour refuses its parameters (status " + std::to_string(st) + ")";
        return nullptr;
    }
    // Counted apart from stats, so that a failure halfway leaves the caller's numbers untouched.
    BuildStats out;
    for (uint32_t i = 0; i < tiles; ++i) {
        uint32_t size = 0;
        const unsigned char* src = nullptr;
        if (!body.value(size) || !(src = body.take(size))) {
            damage = "cut short in tile " + std::to_string(i);
            return nullptr;
        }
        // The check has to come before addTile, which follows the tile's counts and indices
        // without checking them.
        if (std::string why = checkTile(src, size, params); !why.empty()) {
            damage = why + " (tile " + std::to_string(i) + ")";
            return nullptr;
        }
        // Detour releases the tile with dtFree, so it needs a buffer from dtAlloc. It also needs
        // one it can write to, as addTile stores links between polygons in it.
        auto* data = static_cast<unsigned char*>(dtAlloc(size, DT_ALLOC_PERM));
        if (!data) {
            damage = "out of memory";
            return nullptr;
        }
        std::memcpy(data, src, size);
        const dtStatus st =
            mesh->addTile(data, static_cast<int>(size), DT_TILE_FREE_DATA, 0, nullptr);
        if (dtStatusFailed(st)) {
            // A refused tile is still ours to free; the tiles added before it go with the mesh.
            dtFree(data);
            damage =
                "Detour refuses tile " + std::to_string(i) + " (status " + std::to_string(st) + ")";
            return nullptr;
        }
        ++out.tiles;
        out.polygons += reinterpret_cast<const dtMeshHeader*>(data)->polyCount;
    }
    if (body.left() != 0) {
        damage = "bytes after the last tile";
        return nullptr;
    }
    if (out.polygons == 0) {
        damage = "no polygons";
        return nullptr;
    }
    stats = out;
    return mesh.release();
}

dtNavMesh* loadCached(const std::filesystem::path& file, uint64_t hash, BuildStats& stats,
                      std::string& damage) {
    damage.clear();
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    // A missing file is an ordinary miss, so damage stays empty.
    if (ec) return nullptr;
    // 512 MB. Tested before the buffer is allocated, so a wrong file cannot claim an arbitrary
    // amount of memory.
    if (size > (512u << 20)) {
        damage = "larger than any mesh";
        return nullptr;
    }
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(file.c_str(), "rb"));
    if (!f) return nullptr;
    std::string bytes(static_cast<size_t>(size), '\0');
    // Also fails when the file has become shorter since its size was taken.
    if (std::fread(bytes.data(), 1, bytes.size(), f.get()) != bytes.size()) {
        damage = "cannot be read in full";
        return nullptr;
    }
    return readCache(bytes, hash, stats, damage);
}

// The layout readCache expects: magic, version, hash, mesh parameters, tile count, each tile as
// its size and bytes, then the checksum. Numbers and structures are written as they lie in memory,
// so the file suits only machines with the same layout. A change here calls for a new
// kCacheVersion.
std::string cacheBytes(uint64_t hash, const dtNavMesh& mesh) {
    std::string out;
    auto put = [&out](const void* p, size_t n) { out.append(static_cast<const char*>(p), n); };
    uint32_t tiles = 0;
    for (int i = 0; i < mesh.getMaxTiles(); ++i) {
        const dtMeshTile* t = mesh.getTile(i);
        // Must pick the same tiles as the loop that writes them, or the count in the file would be
        // wrong.
        if (t && t->header && t->dataSize > 0) ++tiles;
    }
    put(kCacheMagic, 8);
    put(&kCacheVersion, sizeof kCacheVersion);
    put(&hash, sizeof hash);
    put(mesh.getParams(), sizeof(dtNavMeshParams));
    put(&tiles, sizeof tiles);
    // Tiles are written in slot order. For a mesh from build, readCache's fresh mesh then gives
    // them the same slots, so polygon references match those of the built mesh.
    for (int i = 0; i < mesh.getMaxTiles(); ++i) {
        const dtMeshTile* t = mesh.getTile(i);
        if (!t || !t->header || t->dataSize <= 0) continue;
        const auto size = static_cast<uint32_t>(t->dataSize);
        put(&size, sizeof size);
        // These bytes include the links Detour wrote when the tile was added; addTile makes them
        // anew on loading.
        put(t->data, size);
    }
    const uint64_t sum = checksum(out);
    put(&sum, sizeof sum);
    return out;
}

bool saveCached(const std::filesystem::path& file, uint64_t hash, const dtNavMesh& mesh) {
    std::error_code ec;
    // The error is not examined here: without the directory, opening the temporary file below
    // fails and the function returns false.
    std::filesystem::create_directories(file.parent_path(), ec);
    auto tmp = file;
    // The process id keeps two processes saving the same mesh from writing into each other's
    // temporary file. It stays in the target's directory because a rename cannot cross file
    // systems.
    tmp += ".tmp" + std::to_string(static_cast<unsigned long>(::getpid()));
    const std::string bytes = cacheBytes(hash, mesh);
    {
        std::unique_ptr<std::FILE, FileCloser> f(std::fopen(tmp.c_str(), "wb"));
        if (!f) return false;
        // fwrite may only fill a buffer; the flush brings out errors such as a full disk while the
        // old cache file is still in place.
        const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f.get()) == bytes.size() &&
                        std::fflush(f.get()) == 0;
        if (!ok) {
            // Closed before it is removed, since remove works on the path and not on the open
            // file.
            f.reset();
            std::filesystem::remove(tmp, ec);
            return false;
        }
    }
    // The rename replaces the old file in one step, so a reader finds either the old contents or
    // the new, never a half-written file.
    std::filesystem::rename(tmp, file, ec);
    if (ec) {
        std::filesystem::remove(tmp, ec);
        return false;
    }
    return true;
}

}  // namespace navbuild
}  // namespace wh
