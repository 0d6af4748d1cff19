/*
 * Generates geometry in code as lists of coloured triangles: simple shapes, scenery, jointed
 * animals, the terrain, the land beyond it and a tuft of grass. Nearly all shapes go through
 * MeshData::triangle, which gives flat normals; smooth may then blend them, and computeBounds
 * comes once the vertices are in place. The animals are split into parts, each a mesh in model
 * space with a pivot beside it, +y up and +z forward. The terrain and far land compute a normal
 * and colour per grid point instead, and share the same noise and ground colours.
 */
#include "desktop/Meshes.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

#include <glm/gtc/matrix_transform.hpp>

namespace wh::desktop {

namespace {
constexpr float kPi = 3.14159265358979f;
}

// The corner order sets which way the face looks: the normal is cross(b - a, c - a), so the
// corners run counter-clockwise seen from the outside. Vertices are not shared between triangles,
// which is what lets each face have its own normal and colour.
void MeshData::triangle(glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 color) {
    glm::vec3 n = glm::cross(b - a, c - a);
    float len = glm::length(n);
    // A triangle with no area has no direction, and dividing by its zero length would give NaN; it
    // gets an up normal instead.
    n = len > 1e-12f ? n / len : glm::vec3(0, 1, 0);
    vertices.push_back({a, n, color});
    vertices.push_back({b, n, color});
    vertices.push_back({c, n, color});
}

// Splits along a to c, so the four corners must go round the outline in order. Each half works out
// its own normal, so a bent quad shows a crease there.
void MeshData::quad(glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d, glm::vec3 color) {
    triangle(a, b, c, color);
    triangle(a, c, d, color);
}

void MeshData::box(glm::vec3 c, glm::vec3 size, glm::vec3 color) {
    glm::vec3 h = size * 0.5f;
    glm::vec3 p[8];
    // The bits of i choose the side on each axis: bit 0 is x, bit 1 is y, bit 2 is z. Corner 5
    // (binary 101) is therefore +x, -y, +z, and the face lists below rely on this numbering.
    for (int i = 0; i < 8; ++i)
        p[i] = c + glm::vec3(i & 1 ? h.x : -h.x, i & 2 ? h.y : -h.y, i & 4 ? h.z : -h.z);
    // Fixed shading baked into the colours: the top keeps the full colour, the sides 0.85 of it
    // and the underside 0.85 * 0.8 = 0.68.
    glm::vec3 shade = color * 0.85f;
    quad(p[0], p[2], p[3], p[1], shade);         // -z
    quad(p[4], p[5], p[7], p[6], shade);         // +z
    quad(p[0], p[4], p[6], p[2], shade);         // -x
    quad(p[1], p[3], p[7], p[5], shade);         // +x
    quad(p[2], p[6], p[7], p[3], color);         // +y
    quad(p[0], p[1], p[5], p[4], shade * 0.8f);  // -y
}

// Rings run from the top pole (ring 0) to the bottom pole, segments round the y axis. The two pole
// rings give one triangle per segment and the others a quad, so 4 rings of 8 segments make 8 * (1
// + 2 + 2 + 1) = 48 triangles. It takes at least 2 rings to enclose a volume.
void MeshData::ellipsoid(glm::vec3 c, glm::vec3 r, glm::vec3 color, int rings, int segments) {
    auto point = [&](int ring, int seg) {
        float v = static_cast<float>(ring) / rings * kPi;
        float u = static_cast<float>(seg) / segments * 2 * kPi;
        return c + glm::vec3(r.x * std::sin(v) * std::cos(u), r.y * std::cos(v),
                             r.z * std::sin(v) * std::sin(u));
    };
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < segments; ++j) {
            glm::vec3 a = point(i, j), b = point(i + 1, j), cc = point(i + 1, j + 1),
                      d = point(i, j + 1);
            // At a pole two corners of the quad fall on the same point, so one of its triangles
            // would have no area. Only the other is emitted, wound to face outwards like the
            // quads.
            if (i == 0)
                triangle(a, cc, b, color);
            else if (i == rings - 1)
                triangle(a, d, b, color);
            else
                quad(a, d, cc, b, color);
        }
}

// `base` is the centre of the bottom disc and the tip stands `height` above it. The disc is a fan
// in a darker colour, wound to face down.
void MeshData::cone(glm::vec3 base, float radius, float height, glm::vec3 color, int segments) {
    glm::vec3 tip = base + glm::vec3(0, height, 0);
    for (int j = 0; j < segments; ++j) {
        float a0 = static_cast<float>(j) / segments * 2 * kPi;
        float a1 = static_cast<float>(j + 1) / segments * 2 * kPi;
        glm::vec3 p0 = base + radius * glm::vec3(std::cos(a0), 0, std::sin(a0));
        glm::vec3 p1 = base + radius * glm::vec3(std::cos(a1), 0, std::sin(a1));
        triangle(p0, tip, p1, color);
        triangle(p0, p1, base, color * 0.6f);
    }
}

// Stands on `base` and rises along +y. It has walls and a slightly brighter top cap, but no bottom
// cap.
void MeshData::cylinder(glm::vec3 base, float radius, float height, glm::vec3 color, int segments) {
    glm::vec3 up(0, height, 0);
    for (int j = 0; j < segments; ++j) {
        float a0 = static_cast<float>(j) / segments * 2 * kPi;
        float a1 = static_cast<float>(j + 1) / segments * 2 * kPi;
        glm::vec3 p0 = base + radius * glm::vec3(std::cos(a0), 0, std::sin(a0));
        glm::vec3 p1 = base + radius * glm::vec3(std::cos(a1), 0, std::sin(a1));
        quad(p0, p0 + up, p1 + up, p1, color);
        triangle(p0 + up, base + up, p1 + up, color * 1.1f);
    }
}

// Adds a transformed copy of the other mesh with its colours unchanged. `other` must be a
// different mesh, since pushing into the list being walked could invalidate the loop. The upper
// 3x3 of `t` must be invertible.
void MeshData::append(const MeshData& other, const glm::mat4& t) {
    // The inverse transpose keeps normals at right angles to their surfaces when the matrix scales
    // unevenly; the plain matrix would tilt them. Normalising afterwards removes the scale.
    glm::mat3 nm = glm::transpose(glm::inverse(glm::mat3(t)));
    for (const auto& v : other.vertices)
        vertices.push_back(
            {glm::vec3(t * glm::vec4(v.position, 1)), glm::normalize(nm * v.normal), v.color});
}

