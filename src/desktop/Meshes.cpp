#include "desktop/Meshes.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <glm/gtc/matrix_transform.hpp>

namespace wh::desktop {

namespace {
constexpr float kPi = 3.14159265358979f;
}

void MeshData::triangle(glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 color) {
    glm::vec3 n = glm::cross(b - a, c - a);
    float len = glm::length(n);
    n = len > 1e-12f ? n / len : glm::vec3(0, 1, 0);
    vertices.push_back({a, n, color});
    vertices.push_back({b, n, color});
    vertices.push_back({c, n, color});
}

void MeshData::quad(glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d, glm::vec3 color) {
    triangle(a, b, c, color);
    triangle(a, c, d, color);
}

void MeshData::box(glm::vec3 c, glm::vec3 size, glm::vec3 color) {
    glm::vec3 h = size * 0.5f;
    glm::vec3 p[8];
    for (int i = 0; i < 8; ++i)
        p[i] = c + glm::vec3(i & 1 ? h.x : -h.x, i & 2 ? h.y : -h.y, i & 4 ? h.z : -h.z);
    glm::vec3 shade = color * 0.85f;
    quad(p[0], p[2], p[3], p[1], shade);         // -z
    quad(p[4], p[5], p[7], p[6], shade);         // +z
    quad(p[0], p[4], p[6], p[2], shade);         // -x
    quad(p[1], p[3], p[7], p[5], shade);         // +x
    quad(p[2], p[6], p[7], p[3], color);         // +y
    quad(p[0], p[1], p[5], p[4], shade * 0.8f);  // -y
}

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
            if (i == 0)
                triangle(a, cc, b, color);
            else if (i == rings - 1)
                triangle(a, d, b, color);
            else
                quad(a, d, cc, b, color);
        }
}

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

void MeshData::append(const MeshData& other, const glm::mat4& t) {
    glm::mat3 nm = glm::transpose(glm::inverse(glm::mat3(t)));
    for (const auto& v : other.vertices)
        vertices.push_back(
            {glm::vec3(t * glm::vec4(v.position, 1)), glm::normalize(nm * v.normal), v.color});
}

void MeshData::computeBounds() {
    if (vertices.empty()) return;
    boundsMin = boundsMax = vertices[0].position;
    for (const auto& v : vertices) {
        boundsMin = glm::min(boundsMin, v.position);
        boundsMax = glm::max(boundsMax, v.position);
    }
}

