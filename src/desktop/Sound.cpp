#include "desktop/Sound.h"

#include <algorithm>
#include <cmath>

#include "platform/audio.h"
#include "platform/camera.h"
#include "platform/hud_markers.h"

namespace wh::desktop {

namespace {

constexpr float kTau = 6.2831853f;

// A xorshift generator. The state must not be zero, since zero shifts and xors to zero for ever.
// The fixed seed makes a clip come out the same each time.
struct Noise {
    uint32_t s = 0x9e3779b9;
    float next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        // Dividing by 2^31 maps the state to 0..2 and the subtraction centres it, so 0x80000000
        // gives 0.
        return static_cast<float>(s) / 2147483648.f - 1.f;
    }
};

// Climbs from 0 to 1 over the attack, then falls in a straight line to 0 at `length`. With attack
// 0.4 and length 2, t = 0.2 and t = 1.2 both give 0.5. The floors prevent a division by zero.
float envelope(float t, float attack, float length) {
    if (t < attack) return t / std::max(attack, 1e-4f);
    float rest = (length - t) / std::max(length - attack, 1e-4f);
    return std::clamp(rest, 0.f, 1.f);
}

// Equal temperament: note 69 is 440 Hz and 12 notes double it, so 57 is 220 Hz.
float midi(int note) {
    return 440.f * std::pow(2.f, (note - 69) / 12.f);
}

}  // namespace