// An empty mesh keeps the bounds it had. The result is not kept up to date, so this has to run
// again after vertices are added or moved.
void MeshData::computeBounds() {
    if (vertices.empty()) return;
    boundsMin = boundsMax = vertices[0].position;
    for (const auto& v : vertices) {
        boundsMin = glm::min(boundsMin, v.position);
        boundsMax = glm::max(boundsMax, v.position);
    }
}

// Averages the normals of vertices at the same place when their faces differ by no more than the
// crease angle. Positions stay as they are. With 55 degrees the limit is cos 55 = 0.57: facets 45
// degrees apart (0.71) blend, while the faces of a box at 90 degrees (0) keep their edge.
void MeshData::smooth(float creaseDegrees) {
    const float limit = std::cos(glm::radians(creaseDegrees));
    // Rounds each coordinate to steps of 1/2000 and mixes the three into one number, so that only
    // vertices in the same bucket are compared rather than every pair. Different places may share
    // a key; the distance test below sorts them out.
    auto key = [](glm::vec3 p) {
        auto q = [](float v) { return static_cast<int64_t>(std::lround(v * 2000.f)); };
        return (q(p.x) * 73856093) ^ (q(p.y) * 19349663) ^ (q(p.z) * 83492791);
    };
    std::unordered_map<int64_t, std::vector<size_t>> at;
    at.reserve(vertices.size());
    for (size_t i = 0; i < vertices.size(); ++i) at[key(vertices[i].position)].push_back(i);
    // The new normals go to a separate list so that every average reads the original ones. Written
    // in place, the result would depend on the vertex order.
    std::vector<glm::vec3> out(vertices.size());
    for (size_t i = 0; i < vertices.size(); ++i) {
        const glm::vec3 own = vertices[i].normal;
        glm::vec3 sum(0);
        for (size_t j : at[key(vertices[i].position)])
            if (glm::distance(vertices[j].position, vertices[i].position) < 1e-3f &&
                glm::dot(vertices[j].normal, own) >= limit)
                sum += vertices[j].normal;
        float len = glm::length(sum);
        // If the sum has almost no length there is no direction to normalise, so the vertex keeps
        // its own normal.
        out[i] = len > 1e-6f ? sum / len : own;
    }
    for (size_t i = 0; i < vertices.size(); ++i) vertices[i].normal = out[i];
}

const char* partName(PartRole role) {
    // There is no default label, so compilers that check switches over enums can point out a role
    // added without a case. Static shares the last return.
    switch (role) {
        case PartRole::Body:
            return "Body";
        case PartRole::Head:
            return "Head";
        case PartRole::LegFrontLeft:
            return "LegFrontLeft";
        case PartRole::LegFrontRight:
            return "LegFrontRight";
        case PartRole::LegBackLeft:
            return "LegBackLeft";
        case PartRole::LegBackRight:
            return "LegBackRight";
        case PartRole::Tail:
            return "Tail";
        case PartRole::Static:
            break;
    }
    return "";
}

