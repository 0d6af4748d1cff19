/*
 * Renders one frame of the world and keeps the frame statistics that are logged at destruction.
 * draw() drives it: it counts the time, turns scene light, fog and rain into one lighting setup,
 * takes the view from the main camera, opens the frame, then draws ground, models, lines,
 * particles and, on request, debug lines, in that order. Models, terrain and grass are uploaded
 * when first needed and found again in caches. Particles are also moved here, by real frame time,
 * so they advance only when draw() runs. The scratch vectors are shared between these steps: each
 * step clears them before filling them and must not expect them to survive into the next.
 */
#include "desktop/WorldDrawer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include <glm/gtc/matrix_transform.hpp>

#include "platform/animation.h"
#include "platform/camera.h"
#include "platform/hud_markers.h"
#include "platform/log.h"
#include "platform/navigation.h"
#include "platform/particles.h"
#include "platform/physics.h"
#include "platform/render.h"

namespace wh::desktop {

namespace {

constexpr float kPi = 3.14159265f;
// Used twice in drawParticles(): to decide whether a particle is a streak, and as the length of
// that streak in seconds of travel. The two belong together, so a change here moves both.
constexpr float kStreakSeconds = 1.f / 30;  // how long a glance at falling rain takes

// Ignores case, so poseOf() finds "run" in "Wolf_Run" as well as in "running". It matches anywhere
// in the name, which is why the order of the tests in poseOf() matters.
bool contains(std::string_view s, std::string_view what) {
    auto it = std::search(s.begin(), s.end(), what.begin(), what.end(),
                          [](char a, char b) { return std::tolower(a) == std::tolower(b); });
    return it != s.end();
}

glm::vec3 rgb(const Color& c) {
    return glm::vec3(c);
}

// 12 divides by both 2 and 4, so the coarser levels that drawGround() picks join whole cells of a
// full tile.
constexpr int kTerrainTile = 12;  // cells on a side of a ground tile, culled as one

// False when the box lies wholly outside one side of the view's clip volume.
bool boxInView(const glm::mat4& viewProj, glm::vec3 mn, glm::vec3 mx) {
    glm::vec4 c[8];
    // The low three bits of i choose the corner: bit 0 for x, bit 1 for y, bit 2 for z. Corner 5
    // (binary 101) is max x, min y, max z.
    for (int i = 0; i < 8; ++i)
        c[i] =
            viewProj * glm::vec4(i & 1 ? mx.x : mn.x, i & 2 ? mx.y : mn.y, i & 4 ? mx.z : mn.z, 1);
    for (int axis = 0; axis < 3; ++axis)
        for (float sign : {-1.f, 1.f}) {
            // A point is inside when each coordinate lies between -w and w. Comparing with w
            // instead of dividing by it keeps the test valid for corners behind the eye, where w
            // is negative. A box is rejected only if one single plane has all eight corners beyond
            // it, so a box that surrounds the view is kept; one near a corner of the volume may
            // also be kept, which costs some drawing but loses nothing.
            bool allOut = true;
            for (const glm::vec4& p : c)
                if (sign * p[axis] <= p.w) {
                    allOut = false;
                    break;
                }
            if (allOut) return false;
        }
    return true;
}

}  // namespace

WorldDrawer::WorldDrawer(World& world, GlRenderer& renderer) : world_(world), gl_(renderer) {}
// The limit of 60 matches the one in draw() and noteWork(), and it also keeps the divisor
// framesDrawn_ - 60 above zero.
WorldDrawer::~WorldDrawer() {
    // The first frames build meshes and navigation; the figure is for the frames after them.
    // A mean alone hides the frames that miss their turn (a scene load, a stall): the
    // percentiles of the frame-to-frame time tell whether the frames kept to 60 a second, and
    // those of the work alone how much room was left.
    if (framesDrawn_ > 60) {
        char line[320];
        std::snprintf(
            line, sizeof line,
            "drawn %lld frames: mean %.2f ms (%.1f frames per second), %lld draw calls per frame; "
            "frame time median %.1f ms, 95%% under %.1f ms, 99%% under %.1f ms; work median "
            "%.1f ms, 95%% under %.1f ms",
            static_cast<long long>(framesDrawn_ - 60),
            secondsDrawn_ * 1000 / static_cast<double>(framesDrawn_ - 60),
            static_cast<double>(framesDrawn_ - 60) / std::max(secondsDrawn_, 1e-9),
            static_cast<long long>(drawCallsSum_ / (framesDrawn_ - 60)), periods_.percentile(0.5),
            periods_.percentile(0.95), periods_.percentile(0.99), work_.percentile(0.5),
            work_.percentile(0.95));
        log::report(line);
    }
}

void WorldDrawer::FrameTimes::add(double seconds) {
    const double bin = seconds * 2000;  // half milliseconds
    // Bins are half a millisecond wide and the last one, kBins, collects everything longer, so the
    // array needs kBins + 1 entries. A frame of 16.7 ms gives 33.4 and lands in bin 33.
    bins[static_cast<size_t>(std::clamp(bin, 0.0, static_cast<double>(kBins)))] += 1;
    ++count;
}

// Walks the bins from the shortest time until the share q of all samples has been passed, and
// returns the upper edge of that bin in milliseconds: bin 33 gives 17.0. The answer is thus
// rounded up to a half millisecond, and times beyond the range all read as (kBins + 1) / 2.
// Without samples it is 0.
double WorldDrawer::FrameTimes::percentile(double q) const {
    if (count == 0) return 0;
    const double want = q * static_cast<double>(count);
    int64_t seen = 0;
    for (int i = 0; i <= kBins; ++i) {
        seen += bins[static_cast<size_t>(i)];
        if (static_cast<double>(seen) >= want) return (i + 1) * 0.5;
    }
    return (kBins + 1) * 0.5;
}

// Skips the same first frames as draw(), which is what advances framesDrawn_; this method doesn't
// count frames itself.
void WorldDrawer::noteWork(double seconds) {
    if (framesDrawn_ > 60) work_.add(seconds);
}

void WorldDrawer::handleEvent(const SDL_Event&) {}

// Builds and uploads a model the first time its name is asked for, then answers from models_. Each
// part keeps its GPU handle, its pivot and its role, which is all that drawModel() needs to pose
// it.
const WorldDrawer::Uploaded& WorldDrawer::model(const std::string& name) {
    auto it = models_.find(name);
    if (it != models_.end()) return it->second;
    Model m = makeModel(name);
    Uploaded u;
    for (auto& p : m.parts) {
        u.parts.push_back({gl_.upload(p.mesh), p.pivot, p.role});
        // The range test relies on the four leg roles standing together in the enum, from
        // LegFrontLeft to LegBackRight. The highest leg pivot becomes the hip height, by which
        // drawModel() lowers a lying body; a model without legs gets no height from this loop.
        if (p.role >= PartRole::LegFrontLeft && p.role <= PartRole::LegBackRight)
            u.hipHeight = std::max(u.hipHeight, p.pivot.y);
    }
    return models_.emplace(name, std::move(u)).first->second;
}

// The height is held at 1 or more so that a window of no height doesn't divide by zero. The jolt
// goes into the view matrix alone: v.eye stays at the camera's own position, so distances measured
// from it don't shake.
View WorldDrawer::viewFromCamera(int width, int height) const {
    View v;
    float aspect = static_cast<float>(width) / std::max(height, 1);
    if (Camera* cam = Camera::main(world_)) {
        v.view = kicked(cam->viewMatrix());
        v.projection = cam->projectionMatrix(aspect);
        v.eye = cam->transform().position();
        return v;
    }
    // Without a main camera the scene is seen from a fixed place above and behind the origin,
    // looking at it with a 60 degree field.
    v.eye = glm::vec3(0, 8, -15);
    v.view = glm::lookAt(v.eye, glm::vec3(0), glm::vec3(0, 1, 0));
    v.projection = glm::perspective(glm::radians(60.f), aspect, 0.3f, 1000.f);
    return v;
}

// A landed blow jolts the view for a moment (the window's view only: the world's camera is
// left as it is): a nod and a sway that die away within a third of a second, harder for a
// blow that takes more of the bar.
glm::mat4 WorldDrawer::kicked(const glm::mat4& view) const {
    auto* hm = world_.system<HudMarkerSystem>();
    const BarFall* f = hm ? hm->fall(0) : nullptr;
    if (!f) return view;
    const float age = static_cast<float>(world_.time().time - f->time);
    constexpr float kKick = 0.35f;  // seconds
    if (age < 0 || age >= kKick) return view;
    // Half strength for the lightest blow, full from a quarter of the bar upward: a fall from 0.8
    // to 0.7 gives 0.5 + 0.2 = 0.7.
    const float strength = std::min(1.f, 0.5f + 2.f * (f->from - f->to));
    // The exponential alone would still be above zero when the kick ends; the linear factor brings
    // it to exactly zero at kKick, so the view doesn't snap back.
    const float fade = std::exp(-age * 11.f) * (1 - age / kKick);
    const float nod = glm::radians(1.8f) * strength * fade * std::cos(age * 48.f);
    const float sway = glm::radians(0.9f) * strength * fade * std::sin(age * 37.f);
    const float push = 0.1f * strength * fade;
    // Multiplied on the left of the view, so the turns and the push happen in camera space, about
    // the eye, whichever way the camera faces.
    return glm::rotate(glm::mat4(1), nod, glm::vec3(1, 0, 0)) *
           glm::rotate(glm::mat4(1), sway, glm::vec3(0, 1, 0)) *
           glm::translate(glm::mat4(1), glm::vec3(0, 0, push)) * view;
}

// How strongly an object flashes from a blow: 1 as its marker's bar falls, 0 a quarter of a
// second later. A creature's renderer sits on its marked object or on a child of it.
float WorldDrawer::struck(const SceneObject& o) const {
    auto* hm = world_.system<HudMarkerSystem>();
    if (!hm) return 0;
    constexpr float kFlash = 0.25f;  // seconds
    float most = 0;
    // The list ends where fall() returns null. Several blows can match one object; the strongest
    // flash wins rather than their sum, which keeps the result between 0 and 1. A blow 0.1 s old
    // gives 1 - 0.1 / 0.25 = 0.6.
    for (size_t i = 0; const BarFall* f = hm->fall(i); ++i) {
        const SceneObject* hit = f->object.get();
        if (!hit || (hit != &o && hit != o.parent())) continue;
        const float age = static_cast<float>(world_.time().time - f->time);
        if (age >= 0 && age < kFlash) most = std::max(most, 1 - age / kFlash);
    }
    return most;
}

// A creature's pose from its animation state: which cycle it plays and how far into it.
WorldDrawer::Pose WorldDrawer::poseOf(const SceneObject& o) const {
    Pose p;
    const Animator* a = o.getComponent<Animator>();
    if (!a) a = o.getComponentInParent<Animator>();
    if (!a || !a->enabled()) return p;
    StateInfo s = a->getCurrentState();
    std::string_view n = s.name;
    p.phase = s.normalizedTime;
    if (contains(n, "death") || contains(n, "dealth") || contains(n, "die")) {
        p.kind = Pose::Dead;
        // The fall is complete halfway through the state (a normalized time of 0.25 gives 0.5) and
        // the clamp then holds the body down. Lying, below, settles within the first third.
        p.amount = std::clamp(s.normalizedTime * 2.f, 0.f, 1.f);
    } else if (contains(n, "sleep") || contains(n, "lie") || contains(n, "tired")) {
        p.kind = Pose::Lying;
        p.amount = std::clamp(s.normalizedTime * 3.f, 0.f, 1.f);
    } else if (contains(n, "hit") || contains(n, "hurt")) {
        // A blow taken: the flinch, the shove back and the flash of the first moments.
        p.kind = Pose::Flinch;
    } else if (contains(n, "attack")) {
        p.kind = Pose::Attack;
    } else if (contains(n, "howl") || contains(n, "roar")) {
        p.kind = Pose::Howl;
    } else if (contains(n, "jump") || contains(n, "fall") || contains(n, "air")) {
        p.kind = Pose::Air;
    } else if (contains(n, "run") || contains(n, "chase") || contains(n, "flee")) {
        p.kind = Pose::Run;
    } else if (contains(n, "walk") || contains(n, "patrol")) {
        p.kind = Pose::Walk;
    } else if (contains(n, "locomotion") || contains(n, "move") || contains(n, "blend")) {
        // A blend tree on speed: walk or run by the speed it was given.
        float speed = a->getFloat("Speed");
        // Above 3.5 is a run, above 0.2 a walk, the rest idle. A speed of 2 therefore walks.
        p.kind = speed > 3.5f ? Pose::Run : speed > 0.2f ? Pose::Walk : Pose::Idle;
    }
    return p;
}

// Gives the movement of one part about its own pivot, in model space. Parts are not chained: a
// pitch of the body doesn't carry the head or legs with it, so a pose that needs both sets both.
// Angles are in radians; about x, a negative angle raises the head and swings a hanging leg
// forward.
glm::mat4 WorldDrawer::partMatrix(PartRole role, glm::vec3 pivot, const Pose& pose) const {
    // One turn of the state's phase is one full stride.
    float t = pose.phase * 2 * kPi;
    float swing = 0, lift = 0, bodyPitch = 0, headPitch = 0;
    switch (pose.kind) {
        case Pose::Walk:
            swing = 0.45f;
            break;
        case Pose::Run:
            swing = 0.8f;
            t *= 1.0f;
            break;
        case Pose::Attack:
            // Half a sine wave: nothing at the start, most at the middle, nothing at the end.
            // Holding the phase at 1 keeps the body level afterwards; a phase of 1.5 would
            // otherwise pitch it the other way. The flinch uses the same curve.
            bodyPitch = -0.25f * std::sin(std::min(pose.phase, 1.f) * kPi);
            headPitch = -0.4f;
            break;
        case Pose::Howl:
            headPitch = -0.9f;
            bodyPitch = 0.2f;
            break;
        case Pose::Air:
            swing = 0;
            lift = 0.6f;
            break;
        case Pose::Flinch:
            bodyPitch = 0.25f * std::sin(std::min(pose.phase, 1.f) * kPi);
            headPitch = 0.35f * std::sin(std::min(pose.phase, 1.f) * kPi);
            break;
        default:
            headPitch = 0.05f * std::sin(t);
            break;
    }
    glm::mat4 m(1);
    auto about = [&](float angle, glm::vec3 axis) {
        return glm::translate(glm::mat4(1), pivot) * glm::rotate(glm::mat4(1), angle, axis) *
               glm::translate(glm::mat4(1), -pivot);
    };
    switch (role) {
        // Diagonal legs move together: front left with back right, and the other two half a cycle
        // (kPi) later. The lift has opposite signs front and back, so in the air the forelegs
        // reach ahead and the hind legs trail.
        case PartRole::LegFrontLeft:
            m = about(swing * std::sin(t) - lift, {1, 0, 0});
            break;
        case PartRole::LegBackRight:
            m = about(swing * std::sin(t) + lift, {1, 0, 0});
            break;
        case PartRole::LegFrontRight:
            m = about(swing * std::sin(t + kPi) - lift, {1, 0, 0});
            break;
        case PartRole::LegBackLeft:
            m = about(swing * std::sin(t + kPi) + lift, {1, 0, 0});
            break;
        case PartRole::Head:
            m = about(headPitch, {1, 0, 0});
            break;
        case PartRole::Tail:
            // Twice the stride's frequency, about the vertical axis, so the tail wags from side to
            // side in whatever pose reaches this method.
            m = about(0.3f * std::sin(t * 2), {0, 1, 0});
            break;
        case PartRole::Body:
            m = about(bodyPitch, {1, 0, 0});
            break;
        default:
            break;
    }
    return m;
}

// Places the whole body first, in base, then adds the movement of each part on the right, in model
// space. A null pose means a rigid object: its parts are drawn with the given matrix as it is.
// Lying has its own leg, head and tail angles here; the other poses take theirs from partMatrix().
void WorldDrawer::drawModel(const std::string& name, const glm::mat4& world, glm::vec4 tint,
                            const Pose* pose) {
    const Uploaded& u = model(name);
    glm::mat4 base = world;
    if (pose && pose->kind == Pose::Dead) {
        // Fallen on its side.
        base = base * glm::translate(glm::mat4(1), glm::vec3(0, 0.25f * pose->amount, 0)) *
               glm::rotate(glm::mat4(1), pose->amount * kPi / 2, glm::vec3(0, 0, 1));
    }
    if (pose && pose->kind == Pose::Flinch) {
        // Knocked back a little along its own axis and back again.
        float shove = 0.3f * std::sin(std::min(pose->phase, 1.f) * kPi);
        base = base * glm::translate(glm::mat4(1), glm::vec3(0, 0, -shove));
    }
    const bool lying = pose && pose->kind == Pose::Lying;
    const float a = lying ? pose->amount : 0;
    if (lying) {
        // Asleep: the belly on the ground, slowly breathing.
        float breath = 1 + 0.025f * a * std::sin(pose->phase * 2 * kPi * 3);
        // The scale acts first, about the model's origin, and the lowered result follows. With a
        // hip height of 1 the fully settled body sinks by 0.62.
        base = base * glm::translate(glm::mat4(1), glm::vec3(0, -u.hipHeight * 0.62f * a, 0)) *
               glm::scale(glm::mat4(1), glm::vec3(1, breath, 1));
    }
    auto about = [](glm::vec3 pivot, float angle, glm::vec3 axis) {
        return glm::translate(glm::mat4(1), pivot) * glm::rotate(glm::mat4(1), angle, axis) *
               glm::translate(glm::mat4(1), -pivot);
    };
    for (const auto& part : u.parts) {
        glm::mat4 m = base;
        // Static parts take the body's fall, shove or sinking through base but make no movement of
        // their own.
        if (pose && part.role != PartRole::Static) {
            if (lying) {
                // Forelegs stretched ahead, hind legs folded under, the chin down on the
                // paws, the tail laid round to one side.
                switch (part.role) {
                    case PartRole::LegFrontLeft:
                    case PartRole::LegFrontRight:
                        m = m * glm::translate(glm::mat4(1), glm::vec3(0, -0.12f * a, 0)) *
                            about(part.pivot, -1.45f * a, {1, 0, 0});
                        break;
                    case PartRole::LegBackLeft:
                    case PartRole::LegBackRight:
                        m = m * glm::translate(glm::mat4(1), glm::vec3(0, -0.1f * a, 0)) *
                            about(part.pivot, -1.25f * a, {1, 0, 0});
                        break;
                    case PartRole::Head:
                        m = m * about(part.pivot, 0.5f * a, {1, 0, 0});
                        break;
                    case PartRole::Tail:
                        // The right-hand turn acts first: the tail is tilted about x, then laid
                        // round about the vertical axis.
                        m = m * about(part.pivot, 1.3f * a, {0, 1, 0}) *
                            about(part.pivot, -0.5f * a, {1, 0, 0});
                        break;
                    default:
                        break;
                }
            } else {
                m = m * partMatrix(part.role, part.pivot, *pose);
            }
        }
        gl_.draw(part.handle, m, tint);
    }
}

void WorldDrawer::draw(int width, int height, double realFrameSeconds) {
    // A running mean that takes a tenth of each new frame: after a steady 16 ms, one frame of 26
    // ms shows as 17. The statistics below use the raw times instead.
    frameMs_ = frameMs_ * 0.9 + realFrameSeconds * 1000 * 0.1;
    if (++framesDrawn_ > 60) {
        secondsDrawn_ += realFrameSeconds;
        periods_.add(realFrameSeconds);
        drawCallsSum_ += gl_.drawCalls();
    }
    if (auto* cams = world_.system<CameraSystem>())
        cams->setScreenSize(Vec2(static_cast<float>(width), static_cast<float>(height)));

    Lighting light;
    auto* rs = world_.system<RenderSystem>();
    // Weather is an effect that follows the camera (rain): while it falls the light dims.
    float rain = 0;
    // A switch, not an amount: one emitting effect that follows the camera sets it to 1 and others
    // add nothing.
    if (auto* pm = world_.system<ParticleManager>())
        for (ParticleSystem* ps : pm->effects())
            if (ps->followMainCamera && ps->isEmitting) rain = 1;
    if (rs) {
        const SceneLighting& l = rs->lighting();
        light.skyTop = rgb(l.skyColor);
        light.skyHorizon = glm::mix(rgb(l.skyColor), glm::vec3(0.9f, 0.92f, 0.95f), 0.6f);
        light.ambient = rgb(l.ambientColor) * 1.15f;
        light.sunColor = rgb(l.sunColor) * l.sunIntensity;
        light.sunDirection = l.sunDirection;
        // Clear air: a light haze that the far mountains fade into, never all the way.
        light.fogColor = light.skyHorizon;
        light.fogStart = 120;
        light.fogEnd = 900;
        light.fogMax = 0.75f;
        light.skyHaze = 0.35f;
        if (const Fog* f = rs->fog()) {
            // Fog: thick haze from its start, hiding the far land, denser with its density.
            const float d = std::clamp(f->density, 0.f, 1.f);
            light.fogColor = glm::mix(light.skyHorizon, rgb(f->color), 0.5f + 0.5f * d);
            light.fogStart = f->startDistance * (1 - 0.6f * d);
            light.fogEnd =
                light.fogStart + std::max(f->endDistance - f->startDistance, 1.f) * (1.25f - d);
            light.fogMax = 1;
            light.skyHaze = 0.6f + 0.4f * d;
            light.sunColor *= 1 - 0.35f * d;
            light.shadowStrength *= 1 - 0.5f * d;
        }
        // Comes after the fog because it works on the fog's result: min and max let rain thicken
        // the haze without thinning a denser fog, and the factors dim the sun and shadows further.
        if (rain > 0) {
            const glm::vec3 grey(0.55f, 0.58f, 0.62f);
            light.skyTop = glm::mix(light.skyTop, grey * 0.8f, 0.7f);
            light.skyHorizon = glm::mix(light.skyHorizon, grey, 0.7f);
            light.fogColor = glm::mix(light.fogColor, grey, 0.6f);
            light.fogEnd = std::min(light.fogEnd, 500.f);
            light.fogMax = std::max(light.fogMax, 0.9f);
            light.sunColor *= 0.45f;
            light.ambient *= 0.9f;
            light.shadowStrength *= 0.4f;
        }
    }
    View view = viewFromCamera(width, height);
    // Shadows around what the camera follows, else a little ahead of the camera.
    view.shadowCentre = view.eye + glm::vec3(glm::inverse(view.view) * glm::vec4(0, 0, -15, 0));
    if (auto* rig = world_.findComponent<FollowCamera>(true))
        if (rig->follow) view.shadowCentre = rig->follow->transform().position();
    gl_.beginFrame(width, height, view, light);
    drawGround(view);

    // Line renderers are gathered during the loop and drawn after flushMeshes(), so their segments
    // follow the meshes. The list holds bare pointers and is refilled each frame.
    lineRenderers_.clear();
    if (rs) {
        for (Renderer* r : rs->renderers()) {
            if (!r->isActiveAndEnabled()) continue;
            const glm::mat4 m = r->transform().localToWorld();
            if (auto* mr = dynamic_cast<MeshRenderer*>(r)) {
                // Props out of every camera's view are left out (creatures always drawn: their
                // poses bend them out of their boxes).
                if (!r->isVisible()) continue;
                const Material* mat = rs->findMaterial(mr->material.name);
                glm::vec4 c = (mat ? mat->color : Color(1)) * mr->color;
                drawModel(mr->mesh.name, m, c, nullptr);
            } else if (auto* sr = dynamic_cast<SkinnedMeshRenderer*>(r)) {
                const Material* mat = rs->findMaterial(sr->material.name);
                glm::vec4 c = mat ? mat->color : Color(1);
                // The body's colours are its own; a material tints them toward its colour.
                glm::vec4 tint = glm::mix(glm::vec4(1), c * 1.6f, 0.5f);
                tint.a = 1;
                Pose pose = poseOf(sr->object());
                // A blow flashes the body for its first moments: hot white-red as it lands,
                // then the flinch's warmer glow.
                if (pose.kind == Pose::Flinch && pose.phase < 0.35f)
                    tint = glm::mix(glm::vec4(2.2f, 1.1f, 1.0f, 1), tint, pose.phase / 0.35f);
                // Applied after the flinch glow, so at the moment of the blow (s = 1) it replaces
                // the tint altogether and then gives way to it. Channels above 1 brighten the body
                // beyond its own colours.
                if (const float s = struck(sr->object()); s > 0)
                    tint = glm::mix(tint, glm::vec4(3.2f, 1.5f, 1.3f, 1), s);
                drawModel(sr->mesh.name, m, tint, &pose);
            } else if (auto* lr = dynamic_cast<LineRenderer*>(r)) {
                lineRenderers_.push_back(lr);
            }
        }
    }
    gl_.flushMeshes();
    for (LineRenderer* lr : lineRenderers_) {
        std::vector<glm::vec3>& pts = scratchLines_;
        pts.clear();
        // The renderer takes separate segments, so inner points go in twice: four points make
        // three segments and six entries. Writing i + 1 < size, not i < size - 1, keeps an empty
        // list from wrapping round to a huge count.
        for (size_t i = 0; i + 1 < lr->positions.size(); ++i) {
            pts.push_back(lr->worldPoint(i));
            pts.push_back(lr->worldPoint(i + 1));
        }
        gl_.lines(pts, lr->startColor);
    }
    drawParticles(realFrameSeconds);
    if (debug_) drawDebugLines();
}

// The overlay's lines: every collider's box, the navigation mesh, the agents' paths ahead.
void WorldDrawer::drawDebugLines() {
    std::vector<glm::vec3>& solid = scratchLines_;
    std::vector<glm::vec3> triggers;
    solid.clear();
    auto box = [](std::vector<glm::vec3>& out, Vec3 mn, Vec3 mx) {
        Vec3 c[8];
        for (int i = 0; i < 8; ++i)
            c[i] = Vec3(i & 1 ? mx.x : mn.x, i & 2 ? mx.y : mn.y, i & 4 ? mx.z : mn.z);
        // Edges join corners whose indices differ in one bit: the first four run along x, the next
        // four along y, the last four along z.
        static const int e[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                     {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
        for (auto& k : e) {
            out.push_back(c[k[0]]);
            out.push_back(c[k[1]]);
        }
    };
    std::vector<Collider*> colliders;
    world_.findComponents<Collider>(colliders);
    for (Collider* c : colliders) {
        if (!c->enabled() || c->shape() == Collider::Shape::Terrain) continue;
        Bounds b = c->bounds();
        box(c->isTrigger ? triggers : solid, b.min, b.max);
    }
    gl_.lines(solid, glm::vec4(0.2f, 1, 0.3f, 1));
    gl_.lines(triggers, glm::vec4(1, 0.9f, 0.2f, 1));
    if (auto* nav = world_.system<NavigationSystem>()) {
        std::vector<Vec3> tris;
        nav->meshTriangles(tris);
        std::vector<glm::vec3> edges;
        for (size_t i = 0; i + 2 < tris.size(); i += 3)
            for (int k = 0; k < 3; ++k) {
                // Raised a little so that the lines aren't lost in the ground they lie on; the
                // paths are raised twice as far, above the mesh lines.
                edges.push_back(tris[i + k] + Vec3(0, 0.05f, 0));
                edges.push_back(tris[i + (k + 1) % 3] + Vec3(0, 0.05f, 0));
            }
        gl_.lines(edges, glm::vec4(0.3f, 0.5f, 1, 0.8f));
        std::vector<glm::vec3> paths;
        for (NavMeshAgent* a : nav->agents()) {
            // A path is drawn from where the agent stands now through its corners in order, each
            // segment starting where the last one ended.
            Vec3 from = a->transform().position();
            for (Vec3 p : a->pathCorners()) {
                paths.push_back(from + Vec3(0, 0.1f, 0));
                paths.push_back(p + Vec3(0, 0.1f, 0));
                from = p;
            }
        }
        gl_.lines(paths, glm::vec4(1, 0.25f, 0.2f, 1));
    }
}

// Draws the visible tiles of the terrains, the land beyond, and grass round the eye. Terrain
// meshes are cached between frames; the choice of tiles, their level of detail and the tufts are
// worked out again each frame from the view.
void WorldDrawer::drawGround(const View& view) {
    // The scene's terrains, as the physics ground has them, and the land beyond them.
    std::vector<TerrainCollider*>& terrains = scratchTerrains_;
    terrains.clear();
    world_.findComponents<TerrainCollider>(terrains);
    groundFromScene_ = !terrains.empty();
    for (TerrainCollider* t : terrains) {
        // The cache is keyed by the handle's index, which another terrain may come to use, so the
        // whole handle is compared too. A different height array or a different number of heights
        // also rebuilds the mesh and the tile boxes.
        auto& cached = terrains_[t->handle().index];
        if (cached.owner != t->handle() || cached.heights != &t->heights() ||
            cached.count != t->heights().size()) {
            int n = t->resolution();
            Vec2 cell = t->cell();
            std::vector<TerrainTile> layout;
            MeshData mesh = makeTerrain(t->heights(), n, n, cell.x * (n - 1), cell.y * (n - 1),
                                        glm::vec3(0), kTerrainTile, &layout);
            // The tiles' world boxes.
            cached.tiles.clear();
            for (const TerrainTile& tile : layout) {
                float lo = INFINITY, hi = -INFINITY;
                // Both loops include the end: a tile of 12 cells has 13 samples on a side, and its
                // last row is shared with its neighbour. The lowest and highest sample make the
                // box fit the land, so hidden tiles are culled by height as well.
                for (int j = tile.j0; j <= tile.j0 + tile.cellsZ; ++j)
                    for (int i = tile.i0; i <= tile.i0 + tile.cellsX; ++i) {
                        float y = t->heights()[static_cast<size_t>(j) * n + i];
                        lo = std::min(lo, y);
                        hi = std::max(hi, y);
                    }
                const glm::vec3 o = t->origin();
                WorldDrawer::TerrainMesh::Tile box{
                    o + glm::vec3(tile.i0 * cell.x, lo, tile.j0 * cell.y),
                    o + glm::vec3((tile.i0 + tile.cellsX) * cell.x, hi,
                                  (tile.j0 + tile.cellsZ) * cell.y),
                    {tile.first[0], tile.first[1], tile.first[2]},
                    {tile.count[0], tile.count[1], tile.count[2]}};
                cached.tiles.push_back(box);
            }
            // Only a square ground gets land around it; the largest one is the valley.
            const glm::vec3 o = t->origin();
            // n samples make n - 1 cells: 129 samples at 2 units apart span 256.
            const float size = cell.x * static_cast<float>(n - 1);
            const glm::vec2 centre(o.x + size / 2, o.z + size / 2);
            MeshData far = makeFarLand(centre, size / 2, 1100,
                                       [&](float x, float z) { return t->heightAt(x, z); });
            // If the owner is unchanged, the entry already has both meshes and their contents are
            // replaced; otherwise new ones are uploaded. The owner must be stored after this test,
            // or a new entry would look as though it had meshes to replace.
            if (cached.owner == t->handle()) {
                gl_.replace(cached.mesh, mesh);
                gl_.replace(cached.farMesh, far);
            } else {
                cached.mesh = gl_.upload(mesh, false);
                cached.farMesh = gl_.upload(far, false);
            }
            cached.owner = t->handle();
            cached.heights = &t->heights();
            cached.count = t->heights().size();
        }
        // Only the tiles in view, joined into runs where they follow each other.
        const glm::mat4 vp = view.projection * view.view;
        runFirst_.clear();
        runCount_.clear();
        for (const auto& tile : cached.tiles) {
            if (!boxInView(vp, tile.min, tile.max)) continue;
            // Coarser far away: cells joined 2×2 beyond 60 m, 4×4 beyond 130 m. Where levels
            // meet, the land below the ground (drawn in its colours) fills the hairline gaps.
            const glm::vec3 c = (tile.min + tile.max) * 0.5f;
            // Measured over the ground to the tile's centre, ignoring height, so a camera rising
            // straight up doesn't change the level of detail.
            const float d = glm::length(glm::vec2(c.x - view.eye.x, c.z - view.eye.z));
            const int level = d < 60 ? 0 : d < 130 ? 1 : 2;
            const int first = tile.first[level], count = tile.count[level];
            // Tiles whose ranges touch go out as one: first 0, count 100 followed by first 100,
            // count 50 becomes first 0, count 150. A culled tile or a change of level usually
            // starts a new run.
            if (!runFirst_.empty() && runFirst_.back() + runCount_.back() == first)
                runCount_.back() += count;
            else {
                runFirst_.push_back(first);
                runCount_.push_back(count);
            }
        }
        // The terrain mesh was built from its own corner and is moved to its origin here, while
        // the far land was built in world coordinates and needs no move. The far land is drawn
        // once, for the first terrain in the list.
        gl_.drawRuns(cached.mesh, glm::translate(glm::mat4(1), t->origin()), runFirst_, runCount_);
        if (t == terrains.front()) gl_.draw(cached.farMesh, glm::mat4(1));
    }
    // A scene without ground of its own stands on a wide meadow.
    if (!groundFromScene_) {
        glm::mat4 ground = glm::scale(glm::mat4(1), glm::vec3(60, 1, 60));
        gl_.draw(model("plane").parts[0].handle, ground, glm::vec4(0.36f, 0.55f, 0.25f, 1));
        return;
    }
    // Grass near the camera: tufts on a fixed world grid, jittered by a hash of the cell, so
    // they stay put as the camera moves.
    if (grassMesh_ < 0) grassMesh_ = gl_.upload(makeGrassTuft(), false);
    TerrainCollider* ground = terrains.front();
    constexpr float kSpacing = 1.0f, kRadius = 18;
    // floor rather than a plain cast, which would round toward zero and make the cells on both
    // sides of the origin share one index: -0.5 belongs to cell -1.
    const int cx = static_cast<int>(std::floor(view.eye.x / kSpacing));
    const int cz = static_cast<int>(std::floor(view.eye.z / kSpacing));
    const int reach = static_cast<int>(kRadius / kSpacing);
    const glm::vec3 forward = glm::vec3(glm::inverse(view.view) * glm::vec4(0, 0, -1, 0));
    for (int j = -reach; j <= reach; ++j)
        for (int i = -reach; i <= reach; ++i) {
            // The cell's own numbers are the only input, so a cell gives the same tuft in each
            // frame. Negative cells wrap round in unsigned arithmetic, which is well defined. The
            // low 16 bits become u and the high 16 bits v, both from 0 to 1; they set place, turn
            // and size, so no tuft needs to be stored.
            uint32_t h = static_cast<uint32_t>(cx + i) * 73856093u ^
                         static_cast<uint32_t>(cz + j) * 19349663u;
            h = (h ^ (h >> 13)) * 1274126177u;
            float u = static_cast<float>(h & 0xffff) / 65535.f;
            float v = static_cast<float>((h >> 16) & 0xffff) / 65535.f;
            float x = (static_cast<float>(cx + i) + u) * kSpacing;
            float z = (static_cast<float>(cz + j) + v) * kSpacing;
            glm::vec3 d(x - view.eye.x, 0, z - view.eye.z);
            float dist = glm::length(d);
            if (dist > kRadius) continue;
            // Only what is in front of the camera.
            if (dist > 3 && glm::dot(d / dist, glm::vec3(forward.x, 0, forward.z)) < 0.35f)
                continue;
            Vec3 n = ground->normalAt(x, z);
            // For a unit normal, 0.85 is a slope of about 32 degrees.
            if (n.y < 0.85f) continue;  // no grass on steep or rocky slopes
            float y = ground->heightAt(x, z);
            float scale = 0.45f + 0.5f * u * v;
            // Sunk by 0.02 so that the foot of the tuft doesn't show above sloping ground. The
            // size runs from 0.45 to 0.95.
            glm::mat4 m = glm::translate(glm::mat4(1), glm::vec3(x, y - 0.02f, z)) *
                          glm::rotate(glm::mat4(1), u * 6.28f, glm::vec3(0, 1, 0)) *
                          glm::scale(glm::mat4(1), glm::vec3(scale));
            gl_.draw(grassMesh_, m);
        }
}

// Moves and draws the particles of each effect. The simulation lives in this class, keyed by the
// effect's handle, and the effect itself is only asked for its settings and whether it is emitting
// or alive.
void WorldDrawer::drawParticles(double dt) {
    auto* pm = world_.system<ParticleManager>();
    if (!pm) return;
    // A stall counts as a tenth of a second at most, so particles don't leap ahead or pour out in
    // one mass after it.
    float step = static_cast<float>(std::min(dt, 0.1));
    for (ParticleSystem* ps : pm->effects()) {
        auto& sim = particles_[ps->handle().index];
        // The index can pass to another effect; the full handle shows this, and the newcomer
        // starts with no particles and its burst still to come.
        if (sim.owner != ps->handle()) {
            sim = ParticleSim{};
            sim.owner = ps->handle();
        }
        const ParticleEmission& e = ps->emission;
        glm::mat4 m = ps->transform().localToWorld();
        if (ps->isEmitting) {
            // Carries the fraction of a particle over to the next frame. At 20 a second and 60
            // frames a second each frame adds a third, so one appears about every third frame. The
            // burst is added once per stretch of emission and is armed again when emission stops.
            sim.carry += e.rate * step;
            if (!sim.burstDone) {
                sim.carry += static_cast<float>(e.burst);
                sim.burstDone = true;
            }
        } else {
            sim.burstDone = false;
        }
        while (sim.carry >= 1 && static_cast<int>(sim.alive.size()) < e.maxParticles) {
            sim.carry -= 1;
            Particle p;
            float u = rand01(), v = rand01(), w = rand01();
            glm::vec3 local(0), dir(0, 0, 1);
            switch (e.shape) {
                case EmitterShape::Box:
                    // Spread evenly through a box centred on the emitter, and sent down its local
                    // y axis.
                    local = (glm::vec3(u, v, w) - 0.5f) * e.boxSize;
                    dir = {0, -1, 0};
                    break;
                case EmitterShape::Sphere: {
                    // The small offset keeps the exact middle (u = v = w = 0.5) from normalizing a
                    // zero vector. Particles start on the surface of the sphere and fly straight
                    // outward.
                    glm::vec3 d = glm::normalize(glm::vec3(u, v, w) - 0.5f + 1e-4f);
                    local = d * e.radius;
                    dir = d;
                    break;
                }
                case EmitterShape::Cone: {
                    // The angle is measured from the axis, local z, to the side of the cone. The
                    // square root spreads directions over the opening instead of crowding them at
                    // the axis: u = 0.25 already reaches half the angle. The starting point lies
                    // on the same bearing phi, so the particles spread apart and don't cross.
                    float a = glm::radians(e.angle) * std::sqrt(u), phi = v * 2 * kPi;
                    dir = glm::vec3(std::sin(a) * std::cos(phi), std::sin(a) * std::sin(phi),
                                    std::cos(a));
                    local = glm::vec3(std::cos(phi), std::sin(phi), 0) * e.radius * w;
                    break;
                }
            }
            // Position takes the emitter's full transform; velocity takes its turn alone, since
            // normalizing removes any scale and leaves e.speed as the true speed. From here on the
            // particle lives in world space and no longer follows the emitter.
            p.pos = glm::vec3(m * glm::vec4(local, 1));
            p.vel = glm::normalize(glm::mat3(m) * dir) * e.speed;
            p.age = 0;
            sim.alive.push_back(p);
        }
        // When maxParticles stops the loop above, the unspent carry is cut to one particle.
        // Otherwise it would keep growing and be let out in a rush as soon as there was room.
        sim.carry = std::min(sim.carry, 1.f);
        std::vector<glm::vec4>& pts = scratchPoints_;
        std::vector<glm::vec3>& streaks = scratchLines_;
        pts.clear();
        streaks.clear();
        // Fast, small particles (rain) are drawn as the streak they cover in a glance's time.
        const bool streak = e.speed * kStreakSeconds > 4 * e.size;
        for (auto& p : sim.alive) {
            p.age += step;
            p.vel.y -= e.gravity * step;
            p.pos += p.vel * step;
            // A particle past its lifetime is left out of the drawing at once and removed after
            // the loop, because erasing here would upset the iteration.
            if (p.age >= e.lifetime) continue;
            if (streak) {
                streaks.push_back(p.pos);
                streaks.push_back(p.pos - p.vel * kStreakSeconds);
            } else {
                pts.push_back(glm::vec4(p.pos, e.size));
            }
        }
        sim.alive.erase(std::remove_if(sim.alive.begin(), sim.alive.end(),
                                       [&](const Particle& p) { return p.age >= e.lifetime; }),
                        sim.alive.end());
        // Comes after the points were collected, so particles of an effect that has just ended are
        // still drawn this one time.
        if (!ps->isAlive) sim.alive.clear();
        // One colour for the whole effect, 30% of the way to its end colour; the age of a particle
        // doesn't change it.
        glm::vec4 colour = glm::mix(e.color, e.endColor, 0.3f);
        gl_.points(pts, colour);
        if (!streaks.empty()) gl_.lines(streaks, glm::vec4(glm::vec3(colour), 0.7f));
    }
}

float WorldDrawer::rand01() {
    // Each call advances the shared state, so the numbers a particle gets depend on all the draws
    // before it. Dropping the low 8 bits of a 32-bit state leaves 24, which a float holds exactly,
    // and dividing by 2 to the 24th gives 0 up to but not including 1.
    rng_ = rng_ * 1664525u + 1013904223u;
    return static_cast<float>(rng_ >> 8) / 16777216.f;
}

}  // namespace wh::desktop