std::vector<float> synthesizeClip(const std::string& n, float seconds, int rate) {
    size_t count = static_cast<size_t>(std::max(0.05f, seconds) * rate);
    std::vector<float> out(count);
    Noise noise;
    float lp = 0, lp2 = 0, phase = 0, phase2 = 0;
    auto has = [&](const char* w) { return n.find(w) != std::string::npos; };
    for (size_t i = 0; i < count; ++i) {
        float t = static_cast<float>(i) / rate;
        float len = static_cast<float>(count) / rate;
        float x = 0;
        if (has("cutin") || has("cut_in")) {
            // The cut-in's sting: a low drone swelling under a slow heartbeat, with a rising
            // wind of filtered noise, faded in and out with the shot.
            float swell = std::sin(std::min(t / len, 1.f) * 3.14159f);
            phase += kTau * 55 / rate;
            phase2 += kTau * (82.5f + 0.4f * std::sin(t * 1.3f)) / rate;
            float drone =
                0.35f * std::sin(phase) + 0.2f * std::sin(phase2) + 0.08f * std::sin(3 * phase2);
            float beatT = std::fmod(t, 0.85f), second = std::fmod(t + 0.6f, 0.85f);
            float heart = std::exp(-beatT * 18) * std::sin(kTau * 48 * beatT) +
                          0.6f * std::exp(-second * 18) * std::sin(kTau * 44 * second);
            lp += (noise.next() - lp) * (0.02f + 0.1f * t / len);
            lp2 += (lp - lp2) * 0.2f;
            float wind = (lp - lp2) * 3.f * (t / len);
            x = (drone * swell + 0.7f * heart + wind) * envelope(t, 0.6f, len);
        } else if (has("howl")) {
            // A wolf's howl: a rising then falling tone with a slow vibrato.
            float f = 380 + 260 * std::sin(std::min(t / len, 1.f) * 3.1f) + 8 * std::sin(t * 30);
            phase += kTau * f / rate;
            x = 0.5f * std::sin(phase) + 0.15f * std::sin(2 * phase);
            x *= envelope(t, 0.4f, len) * 0.8f;
        } else if (has("footstep") || has("step")) {
            float e = std::exp(-t * 40);
            lp += (noise.next() - lp) * 0.15f;
            x = lp * e * 1.5f;
        } else if (has("land") || has("trunk") || has("break")) {
            float e = std::exp(-t * (has("land") ? 12.f : 5.f));
            lp += (noise.next() - lp) * 0.08f;
            phase += kTau * (70 - 30 * t) / rate;
            x = (0.6f * std::sin(phase) + lp * (has("break") ? 2.f : 0.8f)) * e;
        } else if (has("hit")) {
            // A bite that lands: a dull thump falling in pitch under a bright snap, so that
            // it stands out of the footfalls and the music at once.
            phase += kTau * (170 * std::exp(-t * 9) + 55) / rate;
            const float thump = std::sin(phase) * std::exp(-t * 14);
            const float n = noise.next();
            lp += (n - lp) * 0.6f;
            const float snap = (n - lp) * std::exp(-t * 45);
            x = 0.8f * thump + 0.6f * snap + 0.25f * lp * std::exp(-t * 8);
        } else if (has("strike")) {
            float e = std::exp(-t * 9);
            lp += (noise.next() - lp) * 0.4f;
            phase += kTau * 140 / rate;
            x = (lp * 0.7f + 0.4f * std::sin(phase)) * e;
        } else if (has("swish")) {
            // Air cut by a paw: noise swept up and down through a band, quick in and out.
            const float sweep = std::sin(std::min(t / len, 1.f) * 3.14159f);
            lp += (noise.next() - lp) * (0.08f + 0.5f * sweep);
            lp2 += (lp - lp2) * 0.3f;
            x = (lp - lp2) * 2.5f * sweep * sweep;
        } else if (has("death")) {
            phase += kTau * (300 * std::exp(-t * 1.2f) + 60) / rate;
            x = 0.5f * std::sin(phase) * envelope(t, 0.05f, len);
        } else if (has("panic")) {
            // Bleats: a trembling tone in short bursts.
            float burst = std::fmod(t, 0.4f) < 0.3f ? 1.f : 0.f;
            phase += kTau * (520 + 60 * std::sin(t * 60)) / rate;
            x = 0.35f * std::sin(phase) * burst * envelope(t, 0.02f, len);
        } else if (has("run")) {
            float beat = std::fmod(t, 0.15f);
            lp += (noise.next() - lp) * 0.2f;
            x = lp * std::exp(-beat * 50) * 1.2f;
        } else if (has("rain")) {
            lp += (noise.next() - lp) * 0.5f;
            lp2 += (lp - lp2) * 0.3f;
            x = (lp - lp2) * 0.6f;
            // Seamless loop: fade the ends into each other.
            float edge = std::min(t, len - t);
            x *= std::min(edge / 0.2f, 1.f) * 0.7f + 0.3f;
        } else if (has("music")) {
            // A slow arpeggio over four chords, looping with the clip.
            static const int chords[4][3] = {
                {57, 60, 64}, {53, 57, 60}, {48, 52, 55}, {55, 59, 62}};
            float beat = 0.25f;
            int step = static_cast<int>(t / beat);
            const int* ch = chords[(step / 8) % 4];
            float f = midi(ch[step % 3] + (step % 8 >= 6 ? 12 : 0));
            float local = std::fmod(t, beat);
            phase += kTau * f / rate;
            phase2 += kTau * midi(ch[0] - 12) / rate;
            // Each note rises over 12 ms and is gone 15 ms before the next one starts, so no
            // step in the wave is heard as a click; the bass fades at the loop's seam.
            float note = std::min(local / 0.012f, 1.f) * std::exp(-local * 6) *
                         std::clamp((beat - local) / 0.015f, 0.f, 1.f);
            float seam = std::clamp(std::min(t, len - t) / 0.03f, 0.f, 1.f);
            x = 0.18f * std::sin(phase) * note + 0.08f * std::sin(phase2) * seam;
            if (has("menu")) x *= 0.9f;
        } else if (has("click")) {
            phase += kTau * 1200 / rate;
            x = 0.4f * std::sin(phase) * std::exp(-t * 60);
        } else if (has("win") || has("task")) {
            int base = has("win2") ? 64 : has("win3") ? 67 : 60;
            int step = std::min(static_cast<int>(t / 0.15f), 3);
            static const int up[4] = {0, 4, 7, 12};
            phase += kTau * midi(base + up[step]) / rate;
            x = 0.3f * std::sin(phase) * envelope(t, 0.01f, len);
        } else {
            // A clip the synthesiser has no recipe for: a soft tone, so it is still heard.
            phase += kTau * 330 / rate;
            x = 0.2f * std::sin(phase) * envelope(t, 0.05f, len);
        }
        out[i] = x;
    }
    // Every recipe is brought to the loudness of its kind, so that a loop of weather sits
    // under the music and the hits and cries stand out.
    double sum = 0;
    for (float x : out) sum += static_cast<double>(x) * x;
    const float rms = static_cast<float>(std::sqrt(sum / std::max<size_t>(out.size(), 1)));
    const float target = clipLoudness(n);
    const float gain = rms > 1e-6f ? target / rms : 1.f;
    for (float& x : out) x = std::clamp(x * gain, -0.98f, 0.98f);
    return out;
}

float clipLoudness(const std::string& n) {
    auto has = [&](const char* w) { return n.find(w) != std::string::npos; };
    if (has("rain") || has("wind")) return 0.035f;
    if (has("music")) return 0.07f;
    if (has("footstep") || has("step") || has("run") || has("click") || has("swish")) return 0.06f;
    if (has("cutin") || has("cut_in")) return 0.09f;
    if (has("win") || has("task")) return 0.1f;
    if (has("hit")) return 0.16f;  // a landed bite is the loudest thing of its moment
    if (has("howl") || has("strike") || has("death") || has("panic") || has("land") ||
        has("break") || has("trunk"))
        return 0.13f;
    return 0.07f;
}

Sound::Sound() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        log::report(std::string("no sound: ") + SDL_GetError(), log::Level::Warning);
        return;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = rate_;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = &Sound::callback;
    want.userdata = this;
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!device_) {
        log::report(std::string("no sound device; the game runs silent: ") + SDL_GetError(),
                    log::Level::Warning);
        return;
    }
    rate_ = have.freq;
    swish_ = synthesizeClip("swish", 0.28f, rate_);
    swishes_.reserve(8);
    SDL_PauseAudioDevice(device_, 0);
}