namespace {

// The proportions that quadruped() turns into a mesh. The three colours come first and have no
// defaults, so a caller lists them in braces and then overwrites just the numbers that differ.
struct Quadruped {
    glm::vec3 fur, belly, dark;
    float length = 1.2f;  // body length
    float height = 0.9f;  // shoulder height
    float girth = 0.35f;  // body radius
    float legThickness = 0.12f;
    float neck = 0.35f;  // head distance in front of the body
    float headSize = 0.22f;
    float snout = 0.18f;
    float tail = 0.45f;
    bool horns = false;
    bool ears = true;
    bool stripes = false;
};

// Builds body, head, four legs and tail from one set of proportions. Vertices are placed in model
// space with the feet at y = 0; the pivot is stored beside the mesh and is not subtracted from it.
Model quadruped(const Quadruped& q) {
    Model m;
    // The returned reference points into m.parts, and the next call may reallocate that vector.
    // Each part therefore has to be finished before the next one is started; `body` must not be
    // touched once `head` exists.
    auto part = [&](PartRole role, glm::vec3 pivot) -> MeshData& {
        m.parts.push_back({});
        m.parts.back().role = role;
        m.parts.back().pivot = pivot;
        return m.parts.back().mesh;
    };
    // The height is used for the centre of the body, so the back is higher: a sheep with height
    // 0.7 and girth 0.4 reaches 0.7 + 0.4 * 0.95 = 1.08.
    float bodyY = q.height;
    float half = q.length * 0.5f;
    MeshData& body = part(PartRole::Body, {0, bodyY, 0});
    body.ellipsoid({0, bodyY, 0}, {q.girth, q.girth * 0.95f, half}, q.fur, 4, 8);
    body.ellipsoid({0, bodyY - q.girth * 0.35f, 0}, {q.girth * 0.8f, q.girth * 0.6f, half * 0.85f},
                   q.belly, 3, 6);
    // Five thin bands across the back, spaced by 0.3 of the half length. They are boxes wide
    // enough for their corners to stick out of the rounded flanks; narrower ones would vanish
    // inside the body.
    if (q.stripes)
        for (int i = -2; i <= 2; ++i)
            body.box({0, bodyY + q.girth * 0.6f, i * half * 0.3f},
                     {q.girth * 1.6f, q.girth * 0.5f, 0.05f}, q.dark);

    glm::vec3 neckBase{0, bodyY + q.girth * 0.4f, half * 0.85f};
    MeshData& head = part(PartRole::Head, neckBase);
    // The centre of the skull, from which the snout, ears, horns and eyes are all placed. Moving
    // it carries them along, and the neck box spans from neckBase to it.
    glm::vec3 hc = neckBase + glm::vec3(0, q.headSize * 0.9f, q.neck);
    head.box((neckBase + hc) * 0.5f, {q.girth * 0.7f, q.girth * 0.7f, q.neck * 1.1f}, q.fur);
    head.ellipsoid(hc, glm::vec3(q.headSize * 0.8f, q.headSize * 0.75f, q.headSize), q.fur, 3, 6);
    // The snout starts a tenth of its length inside the front of the skull, so no gap shows. The
    // dark nose plate that follows is centred on its front face.
    head.box(hc + glm::vec3(0, -q.headSize * 0.2f, q.headSize + q.snout * 0.4f),
             {q.headSize * 0.8f, q.headSize * 0.6f, q.snout}, q.belly);
    head.box(hc + glm::vec3(0, -q.headSize * 0.15f, q.headSize + q.snout * 0.9f),
             {q.headSize * 0.35f, q.headSize * 0.3f, 0.04f}, q.dark);
    if (q.ears) {
        head.cone(hc + glm::vec3(-q.headSize * 0.5f, q.headSize * 0.5f, -0.02f), 0.06f, 0.16f,
                  q.dark, 4);
        head.cone(hc + glm::vec3(q.headSize * 0.5f, q.headSize * 0.5f, -0.02f), 0.06f, 0.16f,
                  q.dark, 4);
    }
    if (q.horns) {
        head.cone(hc + glm::vec3(-q.headSize * 0.35f, q.headSize * 0.6f, 0), 0.04f, 0.3f,
                  glm::vec3(0.85f, 0.8f, 0.65f), 4);
        head.cone(hc + glm::vec3(q.headSize * 0.35f, q.headSize * 0.6f, 0), 0.04f, 0.3f,
                  glm::vec3(0.85f, 0.8f, 0.65f), 4);
    }
    // Eyes.
    head.box(hc + glm::vec3(-q.headSize * 0.55f, q.headSize * 0.2f, q.headSize * 0.6f),
             glm::vec3(0.05f), glm::vec3(0.05f));
    head.box(hc + glm::vec3(q.headSize * 0.55f, q.headSize * 0.2f, q.headSize * 0.6f),
             glm::vec3(0.05f), glm::vec3(0.05f));

    // The hips sit inside the body, 0.3 of the girth below its centre, and the leg box runs from
    // there down to y = 0. For the sheep that is 0.7 - 0.12 = 0.58. Being buried hides the top of
    // the leg when it swings.
    float legLen = bodyY - q.girth * 0.3f;
    const struct {
        PartRole role;
        // These are signs, not positions: -1 is left or back, 1 is right or front. The loop scales
        // them by girth and body length.
        float x, z;
    } legs[] = {{PartRole::LegFrontLeft, -1, 1},
                {PartRole::LegFrontRight, 1, 1},
                {PartRole::LegBackLeft, -1, -1},
                {PartRole::LegBackRight, 1, -1}};
    for (const auto& l : legs) {
        glm::vec3 hip{l.x * q.girth * 0.55f, legLen, l.z * half * 0.7f};
        MeshData& leg = part(l.role, hip);
        leg.box(hip - glm::vec3(0, legLen * 0.5f, 0),
                {q.legThickness, legLen, q.legThickness * 1.1f}, q.fur * 0.9f);
        leg.box(hip - glm::vec3(0, legLen - 0.03f, -0.02f),
                {q.legThickness * 1.1f, 0.06f, q.legThickness * 1.4f}, q.dark);
    }
    glm::vec3 tailRoot{0, bodyY + q.girth * 0.3f, -half * 0.95f};
    MeshData& tail = part(PartRole::Tail, tailRoot);
    tail.box(tailRoot + glm::vec3(0, -q.tail * 0.3f, -q.tail * 0.45f),
             {q.girth * 0.3f, q.girth * 0.3f, q.tail}, q.fur);
    // Done last, when each mesh has all its triangles. Parts are smoothed one at a time, so
    // normals do not blend across a joint that can move.
    for (auto& p : m.parts) {
        p.mesh.smooth(55);
        p.mesh.computeBounds();
    }
    return m;
}

// Builds a creature part by part: each part a mesh with its joint.
struct PartBuilder {
    Model m;
    // Starts a new part and returns its mesh. The reference may dangle after the next call to
    // part(), so fill one part completely before asking for another.
    MeshData& part(PartRole role, glm::vec3 pivot) {
        m.parts.push_back({});
        m.parts.back().role = role;
        m.parts.back().pivot = pivot;
        return m.parts.back().mesh;
    }
    // Finishes every part and hands the model over. The builder is left with a moved-from model,
    // so this is to be called once, at the end.
    Model done() {
        for (auto& p : m.parts) {
            p.mesh.smooth(55);
            p.mesh.computeBounds();
        }
        // The explicit move is needed because m is a member: returning it by name would copy all
        // the meshes.
        return std::move(m);
    }
};

// A tapered limb from `top` to `bottom`: eight-sided, wide at the top, narrow at the foot.
void limb(MeshData& mesh, glm::vec3 top, glm::vec3 bottom, float rTop, float rBottom,
          glm::vec3 color) {
    // Six sides of one quad each, plus a triangle per side for the cap at either end: 6 * 4 = 24
    // triangles. The caps close the limb where its end is not buried in another shape. `top` and
    // `bottom` must differ, or the axis has no direction.
    constexpr int kSides = 6;
    glm::vec3 axis = glm::normalize(bottom - top);
    glm::vec3 side = glm::normalize(glm::cross(axis, glm::vec3(1, 0, 0)));
    // A limb running along x has no usable cross product with the x axis, and normalising it gives
    // NaN or noise. The raw cross product is tested again here and z put in its place.
    if (glm::length(glm::cross(axis, glm::vec3(1, 0, 0))) < 1e-3f) side = glm::vec3(0, 0, 1);
    glm::vec3 other = glm::cross(axis, side);
    for (int i = 0; i < kSides; ++i) {
        float a0 = static_cast<float>(i) / kSides * 2 * kPi;
        float a1 = static_cast<float>(i + 1) / kSides * 2 * kPi;
        glm::vec3 d0 = side * std::cos(a0) + other * std::sin(a0);
        glm::vec3 d1 = side * std::cos(a1) + other * std::sin(a1);
        mesh.quad(top + d0 * rTop, top + d1 * rTop, bottom + d1 * rBottom, bottom + d0 * rBottom,
                  color);
        mesh.triangle(top, top + d1 * rTop, top + d0 * rTop, color);
        mesh.triangle(bottom, bottom + d0 * rBottom, bottom + d1 * rBottom, color);
    }
}

// The wolf: a deep chest tapering to narrow hips, a long head with a muzzle, upright ears,
// legs that thin toward the paws and a bushy tail carried low.
Model wolfModel() {
    // All positions below are in model space, with the paws resting on y = 0. The ellipsoids
    // overlap on purpose: a shape hides the open joins of its neighbours, so moving one may
    // uncover a gap.
    const glm::vec3 fur(0.45f, 0.44f, 0.47f), pale(0.78f, 0.76f, 0.73f), dark(0.16f, 0.15f, 0.17f),
        back(0.33f, 0.32f, 0.35f);
    PartBuilder b;
    MeshData& body = b.part(PartRole::Body, {0, 0.78f, 0});
    body.ellipsoid({0, 0.8f, 0.22f}, {0.22f, 0.26f, 0.36f}, fur, 6, 10);    // chest
    body.ellipsoid({0, 0.76f, -0.28f}, {0.17f, 0.19f, 0.34f}, fur, 6, 10);  // hindquarters
    body.ellipsoid({0, 0.9f, -0.02f}, {0.15f, 0.12f, 0.5f}, back, 4, 8);    // saddle
    body.ellipsoid({0, 0.66f, 0.2f}, {0.16f, 0.14f, 0.3f}, pale, 4, 8);     // chest and belly
    body.ellipsoid({0, 0.88f, 0.5f}, {0.17f, 0.2f, 0.16f}, fur, 5, 8);      // shoulders, ruff

    const glm::vec3 neck{0, 0.92f, 0.52f};
    MeshData& head = b.part(PartRole::Head, neck);
    head.ellipsoid({0, 0.98f, 0.62f}, {0.12f, 0.14f, 0.16f}, fur, 5, 8);      // neck
    head.ellipsoid({0, 1.06f, 0.76f}, {0.13f, 0.12f, 0.14f}, fur, 5, 8);      // skull
    head.ellipsoid({0, 0.99f, 0.72f}, {0.14f, 0.08f, 0.1f}, pale, 4, 8);      // cheeks
    head.ellipsoid({0, 1.01f, 0.94f}, {0.065f, 0.06f, 0.14f}, fur, 4, 8);     // muzzle
    head.ellipsoid({0, 0.975f, 0.93f}, {0.055f, 0.035f, 0.12f}, pale, 3, 6);  // jaw
    head.ellipsoid({0, 1.03f, 1.07f}, {0.03f, 0.025f, 0.025f}, dark, 3, 6);   // nose
    for (float x : {-1.f, 1.f}) {
        glm::vec3 ear{x * 0.075f, 1.14f, 0.72f};
        // Each ear is two triangles on the same base, wound opposite ways: a dark one facing
        // forwards and a fur one facing back, its tip 0.02 further behind so the two do not lie in
        // one plane.
        head.triangle(ear + glm::vec3(-0.04f, 0, 0), ear + glm::vec3(0.04f, 0, 0),
                      ear + glm::vec3(x * 0.01f, 0.13f, -0.01f), dark);
        head.triangle(ear + glm::vec3(0.04f, 0, 0), ear + glm::vec3(-0.04f, 0, 0),
                      ear + glm::vec3(x * 0.01f, 0.13f, -0.03f), fur);
        head.ellipsoid({x * 0.06f, 1.09f, 0.87f}, glm::vec3(0.018f), {0.9f, 0.75f, 0.25f}, 3, 5);
    }

    const struct {
        PartRole role;
        // Here z is the actual position along the body, unlike in quadruped(), while x is still a
        // sign. `front` chooses between the straight foreleg and the bent hind leg.
        float x, z;
        bool front;
    } legs[] = {{PartRole::LegFrontLeft, -1, 0.36f, true},
                {PartRole::LegFrontRight, 1, 0.36f, true},
                {PartRole::LegBackLeft, -1, -0.4f, false},
                {PartRole::LegBackRight, 1, -0.4f, false}};
    for (const auto& l : legs) {
        glm::vec3 hip{l.x * 0.12f, 0.74f, l.z};
        MeshData& leg = b.part(l.role, hip);
        if (l.front) {
            leg.ellipsoid(hip + glm::vec3(0, -0.1f, 0), {0.075f, 0.16f, 0.09f}, fur, 4, 6);
            limb(leg, hip + glm::vec3(0, -0.2f, 0), {hip.x, 0.06f, l.z + 0.02f}, 0.05f, 0.032f,
                 fur);
        } else {
            // Thigh, then the shank angled back to the hock, then the foot down.
            leg.ellipsoid(hip + glm::vec3(0, -0.08f, 0.02f), {0.08f, 0.18f, 0.12f}, fur, 4, 6);
            glm::vec3 hock{hip.x, 0.26f, l.z - 0.1f};
            limb(leg, hip + glm::vec3(0, -0.2f, 0.04f), hock, 0.055f, 0.035f, fur);
            limb(leg, hock, {hip.x, 0.06f, l.z - 0.06f}, 0.035f, 0.03f, fur);
        }
        // The paw's centre height equals its vertical radius, so it just touches y = 0 and reaches
        // up to 0.07, covering the end of the limb at 0.06.
        leg.ellipsoid({hip.x, 0.035f, l.z + (l.front ? 0.05f : -0.02f)}, {0.045f, 0.035f, 0.065f},
                      dark, 3, 6);
    }

    const glm::vec3 root{0, 0.84f, -0.6f};
    MeshData& tail = b.part(PartRole::Tail, root);
    // Four overlapping ellipsoids form one drooping tail, from y = 0.8 down to 0.44 while moving
    // back. They are one part, so the whole tail turns about `root`.
    tail.ellipsoid({0, 0.8f, -0.68f}, {0.06f, 0.06f, 0.1f}, fur, 4, 6);
    tail.ellipsoid({0, 0.7f, -0.78f}, {0.08f, 0.11f, 0.09f}, fur, 4, 6);
    tail.ellipsoid({0, 0.56f, -0.83f}, {0.08f, 0.11f, 0.08f}, back, 4, 6);
    tail.ellipsoid({0, 0.44f, -0.85f}, {0.055f, 0.07f, 0.055f}, dark, 4, 6);
    return b.done();
}

// The boar: a heavy forequarter with a bristled ridge, a long wedge of a head ending in a
// flat snout with tusks, short thin legs on hooves.
Model boarModel() {
    const glm::vec3 hide(0.36f, 0.29f, 0.24f), bristle(0.2f, 0.16f, 0.13f),
        snout(0.55f, 0.4f, 0.36f), hoof(0.1f, 0.08f, 0.07f), tusk(0.92f, 0.88f, 0.78f);
    PartBuilder b;
    MeshData& body = b.part(PartRole::Body, {0, 0.58f, 0});
    body.ellipsoid({0, 0.6f, 0.12f}, {0.3f, 0.31f, 0.4f}, hide, 6, 10);
    body.ellipsoid({0, 0.56f, -0.28f}, {0.25f, 0.26f, 0.32f}, hide, 6, 10);
    body.ellipsoid({0, 0.86f, 0.1f}, {0.07f, 0.1f, 0.5f}, bristle, 3, 6);  // the ridge
    const glm::vec3 neck{0, 0.66f, 0.42f};
    MeshData& head = b.part(PartRole::Head, neck);
    head.ellipsoid({0, 0.6f, 0.6f}, {0.18f, 0.2f, 0.22f}, hide, 5, 8);
    head.ellipsoid({0, 0.5f, 0.8f}, {0.1f, 0.1f, 0.16f}, hide, 4, 8);
    head.cylinder({0, 0.44f, 0.95f}, 0.075f, 0.1f, snout, 8);  // the snout's disc
    for (float x : {-1.f, 1.f}) {
        head.cone({x * 0.085f, 0.44f, 0.86f}, 0.018f, 0.1f, tusk, 4);
        head.triangle({x * 0.09f, 0.76f, 0.56f}, {x * 0.17f, 0.76f, 0.52f},
                      {x * 0.15f, 0.88f, 0.5f}, bristle);
        head.ellipsoid({x * 0.1f, 0.64f, 0.74f}, glm::vec3(0.02f), glm::vec3(0.05f), 3, 5);
    }
    const struct {
        PartRole role;
        float x, z;
    } legs[] = {{PartRole::LegFrontLeft, -1, 0.28f},
                {PartRole::LegFrontRight, 1, 0.28f},
                {PartRole::LegBackLeft, -1, -0.36f},
                {PartRole::LegBackRight, 1, -0.36f}};
    for (const auto& l : legs) {
        glm::vec3 hip{l.x * 0.15f, 0.42f, l.z};
        MeshData& leg = b.part(l.role, hip);
        // The limb ends at 0.06, exactly the top of the hoof box, which is 0.06 high and stands on
        // y = 0. Change one and the other has to follow.
        limb(leg, hip, {hip.x, 0.06f, l.z}, 0.065f, 0.038f, hide);
        leg.box({hip.x, 0.03f, l.z + 0.01f}, {0.07f, 0.06f, 0.08f}, hoof);
    }
    const glm::vec3 root{0, 0.68f, -0.58f};
    MeshData& tail = b.part(PartRole::Tail, root);
    limb(tail, root, {0, 0.46f, -0.64f}, 0.02f, 0.012f, bristle);
    return b.done();
}

// Wraps a mesh as a model of one Static part with its pivot at the origin. A crease of 0 skips the
// smoothing and keeps the flat normals.
Model single(MeshData mesh, float crease = 0) {
    Model m;
    if (crease > 0) mesh.smooth(crease);
    mesh.computeBounds();
    m.parts.push_back({std::move(mesh), glm::vec3(0), PartRole::Static});
    return m;
}

}  // namespace

