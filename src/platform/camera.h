// Cameras, the follow-camera rig and cutscene objects.
//
// Screen space: pixels from the bottom-left corner of the screen, y up. The world's screen is
// 1920x1080 until the front end sets its own (CameraSystem::setScreenSize); a camera's aspect
// follows it. A camera looks along its object's forward axis (+Z), with its up axis up.
//
// Who moves the main camera: in the visibility phase at the end of each frame, after every
// late-frame hook (so after the game has turned the rig's target) and before renderers are
// culled, a playing cutscene puts its camera on its path; otherwise an active follow rig
// places it. A cutscene therefore overrides the rig for as long as it plays.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "platform/engine.h"

namespace wh {

class Camera : public Component {
  public:
    static void describe(TypeBuilder<Camera>& t);
    float fieldOfView = 60;  // vertical, degrees
    float nearClipPlane = 0.3f;
    float farClipPlane = 1000;
    float depth = 0;       // among enabled cameras, a higher one draws later (on top)
    int cullingMask = -1;  // bit i: objects of layer i are seen
    Color backgroundColor{0.45f, 0.62f, 0.85f, 1};

    struct Ray {
        Vec3 origin{0};
        Vec3 direction{0, 0, 1};  // unit length
        Vec3 at(float distance) const { return origin + direction * distance; }
    };
    // The six clip planes (near, far, left, right, bottom, top) as (normal, d) with normals
    // pointing inside: a point p is inside when dot(normal, p) + d >= 0 for every plane.
    struct Frustum {
        std::array<Vec4, 6> planes{};
        bool contains(Vec3 p) const;
        // False only when the box lies wholly outside one plane (so a box near a corner may
        // pass while just outside: culling keeps it, which is the safe side).
        bool intersectsBox(Vec3 min, Vec3 max) const;
    };

    float aspect() const;  // width / height of the world's screen
    // x, y in screen pixels; z the distance in front of the camera along its forward axis,
    // negative behind it (x and y are then mirrored, as any projection does).
    Vec3 worldToScreenPoint(Vec3 world) const;
    Vec3 worldToScreenPoint(Vec3 world, Vec2 screen) const;
    // The ray from the near plane through a screen point (z of the point is ignored).
    Ray screenPointToRay(Vec2 screenPoint) const;
    Ray screenPointToRay(Vec2 screenPoint, Vec2 screen) const;
    Frustum frustum(float aspect) const;
    // For the front end (OpenGL conventions: view space looks down -Z, clip z in -1..1).
    glm::mat4 viewMatrix() const;
    glm::mat4 projectionMatrix(float aspect) const;

    // The main camera: the first enabled camera on an active object tagged "MainCamera".
    static Camera* main(const World& world);

    void onEnable() override;
    void onDisable() override;
};

// Ground height below a point, or nothing where there is no ground. The physics kind fills
// the default for every world; a world may set its own.
using GroundHeightQuery = std::function<std::optional<float>(World&, float x, float z)>;

// The first obstacle on the way of a sphere of `radius` swept from `from` to `to`, colliders on
// the named layers aside: how far the sphere got before touching it, or nothing when the way
// is clear. The physics kind fills the default for every world.
using ObstructionQuery = std::function<std::optional<float>(
    World&, Vec3 from, Vec3 to, float radius, const std::vector<std::string>& ignoreLayers)>;

class FollowCamera;
class Cutscene;

class CameraSystem : public WorldSystem {
  public:
    CameraSystem();

    Vec2 screenSize() const { return screen_; }
    void setScreenSize(Vec2 size);

    // Enabled cameras, in the order they were enabled.
    const std::vector<Camera*>& cameras() const { return cameras_; }
    Camera* mainCamera() const;

    void setGroundHeightQuery(GroundHeightQuery q) { ground_ = std::move(q); }
    static void setDefaultGroundHeightQuery(GroundHeightQuery q);
    std::optional<float> groundHeight(float x, float z);
    static void setDefaultObstructionQuery(ObstructionQuery q);
    std::optional<float> obstruction(Vec3 from, Vec3 to, float radius,
                                     const std::vector<std::string>& ignoreLayers);

    // Drives cutscenes, then follow rigs (see the top of this file).
    void visibility() override;

