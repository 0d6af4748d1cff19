// Reads the world each frame and draws it: the view from the main camera, the ground, every
// renderer (creatures posed from their animation state), particles, the UI of the active
// canvases, and the debug overlay behind F3.
#pragma once

#include <SDL2/SDL_events.h>

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "desktop/GlRenderer.h"
#include "platform/engine.h"

namespace wh {
class TerrainCollider;
class LineRenderer;
}  // namespace wh

namespace wh::desktop {

class WorldDrawer {
  public:
    WorldDrawer(World& world, GlRenderer& renderer);
    ~WorldDrawer();
    void handleEvent(const SDL_Event& e);
    void draw(int width, int height, double realFrameSeconds);
    void toggleDebug() { debug_ = !debug_; }
    bool debug() const { return debug_; }
    double frameMs() const { return frameMs_; }
    // Frames drawn and their mean real time, for the log line at the end of a windowed run.
    int64_t framesDrawn() const { return framesDrawn_; }
    // How long the last frame's own work took (its step, drawing and swap, without the
    // wait for its due time), for the same line.
    void noteWork(double seconds);

  private:
    // Frame times by the half millisecond, up to 100 ms (longer ones in the last bin): a
    // frame's figure is added without allocating.
    struct FrameTimes {
        static constexpr int kBins = 200;
        std::array<int64_t, kBins + 1> bins{};
        int64_t count = 0;
        void add(double seconds);
        // The time, in ms, under which the fraction q of the frames took (the bin's top).
        double percentile(double q) const;
    };
    struct Pose {
        enum Kind { Idle, Walk, Run, Attack, Howl, Air, Flinch, Lying, Dead } kind = Idle;
        float phase = 0;   // normalised time in the state
        float amount = 1;  // how far into lying down or falling over
    };
    struct UploadedPart {
        int handle;
        glm::vec3 pivot;
        PartRole role;
    };
    struct Uploaded {
        std::vector<UploadedPart> parts;
        float hipHeight = 0;  // the highest leg joint: how far a lying animal sinks
    };
    struct Particle {
        glm::vec3 pos, vel;
        float age;
    };
    struct ParticleSim {
        Handle owner;
        std::vector<Particle> alive;
        float carry = 0;
        bool burstDone = false;
    };

    const Uploaded& model(const std::string& name);
    View viewFromCamera(int width, int height) const;
    glm::mat4 kicked(const glm::mat4& view) const;
    float struck(const SceneObject& o) const;
    Pose poseOf(const SceneObject& o) const;
    glm::mat4 partMatrix(PartRole role, glm::vec3 pivot, const Pose& pose) const;
    void drawModel(const std::string& name, const glm::mat4& world, glm::vec4 tint,
                   const Pose* pose);
    void drawGround(const View& view);
    void drawParticles(double dt);
    void drawDebugLines();
    float rand01();

    World& world_;
    GlRenderer& gl_;
    std::unordered_map<std::string, Uploaded> models_;
    std::unordered_map<uint32_t, ParticleSim> particles_;
    std::vector<glm::vec3> scratchLines_;
    std::vector<glm::vec4> scratchPoints_;
    struct TerrainMesh {
        Handle owner;
        int mesh = -1, farMesh = -1;
        struct Tile {
            glm::vec3 min, max;      // world box
            int first[3], count[3];  // triangles, by level of detail
        };
        std::vector<Tile> tiles;
        const std::vector<float>* heights = nullptr;
        size_t count = 0;
    };
    std::unordered_map<uint32_t, TerrainMesh> terrains_;
    std::vector<TerrainCollider*> scratchTerrains_;
    std::vector<LineRenderer*> lineRenderers_;
    int grassMesh_ = -1;
    std::vector<int> runFirst_, runCount_;
    bool groundFromScene_ = false;
    bool debug_ = false;
    double frameMs_ = 0;
    int64_t framesDrawn_ = 0;
    double secondsDrawn_ = 0;
    int64_t drawCallsSum_ = 0;
    FrameTimes periods_, work_;
    uint32_t rng_ = 12345;
};

}  // namespace wh::desktop