// makeModel gives a box for a name it does not know, so its result cannot tell a typing error from
// a real box; this can. The list is kept by hand and must change together with the branches there.
bool isKnownModel(std::string_view n) {
    // Every name makeModel has a recipe for.
    static const char* names[] = {
        "box",          "sphere", "capsule",   "cylinder",      "cone",  "plane",      "quad",
        "ring",         "crate",  "hat",       "tree",          "pine",  "rock",       "bush",
        "fence",        "log",    "wolf",      "wolf_body",     "sheep", "sheep_body", "gazelle",
        "gazelle_body", "goat",   "goat_body", "predator_body", "boar",  "boar_body"};
    return std::find(std::begin(names), std::end(names), n) != std::end(names);
}

// Animals return early with several parts; the other names fill `m` and leave through single().
// The plain shapes are white so that a tint multiplied onto them shows as its own colour.
Model makeModel(std::string_view n) {
    const glm::vec3 white(1);
    MeshData m;
    if (n == "wolf" || n == "wolf_body") return wolfModel();
    if (n == "boar" || n == "boar_body") return boarModel();
    if (n == "sheep" || n == "sheep_body") {
        Quadruped q{{0.93f, 0.92f, 0.88f}, {0.85f, 0.84f, 0.8f}, {0.2f, 0.18f, 0.17f}};
        q.length = 1.0f;
        q.height = 0.7f;
        q.girth = 0.4f;
        q.legThickness = 0.1f;
        q.neck = 0.15f;
        q.tail = 0.15f;
        return quadruped(q);
    }
    if (n == "gazelle" || n == "gazelle_body") {
        Quadruped q{{0.78f, 0.58f, 0.35f}, {0.95f, 0.9f, 0.82f}, {0.25f, 0.17f, 0.1f}};
        q.length = 1.1f;
        q.height = 1.0f;
        q.girth = 0.26f;
        q.legThickness = 0.07f;
        q.neck = 0.45f;
        q.horns = true;
        q.tail = 0.2f;
        return quadruped(q);
    }
    if (n == "goat" || n == "goat_body") {
        Quadruped q{{0.55f, 0.42f, 0.3f}, {0.88f, 0.85f, 0.8f}, {0.18f, 0.14f, 0.1f}};
        q.length = 1.0f;
        q.height = 0.75f;
        q.girth = 0.3f;
        q.legThickness = 0.09f;
        q.neck = 0.25f;
        q.horns = true;
        q.tail = 0.15f;
        return quadruped(q);
    }
    if (n == "predator_body") {
        Quadruped q{{0.9f, 0.5f, 0.15f}, {0.95f, 0.9f, 0.82f}, {0.1f, 0.08f, 0.06f}};
        q.length = 1.8f;
        q.height = 0.95f;
        q.girth = 0.38f;
        q.legThickness = 0.16f;
        q.neck = 0.3f;
        q.headSize = 0.28f;
        q.tail = 0.9f;
        q.stripes = true;
        return quadruped(q);
    }
    if (n == "tree") {
        m.cylinder({0, 0, 0}, 0.2f, 3.0f, {0.4f, 0.28f, 0.16f}, 6);
        m.ellipsoid({0, 4.0f, 0}, {1.4f, 1.5f, 1.4f}, {0.25f, 0.5f, 0.2f}, 4, 7);
        m.ellipsoid({0.4f, 4.9f, 0.3f}, {0.9f, 0.9f, 0.9f}, {0.3f, 0.56f, 0.22f}, 3, 6);
    } else if (n == "pine") {
        m.cylinder({0, 0, 0}, 0.15f, 1.2f, {0.38f, 0.26f, 0.15f}, 6);
        // Each cone starts below the tip of the one before (1.0 to 3.0, then 2.2 to 3.9, and so
        // on), so the tiers overlap and the trunk stays covered.
        m.cone({0, 1.0f, 0}, 1.3f, 2.0f, {0.13f, 0.36f, 0.2f}, 7);
        m.cone({0, 2.2f, 0}, 1.0f, 1.7f, {0.15f, 0.4f, 0.22f}, 7);
        m.cone({0, 3.3f, 0}, 0.7f, 1.4f, {0.17f, 0.44f, 0.24f}, 7);
        m.cone({0, 4.4f, 0}, 0.45f, 2.4f, {0.19f, 0.47f, 0.26f}, 7);
    } else if (n == "rock") {
        m.ellipsoid({0, 0.35f, 0}, {0.8f, 0.5f, 0.65f}, {0.5f, 0.5f, 0.48f}, 3, 6);
        m.ellipsoid({0.35f, 0.25f, 0.2f}, {0.45f, 0.35f, 0.4f}, {0.45f, 0.45f, 0.44f}, 3, 5);
    } else if (n == "bush") {
        m.ellipsoid({0, 0.4f, 0}, {0.7f, 0.5f, 0.7f}, {0.28f, 0.48f, 0.2f}, 3, 6);
    } else if (n == "log") {
        MeshData c;
        c.cylinder({0, -1, 0}, 0.25f, 2.0f, {0.45f, 0.32f, 0.2f}, 7);
        // The cylinder is centred on the origin first, from y = -1 to 1, so the quarter turn about
        // x lays it along z without shifting it.
        m.append(c, glm::rotate(glm::mat4(1), kPi / 2, glm::vec3(1, 0, 0)));
    } else if (n == "fence") {
        m.box({-0.9f, 0.5f, 0}, {0.1f, 1.0f, 0.1f}, {0.5f, 0.36f, 0.22f});
        m.box({0.9f, 0.5f, 0}, {0.1f, 1.0f, 0.1f}, {0.5f, 0.36f, 0.22f});
        // The rails run from x = -1 to 1, a little past the posts, so fences placed 2 apart join
        // up.
        m.box({0, 0.7f, 0}, {2.0f, 0.1f, 0.06f}, {0.55f, 0.4f, 0.25f});
        m.box({0, 0.35f, 0}, {2.0f, 0.1f, 0.06f}, {0.55f, 0.4f, 0.25f});
    } else if (n == "sphere") {
        m.ellipsoid({0, 0, 0}, glm::vec3(0.5f), white, 6, 10);
    } else if (n == "capsule") {
        // Whole ellipsoids are centred on both ends of the cylinder. Their inner halves are
        // hidden, and the total height is 0.5 + 1 + 0.5 = 2.
        m.cylinder({0, -0.5f, 0}, 0.5f, 1.0f, white, 10);
        m.ellipsoid({0, 0.5f, 0}, glm::vec3(0.5f), white, 4, 10);
        m.ellipsoid({0, -0.5f, 0}, glm::vec3(0.5f), white, 4, 10);
    } else if (n == "cylinder") {
        m.cylinder({0, -1, 0}, 0.5f, 2.0f, white, 10);
    } else if (n == "cone") {
        m.cone({0, -0.5f, 0}, 0.5f, 1.0f, white, 10);
    } else if (n == "plane") {
        m.quad({-5, 0, -5}, {-5, 0, 5}, {5, 0, 5}, {5, 0, -5}, white);
    } else if (n == "quad") {
        m.quad({-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}, white);
    } else if (n == "ring") {
        constexpr int kSeg = 24;
        for (int i = 0; i < kSeg; ++i) {
            float a0 = i * 2 * kPi / kSeg, a1 = (i + 1) * 2 * kPi / kSeg;
            glm::vec3 o0(std::cos(a0) * 0.5f, 0, std::sin(a0) * 0.5f);
            glm::vec3 o1(std::cos(a1) * 0.5f, 0, std::sin(a1) * 0.5f);
            m.quad(o0 * 0.8f, o0, o1, o1 * 0.8f, white);
        }
    } else if (n == "crate") {
        m.box({0, 0.5f, 0}, glm::vec3(1), {0.6f, 0.45f, 0.28f});
        // The band is 0.02 wider than the crate, so it stands out by 0.01 on each side. At equal
        // size the faces would coincide and flicker.
        m.box({0, 0.5f, 0}, {1.02f, 0.12f, 1.02f}, {0.45f, 0.32f, 0.2f});
    } else if (n == "hat") {
        m.cylinder({0, 0, 0}, 0.2f, 0.05f, white, 10);
        m.cylinder({0, 0.05f, 0}, 0.12f, 0.2f, white, 10);
    } else {
        m.box({0, 0, 0}, glm::vec3(1), white);
    }
    // Round things shade round; boxes, crates and fences keep their edges.
    const bool round = n == "tree" || n == "pine" || n == "rock" || n == "bush" || n == "sphere" ||
                       n == "capsule" || n == "cylinder" || n == "log";
    // At 50 degrees the walls of the ten-sided cylinder blend, as they turn by 36 degrees each,
    // but the six-sided tree trunk turns by 60 and stays faceted. The number of segments thus
    // decides how a shape is shaded.
    return single(std::move(m), round ? 50.f : 0.f);
}