  private:
    friend class Camera;
    friend class FollowCamera;
    friend class Cutscene;
    Vec2 screen_{1920, 1080};
    std::vector<Camera*> cameras_;
    std::vector<FollowCamera*> rigs_;
    std::vector<Cutscene*> cutscenes_;
    std::vector<SceneObject*> claimed_;  // camera objects a cutscene drove this frame
    std::vector<Ref<Cutscene>> ended_;
    GroundHeightQuery ground_;
};

// Keeps a camera behind and above a target: at the target's position, moved by the shoulder
// offset and then back by `distance`, in the target's yaw and pitch (the game turns the
// target with the look input), looking at the shoulder point; eased toward that place with
// `damping`, and never closer to the ground below it than `groundClearance`. Whatever stands
// between the shoulder point and the camera (a hill, a tree, an animal) pulls the camera in
// along that line at once, to no closer than `minDistance`; when the way clears it goes back
// out smoothly over about `recoverTime`.
//
// The followed body (`body`, usually the target's owner) is kept out of: the camera never comes
// within `bodyRadius` of the body's upright axis (up to `bodyHeight` above its position, and a
// dome of that radius over it); where the pull-in would take it closer it rises over the body
// instead (a rise stopped short by whatever hangs over the body), and a pull-in stops at
// whatever blocks the view even nearer than `minDistance`. The way from the target out to the
// shoulder point is checked too, so a shoulder point inside a trunk moves in, and so is the way
// from the body's middle to the camera: the camera looks over a crate that hides the body from
// up to 2.5 m higher, or else pulls in. The nearer the
// camera has been pulled in, the lower it looks, from the shoulder point's height down to
// `bodyFocusHeight` above the body, so that the body stays in view however close the camera has
// to be. Its heading stays the one the rig gives it: the body steers by it.
class FollowCamera : public Component {
  public:
    static void describe(TypeBuilder<FollowCamera>& t);
    ObjectRef follow;  // the target
    // The camera it moves: this object, or an object with a camera, or none for this
    // object's camera if it has one, else the main camera.
    ObjectRef camera;
    float distance = 4;                     // metres behind the shoulder point
    Vec3 shoulderOffset{0.5f, 0.4f, 0};     // metres, in the target's axes (x right, y up)
    float damping = 0.15f;                  // seconds to close most of a gap; 0: exact
    float groundClearance = 0.3f;           // metres
    float collisionRadius = 0.3f;           // metres of the sphere kept clear; 0: no pull-in
    float minDistance = 0.8f;               // metres from the shoulder point it may pull in to
    float recoverTime = 0.35f;              // seconds to ease most of the way back out
    std::vector<std::string> ignoreLayers;  // layers that never block the view (the target's)
    ObjectRef body;                         // kept out of and kept in view; none: neither
    float bodyRadius = 0;                   // metres around the body's upright axis
    float bodyHeight = 1;                   // metres of that axis above the body's position
    float bodyFocusHeight = 0.5f;           // metres above the body's position looked at
                                            // when pulled all the way in
    bool isLive = false;                    // it placed the camera in the last frame

    // Where the camera should be now, before easing.
    bool desiredPose(Vec3& position, Quat& rotation);
    // The object it moves, or null.
    SceneObject* cameraObject() const;

    void onEnable() override;
    void onDisable() override;

  private:
    friend class CameraSystem;
    void update(float dt);
    // The camera pulled in toward the pivot where the view is blocked.
    Vec3 keepInSight(Vec3 pivot, Vec3 pos, float dt);
    // The camera lifted clear of the body, and the point it looks at from there.
    Vec3 keepOutOfBody(Vec3 pos) const;
    Vec3 aimPoint(Vec3 pivot) const;
    bool placedOnce_ = false;
    float reach_ = 0;        // how far from the pivot the camera may be now, metres
    bool pulledIn_ = false;  // the view was blocked and the camera has not yet gone back out
    float lineReach_ = 0;    // metres out from the pivot along its line, after the pull-in
    float rise_ = 0;         // metres it is raised to look over what hides the body
};

// A cut-in: while its object is active it drives a camera along a short keyed path, from
// the start each time it is shown, and fires `onEnd` when the path is over. The camera keeps
// the last pose until something else moves it.
class Cutscene : public Component {
  public:
    static void describe(TypeBuilder<Cutscene>& t);
    struct Key {
        float time = 0;    // seconds from the start
        Vec3 position{0};  // where the camera is, relative to the subject
        Vec3 lookAt{0};    // where it looks, relative to the subject
        template <class V>
        void visit(V& v) {
            v("time", time);
            v("position", position);
            v("lookAt", lookAt);
        }
    };
    std::vector<Key> keys;  // in time order
    // Keys are in the subject's frame (its position, turned by its yaw) as it is in each
    // frame; with no subject they are world points.
    ObjectRef subject;
    ObjectRef camera;       // none: the main camera
    float duration = 0;     // 0: until the last key
    float fieldOfView = 0;  // while it plays; 0 leaves the camera's own
    bool playOnEnable = true;
    EventBindings onEnd;

    bool isPlaying = false;
    float time = 0;  // seconds since the start

    void Play();  // from the start
    void Stop();  // without onEnd
    float length() const;
    // The camera's place and aim at `t` seconds, in world space. False without keys.
    bool poseAt(float t, Vec3& position, Vec3& lookAt) const;

    void onEnable() override;
    void onDisable() override;

  private:
    friend class CameraSystem;
    SceneObject* cameraObject() const;
    // Moves the camera; true when the path is over.
    bool advance(double now);
    void applyPose();
    double startTime_ = 0;
    float savedFov_ = 0;
    Ref<Camera> fovCamera_;
};

}  // namespace wh