Sound::~Sound() {
    // Closing the device ends the callbacks before the members they read are destroyed.
    if (device_) SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void Sound::ensureClip(int clip, const std::string& name, float length) {
    // Only this thread writes the table, so reading it here needs no lock; the audio thread
    // reads it under the lock, so the write takes it.
    if (clip < static_cast<int>(clips_.size()) && clips_[static_cast<size_t>(clip)]) return;
    // A clip is made once per index, so a later name or length for that index changes nothing. The
    // index must not be negative; update() drops such voices first.
    auto made = std::make_unique<std::vector<float>>(synthesizeClip(name, length, rate_));
    std::lock_guard lock(mutex_);
    if (clip >= static_cast<int>(clips_.size())) clips_.resize(static_cast<size_t>(clip) + 1);
    clips_[static_cast<size_t>(clip)] = std::move(made);
}

void Sound::update(World& world) {
    if (!device_) return;
    auto* audio = world.system<AudioSystem>();
    if (!audio) return;
    Vec3 ear(0), right(1, 0, 0);
    if (Camera* cam = Camera::main(world)) {
        ear = cam->transform().position();
        right = cam->transform().right();
    }
    std::vector<Playing>& now = next_;
    now.clear();
    for (const Voice& v : audio->voices()) {
        if (v.clip < 0) continue;
        const AudioClip& c = audio->clip(v.clip);
        ensureClip(v.clip, c.name, c.length);  // made here, before the mixer needs it
        float gain = audio->volumeOf(v);
        float blend = audio->spatialBlendOf(v), pan = 0;
        if (blend > 0) {
            Vec3 d = audio->positionOf(v) - ear;
            float dist = glm::length(d);
            float fall = 1.f / (1.f + std::max(0.f, dist - 1.f) / 8.f);
            gain *= glm::mix(1.f, fall, blend);
            if (dist > 0.01f) pan = blend * std::clamp(glm::dot(d / dist, right), -1.f, 1.f);
        }
        bool loop = !v.oneShot && v.source && v.source->loop;
        now.push_back(
            {v.id, v.clip, v.position, audio->paused() ? 0.f : gain, pan, audio->pitchOf(v), loop});
    }
    std::lock_guard lock(mutex_);
    playing_.swap(now);
    ownSounds(world);
}

// Called with the lock held.
void Sound::ownSounds(World& world) {
    auto* hm = world.system<HudMarkerSystem>();
    int swings = 0;
    if (hm)
        for (const ReachMarker* r : hm->reachMarkers()) swings += r->swings;
    // A new swing since the last frame swishes; fewer swings than before is a new scene,
    // whose count starts again from none.
    if (swingsHeard_ >= 0 && swings > swingsHeard_ && swishes_.size() < swishes_.capacity() &&
        !world.system<AudioSystem>()->paused())
        swishes_.push_back(0);
    swingsHeard_ = swings;
}

void Sound::callback(void* self, Uint8* stream, int len) {
    // A stereo frame is two floats, so 8192 bytes are 1024 frames.
    static_cast<Sound*>(self)->mix(reinterpret_cast<float*>(stream),
                                   len / static_cast<int>(2 * sizeof(float)));
}

void Sound::mix(float* out, int frames) {
    std::fill(out, out + frames * 2, 0.f);
    std::lock_guard lock(mutex_);
    for (auto& [id, c] : cursors_) c.seen = false;
    for (const Playing& p : playing_) {
        if (p.clip < 0 || p.clip >= static_cast<int>(clips_.size()) ||
            !clips_[static_cast<size_t>(p.clip)])
            continue;
        const std::vector<float>& s = *clips_[static_cast<size_t>(p.clip)];
        auto [it, fresh] = cursors_.try_emplace(p.id);
        Cursor& cur = it->second;
        cur.seen = true;
        if (fresh) cur.samples = p.position * rate_;
        float l = p.gain * (1 - std::max(0.f, p.pan)), r = p.gain * (1 + std::min(0.f, p.pan));
        double step = std::max(0.05f, std::abs(p.pitch));
        for (int i = 0; i < frames; ++i) {
            size_t k = static_cast<size_t>(cur.samples);
            if (k >= s.size()) {
                if (!p.loop || s.empty()) break;
                cur.samples -= static_cast<double>(s.size());
                k = static_cast<size_t>(cur.samples);
            }
            float x = s[k];
            out[2 * i] += x * l;
            out[2 * i + 1] += x * r;
            if (p.gain > 0) cur.samples += step;
        }
    }
    for (auto it = cursors_.begin(); it != cursors_.end();)
        it = it->second.seen ? std::next(it) : cursors_.erase(it);
    for (double& at : swishes_)
        for (int i = 0; i < frames && at < static_cast<double>(swish_.size()); ++i) {
            const float x = swish_[static_cast<size_t>(at)] * 0.7f;
            out[2 * i] += x;
            out[2 * i + 1] += x;
            at += 1;
        }
    swishes_.erase(
        std::remove_if(swishes_.begin(), swishes_.end(),
                       [&](double at) { return at >= static_cast<double>(swish_.size()); }),
        swishes_.end());
    for (int i = 0; i < frames * 2; ++i) out[i] = std::tanh(out[i]);
}

}  // namespace wh::desktop