namespace {

// Smooth value noise from a hashed lattice, 0..1: patches of colour and the far mountains.
float hash2(int x, int z) {
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(z) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<float>((h ^ (h >> 16)) & 0xffffff) / 16777215.f;
}

float noise2(float x, float z) {
    // Floor, not a plain cast: a cast rounds towards zero, which would make the cells on both
    // sides of 0 share an index and break the pattern there.
    int ix = static_cast<int>(std::floor(x)), iz = static_cast<int>(std::floor(z));
    float fx = x - ix, fz = z - iz;
    // This curve is flat at 0 and 1, so the noise crosses lattice lines without a visible kink.
    fx = fx * fx * (3 - 2 * fx);
    fz = fz * fz * (3 - 2 * fz);
    float a = hash2(ix, iz), b = hash2(ix + 1, iz), c = hash2(ix, iz + 1),
          d = hash2(ix + 1, iz + 1);
    return glm::mix(glm::mix(a, b, fx), glm::mix(c, d, fx), fz);
}

// The ground's colour at a point from its height, its steepness (0 flat .. 1 vertical) and
// slow patches, so that meadows, dry grass, dirt and rock read apart.
glm::vec3 groundColour(float x, float z, float y, float steep) {
    const glm::vec3 lush(0.3f, 0.52f, 0.2f), meadow(0.42f, 0.6f, 0.25f), dry(0.62f, 0.6f, 0.34f),
        dirt(0.5f, 0.42f, 0.3f), rock(0.5f, 0.48f, 0.45f);
    float patch = noise2(x * 0.045f, z * 0.045f);
    float fine = noise2(x * 0.3f, z * 0.3f);
    // The layers go on in order and later ones cover earlier ones, so steep rock shows through
    // grass and dirt alike. Height starts to dry the grass at y = 6, up to 0.8 at 17.2. Rock
    // begins at a steepness of 0.225 and is complete at 0.475, slopes of about 39 and 58 degrees.
    glm::vec3 c = glm::mix(lush, meadow, std::clamp(patch * 1.6f - 0.3f, 0.f, 1.f));
    c = glm::mix(c, dry, std::clamp((y - 6.f) / 14.f, 0.f, 0.8f));
    c = glm::mix(c, dirt, std::clamp((noise2(x * 0.08f + 40, z * 0.08f) - 0.72f) * 4.f, 0.f, 0.7f));
    c = glm::mix(c, rock, std::clamp(steep * 4.f - 0.9f, 0.f, 1.f));
    return c * (0.92f + 0.16f * fine);
}

}  // namespace

