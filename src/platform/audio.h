// Sound: named clips, sound sources on scene objects, clips played once at a world point, and
// the world-wide listener pause. Headless, the world keeps the mixer's state (which voices
// sound, how far into their clips, how loud, where); the desktop front end reads that state
// each frame and makes the sound.
//
// Time: voices advance in the input phase at the start of each frame by the frame's game time
// times their pitch, and not at all while the listener is paused. A clip of 1 s started at
// game time t is over in the first frame whose time is at least t + 1.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/engine.h"

namespace wh {

// A sound clip named in scene data. The name must be one of the clip table
// (assets/sounds/clips.json, or clips added with AudioSystem::registerClip); a scene naming
// another fails to load. Game fields that hold clips should use this type to be checked.
struct AudioClipRef : AssetRef {
    AudioClipRef() = default;
    AudioClipRef(AssetRef a) : AssetRef(std::move(a)) {}
    explicit AudioClipRef(std::string n) : AssetRef{std::move(n)} {}
};

template <>
struct FieldCodec<AudioClipRef> {
    static constexpr const char* name = "clip";
    static json write(const AudioClipRef& a) { return FieldCodec<AssetRef>::write(a); }
    static void read(AudioClipRef& a, const json& j, LoadContext& ctx);
};

struct AudioClip {
    std::string name;
    float length = 0;  // seconds at pitch 1
};

class AudioSource;
class AudioListener;

// One sound being mixed: a source's clip, one of its one-shots, or a clip at a point.
struct Voice {
    uint64_t id = 0;  // new for every start, so the mixer can tell a restart from a continuation
    Ref<AudioSource> source;  // none for a clip played at a point
    int clip = -1;            // index into AudioSystem::clips()
    float position = 0;       // seconds into the clip
    float volumeScale = 1;    // a one-shot's scale, or a point clip's volume
    Vec3 point{0};            // where a point clip plays
    bool oneShot = false;     // a one-shot or a point clip: never loops, Play does not restart it
};

// A sound that was started, kept for tests and probes (the last kHistory of them).
struct StartedSound {
    int clip = -1;
    double time = 0;  // game time of the start
    Handle source;    // the source's handle, or none for a point clip
    float volume = 1;
    Vec3 position{0};
    bool oneShot = false;
};

class AudioSystem : public WorldSystem {
  public:
    static constexpr size_t kMaxVoices = 64;
    static constexpr size_t kHistory = 256;

    AudioSystem();

    // --- Clips ---
    // The table is read from the asset folder on first use.
    int clipIndex(std::string_view name) const;  // -1 when unknown
    const AudioClip* findClip(std::string_view name) const;
    const AudioClip& clip(int index) const { return clips_[static_cast<size_t>(index)]; }
    std::span<const AudioClip> clips() const;
    // Adds a clip or changes a known one's length (the desktop's synthesised clips).
    void registerClip(std::string name, float length);
    // Problems of the clip table file, if any (logged once as well).
    const std::vector<LoadError>& tableErrors() const;

    // --- The listener ---
    bool paused() const { return paused_; }
    void setPaused(bool p) { paused_ = p; }
    // The first enabled listener, whose position is where the mixer hears from.
    AudioListener* listener() const { return listeners_.empty() ? nullptr : listeners_.front(); }

    // --- Voices, for the mixer ---
    std::span<const Voice> voices() const { return voices_; }
    // Volume 0..1 with the source's volume and mute applied.
    float volumeOf(const Voice& v) const;
    float pitchOf(const Voice& v) const;
    float spatialBlendOf(const Voice& v) const;  // 0: flat, 1: fully positioned
    Vec3 positionOf(const Voice& v) const;
    bool isPlaying(int clip) const;  // any voice of this clip

    // --- What was started ---
    uint64_t startedCount() const { return startedTotal_; }
    // The sound started `back` starts ago (0: the last), or null past what is kept.
    const StartedSound* started(size_t back) const;
    int startsOf(int clip) const;  // since the world began

    // Starts a clip at a point (see playClipAtPoint). False for an unknown clip.
    bool playAtPoint(const AssetRef& clip, Vec3 position, float volume);

    void input() override;
    void onSceneUnloading() override;

  private:
    friend class AudioSource;
    friend class AudioListener;
    void ensureClips() const;
    Voice* addVoice();
    void record(int clip, const AudioSource* src, float volume, Vec3 pos, bool oneShot);
    void stopVoices(AudioSource& src, bool mainOnly);
    void dropVoice(size_t i);

    mutable bool clipsLoaded_ = false;
    mutable std::vector<AudioClip> clips_;
    mutable std::unordered_map<std::string, int> clipByName_;
    mutable std::vector<int> startsPerClip_;
    mutable std::vector<LoadError> tableErrors_;

    bool paused_ = false;
    std::vector<Voice> voices_;  // capacity kMaxVoices, never more
    uint64_t nextVoiceId_ = 1;
    std::vector<AudioSource*> sources_;
    std::vector<AudioListener*> listeners_;
    std::array<StartedSound, kHistory> history_{};
    uint64_t startedTotal_ = 0;
};

// A sound source on a scene object.
class AudioSource : public Component {
  public:
    AudioClipRef clip;
    bool loop = false;
    bool playOnAwake = true;  // plays clip each time the source is enabled on an active object
    float pitch = 1;          // speed of playback; the clip lasts length / |pitch|
    float spatialBlend = 0;   // 0: flat, 1: positioned at the object
    float minDistance = 1;    // metres: full volume inside
    float maxDistance = 500;  // metres: where the roll-off ends
    bool mute = false;

    // Read-only state, kept up to date by the world.
    bool isPlaying = false;  // the source sounds: its clip or one of its one-shots
    int plays = 0;           // sounds started: Play calls that played plus one-shots

    float volume() const { return volume_; }
    void setVolume(float v);  // clamped to 0..1

    // Plays `clip` from its start; a clip already playing restarts. One-shots go on.
    void Play();
    // Silences the source: its clip and its one-shots.
    void Stop();
    // Plays a clip once over whatever this source plays, at volume() * volumeScale.
    void PlayOneShot(const AssetRef& oneShotClip, float volumeScale = 1);
    // Seconds into the main clip, or 0 when it is not playing.
    float time() const;

    void onCreate() override;
    void onEnable() override;
    void onDisable() override;

    static void describe(TypeBuilder<AudioSource>& t);

  private:
    friend class AudioSystem;
    AudioSystem* system() const;
    float volume_ = 1;
    int voiceCount_ = 0;
};

// Where the mixer hears from (the main camera, usually), and the world-wide pause: while
// paused no voice advances, so nothing is heard and nothing runs out, until un-paused. Many
// start hooks of the game un-pause it; the pause lasts until one does.
class AudioListener : public Component {
  public:
    static void setPause(World& world, bool paused);
    static bool pause(const World& world);

    void onEnable() override;
    void onDisable() override;
};

// Plays a clip once at a world point, positioned (spatial blend 1), at the given volume. The
// sound belongs to the loaded scene: a scene load ends it.
void playClipAtPoint(World& world, const AssetRef& clip, Vec3 position, float volume = 1);

}  // namespace wh
