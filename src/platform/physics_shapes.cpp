// Collider shapes: their scene-data codecs, the terrain grid, world bounds, the triangles
// navigation is built from, and the Bullet shapes they turn into.
//
// Sections: === Codecs, === Terrain grid, === Shape keys and bounds, === Navigation triangles,
// === Bullet shapes.
#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "platform/physics_internal.h"

namespace wh {

using namespace physics_detail;

namespace {

// Returns the size of the largest component whatever its sign, so a scale of (1, -3, 2) gives 3.
// Sphere code scales its radius by this, which keeps a sphere round under an uneven scale.
float maxAbs(Vec3 v) {
    return std::max({std::abs(v.x), std::abs(v.y), std::abs(v.z)});
}

// Reports each key of j that is not in the known list and carries on, so one load can show several
// mistakes. The Push puts the offending key on the context's path before the error. j must be a
// JSON object, since key() throws on array iterators; the callers check is_object() first.
void unknownKeys(const json& j, std::initializer_list<const char*> known, LoadContext& ctx) {
    for (auto it = j.begin(); it != j.end(); ++it) {
        bool ok = false;
        for (const char* k : known) ok |= it.key() == k;
        if (!ok) {
            LoadContext::Push p(ctx, it.key());
            std::string list;
            for (const char* k : known) list += std::string(list.empty() ? "" : ", ") + k;
            ctx.error("unknown key \"" + it.key() + "\" (expected " + list + ")");
        }
    }
}

}  // namespace

// === Codecs =================================================================================

json FieldCodec<MeshData>::write(const MeshData& m) {
    // Starting from an explicit array makes a mesh without vertices write [] rather than null.
    json v = json::array();
    for (const auto& p : m.vertices) v.push_back(FieldCodec<Vec3>::write(p));
    return {{"vertices", v}, {"triangles", m.triangles}};
}

// Reads into a fresh MeshData, so a key that is absent gives the default and not what m held
// before. Input that isn't an object leaves m as it was; after any other error m is still replaced
// at the end.
void FieldCodec<MeshData>::read(MeshData& m, const json& j, LoadContext& ctx) {
    if (!j.is_object()) return ctx.error("expected {\"vertices\": [...], \"triangles\": [...]}");
    unknownKeys(j, {"vertices", "triangles"}, ctx);
    MeshData out;
    if (j.contains("vertices")) {
        LoadContext::Push p(ctx, "vertices");
        FieldCodec<std::vector<Vec3>>::read(out.vertices, j["vertices"], ctx);
    }
    // Triangles must be read after vertices, because the index check below compares against the
    // vertex count.
    if (j.contains("triangles")) {
        LoadContext::Push p(ctx, "triangles");
        FieldCodec<std::vector<int>>::read(out.triangles, j["triangles"], ctx);
        if (out.triangles.size() % 3 != 0)
            ctx.error("a triangle list holds three vertex indices per triangle; " +
                      std::to_string(out.triangles.size()) + " is not a multiple of 3");
        for (size_t i = 0; i < out.triangles.size(); ++i) {
            int v = out.triangles[i];
            // With 4 vertices the valid indices are 0 to 3. The loop stops at the first bad index,
            // so one wrong list gives one error rather than one for every entry.
            if (v < 0 || v >= static_cast<int>(out.vertices.size())) {
                LoadContext::Push pi(ctx, std::to_string(i));
                ctx.error("vertex index " + std::to_string(v) + " is out of range (" +
                          std::to_string(out.vertices.size()) + " vertices)");
                break;
            }
        }
    }
    m = std::move(out);
}

json FieldCodec<TerrainDesc>::write(const TerrainDesc& t) {
    json hills = json::array();
    for (const auto& h : t.hills)
        hills.push_back({{"centre", FieldCodec<Vec2>::write(h.centre)},
                         {"radius", detail::floatJson(h.radius)},
                         {"height", detail::floatJson(h.height)}});
    json o = {{"size", FieldCodec<Vec2>::write(t.size)},
              {"resolution", t.resolution},
              {"base", detail::floatJson(t.base)},
              {"hills", hills},
              {"noise",
               {{"amplitude", detail::floatJson(t.noise.amplitude)},
                {"scale", detail::floatJson(t.noise.scale)},
                {"seed", t.noise.seed},
                {"octaves", t.noise.octaves}}}};
    // An empty list has to be left out: the reader would reject [] for not holding resolution²
    // values. The grid made from hills and noise is not saved either, as it can be worked out
    // again from the other fields.
    if (!t.heights.empty()) o["heights"] = FieldCodec<std::vector<float>>::write(t.heights);
    return o;
}

// Same pattern as the mesh codec: defaults first, then each key that is present, then one
// assignment to t. Errors are reported with their path and reading goes on, so t also takes over
// values that were reported as wrong.
void FieldCodec<TerrainDesc>::read(TerrainDesc& t, const json& j, LoadContext& ctx) {
    if (!j.is_object()) return ctx.error("expected a terrain description object");
    unknownKeys(j, {"size", "resolution", "base", "heights", "hills", "noise"}, ctx);
    TerrainDesc out;
    if (j.contains("size")) {
        LoadContext::Push p(ctx, "size");
        FieldCodec<Vec2>::read(out.size, j["size"], ctx);
        // Written as a negated "above 0" test so that NaN fails too; "x <= 0" would let it
        // through.
        if (!(out.size.x > 0 && out.size.y > 0)) ctx.error("a terrain's size must be above 0");
    }
    if (j.contains("resolution")) {
        LoadContext::Push p(ctx, "resolution");
        FieldCodec<int>::read(out.resolution, j["resolution"], ctx);
        // At least two samples are needed because the cell size divides by resolution - 1.
        if (out.resolution < 2 || out.resolution > 4097)
            ctx.error("resolution is the number of samples along a side: 2 to 4097");
    }
    if (j.contains("base")) {
        LoadContext::Push p(ctx, "base");
        FieldCodec<float>::read(out.base, j["base"], ctx);
    }
    // Must come after resolution, which sets the number of heights expected. A resolution of 3
    // needs 9 values, and without a resolution key the default one counts.
    if (j.contains("heights")) {
        LoadContext::Push p(ctx, "heights");
        FieldCodec<std::vector<float>>::read(out.heights, j["heights"], ctx);
        size_t want = static_cast<size_t>(out.resolution) * static_cast<size_t>(out.resolution);
        if (out.heights.size() != want)
            ctx.error("expected resolution² = " + std::to_string(want) + " heights, found " +
                      std::to_string(out.heights.size()));
    }
    if (j.contains("hills")) {
        LoadContext::Push p(ctx, "hills");
        const json& hs = j["hills"];
        if (!hs.is_array()) {
            ctx.error("expected an array of hills");
        } else {
            for (size_t i = 0; i < hs.size(); ++i) {
                LoadContext::Push pi(ctx, std::to_string(i));
                const json& h = hs[i];
                // A malformed entry is reported and skipped while the remaining hills are still
                // read. A hill with a bad radius, by contrast, is reported but still added.
                if (!h.is_object()) {
                    ctx.error("expected {\"centre\": [x, z], \"radius\": r, \"height\": h}");
                    continue;
                }
                unknownKeys(h, {"centre", "radius", "height"}, ctx);
                TerrainHill hill;
                if (h.contains("centre")) {
                    LoadContext::Push pc(ctx, "centre");
                    FieldCodec<Vec2>::read(hill.centre, h["centre"], ctx);
                }
                if (h.contains("radius")) {
                    LoadContext::Push pr(ctx, "radius");
                    FieldCodec<float>::read(hill.radius, h["radius"], ctx);
                    // proceduralHeight divides the distance by this radius, so zero has no meaning
                    // there.
                    if (!(hill.radius > 0)) ctx.error("a hill's radius must be above 0");
                }
                if (h.contains("height")) {
                    LoadContext::Push ph(ctx, "height");
                    FieldCodec<float>::read(hill.height, h["height"], ctx);
                }
                out.hills.push_back(hill);
            }
        }
    }
    if (j.contains("noise")) {
        LoadContext::Push p(ctx, "noise");
        const json& n = j["noise"];
        if (!n.is_object()) {
            ctx.error("expected {\"amplitude\", \"scale\", \"seed\", \"octaves\"}");
        } else {
            unknownKeys(n, {"amplitude", "scale", "seed", "octaves"}, ctx);
            if (n.contains("amplitude")) {
                LoadContext::Push pa(ctx, "amplitude");
                FieldCodec<float>::read(out.noise.amplitude, n["amplitude"], ctx);
            }
            if (n.contains("scale")) {
                LoadContext::Push ps(ctx, "scale");
                FieldCodec<float>::read(out.noise.scale, n["scale"], ctx);
                // The first octave's frequency is 1 / scale, hence the ban on zero.
                if (!(out.noise.scale > 0)) ctx.error("the noise scale must be above 0");
            }
            if (n.contains("seed")) {
                LoadContext::Push ps(ctx, "seed");
                FieldCodec<int>::read(out.noise.seed, n["seed"], ctx);
            }
            if (n.contains("octaves")) {
                LoadContext::Push po(ctx, "octaves");
                FieldCodec<int>::read(out.noise.octaves, n["octaves"], ctx);
                // At least one octave keeps the sum of weights above 0; with none,
                // proceduralHeight would divide 0 by 0.
                if (out.noise.octaves < 1 || out.noise.octaves > 8)
                    ctx.error("octaves must be 1 to 8");
            }
        }
    }
    t = std::move(out);
}

// === Terrain grid ===========================================================================

namespace {

// Integer hashing keeps the noise the same on every run and every machine.
uint32_t hashLattice(int x, int z, int seed) {
    // The casts to unsigned matter: negative coordinates and overflowing products then wrap modulo
    // 2^32, where signed overflow would be undefined. Changing a constant or a shift here alters
    // the terrain of every scene that uses noise.
    uint32_t h = static_cast<uint32_t>(x) * 0x8da6b343u;
    h ^= static_cast<uint32_t>(z) * 0xd8163841u;
    h ^= static_cast<uint32_t>(seed) * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h;
}

float lattice(int x, int z, int seed) {
    // Dropping 8 bits leaves 0 to 16777215, which a float holds exactly. Dividing by half of that
    // maximum gives 0 to 2, and subtracting 1 gives -1 to 1 with both ends reachable.
    return static_cast<float>(hashLattice(x, z, seed) >> 8) / 8388607.5f - 1.f;  // -1..1
}

// Smoothly interpolated lattice noise in -1..1.
float valueNoise(float x, float z, int seed) {
    // floor and not a plain cast, which would round negative values towards zero. For x = -0.25
    // the cell is -1 and the place in it 0.75, so the noise runs on evenly across zero.
    float fx = std::floor(x), fz = std::floor(z);
    int ix = static_cast<int>(fx), iz = static_cast<int>(fz);
    float tx = x - fx, tz = z - fz;
    // The curve 3t² - 2t³ is flat at 0 and 1, so neighbouring cells meet without a crease; t =
    // 0.25 becomes 0.156. It stays within 0 to 1, so the blend below never leaves the range of the
    // four corner values.
    float sx = tx * tx * (3 - 2 * tx), sz = tz * tz * (3 - 2 * tz);
    float a = lattice(ix, iz, seed), b = lattice(ix + 1, iz, seed);
    float c = lattice(ix, iz + 1, seed), d = lattice(ix + 1, iz + 1, seed);
    float ab = a + (b - a) * sx, cd = c + (d - c) * sx;
    return ab + (cd - ab) * sz;
}

// Height at a point measured from the terrain's middle, the same frame the hill centres use.
// Starts at base, adds each hill that reaches the point, so overlapping hills pile up, then adds
// the noise.
float proceduralHeight(const TerrainDesc& t, float x, float z) {
    float h = t.base;
    for (const auto& hill : t.hills) {
        float d = glm::length(Vec2(x, z) - hill.centre) / hill.radius;
        // A cosine bump: full height at the centre, half of it at half the radius, nothing at the
        // rim, and level at both ends. A hill of height 10 and radius 20 adds 5 at a distance of
        // 10.
        if (d < 1) h += hill.height * 0.5f * (1 + std::cos(std::numbers::pi_v<float> * d));
    }
    if (t.noise.amplitude != 0) {
        // Each octave has twice the frequency and half the strength of the one before, and its own
        // seed so the layers don't repeat each other. Dividing by the total weight, 1.75 for three
        // octaves, keeps the noise within plus or minus the amplitude.
        float sum = 0, weight = 0, amp = 1, freq = 1 / t.noise.scale;
        for (int o = 0; o < t.noise.octaves; ++o) {
            sum += amp * valueNoise(x * freq, z * freq, t.noise.seed + o * 7919);
            weight += amp;
            amp *= 0.5f;
            freq *= 2;
        }
        h += t.noise.amplitude * sum / weight;
    }
    return h;
}

}  // namespace

// Fills the cached grid on first use and again when the shape key differs from the one it was
// built for. The key holds only some of the terrain's fields, so a moved hill or an edited height
// is noticed only after rebuild().
void TerrainCollider::ensureGrid() const {
    ShapeKey key = shapeKey();
    if (built_ && key == gridKey_) return;
    gridKey_ = key;
    // Clamped again here because code can set the resolution directly, without passing the codec's
    // check.
    const int n = std::clamp(terrain.resolution, 2, 4097);
    const size_t count = static_cast<size_t>(n) * static_cast<size_t>(n);
    grid_.assign(count, terrain.base);
    // Explicit heights win only when their count matches exactly; base, hills and noise then play
    // no part. With any other count the grid is worked out from the description.
    if (terrain.heights.size() == count) {
        grid_ = terrain.heights;
    } else {
        // n samples span n - 1 cells. A size of 100 with 5 samples gives a spacing of 25 and
        // positions -50, -25, 0, 25 and 50. The grid is stored row by row along z, with x running
        // fastest.
        Vec2 c(terrain.size.x / static_cast<float>(n - 1),
               terrain.size.y / static_cast<float>(n - 1));
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
                grid_[static_cast<size_t>(j) * n + i] =
                    proceduralHeight(terrain, -terrain.size.x * 0.5f + static_cast<float>(i) * c.x,
                                     -terrain.size.y * 0.5f + static_cast<float>(j) * c.y);
    }
    built_ = true;
}

// Raising the version changes shapeKey(), which makes the next ensureGrid() build the grid anew.
// Call it after edits the key can't see, such as a hill's height or the noise scale.
void TerrainCollider::rebuild() {
    ++version_;
    markChanged();
}

// The reference is to the cached grid itself, so don't hold it across a change to the terrain: a
// later call may refill or reallocate it.
const std::vector<float>& TerrainCollider::heights() const {
    ensureGrid();
    return grid_;
}

int TerrainCollider::resolution() const {
    ensureGrid();
    return std::clamp(terrain.resolution, 2, 4097);
}

Vec2 TerrainCollider::cell() const {
    float n = static_cast<float>(resolution() - 1);
    return {terrain.size.x / n, terrain.size.y / n};
}

// World position of sample (0, 0) at height 0; grid heights are added to its y. The object's turn
// and scale are not applied, so the grid always lies along the world axes.
Vec3 TerrainCollider::origin() const {
    Vec3 c = transform().position() + center;
    return {c.x - terrain.size.x * 0.5f, c.y, c.z - terrain.size.y * 0.5f};
}

namespace {

// The cell and the place in it; the cell's triangles share the diagonal from (i+1, j) to
// (i, j+1), as Bullet's height field splits them.
struct CellHit {
    int i, j;
    // How far into the cell, from 0 to 1 along x and z. The value 1 occurs only for a point on the
    // terrain's far edge.
    float fu, fv;
};

// Points outside the terrain are clamped to its border, so they get the height and normal found at
// the edge.
CellHit locate(const TerrainCollider& t, float x, float z, Vec3 origin) {
    int n = t.resolution();
    Vec2 c = t.cell();
    float u = std::clamp((x - origin.x) / c.x, 0.f, static_cast<float>(n - 1));
    float v = std::clamp((z - origin.z) / c.y, 0.f, static_cast<float>(n - 1));
    // Capping at n - 2 keeps corner i + 1 inside the grid. With 5 samples, a point on the far edge
    // has u = 4 and lands in cell 3 with fu = 1.
    int i = std::min(static_cast<int>(u), n - 2);
    int j = std::min(static_cast<int>(v), n - 2);
    return {i, j, u - static_cast<float>(i), v - static_cast<float>(j)};
}

}  // namespace

float TerrainCollider::heightAt(float x, float z) const {
    const auto& g = heights();
    Vec3 o = origin();
    CellHit h = locate(*this, x, z, o);
    int n = resolution();
    auto at = [&](int i, int j) { return g[static_cast<size_t>(j) * n + i]; };
    float h00 = at(h.i, h.j), h10 = at(h.i + 1, h.j), h01 = at(h.i, h.j + 1),
          h11 = at(h.i + 1, h.j + 1);
    float y;
    // The sum of fu and fv tells the side of the diagonal, and each side is a plane through its
    // own three corners. With h00 = 0, h10 = 2, h01 = 4 and h11 = 10, the point (0.5, 0.25) gives
    // 2 and (0.75, 0.5) gives 4.5. On the diagonal both formulas agree, so there is no step.
    if (h.fu + h.fv <= 1)
        y = h00 + h.fu * (h10 - h00) + h.fv * (h01 - h00);
    else
        y = h11 + (1 - h.fu) * (h01 - h11) + (1 - h.fv) * (h10 - h11);
    return o.y + y;
}

// Normal of the flat triangle that heightAt() would use for the same point. It is constant across
// a triangle and jumps at its edges.
Vec3 TerrainCollider::normalAt(float x, float z) const {
    const auto& g = heights();
    Vec3 o = origin();
    CellHit h = locate(*this, x, z, o);
    int n = resolution();
    Vec2 c = cell();
    auto at = [&](int i, int j) { return g[static_cast<size_t>(j) * n + i]; };
    Vec3 dx, dz;
    // Both edges must come from the triangle the point is in; mixing corners of the two would
    // describe a plane that isn't in the terrain.
    if (h.fu + h.fv <= 1) {
        dx = {c.x, at(h.i + 1, h.j) - at(h.i, h.j), 0};
        dz = {0, at(h.i, h.j + 1) - at(h.i, h.j), c.y};
    } else {
        dx = {c.x, at(h.i + 1, h.j + 1) - at(h.i, h.j + 1), 0};
        dz = {0, at(h.i + 1, h.j + 1) - at(h.i + 1, h.j), c.y};
    }
    // The order matters: z edge cross x edge points up, while the reverse would point into the
    // ground.
    return glm::normalize(glm::cross(dz, dx));
}

// === Shape keys and bounds ==================================================================

ShapeKey BoxCollider::shapeKey() const {
    return {{size.x, size.y, size.z, 0, 0, 0}, 0};
}
ShapeKey SphereCollider::shapeKey() const {
    return {{radius, 0, 0, 0, 0, 0}, 0};
}
ShapeKey CapsuleCollider::shapeKey() const {
    return {{radius, height, 0, 0, 0, 0}, 0};
}
ShapeKey CharacterController::shapeKey() const {
    return {{radius, height, 0, 0, 0, 0}, 0};
}
// Only the counts and the version go in, so comparing keys stays cheap on large meshes. Moving a
// vertex leaves the key unchanged until rebuild() is called.
ShapeKey MeshCollider::shapeKey() const {
    return {{static_cast<float>(mesh.vertices.size()), static_cast<float>(mesh.triangles.size()), 0,
             0, 0, 0},
            version_};
}
ShapeKey TerrainCollider::shapeKey() const {
    return {{terrain.size.x, terrain.size.y, static_cast<float>(terrain.resolution), terrain.base,
             static_cast<float>(terrain.hills.size()), terrain.noise.amplitude},
            version_};
}

void MeshCollider::rebuild() {
    ++version_;
    markChanged();
}

// abs keeps min below max when a size is negative.
Bounds BoxCollider::localBounds() const {
    Vec3 h = glm::abs(size) * 0.5f;
    return {center - h, center + h};
}
Bounds SphereCollider::localBounds() const {
    Vec3 r(std::abs(radius));
    return {center - r, center + r};
}
// height is the full height including both caps, and is never less than the diameter. Radius 1
// with height 1 gives a half height of 1, which is a sphere.
Bounds CapsuleCollider::localBounds() const {
    float r = std::abs(radius), h = std::max(std::abs(height), 2 * r) * 0.5f;
    return {center - Vec3(r, h, r), center + Vec3(r, h, r)};
}
Bounds CharacterController::localBounds() const {
    float r = std::abs(radius), h = std::max(std::abs(height), 2 * r) * 0.5f;
    return {center - Vec3(r, h, r), center + Vec3(r, h, r)};
}
Bounds MeshCollider::localBounds() const {
    // Without vertices there is nothing to start the minimum and maximum from, so the box shrinks
    // to a point.
    if (mesh.vertices.empty()) return {center, center};
    Bounds b{mesh.vertices[0], mesh.vertices[0]};
    for (auto& v : mesh.vertices) {
        b.min = glm::min(b.min, v);
        b.max = glm::max(b.max, v);
    }
    return b;
}
Bounds TerrainCollider::localBounds() const {
    const auto& g = heights();
    // The grid has at least 2 by 2 samples, so both iterators can be read.
    auto [lo, hi] = std::minmax_element(g.begin(), g.end());
    Vec3 h(terrain.size.x * 0.5f, 0, terrain.size.y * 0.5f);
    return {center + Vec3(-h.x, *lo, -h.z), center + Vec3(h.x, *hi, h.z)};
}

// World-space box, found in the way that suits each shape. Terrain is only moved, spheres and
// character controllers are measured directly, and what remains goes through its eight corners.
Bounds Collider::bounds() const {
    Pose p = worldPose(object());
    switch (shape()) {
        case Shape::Terrain: {
            Bounds b = localBounds();
            return {b.min + p.pos, b.max + p.pos};
        }
        // Measured from the radius, as turning the corners of a sphere's local box would give a
        // box that is too large.
        case Shape::Sphere: {
            auto& s = static_cast<const SphereCollider&>(*this);
            Vec3 c = p.pos + p.rot * (center * p.scale);
            Vec3 r(std::abs(s.radius) * maxAbs(p.scale));
            return {c - r, c + r};
        }
        default:
            break;
    }
    // A controller stands upright however its object is turned, so only its centre offset is
    // rotated. moverDims() gives the same size as the shape built for Bullet.
    if (auto* cc = dynamic_cast<const CharacterController*>(this)) {
        float r, h;
        moverDims(*cc, p.scale, r, h);
        Vec3 c = p.pos + p.rot * (center * p.scale);
        Vec3 e(r, h * 0.5f, r);
        return {c - e, c + e};
    }
    Bounds l = localBounds();
    glm::mat4 m = transform().localToWorld();
    // Starting inside out, at plus and minus infinity, lets the first corner set both ends.
    Bounds out{Vec3(INFINITY), Vec3(-INFINITY)};
    for (int k = 0; k < 8; ++k) {
        // The three bits of k pick the low or high side on x, y and z; k = 5 is high x, low y,
        // high z. All eight are needed because a turn can make any of them the outermost.
        Vec3 corner((k & 1) ? l.max.x : l.min.x, (k & 2) ? l.max.y : l.min.y,
                    (k & 4) ? l.max.z : l.min.z);
        Vec3 w(m * Vec4(corner, 1));
        out.min = glm::min(out.min, w);
        out.max = glm::max(out.max, w);
    }
    return out;
}

// === Navigation triangles ===================================================================

int NavTriangleSink::addVertex(Vec3 p) {
    verts.push_back(p.x);
    verts.push_back(p.y);
    verts.push_back(p.z);
    return static_cast<int>(verts.size() / 3) - 1;
}

void NavTriangleSink::addTriangle(int a, int b, int c) {
    tris.push_back(a);
    tris.push_back(b);
    tris.push_back(c);
    // One entry per triangle, copied from the sink's current area, so the area has to be set
    // before the triangles are added.
    walkable.push_back(area);
}

namespace {

Vec3 vertexAt(const NavTriangleSink& g, int i) {
    return {g.verts[3 * i], g.verts[3 * i + 1], g.verts[3 * i + 2]};
}

// For a convex solid: turns each triangle to face away from the solid's centre.
void addOutward(NavTriangleSink& g, int a, int b, int c, Vec3 centre) {
    Vec3 pa = vertexAt(g, a), pb = vertexAt(g, b), pc = vertexAt(g, c);
    Vec3 n = glm::cross(pb - pa, pc - pa);
    // A negative dot product means the normal points towards the centre, and swapping two corners
    // reverses it. Callers can thus list corners in either direction.
    if (glm::dot(n, (pa + pb + pc) / 3.f - centre) < 0) std::swap(b, c);
    g.addTriangle(a, b, c);
}

// A capsule (or, with half == 0, a sphere) as rings of vertices along `axis`.
void addCapsule(NavTriangleSink& g, Vec3 centre, Vec3 axis, float radius, float half) {
    constexpr int kSlices = 8, kCapRings = 3;
    // Picks a helper direction that isn't nearly parallel to the axis, because their cross product
    // would be close to zero and could not be normalised reliably. An upright axis uses kRight.
    Vec3 u = std::abs(axis.y) < 0.9f ? glm::normalize(glm::cross(axis, kUp))
                                     : glm::normalize(glm::cross(axis, kRight));
    Vec3 v = glm::cross(axis, u);
    std::vector<int> rings;  // first vertex of each ring
    int top = g.addVertex(centre + axis * (half + radius));
    auto ring = [&](float offset, float r) {
        // The index is taken before the vertices are added, so it points at the first one of this
        // ring.
        rings.push_back(static_cast<int>(g.verts.size() / 3));
        for (int s = 0; s < kSlices; ++s) {
            float a = 2 * std::numbers::pi_v<float> * static_cast<float>(s) / kSlices;
            g.addVertex(centre + axis * offset + (u * std::cos(a) + v * std::sin(a)) * r);
        }
    };
    // The angles from the pole are 30, 60 and 90 degrees, so the last ring is the cap's full-width
    // rim.
    for (int k = 1; k <= kCapRings; ++k) {
        float t = std::numbers::pi_v<float> * 0.5f * static_cast<float>(k) / kCapRings;
        ring(half + radius * std::cos(t), radius * std::sin(t));
    }
    for (int k = kCapRings; k >= 1; --k) {
        float t = std::numbers::pi_v<float> * 0.5f * static_cast<float>(k) / kCapRings;
        // A sphere's two rims would coincide, so the lower one is skipped to avoid a band of
        // triangles without area. A capsule ends up with 6 rings and a sphere with 5.
        if (half > 0 || k != kCapRings) ring(-half - radius * std::cos(t), radius * std::sin(t));
    }
    int bottom = g.addVertex(centre - axis * (half + radius));
    for (int s = 0; s < kSlices; ++s) {
        // Wraps the last slice round to the first, closing the ring.
        int s1 = (s + 1) % kSlices;
        addOutward(g, top, rings.front() + s, rings.front() + s1, centre);
        addOutward(g, bottom, rings.back() + s1, rings.back() + s, centre);
        for (size_t r = 0; r + 1 < rings.size(); ++r) {
            int a = rings[r] + s, b = rings[r] + s1, c = rings[r + 1] + s, d = rings[r + 1] + s1;
            addOutward(g, a, c, b, centre);
            addOutward(g, b, c, d, centre);
        }
    }
}

// The lengths of the matrix columns give the scale along each axis without the turn. A mirrored
// axis comes out positive.
Vec3 scaleOf(const glm::mat4& m) {
    return {glm::length(Vec3(m[0])), glm::length(Vec3(m[1])), glm::length(Vec3(m[2]))};
}

}  // namespace

void BoxCollider::navTriangles(const glm::mat4& toWorld, NavTriangleSink& g) const {
    Vec3 h = glm::abs(size) * 0.5f;
    // The corners below are numbered from here, so that corner k is first + k.
    int first = static_cast<int>(g.verts.size() / 3);
    for (int k = 0; k < 8; ++k) {
        Vec3 c = center + Vec3((k & 1) ? h.x : -h.x, (k & 2) ? h.y : -h.y, (k & 4) ? h.z : -h.z);
        g.addVertex(Vec3(toWorld * Vec4(c, 1)));
    }
    Vec3 mid(toWorld * Vec4(center, 1));
    // Faces by the bit that is fixed: x (1), y (2), z (4), low and high.
    static const int kFaces[6][4] = {{0, 2, 6, 4}, {1, 3, 7, 5}, {0, 1, 5, 4},
                                     {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 5, 7, 6}};
    // Each face lists its corners in order round the edge, so the two triangles sharing corners 0
    // and 2 cover it without overlap. The table needs no consistent winding, since addOutward()
    // settles that.
    for (const auto& f : kFaces) {
        addOutward(g, first + f[0], first + f[1], first + f[2], mid);
        addOutward(g, first + f[0], first + f[2], first + f[3], mid);
    }
}

void SphereCollider::navTriangles(const glm::mat4& toWorld, NavTriangleSink& g) const {
    Vec3 c(toWorld * Vec4(center, 1));
    // A half length of 0 makes this a sphere, and the largest scale is used as in bounds() and
    // buildShape(). Any axis would do.
    addCapsule(g, c, kUp, std::abs(radius) * maxAbs(scaleOf(toWorld)), 0);
}

void CapsuleCollider::navTriangles(const glm::mat4& toWorld, NavTriangleSink& g) const {
    Vec3 s = scaleOf(toWorld);
    // The wider of the x and z scales sets the radius, and y scales the height. Radius 0.5 and
    // height 2 under scale (1, 3, 2) give radius 1, height 6 and a straight part of 4. The height
    // never drops below 2r, so the half length passed on can't be negative.
    float r = std::abs(radius) * std::max(s.x, s.z);
    float h = std::max(std::abs(height) * s.y, 2 * r);
    Vec3 axis = glm::normalize(Vec3(toWorld[1]));
    addCapsule(g, Vec3(toWorld * Vec4(center, 1)), axis, r, h * 0.5f - r);
}

// Uses kUp instead of the matrix's own y axis, since a controller stays upright when its object
// tilts.
void CharacterController::navTriangles(const glm::mat4& toWorld, NavTriangleSink& g) const {
    float r, h;
    moverDims(*this, scaleOf(toWorld), r, h);
    addCapsule(g, Vec3(toWorld * Vec4(center, 1)), kUp, r, h * 0.5f - r);
}

void MeshCollider::navTriangles(const glm::mat4& toWorld, NavTriangleSink& g) const {
    int first = static_cast<int>(g.verts.size() / 3);
    for (const auto& v : mesh.vertices) g.addVertex(Vec3(toWorld * Vec4(v, 1)));
    // The triangles keep the winding they were given: a mesh may be open or hollow, so there is no
    // centre to turn them away from. Leftover indices that don't make up a full triangle are
    // dropped.
    for (size_t i = 0; i + 2 < mesh.triangles.size(); i += 3)
        g.addTriangle(first + mesh.triangles[i], first + mesh.triangles[i + 1],
                      first + mesh.triangles[i + 2]);
}

// The matrix is ignored; origin() places the grid, which keeps these triangles in line with
// heightAt(). A grid of 5 by 5 samples gives 25 vertices and 32 triangles.
void TerrainCollider::navTriangles(const glm::mat4&, NavTriangleSink& g) const {
    const auto& h = heights();
    int n = resolution();
    Vec2 c = cell();
    Vec3 o = origin();
    int first = static_cast<int>(g.verts.size() / 3);
    g.verts.reserve(g.verts.size() + 3 * h.size());
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            g.addVertex(o + Vec3(static_cast<float>(i) * c.x, h[static_cast<size_t>(j) * n + i],
                                 static_cast<float>(j) * c.y));
    auto id = [&](int i, int j) { return first + j * n + i; };
    for (int j = 0; j + 1 < n; ++j)
        for (int i = 0; i + 1 < n; ++i) {
            // Split along the same diagonal as heightAt(), with corners ordered so both normals
            // point up. Change the split in one place and the navigation surface no longer matches
            // the queried height.
            g.addTriangle(id(i, j), id(i, j + 1), id(i + 1, j));
            g.addTriangle(id(i + 1, j), id(i, j + 1), id(i + 1, j + 1));
        }
}

namespace {

// Whether an enabled Rigidbody or CharacterController on the object or above owns it, read
// from the components themselves: at scene load the geometry is read before any hook has run,
// so nothing is registered with physics yet.
bool ownedByData(const Collider& c) {
    if (dynamic_cast<const CharacterController*>(&c)) return true;
    // Starts at the collider's own object and climbs to the root. Disabled or destroyed components
    // don't count, so a collider under a disabled Rigidbody isn't owned by it.
    for (const SceneObject* o = &c.object(); o; o = o->parent())
        for (const auto& comp : o->components())
            if (!comp->destroyed() && comp->enabled() &&
                (dynamic_cast<const Rigidbody*>(comp.get()) ||
                 dynamic_cast<const CharacterController*>(comp.get())))
                return true;
    return false;
}

}  // namespace

// Replaces whatever the three vectors held. The sink writes straight into them, and every enabled
// collider appends its triangles in world space.
void collectNavGeometry(World& world, std::vector<float>& verts, std::vector<int>& tris,
                        std::vector<unsigned char>& walkable) {
    verts.clear();
    tris.clear();
    walkable.clear();
    NavTriangleSink g{verts, tris, walkable};
    std::vector<Collider*> found;
    world.findComponents<Collider>(found);
    for (Collider* c : found) {
        if (!c->enabled()) continue;
        NavArea area = c->navArea;
        // Only Auto is worked out here. An area set by hand is kept, even on a trigger or a
        // collider that belongs to a moving body.
        if (area == NavArea::Auto) {
            if (c->shape() == Collider::Shape::Terrain)
                area = NavArea::Walkable;
            else if (c->isTrigger || ownedByData(*c))
                area = NavArea::None;
            else
                area = NavArea::Obstacle;
        }
        if (area == NavArea::None) continue;
        // Obstacles are still added, just flagged 0. This has to precede navTriangles(), since
        // addTriangle() copies the flag.
        g.area = area == NavArea::Walkable ? 1 : 0;
        c->navTriangles(c->transform().localToWorld(), g);
    }
}

// === Bullet shapes ==========================================================================

namespace physics_detail {

// A controller's scaled radius and full height, shared by its bounds, navigation triangles and
// Bullet shape so that they agree. The floor on the radius avoids a shape without size, and the
// height is at least the diameter.
void moverDims(const CharacterController& cc, Vec3 scale, float& radius, float& height) {
    radius = std::max(std::abs(cc.radius) * std::max(std::abs(scale.x), std::abs(scale.z)), 1e-3f);
    height = std::max(std::abs(cc.height) * std::abs(scale.y), 2 * radius);
}

// Builds the Bullet shape with the scale already worked into its dimensions. Boxes, spheres and
// capsules of equal size share one holder, while each mesh or terrain call makes its own.
std::shared_ptr<ShapeHolder> Impl::buildShape(const Collider& c, Vec3 scale) {
    constexpr float kPi = std::numbers::pi_v<float>;
    // A primitive's Bullet dimensions, then the one shape of that kind and size.
    auto shared = [&](int kind, float a, float b, float cc,
                      auto make) -> std::shared_ptr<ShapeHolder> {
        // Comparing the raw bits makes only exactly equal sizes share a shape. The kind keeps a
        // sphere apart from a capsule of the same radius.
        const PrimitiveKey key{kind, std::bit_cast<uint32_t>(a), std::bit_cast<uint32_t>(b),
                               std::bit_cast<uint32_t>(cc)};
        auto& slot = primitives[key];
        // The cache holds weak pointers, so it doesn't keep shapes alive. Once the last user lets
        // go, the lock fails and a new shape takes over the same slot.
        if (auto h = slot.lock()) return h;
        auto h = std::make_shared<ShapeHolder>();
        make(*h);
        // Must be filled before the sweep below, which would otherwise see the new slot as expired
        // and erase it.
        slot = h;
        // Clears dead entries only once the table has passed twice its size after the last sweep
        // plus 64, so the cost is spread over many inserts. If 100 were left, the next sweep comes
        // at 265.
        if (primitives.size() > 2 * primitivesSwept + 64) {
            std::erase_if(primitives, [](const auto& e) { return e.second.expired(); });
            primitivesSwept = primitives.size();
        }
        return h;
    };
    // Movers and capsule colliders alike: radius r, full height len.
    auto capsule = [&](float r, float len) {
        return shared(0, r, len, 0, [&](ShapeHolder& h) {
            // Bullet measures a capsule's height between the centres of its two caps, so the
            // diameter comes off: radius 0.5 and full height 2 pass 1. The volume is that cylinder
            // plus one whole sphere.
            h.shape = std::make_unique<btCapsuleShape>(r, len - 2 * r);
            h.volume = kPi * r * r * (len - 2 * r) + 4.f / 3 * kPi * r * r * r;
        });
    };
    // Checked before the switch because a controller takes its size from moverDims().
    if (auto* cc = dynamic_cast<const CharacterController*>(&c)) {
        float r, len;
        moverDims(*cc, scale, r, len);
        return capsule(r, len);
    }
    switch (c.shape()) {
        case Collider::Shape::Box: {
            auto& b = static_cast<const BoxCollider&>(c);
            // The lower limit gives a flat box some thickness, and abs copes with mirrored scales.
            Vec3 half = glm::max(glm::abs(b.size * scale) * 0.5f, Vec3(1e-3f));
            return shared(1, half.x, half.y, half.z, [&](ShapeHolder& h) {
                auto box = std::make_unique<btBoxShape>(bt(half));
                // Bullet keeps its margin inside the box; a thin box needs a thinner margin.
                float minHalf = std::min({half.x, half.y, half.z});
                // A half extent of 1 keeps the margin of 0.04; one of 0.02 gets 0.01. The thinner
                // margin starts below a half extent of 0.08.
                box->setMargin(std::min(0.04f, minHalf * 0.5f));
                h.shape = std::move(box);
                h.volume = 8 * half.x * half.y * half.z;
            });
        }
        case Collider::Shape::Sphere: {
            auto& s = static_cast<const SphereCollider&>(c);
            float r = std::max(std::abs(s.radius) * maxAbs(scale), 1e-3f);
            return shared(2, r, 0, 0, [&](ShapeHolder& h) {
                h.shape = std::make_unique<btSphereShape>(r);
                h.volume = 4.f / 3 * kPi * r * r * r;
            });
        }
        case Collider::Shape::Capsule: {
            auto& s = static_cast<const CapsuleCollider&>(c);
            float r = std::max(std::abs(s.radius) * std::max(std::abs(scale.x), std::abs(scale.z)),
                               1e-3f);
            float len = std::max(std::abs(s.height) * std::abs(scale.y), 2 * r);
            return capsule(r, len);
        }
        case Collider::Shape::Mesh:
        case Collider::Shape::Terrain:
            break;
    }
    auto h = std::make_shared<ShapeHolder>();
    switch (c.shape()) {
        case Collider::Shape::Box:
        case Collider::Shape::Sphere:
        case Collider::Shape::Capsule:
            break;  // shared, above
        case Collider::Shape::Mesh: {
            auto& m = static_cast<const MeshCollider&>(c);
            // Without one full triangle there is nothing to build a tree over, so the collider
            // gets a shape that touches nothing.
            if (m.mesh.triangles.size() < 3) {
                h->shape = std::make_unique<btEmptyShape>();
                break;
            }
            // Bullet's vertex array keeps pointers and doesn't copy, so the holder owns scaled
            // copies of the data. Neither vector may be resized once the mesh interface has been
            // made.
            h->meshVerts.reserve(m.mesh.vertices.size() * 3);
            for (const auto& v : m.mesh.vertices) {
                Vec3 s = v * scale;
                h->meshVerts.insert(h->meshVerts.end(), {s.x, s.y, s.z});
            }
            h->meshIndices = m.mesh.triangles;
            h->meshInterface = std::make_unique<btTriangleIndexVertexArray>(
                static_cast<int>(h->meshIndices.size() / 3), h->meshIndices.data(),
                static_cast<int>(3 * sizeof(int)), static_cast<int>(m.mesh.vertices.size()),
                h->meshVerts.data(), static_cast<int>(3 * sizeof(btScalar)));
            h->shape = std::make_unique<btBvhTriangleMeshShape>(h->meshInterface.get(), true);
            break;
        }
        case Collider::Shape::Terrain: {
            auto& t = static_cast<const TerrainCollider&>(c);
            // The height field reads this grid in place, so unlike a mesh it depends on the
            // collider's own storage staying put.
            const auto& g = t.heights();
            auto [lo, hi] = std::minmax_element(g.begin(), g.end());
            int n = t.resolution();
            auto field =
                std::make_unique<btHeightfieldTerrainShape>(n, n, g.data(), *lo, *hi, 1, false);
            Vec2 cell = t.cell();
            // Bullet spaces the samples one unit apart, and this stretches them to the real cell
            // size. Heights are already in world units, so y stays 1. The field's unflipped quads
            // give the diagonal that heightAt() assumes.
            field->setLocalScaling(btVector3(cell.x, 1, cell.y));
            h->shape = std::move(field);
            // Bullet centres a height field on the middle of its height range.
            h->worldOffset = Vec3(0, (*lo + *hi) * 0.5f, 0);
            break;
        }
    }
    return h;
}

// Where a shape goes in the world when it stands on its own, with the centre offset and any offset
// of the shape itself included.
btTransform standaloneTransform(const ColliderSlot& s, const Pose& pose) {
    const Collider& c = *s.collider;
    // The offset turns with the object but the capsule itself doesn't, which matches the
    // controller's bounds.
    if (s.mover) return unturned(pose.pos + pose.rot * (c.center * pose.scale));
    // Neither turn nor scale applies to terrain, in line with origin(). worldOffset makes up for
    // Bullet's centring: heights from 2 to 10 lift the shape by 6. Before a shape exists the
    // offset counts as 0.
    if (s.terrain)
        return unturned(pose.pos + c.center + (s.shape ? s.shape->worldOffset : Vec3(0)));
    // Most colliders sit on their object's origin: no offset to turn.
    const Vec3 at = c.center == Vec3(0) ? pose.pos : pose.pos + pose.rot * (c.center * pose.scale);
    // A sphere looks the same turned any way, and an upright capsule turned about the
    // vertical (an animal turning as it walks): Bullet gets them unturned, which spares
    // building the matrix and keeps a capsule's box tight (turned, it is up to √2 wider).
    // A kinematic body's solid keeps its turn, for the spin the solver works out from it.
    const bool looksTheSame =
        !isRigidSolid(s) &&
        (s.shapeKind == Collider::Shape::Sphere ||
         (s.shapeKind == Collider::Shape::Capsule && pose.rot.x == 0 && pose.rot.z == 0));
    // The upright test is exact, so a capsule with even a slight tilt gets its full rotation. The
    // position already includes the turned offset in both cases.
    return looksTheSame ? unturned(at) : bt(at, pose.rot);
}

}  // namespace physics_detail

}  // namespace wh