// Heights are stored row by row, h[j * nx + i], with i along x and j along z. With `tile` and
// `tiles` given, the mesh holds three overlapping levels of detail, so it must be drawn by the
// tiles' runs and not as a whole. A grid below 2 x 2 or too few heights gives an empty mesh and
// leaves `tiles` untouched.
MeshData makeTerrain(const std::vector<float>& h, int nx, int nz, float sizeX, float sizeZ,
                     glm::vec3 origin, int tile, std::vector<TerrainTile>* tiles) {
    MeshData m;
    if (nx < 2 || nz < 2 || static_cast<int>(h.size()) < nx * nz) return m;
    float dx = sizeX / (nx - 1), dz = sizeZ / (nz - 1);
    // The clamp lets the normals ask one step beyond the border and get the edge height again.
    auto height = [&](int i, int j) {
        i = std::clamp(i, 0, nx - 1);
        j = std::clamp(j, 0, nz - 1);
        return h[static_cast<size_t>(j) * nx + i];
    };
    // One normal and colour per grid point, shared by the triangles meeting there.
    std::vector<Vertex> grid(static_cast<size_t>(nx) * nz);
    for (int j = 0; j < nz; ++j)
        for (int i = 0; i < nx; ++i) {
            // The slope comes from the neighbours on both sides. With dx = 1 and heights 0 and 2
            // to the left and right, the vector is (-1, 1, 0), so n.y is 0.71 and the steepness
            // passed on is 0.29, just enough for some rock to show.
            glm::vec3 n =
                glm::normalize(glm::vec3((height(i - 1, j) - height(i + 1, j)) / (2 * dx), 1.f,
                                         (height(i, j - 1) - height(i, j + 1)) / (2 * dz)));
            glm::vec3 p = origin + glm::vec3(i * dx, height(i, j), j * dz);
            grid[static_cast<size_t>(j) * nx + i] = {p, n, groundColour(p.x, p.z, p.y, 1 - n.y)};
        }
    m.vertices.reserve(static_cast<size_t>(nx - 1) * (nz - 1) * 6);
    auto at = [&](int i, int j) { return grid[static_cast<size_t>(j) * nx + i]; };
    // One cell from (i, j) to (i2, j2), split along the same diagonal as the physics ground
    // (+x,-z to -x,+z), so that the wolf's feet meet the drawn surface.
    auto cell = [&](int i, int j, int i2, int j2) {
        Vertex a = at(i, j), b = at(i2, j), c = at(i2, j2), d = at(i, j2);
        for (const Vertex& v : {a, d, b, b, d, c}) m.vertices.push_back(v);
    };
    if (tile <= 0 || !tiles) {
        for (int j = 0; j + 1 < nz; ++j)
            for (int i = 0; i + 1 < nx; ++i) cell(i, j, i + 1, j + 1);
    } else {
        tiles->clear();
        // The last tile of a row or column takes what is left: 9 cells with tiles of 4 give widths
        // 4, 4 and 1.
        for (int tj = 0; tj + 1 < nz; tj += tile)
            for (int ti = 0; ti + 1 < nx; ti += tile)
                tiles->push_back({ti,
                                  tj,
                                  std::min(tile, nx - 1 - ti),
                                  std::min(tile, nz - 1 - tj),
                                  {0, 0, 0},
                                  {0, 0, 0}});
        // Level 0 uses every grid point, level 1 every second, level 2 every fourth. A full tile
        // of 4 x 4 cells gives 32, 8 and 2 triangles.
        for (int level = 0; level < 3; ++level) {
            const int step = 1 << level;
            for (TerrainTile& t : *tiles) {
                // Positions are counted in triangles, the unit drawRuns takes. A tile's triangles
                // for one level are contiguous, so anything that reorders or drops triangles later
                // makes these runs wrong.
                t.first[level] = static_cast<int>(m.vertices.size() / 3);
                const int iEnd = t.i0 + t.cellsX, jEnd = t.j0 + t.cellsZ;
                for (int j = t.j0; j < jEnd; j += step)
                    for (int i = t.i0; i < iEnd; i += step)
                        cell(i, j, std::min(i + step, iEnd), std::min(j + step, jEnd));
                t.count[level] = static_cast<int>(m.vertices.size() / 3) - t.first[level];
            }
        }
    }
    m.computeBounds();
    return m;
}

