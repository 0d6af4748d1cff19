// Particle effects. Headless, an effect is its emission description plus its timing: when it
// started, whether it emits, and until when particles emitted so far can live. Those follow
// from game time alone, so they repeat exactly; the desktop front end simulates the particles
// themselves from the description, for drawing only.
//
// Timing of one play, from Play at time 0:
//   emitting  until Stop, or until `duration` when not looping
//   alive     while emitting, and for `lifetime` after emission ended if anything was emitted
//   playing   from Play until Stop, or for a non-looping effect until it is no longer alive
// The state is brought up to date at the start of every frame, and at once by Play and Stop.
#pragma once

#include <vector>

#include "platform/engine.h"

namespace wh {

enum class EmitterShape { Box, Sphere, Cone };

// Scene data names the shape: "box", "sphere" or "cone".
template <>
struct FieldCodec<EmitterShape> {
    static constexpr const char* name = "shape";
    static json write(EmitterShape s);
    static void read(EmitterShape& s, const json& j, LoadContext& ctx);
};

// What the renderer needs to draw an effect.
struct ParticleEmission {
    float rate = 10;     // particles per second while emitting
    int burst = 0;       // particles emitted at once when it starts
    float lifetime = 2;  // seconds each particle lives
    float speed = 2;     // metres per second, along the shape's direction
    float size = 0.2f;   // metres
    Color color{1, 1, 1, 1};
    Color endColor{1, 1, 1, 0};  // colour at the end of a particle's life
    float gravity = 0;           // metres per second squared, down
    EmitterShape shape = EmitterShape::Cone;
    Vec3 boxSize{1, 1, 1};  // box: the volume particles start in (rain: a wide flat box)
    float radius = 0.5f;    // sphere and cone: the start radius
    float angle = 25;       // cone: half-angle in degrees around the object's forward
    int maxParticles = 1000;
    bool worldSpace = true;  // particles stay where they were emitted when the object moves

    template <class V>
    void visit(V& v) {
        v("rate", rate);
        v("burst", burst);
        v("lifetime", lifetime);
        v("speed", speed);
        v("size", size);
        v("color", color);
        v("endColor", endColor);
        v("gravity", gravity);
        v("shape", shape);
        v("boxSize", boxSize);
        v("radius", radius);
        v("angle", angle);
        v("maxParticles", maxParticles);
        v("worldSpace", worldSpace);
    }
};

class ParticleSystem : public Component {
  public:
    static void describe(TypeBuilder<ParticleSystem>& t);
    float duration = 5;  // seconds of one cycle
    bool looping = true;
    bool playOnAwake = true;  // plays each time it is enabled on an active object
    ParticleEmission emission;
    // Keeps the effect at the main camera plus `cameraOffset` (world axes), as rain does.
    bool followMainCamera = false;
    Vec3 cameraOffset{0, 8, 0};

    // Read-only state.
    bool isPlaying = false;
    bool isEmitting = false;
    bool isAlive = false;  // particles may be showing
    float time = 0;        // seconds since Play while playing; within the cycle when looping

    void Play();     // from the start when not playing; a playing effect goes on
    void Stop();     // stops emitting; emitted particles live out their lifetime
    void Clear();    // removes the emitted particles at once (alive ends unless emitting)
    void Restart();  // Clear, then Play from the start
    // When a copy made by playCopyAt is finished: the seconds from Play until nothing of one
    // cycle is alive.
    float totalTime() const;

    // Copies the effect (with the effects on its children) to a new object at `position`,
    // unrotated, plays it once (a looping effect runs one cycle) and removes the copy when it
    // is over. Returns the copy's effect, or null.
    static ParticleSystem* playCopyAt(World& world, const ParticleSystem& source, Vec3 position);
    // The same for a template: a copy of it at `position` whose effects all play once; it is
    // removed when the longest is over. Null when the template is unknown.
    static SceneObject* playCopyAt(World& world, const TemplateRef& effect, Vec3 position);

    void onEnable() override;
    void onDisable() override;

    // The state at game time `now` (used by the world's update; public for the front end).
    void refresh(double now);

  private:
    // Particles emitted between the later of the start and the last Clear, and `end`.
    bool emittedBefore(double end) const;
    double startTime_ = 0;
    double emitEnd_ = -1e300;    // when emission ended, once it has
    double clearedAt_ = -1e300;  // the last Clear
    bool running_ = false;       // played, and neither stopped nor over
    bool emitEnded_ = true;
};

// The world's list of enabled effects, refreshed at the start of each frame; it also places
// camera-following effects after the cameras have moved.
class ParticleManager : public WorldSystem {
  public:
    ParticleManager() { effects_.reserve(64); }
    const std::vector<ParticleSystem*>& effects() const { return effects_; }
    void input() override;
    void visibility() override;

  private:
    friend class ParticleSystem;
    std::vector<ParticleSystem*> effects_;
};

}  // namespace wh
