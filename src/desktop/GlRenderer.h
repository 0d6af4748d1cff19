// The forward renderer: vertex-coloured meshes under one sun with a shadow map, hemisphere
// ambient and distance haze, over a sky with a horizon. OpenGL 3.3 core.
//
// Meshes are queued during a frame and drawn in batches: every instance of one mesh in one
// instanced draw call, first into the sun's shadow map, then into the view. The frame is
//   beginFrame → draw(...)* → flushMeshes → lines / points / streaks (drawn at once).
#pragma once

#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "desktop/Meshes.h"

namespace wh::desktop {

struct Lighting {
    glm::vec3 sunDirection{-0.4f, -0.8f, -0.35f};  // the direction the light travels
    glm::vec3 sunColor{1.0f, 0.96f, 0.88f};
    glm::vec3 ambient{0.38f, 0.42f, 0.5f};
    glm::vec3 skyTop{0.33f, 0.55f, 0.85f};
    glm::vec3 skyHorizon{0.78f, 0.86f, 0.92f};
    glm::vec3 fogColor{0.72f, 0.8f, 0.86f};
    float fogStart = 60;
    float fogEnd = 260;
    float fogMax = 1;  // how far the haze goes at and beyond fogEnd (clear air: not all the way)
    float skyHaze = 0.3f;  // how much of the sky near the horizon the haze takes
    float shadowStrength = 0.6f;
};

struct View {
    glm::mat4 view{1};
    glm::mat4 projection{1};
    glm::vec3 eye{0};
    glm::vec3 shadowCentre{0};  // the shadow map covers the ground around this point
};

class GlRenderer {
  public:
    GlRenderer();
    ~GlRenderer();
    GlRenderer(const GlRenderer&) = delete;
    GlRenderer& operator=(const GlRenderer&) = delete;

    // A mesh uploaded once and drawn by its handle. A mesh that casts no shadow (the ground
    // itself, grass) skips the shadow pass.
    int upload(const MeshData& mesh, bool castsShadow = true);
    void replace(int handle, const MeshData& mesh);

    void beginFrame(int width, int height, const View& view, const Lighting& lighting);
    // Queues a mesh with a model matrix; `tint` multiplies the vertex colours (alpha below 1
    // blends, after every opaque mesh).
    void draw(int handle, const glm::mat4& model, glm::vec4 tint = glm::vec4(1));
    // Queues runs of a mesh's triangles (first triangle, count), drawn in one call, casting no
    // shadow: the tiles of the ground that are in view.
    void drawRuns(int handle, const glm::mat4& model, const std::vector<int>& firstTriangles,
                  const std::vector<int>& triangleCounts);
    // Renders the shadow map, the sky and every queued mesh.
    void flushMeshes();
    // Lines in world space (debug overlay, line renderers).
    void lines(const std::vector<glm::vec3>& points, glm::vec4 color);
    // Screen-space soft particles: camera-facing points with a size in metres.
    void points(const std::vector<glm::vec4>& positionSize, glm::vec4 color);
    int drawCalls() const { return drawCalls_; }

  private:
    struct Mesh {
        unsigned vao = 0, vbo = 0, ibo = 0;
        int count = 0;  // indices
        bool castsShadow = true;
    };
    struct Instance {
        glm::mat4 model;
        glm::vec4 tint;
    };
    struct Batch {
        int handle;
        size_t first, count;  // in instances_
    };
    unsigned compile(const char* vs, const char* fs);
    void bindInstances(const Mesh& m, size_t first);
    void drawBatches(const std::vector<Batch>& batches, bool shadowPass);

    unsigned meshProgram_ = 0, depthProgram_ = 0, skyProgram_ = 0, lineProgram_ = 0,
             pointProgram_ = 0;
    unsigned skyVao_ = 0, lineVao_ = 0, lineVbo_ = 0, pointVao_ = 0, pointVbo_ = 0;
    unsigned instanceVbo_ = 0, shadowFbo_ = 0, shadowTex_ = 0;
    int shadowSize_ = 1024;
    std::vector<Mesh> meshes_;
    // This frame's queue, per mesh, and the batches made from it (kept to allocate once).
    std::vector<std::vector<Instance>> queued_;
    std::vector<int> touched_;
    std::vector<Instance> instances_;
    std::vector<Batch> opaque_, blended_, casters_;
    struct Runs {
        int handle = -1;
        glm::mat4 model{1};
        size_t instance = 0;  // its model matrix's place in instances_
        std::vector<const void*> offsets;
        std::vector<int> counts;
    };
    std::vector<Runs> runs_;
    size_t runsUsed_ = 0;
    std::vector<Vertex> uniqueVertices_;
    std::vector<uint32_t> indices_;
    View view_;
    Lighting light_;
    glm::mat4 lightViewProj_{1};
    int drawCalls_ = 0;
    int width_ = 1, height_ = 1;
};

// Reads the back buffer into RGBA rows, top row first.
std::vector<unsigned char> readPixels(int width, int height);
bool writePng(const std::string& file, int width, int height,
              const std::vector<unsigned char>& rgba);

}  // namespace wh::desktop
