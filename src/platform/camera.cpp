#include "platform/camera.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

namespace wh {

namespace {
// Cameras move before effects follow them (ParticleManager) and before culling (RenderSystem).
const SystemRegistration<CameraSystem> kSystem(SystemOrder::Camera);

// A function-local static exists from its first use, so a query can be installed during static
// initialisation. It is shared by every world in the process.
GroundHeightQuery& defaultGround() {
    static GroundHeightQuery q;
    return q;
}

// The rotation that looks along `dir` with the world up, without roll. Looking straight up or
// down, the heading is the fallback's.
Quat lookRotation(Vec3 dir, Quat fallback) {
    float len = glm::length(dir);
    if (!(len > 1e-6f)) return fallback;
    dir /= len;
    const Vec3 ahead = fallback * kForward;
    float yaw = dir.x * dir.x + dir.z * dir.z > 1e-8f ? glm::degrees(std::atan2(dir.x, dir.z))
                                                      : glm::degrees(std::atan2(ahead.x, ahead.z));
    float pitch = glm::degrees(-std::asin(std::clamp(dir.y, -1.f, 1.f)));
    return quatFromEuler({pitch, yaw, 0});
}

// The camera-space point: x right, y up, z forward.
Vec3 toCameraSpace(const Transform& t, Vec3 world) {
    // Only position and rotation count, so a scaled camera object does not distort the result.
    return glm::inverse(t.rotation()) * (world - t.position());
}

// Keeps the order of the remaining entries, which mainCamera() depends on. A pointer not in the
// list is no error.
template <class T>
void eraseValue(std::vector<T*>& v, T* p) {
    v.erase(std::remove(v.begin(), v.end(), p), v.end());
}

// Catmull-Rom through p1..p2 at u in 0..1.
Vec3 catmullRom(Vec3 p0, Vec3 p1, Vec3 p2, Vec3 p3, float u) {
    // u = 0 gives exactly p1 and u = 1 exactly p2; p0 and p3 only shape the tangents, so
    // neighbouring segments join smoothly.
    float u2 = u * u, u3 = u2 * u;
    return 0.5f * ((2.f * p1) + (-p0 + p2) * u + (2.f * p0 - 5.f * p1 + 4.f * p2 - p3) * u2 +
                   (-p0 + 3.f * p1 - 3.f * p2 + p3) * u3);
}
}  // namespace

// === Camera =================================================================================

bool Camera::Frustum::contains(Vec3 p) const {
    // The normals point inwards, so a negative signed distance to one plane is enough to be
    // outside. A point on a plane counts as inside.
    for (const Vec4& pl : planes)
        if (glm::dot(Vec3(pl), p) + pl.w < 0) return false;
    return true;
}

// False is certain, true is not: a large box near an edge of the frustum can be outside without
// lying wholly behind a single plane.
bool Camera::Frustum::intersectsBox(Vec3 min, Vec3 max) const {
    for (const Vec4& pl : planes) {
        // The corner furthest along the plane's normal.
        Vec3 p{pl.x >= 0 ? max.x : min.x, pl.y >= 0 ? max.y : min.y, pl.z >= 0 ? max.z : min.z};
        if (glm::dot(Vec3(pl), p) + pl.w < 0) return false;
    }
    return true;
}

float Camera::aspect() const {
    Vec2 s = world().system<CameraSystem>()->screenSize();
    return s.x / s.y;
}

Vec3 Camera::worldToScreenPoint(Vec3 p) const {
    return worldToScreenPoint(p, world().system<CameraSystem>()->screenSize());
}

// x and y are in pixels from the bottom left, z is the depth in front of the camera, negative
// behind it. With a 90 degree field of view on a 200 x 100 screen, camera-space (1, 0, 2) has nx =
// 1 / (2 * 1 * 2) = 0.25 and lands at (125, 50, 2). Callers must check z, since points behind the
// camera also get screen coordinates, mirrored.
Vec3 Camera::worldToScreenPoint(Vec3 p, Vec2 screen) const {
    Vec3 c = toCameraSpace(transform(), p);
    float tanHalf = std::tan(glm::radians(fieldOfView) * 0.5f);
    float aspectRatio = screen.x / screen.y;
    // A point in the camera's own plane projects to infinity; keep the side it is on.
    float z = std::abs(c.z) < 1e-6f ? (c.z < 0 ? -1e-6f : 1e-6f) : c.z;
    float nx = c.x / (z * tanHalf * aspectRatio);
    float ny = c.y / (z * tanHalf);
    return {(nx + 1) * 0.5f * screen.x, (ny + 1) * 0.5f * screen.y, c.z};
}

Camera::Ray Camera::screenPointToRay(Vec2 p) const {
    return screenPointToRay(p, world().system<CameraSystem>()->screenSize());
}

// The inverse of worldToScreenPoint: pixel (125, 50) of a 200 x 100 screen at 90 degrees gives the
// local direction (0.5, 0, 1).
Camera::Ray Camera::screenPointToRay(Vec2 p, Vec2 screen) const {
    float tanHalf = std::tan(glm::radians(fieldOfView) * 0.5f);
    float aspectRatio = screen.x / screen.y;
    Vec2 ndc = p / screen * 2.f - 1.f;
    Vec3 local{ndc.x * tanHalf * aspectRatio, ndc.y * tanHalf, 1};
    Quat r = transform().rotation();
    Ray ray;
    // local has z = 1, so scaling it by the near distance puts the origin on the near plane, not
    // at the camera's position.
    ray.origin = transform().position() + r * (local * nearClipPlane);
    ray.direction = glm::normalize(r * local);
    return ray;
}

Camera::Frustum Camera::frustum(float aspectRatio) const {
    const Transform& t = transform();
    Quat r = t.rotation();
    Vec3 pos = t.position();
    Vec3 f = r * kForward;
    float th = std::tan(glm::radians(fieldOfView) * 0.5f);
    float tw = th * aspectRatio;
    Frustum fr;
    // The four side planes pass through the camera's position. The left normal (1, 0, tw) is
    // perpendicular to the view's left edge (-tw, 0, 1) and points inwards.
    auto side = [&](Vec3 localNormal) {
        Vec3 n = glm::normalize(r * localNormal);
        return Vec4(n, -glm::dot(n, pos));
    };
    fr.planes[0] = Vec4(f, -glm::dot(f, pos + f * nearClipPlane));
    // The normal is turned back towards the camera, so depths up to farClipPlane give a value of
    // at least 0.
    fr.planes[1] = Vec4(-f, glm::dot(f, pos + f * farClipPlane));
    fr.planes[2] = side({1, 0, tw});   // left
    fr.planes[3] = side({-1, 0, tw});  // right
    fr.planes[4] = side({0, 1, th});   // bottom
    fr.planes[5] = side({0, -1, th});  // top
    return fr;
}

glm::mat4 Camera::viewMatrix() const {
    // The world keeps x right and z forward with y up; OpenGL's view space looks down -Z, so
    // the forward axis is mirrored after moving into the camera's frame.
    const Transform& t = transform();
    glm::mat4 model = glm::translate(glm::mat4(1), t.position()) * glm::mat4_cast(t.rotation());
    // Applied right to left: a point 5 units ahead is at z = 5 in the camera's frame and at z = -5
    // after the mirror.
    return glm::scale(glm::mat4(1), Vec3(1, 1, -1)) * glm::inverse(model);
}

glm::mat4 Camera::projectionMatrix(float aspectRatio) const {
    return glm::perspective(glm::radians(fieldOfView), aspectRatio, nearClipPlane, farClipPlane);
}

Camera* Camera::main(const World& world) {
    auto* s = world.system<CameraSystem>();
    // Null both without a camera system and without an enabled camera tagged MainCamera.
    return s ? s->mainCamera() : nullptr;
}

void Camera::onEnable() {
    world().system<CameraSystem>()->cameras_.push_back(this);
}

void Camera::onDisable() {
    eraseValue(world().system<CameraSystem>()->cameras_, this);
}

// === CameraSystem ===========================================================================

CameraSystem::CameraSystem() {
    cameras_.reserve(8);
    rigs_.reserve(8);
    cutscenes_.reserve(32);
    // These two are refilled each frame; clear() keeps their capacity, so they allocate only when
    // a frame needs more than ever before.
    claimed_.reserve(8);
    ended_.reserve(8);
}

void CameraSystem::setScreenSize(Vec2 size) {
    // A size below one pixel, as from a minimised window, keeps the last one, so that the aspect
    // ratio never divides by a zero passed in here.
    if (size.x >= 1 && size.y >= 1) screen_ = size;
}

Camera* CameraSystem::mainCamera() const {
    // With several tagged cameras the one enabled first wins; disabling and enabling it again puts
    // it behind the others.
    for (Camera* c : cameras_)
        if (c->object().compareTag("MainCamera")) return c;
    return nullptr;
}

void CameraSystem::setDefaultGroundHeightQuery(GroundHeightQuery q) {
    defaultGround() = std::move(q);
}

namespace {
ObstructionQuery& defaultObstruction() {
    static ObstructionQuery q;
    return q;
}
}  // namespace

void CameraSystem::setDefaultObstructionQuery(ObstructionQuery q) {
    defaultObstruction() = std::move(q);
}

// The answer is used as a distance from `from`; nullopt means nothing is in the way, or that no
// query is installed.
std::optional<float> CameraSystem::obstruction(Vec3 from, Vec3 to, float radius,
                                               const std::vector<std::string>& ignoreLayers) {
    const ObstructionQuery& q = defaultObstruction();
    if (!q) return std::nullopt;
    return q(world(), from, to, radius, ignoreLayers);
}

std::optional<float> CameraSystem::groundHeight(float x, float z) {
    // This system's own query goes before the process-wide default.
    const GroundHeightQuery& q = ground_ ? ground_ : defaultGround();
    if (!q) return std::nullopt;
    return q(world(), x, z);
}

void CameraSystem::visibility() {
    const double now = world().time().time;
    const float dt = world().time().deltaTime;
    claimed_.clear();
    ended_.clear();
    for (Cutscene* c : cutscenes_) {
        if (!c->isPlaying) continue;
        SceneObject* cam = c->cameraObject();
        // Claimed before advance(), which may stop the cutscene: on its last frame the rigs still
        // leave the camera at the final pose, and take over in the next frame.
        if (cam) claimed_.push_back(cam);
        if (c->advance(now)) ended_.push_back(Ref<Cutscene>(c));
    }
    // Rigs sharing a camera all move it in turn, so the one enabled last decides where it ends up.
    for (FollowCamera* r : rigs_) {
        SceneObject* cam = r->cameraObject();
        if (!cam || std::find(claimed_.begin(), claimed_.end(), cam) != claimed_.end()) {
            r->isLive = false;
            continue;
        }
        r->update(dt);
    }
    // Bindings may show and hide objects, so they run once the lists are no longer walked.
    for (auto& ref : ended_)
        if (Cutscene* c = ref.get()) c->onEnd.invoke();
}

// === FollowCamera ===========================================================================

SceneObject* FollowCamera::cameraObject() const {
    // An explicit camera goes first, then a Camera on the rig's own object, then the main camera.
    if (SceneObject* o = camera.get()) return o;
    if (getComponent<Camera>()) return &object();
    Camera* m = Camera::main(world());
    return m ? &m->object() : nullptr;
}

namespace {
struct RigFrame {
    Vec3 pivot;  // the shoulder point
    Quat turn;   // the target's yaw and pitch
};
bool rigFrame(const FollowCamera& rig, RigFrame& out) {
    SceneObject* t = rig.follow.get();
    if (!t) return false;
    Vec3 e = t->transform().eulerAngles();
    // Angles above 180 become negative, 350 turning into -10. The target's roll is dropped, so the
    // view does not tilt with it.
    float pitch = e.x > 180 ? e.x - 360 : e.x;
    out.turn = quatFromEuler({pitch, e.y, 0});
    out.pivot = t->transform().position() + out.turn * rig.shoulderOffset;
    return true;
}
}  // namespace

bool FollowCamera::desiredPose(Vec3& position, Quat& rotation) {
    RigFrame f;
    if (!rigFrame(*this, f)) return false;
    // With the pivot at (0, 2, 0), no turn and distance 5, the camera wants (0, 2, -5). Ground at
    // height 3 with a clearance of 0.5 then lifts it to y = 3.5.
    position = f.pivot - (f.turn * kForward) * distance;
    auto* cams = world().system<CameraSystem>();
    if (auto h = cams->groundHeight(position.x, position.z))
        position.y = std::max(position.y, *h + groundClearance);
    // Taken after the lift, so a raised camera looks down at the pivot. The target's turn serves
    // when the two points coincide.
    rotation = lookRotation(f.pivot - position, f.turn);
    return true;
}

void FollowCamera::update(float dt) {
    SceneObject* cam = cameraObject();
    Vec3 want;
    Quat rot;
    if (!cam || !desiredPose(want, rot)) {
        isLive = false;
        return;
    }
    Transform& ct = cam->transform();
    Vec3 pos = want;
    if (placedOnce_ && damping > 0) {
        float k = 1.f - std::exp(-dt / damping);
        pos = ct.position() + (want - ct.position()) * k;
        // The eased path must not dip into the ground either.
        if (auto h = world().system<CameraSystem>()->groundHeight(pos.x, pos.z))
            pos.y = std::max(pos.y, *h + groundClearance);
    }
    RigFrame f;
    rigFrame(*this, f);
    const bool guarded = body.get() && bodyRadius > 0;
    Vec3 pivot = f.pivot;
    if (guarded && collisionRadius > 0) {
        // The shoulder point itself may be in a trunk the wolf leans on. The target sits on the
        // body's axis, where nothing else can be, so the way out to the shoulder is checked
        // from there, and the camera hangs from wherever that way ends.
        const Vec3 from = follow->transform().position();
        if (auto hit = world().system<CameraSystem>()->obstruction(from, pivot, collisionRadius,
                                                                   ignoreLayers)) {
            const float len = glm::length(pivot - from);
            if (len > 1e-4f) pivot = from + (pivot - from) * (*hit / len);
        }
    }
    pos = keepInSight(pivot, pos, dt);
    if (auto h = world().system<CameraSystem>()->groundHeight(pos.x, pos.z))
        pos.y = std::max(pos.y, *h + groundClearance);
    pos = keepOutOfBody(pos);
    placedOnce_ = true;
    ct.setPosition(pos);
    // Toward the (possibly moved-in) shoulder point, so the heading is the one the pull-in and
    // the rise leave alone: the wolf steers by it.
    ct.setRotation(lookRotation((guarded ? aimPoint(pivot) : f.pivot) - pos, rot));
    isLive = true;
}

Vec3 FollowCamera::keepOutOfBody(Vec3 pos) const {
    SceneObject* b = body.get();
    if (!b || bodyRadius <= 0) return pos;
    const Vec3 base = b->transform().position();
    const Vec2 across(pos.x - base.x, pos.z - base.z);
    const float d2 = glm::dot(across, across);
    const float r2 = bodyRadius * bodyRadius;
    const float clear = base.y + std::max(bodyHeight, 0.f) + std::sqrt(std::max(r2 - d2, 0.f));
    if (d2 >= r2 || pos.y >= clear) return pos;
    // Up is the way most likely open: the pull-in came in because the way back is not. What
    // hangs over the body (a branch, a beam) stops the rise short.
    // The pull-in left a sphere of collisionRadius clear only along its own line; a thinner one
    // rises, so that a trunk beside the camera does not hold it down.
    const Vec3 risen{pos.x, clear, pos.z};
    if (collisionRadius > 0)
        if (auto hit = world().system<CameraSystem>()->obstruction(
                pos, risen, collisionRadius * 0.5f, ignoreLayers))
            return pos + Vec3(0, *hit, 0);
    return risen;
}

Vec3 FollowCamera::aimPoint(Vec3 pivot) const {
    SceneObject* b = body.get();
    if (!b) return pivot;
    // How far out along its line the camera is, before any rise over the body.
    const float span = distance - minDistance;
    const float out = span > 1e-3f ? std::clamp((lineReach_ - minDistance) / span, 0.f, 1.f) : 1.f;
    const float low = b->transform().position().y + bodyFocusHeight;
    return {pivot.x, low + (pivot.y - low) * out, pivot.z};
}

Vec3 FollowCamera::keepInSight(Vec3 pivot, Vec3 pos, float dt) {
    const Vec3 off = pos - pivot;
    const float len = glm::length(off);
    lineReach_ = len;
    if (collisionRadius <= 0 || len < 1e-4f) return pos;
    float allowed = len;
    // With a body to rise over, a camera blocked nearer than minDistance stops short of what
    // blocks it (an animal pressed against the wolf) instead of going into it: keeping out of
    // the body is then the rise's business.
    const float floor = body.get() && bodyRadius > 0 ? 0.f : minDistance;
    auto* cams = world().system<CameraSystem>();
    if (auto hit = cams->obstruction(pivot, pos, collisionRadius, ignoreLayers))
        allowed = std::max(std::min(floor, len), *hit);
    // The body itself must be seen too, not only the shoulder point above it. What hides its
    // middle is most often low (a crate, a rock, a hump of ground), so the camera first looks
    // over it from higher up, where both ways are clear; only when no height up to kMaxRise
    // clears it does it pull in, by the share of the way that is clear.
    float rise = 0;
    if (SceneObject* b = body.get(); b && bodyRadius > 0 && allowed > 1e-3f) {
        const Vec3 middle = b->transform().position() + Vec3(0, bodyFocusHeight, 0);
        const Vec3 at = pivot + off * (allowed / len);
        const float way = glm::length(at - middle);
        const float thin = collisionRadius * 0.5f;
        if (way > 1e-3f)
            if (auto hit = cams->obstruction(middle, at, thin, ignoreLayers)) {
                constexpr float kMaxRise = 2.5f, kStep = 0.5f;
                for (float up = kStep; up <= kMaxRise + 1e-3f && rise == 0; up += kStep) {
                    const Vec3 over = at + Vec3(0, up, 0);
                    if (!cams->obstruction(middle, over, thin, ignoreLayers) &&
                        !cams->obstruction(pivot, over, collisionRadius, ignoreLayers))
                        rise = up;
                }
                if (rise == 0) allowed *= std::clamp(*hit / way, 0.f, 1.f);
            }
    }
    // Up at once, down gently, as the reach below.
    if (!placedOnce_ || rise >= rise_ || recoverTime <= 0)
        rise_ = rise;
    else
        rise_ += (rise - rise_) * (1.f - std::exp(-dt / recoverTime));
    // In at once, so that no frame shows the inside of a hill; out again gently, so that a
    // trunk passing behind the camera does not make it jump. Unblocked, it goes where the
    // rig puts it.
    if (!placedOnce_ || !pulledIn_ || allowed <= reach_ || recoverTime <= 0)
        reach_ = allowed;
    else
        reach_ += (allowed - reach_) * (1.f - std::exp(-dt / recoverTime));
    reach_ = std::min(reach_, len);
    pulledIn_ = reach_ < len - 0.01f;
    lineReach_ = reach_;
    return pivot + off * (reach_ / len) + Vec3(0, rise_, 0);
}

void FollowCamera::onEnable() {
    world().system<CameraSystem>()->rigs_.push_back(this);
}

void FollowCamera::onDisable() {
    eraseValue(world().system<CameraSystem>()->rigs_, this);
    // visibility() no longer visits the rig, so nothing else would clear the flag.
    isLive = false;
}

// === Cutscene ===============================================================================

float Cutscene::length() const {
    // A duration of 0 or less means the path lasts until its last key.
    if (duration > 0) return duration;
    return keys.empty() ? 0.f : keys.back().time;
}

// Needs keys sorted by time. Before the first key and after the last the pose is held; the outputs
// are left alone when there are no keys.
bool Cutscene::poseAt(float t, Vec3& position, Vec3& look) const {
    if (keys.empty()) return false;
    const size_t n = keys.size();
    Vec3 p, l;
    if (n == 1 || t <= keys.front().time) {
        p = keys.front().position;
        l = keys.front().lookAt;
    } else if (t >= keys.back().time) {
        p = keys.back().position;
        l = keys.back().lookAt;
    } else {
        // Finds the segment holding t. With keys at 0, 1, 3 and 6 and t = 2, i stops at 1, so the
        // segment runs from 1 to 3 and u = 0.5.
        size_t i = 0;
        while (i + 2 < n && keys[i + 1].time <= t) ++i;
        const Key& k1 = keys[i];
        const Key& k2 = keys[i + 1];
        // At either end of the path the missing neighbour is replaced by the end key itself.
        const Key& k0 = i > 0 ? keys[i - 1] : k1;
        const Key& k3 = i + 2 < n ? keys[i + 2] : k2;
        float span = k2.time - k1.time;
        float u = span > 0 ? std::clamp((t - k1.time) / span, 0.f, 1.f) : 1.f;
        p = catmullRom(k0.position, k1.position, k2.position, k3.position, u);
        l = catmullRom(k0.lookAt, k1.lookAt, k2.lookAt, k3.lookAt, u);
    }
    if (SceneObject* s = subject.get()) {
        // With a subject, keys are offsets in its frame, turned by yaw only. For a subject at (10,
        // 0, 0) with yaw 90, the key (0, 0, 2) becomes (12, 0, 0).
        Quat yaw = quatFromEuler({0, s->transform().eulerAngles().y, 0});
        Vec3 origin = s->transform().position();
        p = origin + yaw * p;
        l = origin + yaw * l;
    }
    position = p;
    look = l;
    return true;
}

// Unlike a follow rig, a cutscene does not look for a Camera on its own object.
SceneObject* Cutscene::cameraObject() const {
    if (SceneObject* o = camera.get()) return o;
    Camera* m = Camera::main(world());
    return m ? &m->object() : nullptr;
}

void Cutscene::Play() {
    if (!isActiveAndEnabled()) {
        log::warning("Cutscene on " + object().path() + ": cannot play while hidden");
        return;
    }
    // A restart must give back the field of view first, or savedFov_ would record the cutscene's
    // own value as the one to restore.
    if (isPlaying) Stop();
    startTime_ = world().time().time;
    time = 0;
    isPlaying = true;
    if (fieldOfView > 0) {
        SceneObject* cam = cameraObject();
        Camera* c = cam ? cam->getComponent<Camera>() : nullptr;
        // Remembered so that Stop() restores this same camera, even if another has become the main
        // one meanwhile.
        fovCamera_ = Ref<Camera>(c);
        if (c) {
            savedFov_ = c->fieldOfView;
            c->fieldOfView = fieldOfView;
        }
    }
    // The camera is on the path at once, not only from the next camera update.
    applyPose();
}

// Does not invoke onEnd, which visibility() runs only for a cutscene that reached its end. The
// camera stays where it was last put.
void Cutscene::Stop() {
    if (!isPlaying) return;
    isPlaying = false;
    if (Camera* c = fovCamera_.get()) c->fieldOfView = savedFov_;
    fovCamera_ = nullptr;
}

void Cutscene::applyPose() {
    Vec3 p, l;
    if (SceneObject* cam = cameraObject(); cam && poseAt(time, p, l)) {
        // The current rotation is kept when the look-at point coincides with the position.
        cam->transform().setPosition(p);
        cam->transform().setRotation(lookRotation(l - p, cam->transform().rotation()));
    }
}

bool Cutscene::advance(double now) {
    const float len = length();
    // Measured from the start time instead of summing frame times, so rounding errors do not add
    // up.
    time = static_cast<float>(now - startTime_);
    bool over = time >= len;
    // Clamped before the pose is applied, so a frame at 3.02 s of a 3 s cutscene still lands
    // exactly on the end pose.
    if (over) time = len;
    applyPose();
    if (over) Stop();
    return over;
}

void Cutscene::onEnable() {
    world().system<CameraSystem>()->cutscenes_.push_back(this);
    if (playOnEnable) Play();
}

void Cutscene::onDisable() {
    // Hiding a playing cutscene gives the camera its field of view back, without running onEnd.
    Stop();
    eraseValue(world().system<CameraSystem>()->cutscenes_, this);
}

// === Registration ===========================================================================

void Camera::describe(TypeBuilder<Camera>& t) {
    t.field("fieldOfView", &Camera::fieldOfView);
    t.field("nearClipPlane", &Camera::nearClipPlane);
    t.field("farClipPlane", &Camera::farClipPlane);
    t.field("depth", &Camera::depth);
    t.field("cullingMask", &Camera::cullingMask);
    t.field("backgroundColor", &Camera::backgroundColor);
}

void FollowCamera::describe(TypeBuilder<FollowCamera>& t) {
    t.field("follow", &FollowCamera::follow);
    t.field("camera", &FollowCamera::camera);
    t.field("distance", &FollowCamera::distance);
    t.field("shoulderOffset", &FollowCamera::shoulderOffset);
    t.field("damping", &FollowCamera::damping);
    t.field("groundClearance", &FollowCamera::groundClearance);
    t.field("collisionRadius", &FollowCamera::collisionRadius);
    t.field("minDistance", &FollowCamera::minDistance);
    t.field("recoverTime", &FollowCamera::recoverTime);
    t.field("ignoreLayers", &FollowCamera::ignoreLayers);
    t.field("body", &FollowCamera::body);
    t.field("bodyRadius", &FollowCamera::bodyRadius);
    t.field("bodyHeight", &FollowCamera::bodyHeight);
    t.field("bodyFocusHeight", &FollowCamera::bodyFocusHeight);
    t.field("isLive", &FollowCamera::isLive);
}

void Cutscene::describe(TypeBuilder<Cutscene>& t) {
    t.field("keys", &Cutscene::keys);
    t.field("subject", &Cutscene::subject);
    t.field("camera", &Cutscene::camera);
    t.field("duration", &Cutscene::duration);
    t.field("fieldOfView", &Cutscene::fieldOfView);
    t.field("playOnEnable", &Cutscene::playOnEnable);
    t.field("onEnd", &Cutscene::onEnd);
    t.field("isPlaying", &Cutscene::isPlaying);
    t.field("time", &Cutscene::time);
    t.op("Play", &Cutscene::Play);
    t.op("Stop", &Cutscene::Stop);
}

namespace {
// These constants exist for the side effect of their initialisers, which register the types during
// static initialisation.
const bool kCamera = registerType<Camera>("Camera", &Camera::describe);
const bool kFollow = registerType<FollowCamera>("FollowCamera", &FollowCamera::describe);
const bool kCutscene = registerType<Cutscene>("Cutscene", &Cutscene::describe);
// camera.main: the main camera's object path; camera.screen: the screen size in pixels.
const bool kProbe = [] {
    registerProbeRoot(
        "camera", [](World& w, std::string_view rest, std::string& error) -> std::optional<json> {
            if (rest == "main") {
                Camera* c = Camera::main(w);
                // Having no main camera is a valid answer, null; only an unknown name is reported
                // as an error.
                return c ? json(c->object().path()) : json(nullptr);
            }
            if (rest == "screen") {
                Vec2 s = w.system<CameraSystem>()->screenSize();
                return json::array({s.x, s.y});
            }
            error = "camera has main and screen";
            return std::nullopt;
        });
    return true;
}();
}  // namespace

}  // namespace wh