namespace {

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

Model quadruped(const Quadruped& q) {
    Model m;
    auto part = [&](PartRole role, glm::vec3 pivot) -> MeshData& {
        m.parts.push_back({});
        m.parts.back().role = role;
        m.parts.back().pivot = pivot;
        return m.parts.back().mesh;
    };
    float bodyY = q.height;
    float half = q.length * 0.5f;
    MeshData& body = part(PartRole::Body, {0, bodyY, 0});
    body.ellipsoid({0, bodyY, 0}, {q.girth, q.girth * 0.95f, half}, q.fur, 4, 8);
    body.ellipsoid({0, bodyY - q.girth * 0.35f, 0}, {q.girth * 0.8f, q.girth * 0.6f, half * 0.85f},
                   q.belly, 3, 6);
    if (q.stripes)
        for (int i = -2; i <= 2; ++i)
            body.box({0, bodyY + q.girth * 0.6f, i * half * 0.3f},
                     {q.girth * 1.6f, q.girth * 0.5f, 0.05f}, q.dark);

    glm::vec3 neckBase{0, bodyY + q.girth * 0.4f, half * 0.85f};
    MeshData& head = part(PartRole::Head, neckBase);
    glm::vec3 hc = neckBase + glm::vec3(0, q.headSize * 0.9f, q.neck);
    head.box((neckBase + hc) * 0.5f, {q.girth * 0.7f, q.girth * 0.7f, q.neck * 1.1f}, q.fur);
    head.ellipsoid(hc, glm::vec3(q.headSize * 0.8f, q.headSize * 0.75f, q.headSize), q.fur, 3, 6);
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

    float legLen = bodyY - q.girth * 0.3f;
    const struct {
        PartRole role;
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
    for (auto& p : m.parts) p.mesh.computeBounds();
    return m;
}

Model single(MeshData mesh) {
    Model m;
    mesh.computeBounds();
    m.parts.push_back({std::move(mesh), glm::vec3(0), PartRole::Static});
    return m;
}

}  // namespace

bool isKnownModel(std::string_view n) {
    // Every name makeModel has a recipe for.
    static const char* names[] = {
        "box",          "sphere", "capsule",   "cylinder",     "cone",  "plane",      "quad",
        "ring",         "crate",  "hat",       "tree",         "pine",  "rock",       "bush",
        "fence",        "log",    "wolf",      "wolf_body",    "sheep", "sheep_body", "gazelle",
        "gazelle_body", "goat",   "goat_body", "predator_body"};
    return std::find(std::begin(names), std::end(names), n) != std::end(names);
}

Model makeModel(std::string_view n) {
    const glm::vec3 white(1);
    MeshData m;
    if (n == "wolf" || n == "wolf_body") {
        Quadruped q{{0.42f, 0.42f, 0.46f}, {0.75f, 0.74f, 0.72f}, {0.15f, 0.15f, 0.17f}};
        q.length = 1.3f;
        q.height = 0.85f;
        q.girth = 0.32f;
        q.snout = 0.26f;
        q.tail = 0.6f;
        return quadruped(q);
    }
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
        m.append(c, glm::rotate(glm::mat4(1), kPi / 2, glm::vec3(1, 0, 0)));
    } else if (n == "fence") {
        m.box({-0.9f, 0.5f, 0}, {0.1f, 1.0f, 0.1f}, {0.5f, 0.36f, 0.22f});
        m.box({0.9f, 0.5f, 0}, {0.1f, 1.0f, 0.1f}, {0.5f, 0.36f, 0.22f});
        m.box({0, 0.7f, 0}, {2.0f, 0.1f, 0.06f}, {0.55f, 0.4f, 0.25f});
        m.box({0, 0.35f, 0}, {2.0f, 0.1f, 0.06f}, {0.55f, 0.4f, 0.25f});
    } else if (n == "sphere") {
        m.ellipsoid({0, 0, 0}, glm::vec3(0.5f), white, 6, 10);
    } else if (n == "capsule") {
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
        m.box({0, 0.5f, 0}, {1.02f, 0.12f, 1.02f}, {0.45f, 0.32f, 0.2f});
    } else if (n == "hat") {
        m.cylinder({0, 0, 0}, 0.2f, 0.05f, white, 10);
        m.cylinder({0, 0.05f, 0}, 0.12f, 0.2f, white, 10);
    } else {
        m.box({0, 0, 0}, glm::vec3(1), white);
    }
    return single(std::move(m));
}

MeshData makeTerrain(const std::vector<float>& h, int nx, int nz, float sizeX, float sizeZ,
                     glm::vec3 origin) {
    MeshData m;
    if (nx < 2 || nz < 2 || static_cast<int>(h.size()) < nx * nz) return m;
    float dx = sizeX / (nx - 1), dz = sizeZ / (nz - 1);
    auto p = [&](int i, int j) {
        return origin + glm::vec3(i * dx, h[static_cast<size_t>(j) * nx + i], j * dz);
    };
    auto shade = [&](glm::vec3 a, glm::vec3 b, glm::vec3 c) {
        glm::vec3 n = glm::normalize(glm::cross(b - a, c - a));
        float y = (a.y + b.y + c.y) / 3.f;
        float steep = 1.f - std::abs(n.y);
        glm::vec3 grass(0.36f, 0.55f, 0.25f), dry(0.55f, 0.56f, 0.3f), rock(0.48f, 0.45f, 0.42f);
        glm::vec3 col = glm::mix(grass, dry, std::clamp(y / 18.f, 0.f, 1.f));
        col = glm::mix(col, rock, std::clamp(steep * 3.f - 0.6f, 0.f, 1.f));
        // A little variation so flat ground does not look like one sheet.
        float k = std::sin(a.x * 0.37f + a.z * 0.21f) * 0.03f;
        return col + glm::vec3(k);
    };
    for (int j = 0; j + 1 < nz; ++j)
        for (int i = 0; i + 1 < nx; ++i) {
            glm::vec3 a = p(i, j), b = p(i + 1, j), c = p(i + 1, j + 1), d = p(i, j + 1);
            // Split along the same diagonal as the physics ground (+x,-z to -x,+z), so the
            // wolf's feet meet the drawn surface.
            m.triangle(a, d, b, shade(a, d, b));
            m.triangle(b, d, c, shade(b, d, c));
        }
    m.computeBounds();
    return m;
}

}  // namespace wh::desktop
