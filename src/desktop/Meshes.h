// The game's own low-poly models, made in code: flat-shaded triangles with vertex colours.
#pragma once

#include <string_view>
#include <vector>

#include <glm/glm.hpp>

namespace wh::desktop {

struct Vertex {
    glm::vec3 position;
    glm::vec3 normal;
    glm::vec3 color;
};

// Triangles, three vertices each, in model space (metres, Y up, +Z forward).
struct MeshData {
    std::vector<Vertex> vertices;
    glm::vec3 boundsMin{0}, boundsMax{0};

    // Adds a flat-shaded triangle (counter-clockwise seen from outside).
    void triangle(glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 color);
    void quad(glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d, glm::vec3 color);
    void box(glm::vec3 center, glm::vec3 size, glm::vec3 color);
    // A faceted sphere or ellipsoid.
    void ellipsoid(glm::vec3 center, glm::vec3 radii, glm::vec3 color, int rings = 5,
                   int segments = 8);
    void cone(glm::vec3 base, float radius, float height, glm::vec3 color, int segments = 7);
    void cylinder(glm::vec3 base, float radius, float height, glm::vec3 color, int segments = 7);
    void append(const MeshData& other, const glm::mat4& transform);
    void computeBounds();
    // Smooth shading: each vertex takes the mean normal of the faces meeting at its position
    // whose normals lie within `creaseDegrees` of its own face's; sharper edges stay sharp.
    void smooth(float creaseDegrees);
};

// How a part of a model moves when the animal walks, runs, attacks or lies down. Each role is
// one joint with its pivot; the renderer poses it today, and `partName` is the name under which
// a creature's scene object may later carry that part's own animated transform.
enum class PartRole {
    Static,
    Body,
    Head,
    LegFrontLeft,
    LegFrontRight,
    LegBackLeft,
    LegBackRight,
    Tail
};

const char* partName(PartRole role);

struct ModelPart {
    MeshData mesh;       // in model space
    glm::vec3 pivot{0};  // the joint it turns about (hip, shoulder, neck, tail root)
    PartRole role = PartRole::Static;
};

// A model made of parts; the static ones can be drawn as one mesh.
struct Model {
    std::vector<ModelPart> parts;
    bool animated() const { return parts.size() > 1; }
};

// The built-in models by name: "box", "sphere", "capsule", "cylinder", "cone", "plane",
// "tree", "pine", "rock", "bush", "wolf", "sheep", "gazelle", "goat", "tiger", "deer",
// "fence", "log". Unknown names give a box, so a scene with a new name still shows something.
Model makeModel(std::string_view name);
bool isKnownModel(std::string_view name);

// A height-field grid as triangles, smooth-shaded, coloured by height, slope and patches.
// With `tiles` the triangles come in square tiles of `tileCells` cells a side, each tile at
// every level of detail (level k joins 2^k × 2^k cells), so that a tile at one level is one run
// of triangles that can be drawn or left out on its own; `tiles` receives where each is.
struct TerrainTile {
    int i0, j0, cellsX, cellsZ;  // its first grid point and its size in cells
    int first[3], count[3];      // triangles, by level of detail
};
MeshData makeTerrain(const std::vector<float>& heights, int countX, int countZ, float sizeX,
                     float sizeZ, glm::vec3 origin, int tileCells = 0,
                     std::vector<TerrainTile>* tiles = nullptr);

// The land beyond a square ground (centre, half size): it starts under the ground's edge at
// the edge's own height (`edgeHeight` of a point on the edge) and rises into a ring of
// mountains, out to `extent` metres from the centre.
template <class EdgeHeight>
MeshData makeFarLand(glm::vec2 centre, float halfSize, float extent, EdgeHeight edgeHeight);
MeshData makeFarLandFrom(glm::vec2 centre, float halfSize, float extent,
                         const std::vector<float>& edgeHeights, int edgeSamples);

// A tuft of grass blades about 0.35 m high, for the ground near the camera.
MeshData makeGrassTuft();

template <class EdgeHeight>
MeshData makeFarLand(glm::vec2 centre, float halfSize, float extent, EdgeHeight edgeHeight) {
    // The edge's heights, sampled once, go to the builder.
    constexpr int kSamples = 64;
    std::vector<float> edge(4 * kSamples);
    for (int side = 0; side < 4; ++side)
        for (int i = 0; i < kSamples; ++i) {
            float t = (static_cast<float>(i) + 0.5f) / kSamples * 2 - 1;
            glm::vec2 p = side == 0   ? glm::vec2(t, -1)
                          : side == 1 ? glm::vec2(1, t)
                          : side == 2 ? glm::vec2(-t, 1)
                                      : glm::vec2(-1, -t);
            p = centre + p * halfSize;
            edge[static_cast<size_t>(side * kSamples + i)] = edgeHeight(p.x, p.y);
        }
    return makeFarLandFrom(centre, halfSize, extent, edge, kSamples);
}

}  // namespace wh::desktop
