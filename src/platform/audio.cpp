/*
 * Keeps the world's sounding clips as a list of voices and advances them by frame time, so that
 * what is playing can be asked without any sound device. A source or a point call looks its clip
 * up by name, adds a voice and records the start in a ring of recent sounds; the input phase then
 * moves each voice on and drops it at its clip's end. The clip table is read on the first lookup,
 * and clips are known by their index from then on. Sources carry a voice count and a playing flag
 * that must change together with the voice list, which is why voices are removed through
 * dropVoice.
 */
#include "platform/audio.h"

#include <algorithm>
#include <cmath>

#include "platform/media_tables.h"

namespace wh {

namespace {
constexpr const char* kClipTable = "sounds/clips.json";

// Before the input phase of other kinds, so that a sound started by a click this frame is
// heard from its start.
const SystemRegistration<AudioSystem> kSystem(SystemOrder::Audio);

// Reads the clip table: {"clips": {"NAME": {"length": SECONDS, ...}, ...}}. Other keys of a
// clip belong to the desktop synthesiser and are left alone.
void readClipTable(const json& doc, const std::string& file, std::vector<AudioClip>& out,
                   std::vector<LoadError>& errors) {
    if (!doc.is_object() || !doc.contains("clips") || !doc["clips"].is_object()) {
        errors.push_back({file, "", "expected {\"clips\": {NAME: {\"length\": seconds}}}"});
        return;
    }
    for (auto it = doc["clips"].begin(); it != doc["clips"].end(); ++it) {
        std::string ptr = "/clips/" + it.key();
        const json& c = *it;
        if (!c.is_object() || !c.contains("length") || !c["length"].is_number()) {
            errors.push_back({file, ptr, "expected {\"length\": seconds}"});
            continue;
        }
        float len = 0;
        // Written as a negated test so that a NaN length is refused along with zero and negative
        // ones.
        if (!detail::readNumber(c["length"], len) || !(len > 0)) {
            errors.push_back({file, ptr + "/length", "a clip's length is a positive number"});
            continue;
        }
        out.push_back({it.key(), len});
    }
}

// Runs during static initialisation. The validator parses into a throwaway list, since only the
// errors matter to it.
const bool kValidator = [] {
    registerFileValidator(
        {"sound clips",
         [](const std::filesystem::path& p, const json&) {
             return p.filename() == "clips.json" && p.parent_path().filename() == "sounds";
         },
         [](const std::filesystem::path& p, const json& doc, std::vector<LoadError>& errors) {
             std::vector<AudioClip> clips;
             readClipTable(doc, p.string(), clips, errors);
         }});
    return true;
}();
}  // namespace

void FieldCodec<AudioClipRef>::read(AudioClipRef& a, const json& j, LoadContext& ctx) {
    AssetRef tmp;
    // The base codec reports failure through the error list, so a longer list afterwards means the
    // reference was bad. The target then keeps its old value, as it also does when the clip is
    // unknown.
    size_t before = ctx.errors ? ctx.errors->size() : 0;
    FieldCodec<AssetRef>::read(tmp, j, ctx);
    if (ctx.errors && ctx.errors->size() != before) return;
    // An empty name is accepted as no clip, and without a world there is no table to check the
    // name against.
    if (!tmp.name.empty() && ctx.world) {
        auto* audio = ctx.world->system<AudioSystem>();
        if (audio && audio->clipIndex(tmp.name) < 0)
            return ctx.error(detail::unknownAssetMessage("sound clip", tmp.name, kClipTable));
    }
    a = AudioClipRef(std::move(tmp));
}

// === AudioSystem ============================================================================

AudioSystem::AudioSystem() {
    // addVoice never lets the list grow past kMaxVoices, so with this reserve it does not
    // reallocate.
    voices_.reserve(kMaxVoices);
    sources_.reserve(64);
}

// Reads the table at most once. The flag is set before the work, so a missing or broken table is
// logged a single time and not retried on each lookup.
void AudioSystem::ensureClips() const {
    if (clipsLoaded_) return;
    clipsLoaded_ = true;
    json doc;
    std::string used;
    std::vector<AudioClip> read;
    if (detail::readAssetTable(world().assetDir(), kClipTable, doc, used, tableErrors_))
        readClipTable(doc, used, read, tableErrors_);
    for (auto& e : tableErrors_) log::error(e.toString());
    // Clips registered before the table was read keep their lengths.
    for (auto& c : read)
        if (!clipByName_.count(c.name)) {
            clipByName_[c.name] = static_cast<int>(clips_.size());
            clips_.push_back(std::move(c));
        }
    // startsPerClip_ runs parallel to clips_: one counter for each index.
    startsPerClip_.resize(clips_.size(), 0);
}

int AudioSystem::clipIndex(std::string_view name) const {
    ensureClips();
    auto it = clipByName_.find(std::string(name));
    return it == clipByName_.end() ? -1 : it->second;
}

// The pointer is good only until another clip is registered, since that may move the array.
const AudioClip* AudioSystem::findClip(std::string_view name) const {
    int i = clipIndex(name);
    return i < 0 ? nullptr : &clips_[static_cast<size_t>(i)];
}

std::span<const AudioClip> AudioSystem::clips() const {
    ensureClips();
    return clips_;
}

const std::vector<LoadError>& AudioSystem::tableErrors() const {
    ensureClips();
    return tableErrors_;
}

// Registering a known name changes its length but keeps its index, so voices already playing it
// are measured against the new length. Negative and NaN lengths become 0, and such a clip ends at
// the next input phase that is not paused.
void AudioSystem::registerClip(std::string name, float length) {
    ensureClips();
    length = std::max(0.f, length);
    if (auto it = clipByName_.find(name); it != clipByName_.end()) {
        clips_[static_cast<size_t>(it->second)].length = length;
        return;
    }
    clipByName_[name] = static_cast<int>(clips_.size());
    clips_.push_back({std::move(name), length});
    startsPerClip_.push_back(0);
}

// The product is clamped, not the scale: a source at 0.25 with a one-shot scale of 2 gives 0.5,
// and one at 0.8 with the same scale gives 1. Mute silences a voice without stopping it.
float AudioSystem::volumeOf(const Voice& v) const {
    if (!v.source) return std::clamp(v.volumeScale, 0.f, 1.f);
    const AudioSource& s = *v.source.get();
    if (s.mute) return 0;
    return std::clamp(s.volume() * v.volumeScale, 0.f, 1.f);
}

float AudioSystem::pitchOf(const Voice& v) const {
    return v.source ? v.source.get()->pitch : 1.f;
}

// A voice without a source was played at a point, so it counts as fully spatial.
float AudioSystem::spatialBlendOf(const Voice& v) const {
    return v.source ? std::clamp(v.source.get()->spatialBlend, 0.f, 1.f) : 1.f;
}

// Follows the source as it moves; a point voice stays where it was started.
Vec3 AudioSystem::positionOf(const Voice& v) const {
    if (auto* s = v.source.get()) return s->transform().position();
    return v.point;
}

bool AudioSystem::isPlaying(int clip) const {
    for (const Voice& v : voices_)
        if (v.clip == clip) return true;
    return false;
}

// Counts back from the newest sound, which is 0. If the ring held 4 and 6 sounds had started, back
// 1 would read slot (6 - 1 - 1) % 4 = 0, where the fifth sound overwrote the first.
const StartedSound* AudioSystem::started(size_t back) const {
    if (back >= startedTotal_ || back >= kHistory) return nullptr;
    return &history_[(startedTotal_ - 1 - back) % kHistory];
}

int AudioSystem::startsOf(int clip) const {
    ensureClips();
    if (clip < 0 || static_cast<size_t>(clip) >= startsPerClip_.size()) return 0;
    return startsPerClip_[static_cast<size_t>(clip)];
}

// The source's count is lowered before the erase, because the erase ends the life of the voice
// referred to. Later voices shift down by one, so loops that call this run from the end.
void AudioSystem::dropVoice(size_t i) {
    Voice& v = voices_[i];
    if (auto* s = v.source.get()) {
        s->voiceCount_ = std::max(0, s->voiceCount_ - 1);
        s->isPlaying = s->voiceCount_ > 0;
    }
    voices_.erase(voices_.begin() + static_cast<std::ptrdiff_t>(i));
}

// The returned pointer holds only until the voice list next changes. Making room may drop a voice
// of the very source that is asking.
Voice* AudioSystem::addVoice() {
    if (voices_.size() >= kMaxVoices) {
        // Full: the oldest one-shot gives way, else the oldest voice. Voices are in start
        // order, so the first found is the oldest.
        size_t victim = 0;
        for (size_t i = 0; i < voices_.size(); ++i)
            if (voices_[i].oneShot) {
                victim = i;
                break;
            }
        dropVoice(victim);
    }
    voices_.emplace_back();
    Voice& v = voices_.back();
    v.id = nextVoiceId_++;
    return &v;
}

// Stores a handle and the values at the moment of starting, so an entry outlives its source and
// does not follow later volume changes. The total and the per-clip counts go on after the ring has
// wrapped.
void AudioSystem::record(int clip, const AudioSource* src, float volume, Vec3 pos, bool oneShot) {
    StartedSound& s = history_[startedTotal_ % kHistory];
    s.clip = clip;
    s.time = world().time().time;
    s.source = src ? src->handle() : Handle{};
    s.volume = volume;
    s.position = pos;
    s.oneShot = oneShot;
    ++startedTotal_;
    if (clip >= 0 && static_cast<size_t>(clip) < startsPerClip_.size())
        ++startsPerClip_[static_cast<size_t>(clip)];
}

// With mainOnly set, the source's one-shots are left to play out.
void AudioSystem::stopVoices(AudioSource& src, bool mainOnly) {
    for (size_t i = voices_.size(); i-- > 0;)
        if (voices_[i].source.get() == &src && (!mainOnly || !voices_[i].oneShot)) dropVoice(i);
}

bool AudioSystem::playAtPoint(const AssetRef& clipRef, Vec3 position, float volume) {
    int c = clipIndex(clipRef.name);
    if (c < 0) {
        log::warning("playClipAtPoint: unknown sound clip \"" + clipRef.name + "\"");
        return false;
    }
    Voice* v = addVoice();
    v->clip = c;
    v->volumeScale = std::clamp(volume, 0.f, 1.f);
    v->point = position;
    v->oneShot = true;
    record(c, nullptr, v->volumeScale, position, true);
    return true;
}

void AudioSystem::input() {
    // Values written straight into the field (a scenario's set) are brought back in range.
    for (AudioSource* s : sources_) s->volume_ = std::clamp(s->volume_, 0.f, 1.f);
    // A pause freezes every voice where it is, one-shots and point sounds included; volumes above
    // are still clamped.
    if (paused_) return;
    const float dt = world().time().deltaTime;
    for (size_t i = voices_.size(); i-- > 0;) {
        Voice& v = voices_[i];
        AudioSource* s = v.source.get();
        // A non-zero generation means the voice was given a source, so a null pointer here means
        // that source was destroyed. Point voices have generation 0 and pass.
        if (v.source.handle().generation && !s) {
            dropVoice(i);  // its source is gone
            continue;
        }
        const float length = clips_[static_cast<size_t>(v.clip)].length;
        // Position is in seconds of the clip: a frame of 0.02 at pitch 1.5 adds 0.03. A negative
        // pitch also moves forward, and at pitch 0 the voice never reaches its end.
        v.position += dt * std::abs(s ? s->pitch : 1.f);
        if (v.position < length) continue;
        // The remainder carries over so that a loop keeps its timing: position 1.2 in a clip of
        // 0.5 becomes 0.2. A clip of length 0 would give NaN in fmod, so it ends instead.
        // One-shots end even when their source loops.
        if (s && !v.oneShot && s->loop && length > 0) {
            v.position = std::fmod(v.position, length);
            continue;
        }
        dropVoice(i);
    }
}

void AudioSystem::onSceneUnloading() {
    // A point clip belongs to the scene it was played in.
    for (size_t i = voices_.size(); i-- > 0;)
        if (!voices_[i].source.handle().generation) dropVoice(i);
}

// === AudioSource ============================================================================

AudioSystem* AudioSource::system() const {
    return world().system<AudioSystem>();
}

void AudioSource::setVolume(float v) {
    // std::clamp lets NaN through, so it is turned into 0 first.
    volume_ = std::isnan(v) ? 0.f : std::clamp(v, 0.f, 1.f);
}

void AudioSource::onCreate() {
    // Loading writes volume_ directly through the field table, past setVolume, so the value is
    // brought into range here.
    setVolume(volume_);
}

// playOnAwake takes effect at every enable, not just the first.
void AudioSource::onEnable() {
    system()->sources_.push_back(this);
    if (playOnAwake && clip) Play();
}

// The system holds plain pointers to its enabled sources, so this one must leave the list before
// it can be destroyed. Stopping also cuts its one-shots.
void AudioSource::onDisable() {
    auto& v = system()->sources_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
    Stop();
}

// Restarts the source's main voice and leaves its one-shots sounding. When the call is refused,
// whatever was playing goes on.
void AudioSource::Play() {
    if (!clip) return;
    if (!isActiveAndEnabled()) {
        log::warning("AudioSource on " + object().path() + ": cannot play while disabled");
        return;
    }
    AudioSystem& a = *system();
    int c = a.clipIndex(clip.name);
    if (c < 0) {
        log::warning("AudioSource on " + object().path() + ": unknown sound clip \"" + clip.name +
                     "\"");
        return;
    }
    a.stopVoices(*this, true);
    Voice* v = a.addVoice();
    v->source = Ref<AudioSource>(this);
    v->clip = c;
    // Counted after addVoice, which may have dropped another voice of this source and cleared
    // isPlaying; setting both here leaves them right.
    ++voiceCount_;
    isPlaying = true;
    ++plays;
    a.record(c, this, volume_, transform().position(), false);
}

void AudioSource::Stop() {
    system()->stopVoices(*this, false);
    voiceCount_ = 0;
    isPlaying = false;
}

// Adds a voice beside those already sounding, so repeated calls overlap. The scale has no upper
// limit here; the final volume is clamped instead.
void AudioSource::PlayOneShot(const AssetRef& oneShotClip, float volumeScale) {
    if (!oneShotClip) return;
    if (!isActiveAndEnabled()) {
        log::warning("AudioSource on " + object().path() + ": cannot play while disabled");
        return;
    }
    AudioSystem& a = *system();
    int c = a.clipIndex(oneShotClip.name);
    if (c < 0) {
        log::warning("AudioSource on " + object().path() + ": unknown sound clip \"" +
                     oneShotClip.name + "\"");
        return;
    }
    Voice* v = a.addVoice();
    v->source = Ref<AudioSource>(this);
    v->clip = c;
    v->volumeScale = std::max(0.f, volumeScale);
    v->oneShot = true;
    ++voiceCount_;
    isPlaying = true;
    ++plays;
    a.record(c, this, std::clamp(volume_ * v->volumeScale, 0.f, 1.f), transform().position(), true);
}

// Only the main voice has a time, and Play keeps at most one of those per source. A source with
// nothing but one-shots answers 0.
float AudioSource::time() const {
    for (const Voice& v : system()->voices())
        if (v.source.get() == this && !v.oneShot) return v.position;
    return 0;
}

void AudioSource::describe(TypeBuilder<AudioSource>& t) {
    t.field("clip", &AudioSource::clip);
    t.field("volume", &AudioSource::volume_);
    t.field("loop", &AudioSource::loop);
    t.field("playOnAwake", &AudioSource::playOnAwake);
    t.field("pitch", &AudioSource::pitch);
    t.field("spatialBlend", &AudioSource::spatialBlend);
    t.field("minDistance", &AudioSource::minDistance);
    t.field("maxDistance", &AudioSource::maxDistance);
    t.field("mute", &AudioSource::mute);
    t.field("isPlaying", &AudioSource::isPlaying);
    t.field("plays", &AudioSource::plays);
    t.op("Play", &AudioSource::Play);
    t.op("Stop", &AudioSource::Stop);
}

// === AudioListener ==========================================================================

void AudioListener::setPause(World& world, bool paused) {
    if (auto* a = world.system<AudioSystem>()) a->setPaused(paused);
}

bool AudioListener::pause(const World& world) {
    auto* a = world.system<AudioSystem>();
    return a && a->paused();
}

// As with sources, the list holds plain pointers, so onDisable must take this one out again.
void AudioListener::onEnable() {
    world().system<AudioSystem>()->listeners_.push_back(this);
}

void AudioListener::onDisable() {
    auto& v = world().system<AudioSystem>()->listeners_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

void playClipAtPoint(World& world, const AssetRef& clip, Vec3 position, float volume) {
    if (auto* a = world.system<AudioSystem>()) a->playAtPoint(clip, position, volume);
}

// === Registration and probes ================================================================

namespace {
const bool kSource = registerType<AudioSource>("AudioSource", &AudioSource::describe);
const bool kListener = registerType<AudioListener>("AudioListener");

// audio.paused, audio.voices, audio.started, audio.last, audio.count.CLIP, audio.playing.CLIP
const bool kProbes = [] {
    registerProbeRoot(
        "audio", [](World& w, std::string_view rest, std::string& error) -> std::optional<json> {
            auto* a = w.system<AudioSystem>();
            if (rest == "paused") return a->paused();
            if (rest == "voices") return a->voices().size();
            if (rest == "started") return a->startedCount();
            if (rest == "last") {
                const StartedSound* s = a->started(0);
                return s ? json(a->clip(s->clip).name) : json(nullptr);
            }
            // Everything after the prefix is the clip's name, dots included. An unknown clip is an
            // error and not a count of 0, so a misspelt name shows up.
            for (std::string_view key : {"count.", "playing."}) {
                if (rest.rfind(key, 0) != 0) continue;
                std::string_view name = rest.substr(key.size());
                int c = a->clipIndex(name);
                if (c < 0) {
                    error = "unknown sound clip \"" + std::string(name) + "\"";
                    return std::nullopt;
                }
                if (key == "count.") return a->startsOf(c);
                return a->isPlaying(c);
            }
            error = "audio has paused, voices, started, last, count.CLIP and playing.CLIP";
            return std::nullopt;
        });
    // :AudioSource.time (seconds into its clip) and .lastClip (the last sound it started).
    registerComponentProbe("AudioSource", [](Component& c, std::string_view key) {
        auto& s = static_cast<AudioSource&>(c);
        std::optional<json> out;
        if (key == "time") {
            out = detail::floatJson(s.time());
        } else if (key == "lastClip") {
            auto* a = s.world().system<AudioSystem>();
            out = json(nullptr);
            // Searches from the newest start backwards until started() runs out. The answer is
            // null when the source has started nothing or its last sound has been overwritten in
            // the ring.
            for (size_t i = 0; const StartedSound* st = a->started(i); ++i)
                if (st->source == s.handle()) {
                    out = a->clip(st->clip).name;
                    break;
                }
        }
        return out;
    });
    return true;
}();
}  // namespace

}  // namespace wh
