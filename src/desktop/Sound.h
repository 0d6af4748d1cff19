// Sound output: the world's voices mixed into SDL2 audio. Every clip is synthesised here, by
// name, when first heard; nothing is loaded from disk.
#pragma once

#include <SDL2/SDL.h>

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/engine.h"

namespace wh::desktop {

// A clip's samples at the mixer's rate, mono, -1..1, at the loudness of its kind.
std::vector<float> synthesizeClip(const std::string& name, float seconds, int rate);
// The root-mean-square level a clip of this name is made at: weather loops lowest, music
// under the effects, cries and hits highest.
float clipLoudness(const std::string& name);

class Sound {
  public:
    Sound();  // opens the default device; without one the game runs silent, with a log line
    ~Sound();
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;

    bool open() const { return device_ != 0; }
    // Once a frame on the main thread: what plays now, how loud, from where.
    void update(World& world);

  private:
    struct Playing {
        uint64_t id;
        int clip;
        float position;  // seconds, where the world has it
        float gain;      // 0..1 after volume, distance and pause
        float pan;       // -1 left .. 1 right
        float pitch;
        bool loop;
    };
    struct Cursor {
        double samples = 0;  // where the mixer is in the clip
        bool seen = false;
    };
    static void callback(void* self, Uint8* stream, int len);
    void mix(float* out, int frames);
    void ensureClip(int clip, const std::string& name, float length);
    // The front end's own sounds, heard over the world's: the swish of every swing of a paw
    // (a miss is a swish alone, a landed bite a swish and the animal's hit).
    void ownSounds(World& world);

    SDL_AudioDeviceID device_ = 0;
    int rate_ = 44100;
    std::mutex mutex_;  // guards what the audio thread reads
    std::vector<Playing> playing_;
    std::vector<Playing> next_;  // the list being made, swapped in: no allocation per frame
    std::vector<float> swish_;
    std::vector<double> swishes_;  // the swishes sounding: where the mixer is in each (samples)
    int swingsHeard_ = -1;         // the world's swings counted so far
    std::unordered_map<uint64_t, Cursor> cursors_;
    std::vector<std::unique_ptr<std::vector<float>>> clips_;  // by clip index
};

}  // namespace wh::desktop
