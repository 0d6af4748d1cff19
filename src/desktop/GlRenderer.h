// The forward renderer: flat-shaded vertex-coloured meshes under one directional light with
// ambient and distance fog, over a sky gradient. OpenGL 3.3 core.
#pragma once

#include <string>
#include <unordered_map>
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
};

struct View {
    glm::mat4 view{1};
    glm::mat4 projection{1};
    glm::vec3 eye{0};
};

class GlRenderer {
  public:
    GlRenderer();
    ~GlRenderer();
    GlRenderer(const GlRenderer&) = delete;
    GlRenderer& operator=(const GlRenderer&) = delete;

    // A mesh uploaded once and drawn by its handle.
    int upload(const MeshData& mesh);
    void replace(int handle, const MeshData& mesh);

    void beginFrame(int width, int height, const View& view, const Lighting& lighting);
    // Draws a mesh with a model matrix; `tint` multiplies the vertex colours.
    void draw(int handle, const glm::mat4& model, glm::vec4 tint = glm::vec4(1));
    // Lines in world space (debug overlay, line renderers).
    void lines(const std::vector<glm::vec3>& points, glm::vec4 color);
    // Screen-space soft particles: camera-facing points with a size in metres.
    void points(const std::vector<glm::vec4>& positionSize, glm::vec4 color);
    int drawCalls() const { return drawCalls_; }

  private:
    struct Mesh {
        unsigned vao = 0, vbo = 0;
        int count = 0;
    };
    unsigned compile(const char* vs, const char* fs);
    unsigned meshProgram_ = 0, skyProgram_ = 0, lineProgram_ = 0, pointProgram_ = 0;
    unsigned skyVao_ = 0, lineVao_ = 0, lineVbo_ = 0, pointVao_ = 0, pointVbo_ = 0;
    std::vector<Mesh> meshes_;
    View view_;
    int drawCalls_ = 0;
    int width_ = 1, height_ = 1;
};

// Reads the back buffer into RGBA rows, top row first.
std::vector<unsigned char> readPixels(int width, int height);
bool writePng(const std::string& file, int width, int height,
              const std::vector<unsigned char>& rgba);

}  // namespace wh::desktop