// `half` is half the side of the square ground and must be above 0. `edge` holds the heights along
// its border, `samples` per side, in one loop: the -z side with x rising, +x with z rising, +z
// with x falling, then -x with z falling. Too few heights give an empty mesh.
MeshData makeFarLandFrom(glm::vec2 centre, float half, float extent, const std::vector<float>& edge,
                         int samples) {
    MeshData m;
    if (static_cast<int>(edge.size()) < 4 * samples || samples < 1) return m;
    // The height of the ground's edge nearest a point outside it (or the nearest side inside).
    auto edgeAt = [&](glm::vec2 p) {
        glm::vec2 q = (p - centre) / half;  // -1..1 on the ground
        int side;
        float t;
        // The larger coordinate picks the side and the other, with its sign set by the loop's
        // direction, the place along it. With 4 samples, q = (1, 0.5) is side 1 with t = 0.5, so i
        // = 3 and the height is edge[7].
        if (std::abs(q.x) >= std::abs(q.y)) {
            side = q.x > 0 ? 1 : 3;
            t = std::clamp(q.y, -1.f, 1.f) * (q.x > 0 ? 1.f : -1.f);
        } else {
            side = q.y > 0 ? 2 : 0;
            t = std::clamp(q.x, -1.f, 1.f) * (q.y > 0 ? -1.f : 1.f);
        }
        int i = std::clamp(static_cast<int>((t + 1) / 2 * samples), 0, samples - 1);
        return edge[static_cast<size_t>(side * samples + i)];
    };
    auto heightAt = [&](glm::vec2 p) {
        glm::vec2 q = glm::abs(p - centre);
        float out = std::max(q.x, q.y) - half;  // metres beyond the edge, negative inside
        float base = edgeAt(p);
        if (out < 0) return base - 3.f;  // under the ground, hidden by it
        float hills = (noise2(p.x * 0.012f, p.y * 0.012f) - 0.3f) * 25.f;
        float ridge = 1 - std::abs(noise2(p.x * 0.004f + 7, p.y * 0.004f) * 2 - 1);
        float peaks = ridge * ridge * 190.f + noise2(p.x * 0.02f, p.y * 0.02f) * 30.f;
        // The land starts exactly at the edge height and eases away from it. 30 beyond the edge,
        // rise is 0.5 and a quarter of the hills counts. The mountains begin at 60 and stand at
        // full height from 380.
        float rise = std::clamp(out / 60.f, 0.f, 1.f);
        float far = std::clamp((out - 60.f) / 320.f, 0.f, 1.f);
        return base + rise * rise * std::max(hills, -2.f) + far * far * (3 - 2 * far) * peaks;
    };
    auto colourAt = [&](glm::vec3 p, glm::vec3 n) {
        const glm::vec3 forest(0.27f, 0.43f, 0.25f), rock(0.45f, 0.46f, 0.5f),
            snow(0.93f, 0.95f, 1.f);
        float out = std::max(std::abs(p.x - centre.x), std::abs(p.z - centre.y)) - half;
        glm::vec3 c = groundColour(p.x, p.z, p.y, 1 - n.y);
        c = glm::mix(c, forest, std::clamp((out - 20.f) / 120.f, 0.f, 0.8f));
        c = glm::mix(c, rock, std::clamp((p.y - 45.f) / 40.f + (1 - n.y) * 1.5f - 0.3f, 0.f, 1.f));
        // Snow comes last and covers the rock, starting at a height of 120 and complete at 145.
        // Steep faces take 0.3 of it, so rock shows through.
        c = glm::mix(c, snow,
                     std::clamp((p.y - 120.f) / 25.f, 0.f, 1.f) * (n.y > 0.6f ? 1.f : 0.3f));
        return c;
    };
    // A grid whose cells grow away from the ground: fine where it meets the edge, coarse far.
    std::vector<float> coords;
    // Each step is 8 plus 9% of the distance so far: 0, 8, 16.72, 26.22 and so on. The last value
    // may fall short of `extent`.
    for (float r = 0; r <= extent; r += 8 + r * 0.09f) coords.push_back(r);
    std::vector<float> axis;
    for (auto it = coords.rbegin(); it != coords.rend(); ++it) axis.push_back(-*it);
    // Starts at 1 because the mirrored half already ends in 0; a second 0 would make a row of
    // cells without width.
    for (size_t i = 1; i < coords.size(); ++i) axis.push_back(coords[i]);
    const int n = static_cast<int>(axis.size());
    std::vector<Vertex> grid(static_cast<size_t>(n) * n);
    const float step = 2.f;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            glm::vec2 p =
                centre + glm::vec2(axis[static_cast<size_t>(i)], axis[static_cast<size_t>(j)]);
            float y = heightAt(p);
            // The slope is measured on the height function 2 to each side, not between grid
            // points, so the far normals stay detailed where the cells are large.
            glm::vec3 nn = glm::normalize(glm::vec3(
                heightAt(p - glm::vec2(step, 0)) - heightAt(p + glm::vec2(step, 0)), 2 * step,
                heightAt(p - glm::vec2(0, step)) - heightAt(p + glm::vec2(0, step))));
            glm::vec3 pos(p.x, y, p.y);
            grid[static_cast<size_t>(j) * n + i] = {pos, nn, colourAt(pos, nn)};
        }
    for (int j = 0; j + 1 < n; ++j)
        for (int i = 0; i + 1 < n; ++i) {
            // Cells wholly under the ground are never seen.
            float x0 = std::abs(axis[static_cast<size_t>(i)]),
                  x1 = std::abs(axis[static_cast<size_t>(i + 1)]);
            float z0 = std::abs(axis[static_cast<size_t>(j)]),
                  z1 = std::abs(axis[static_cast<size_t>(j + 1)]);
            // The test takes the outer corner on both axes, so a cell reaching within 12 of the
            // edge is kept. That leaves a strip of land under the border and no gap between the
            // two meshes.
            if (std::max(x0, x1) < half - 12 && std::max(z0, z1) < half - 12) continue;
            const Vertex& a = grid[static_cast<size_t>(j) * n + i];
            const Vertex& b = grid[static_cast<size_t>(j) * n + i + 1];
            const Vertex& c = grid[static_cast<size_t>(j + 1) * n + i + 1];
            const Vertex& d = grid[static_cast<size_t>(j + 1) * n + i];
            for (const Vertex& v : {a, d, b, b, d, c}) m.vertices.push_back(v);
        }
    m.computeBounds();
    return m;
}

// Five blades of one triangle each, leaning outwards from the centre. The vertices are pushed
// directly because triangle() would give a blade a single colour and its own face normal.
MeshData makeGrassTuft() {
    MeshData m;
    const glm::vec3 base(0.26f, 0.45f, 0.16f), tip(0.55f, 0.7f, 0.3f);
    for (int i = 0; i < 5; ++i) {
        // 2.4 radians is about 137 degrees, so the blades spread round the tuft without lining up.
        float a = static_cast<float>(i) * 2.4f;
        glm::vec3 dir(std::cos(a), 0, std::sin(a));
        glm::vec3 side(-dir.z, 0, dir.x);
        glm::vec3 root = dir * 0.06f;
        float h = 0.22f + 0.05f * static_cast<float>(i % 3);
        glm::vec3 top = root + dir * 0.12f + glm::vec3(0, h, 0);
        // A blade: the base colour at the root, lighter at its tip; lit as if facing up.
        m.vertices.push_back({root - side * 0.025f, {0, 1, 0}, base});
        m.vertices.push_back({root + side * 0.025f, {0, 1, 0}, base});
        m.vertices.push_back({top, {0, 1, 0}, tip});
    }
    m.computeBounds();
    return m;
}

}  // namespace wh::desktop
