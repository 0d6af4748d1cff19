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
};

// How a part of a model moves when the animal walks, runs, attacks or lies down.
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

// A height-field grid as triangles, coloured by height and slope.
MeshData makeTerrain(const std::vector<float>& heights, int countX, int countZ, float sizeX,
                     float sizeZ, glm::vec3 origin);

}  // namespace wh::desktop
