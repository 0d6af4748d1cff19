/*
 * Drives AudioSystem through a World built over a temporary asset folder, so clip names and
 * lengths come from a small JSON table instead of the game's. Sounds are started from an
 * AudioSource, from playClipAtPoint or by loading a scene, then time moves on in fixed steps of
 * the world. The checks read the voice list, which holds what is sounding now, and the start
 * counts, which keep growing after a sound has ended. Later tests cover errors in scene data and
 * in the clip table, and the probes that expose audio state by name.
 */
#include "platform/audio.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_assets.h"

using namespace wh;

namespace {

// Frame times that add up exactly in binary, so that "over at length" is not a rounding race.
constexpr float kDt = 0.125f;

class AudioTest : public ::testing::Test {
  protected:
    // The members are built before this body runs, so the World already exists when the table is
    // written. The tests rely on the table being read later than that.
    AudioTest() {
        assets.write("sounds/clips.json", R"({"clips": {
            "one": {"length": 1.0}, "half": {"length": 0.5}, "long": {"length": 4.0},
            "howl": {"length": 3.0, "synth": {"kind": "howl"}}}})");
    }
    AudioSystem& audio() { return *w.system<AudioSystem>(); }
    // The clip is set after the component is added, so adding it starts nothing and a test's own
    // Play is the first one counted in plays.
    AudioSource& source(const char* clip, const char* name = "S") {
        auto& s = w.createObject(name).addComponent<AudioSource>();
        s.clip = AudioClipRef(std::string(clip));
        return s;
    }
    void run(int frames) {
        for (int i = 0; i < frames; ++i) w.step(kDt);
    }
    // Must stay declared above w: members are built in order and w takes its folder from
    // assets.dir(). Teardown runs the other way, so the World goes before the folder's owner.
    test::TempAssets assets;
    World w{WorldConfig{assets.dir(), 1}};
};

}  // namespace

TEST_F(AudioTest, ClipTableComesFromTheAssetFolder) {
    ASSERT_NE(audio().findClip("howl"), nullptr);
    EXPECT_FLOAT_EQ(audio().findClip("howl")->length, 3.0f);
    EXPECT_EQ(audio().findClip("footstep"), nullptr);  // only the game's own table has it
    EXPECT_TRUE(audio().tableErrors().empty());
    audio().registerClip("made", 0.25f);
    EXPECT_FLOAT_EQ(audio().findClip("made")->length, 0.25f);
}

TEST_F(AudioTest, ANonLoopingSourceStopsAfterLengthOverPitch) {
    struct Case {
        const char* clip;
        float pitch;
        bool loop;
        int framesPlaying;  // frames after Play that it still plays; -1: keeps playing
    };
    // The count is length / |pitch| / kDt, less the frame in which the clip ends. At pitch 0.5
    // that is 1 / 0.5 / 0.125 = 16 frames, so 15 still playing.
    const Case cases[] = {
        {"one", 1, false, 7},                             // over in the 8th frame: 8 x 0.125 = 1 s
        {"one", 2, false, 3},                             // twice as fast: half a second
        {"one", 0.5f, false, 15}, {"one", -1, false, 7},  // backwards lasts as long
        {"half", 1, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.clip) + " pitch " + std::to_string(c.pitch));
        AudioSource& s = source(c.clip);
        s.pitch = c.pitch;
        s.loop = c.loop;
        s.Play();
        EXPECT_TRUE(s.isPlaying);
        int playing = 0;
        // 40 frames are 5 s, well past the longest non-looping case (2 s), so reaching the limit
        // means the source kept playing.
        for (int i = 0; i < 40; ++i) {
            w.step(kDt);
            if (!s.isPlaying) break;
            ++playing;
        }
        EXPECT_EQ(playing, c.framesPlaying < 0 ? 40 : c.framesPlaying);
        if (c.loop) {
            // 5 s is exactly ten rounds of the 0.5 s clip, so a time that reached the length
            // without wrapping would fail this strict comparison.
            EXPECT_LT(s.time(), 0.5f);  // wrapped round
        }
        w.destroy(s.object());
    }
}

TEST_F(AudioTest, OneShotsOverlapAndPlaysCountsEveryStart) {
    AudioSource& s = source("long");
    s.Play();
    run(2);
    s.PlayOneShot(AssetRef{"half"}, 0.5f);
    EXPECT_EQ(audio().voices().size(), 2u);
    EXPECT_FLOAT_EQ(s.time(), 0.25f);  // the clip went on
    // One Play and one PlayOneShot: both kinds of start go into the same counter.
    EXPECT_EQ(s.plays, 2);

    // Play restarts the clip without cutting the one-shot.
    s.Play();
    EXPECT_FLOAT_EQ(s.time(), 0.f);
    EXPECT_EQ(audio().voices().size(), 2u);
    EXPECT_EQ(s.plays, 3);

    run(4);  // the one-shot (0.5 s) is over
    EXPECT_EQ(audio().voices().size(), 1u);
    EXPECT_TRUE(s.isPlaying);

    // A source that only plays one-shots sounds while they do.
    AudioSource& fx = source("", "Fx");
    fx.PlayOneShot(AssetRef{"half"});
    fx.PlayOneShot(AssetRef{"one"});
    EXPECT_TRUE(fx.isPlaying);
    // Four frames end the 0.5 s one-shot, but the 1 s one has four more to go. The source counts
    // as playing until its last voice ends.
    run(4);
    EXPECT_TRUE(fx.isPlaying);
    run(4);
    EXPECT_FALSE(fx.isPlaying);
    EXPECT_EQ(fx.plays, 2);

    // Stop silences the clip and the one-shots.
    s.PlayOneShot(AssetRef{"one"});
    s.Stop();
    EXPECT_FALSE(s.isPlaying);
    EXPECT_TRUE(audio().voices().empty());
    // One start came from s and one from fx. The count is per clip across sources, and it outlasts
    // the voices.
    EXPECT_EQ(audio().startsOf(audio().clipIndex("half")), 2);
}

TEST_F(AudioTest, VolumeIsClampedAndScalesOneShots) {
    AudioSource& s = source("one");
    s.setVolume(1.5f);
    EXPECT_FLOAT_EQ(s.volume(), 1.f);
    s.setVolume(-2);
    EXPECT_FLOAT_EQ(s.volume(), 0.f);
    s.setVolume(0.8f);
    s.PlayOneShot(AssetRef{"one"}, 0.5f);
    ASSERT_EQ(audio().voices().size(), 1u);
    // Source volume times the one-shot's own scale: 0.8 x 0.5 = 0.4. Lowering the source to 0.2
    // below gives 0.2 x 0.5 = 0.1 for the same voice.
    EXPECT_FLOAT_EQ(audio().volumeOf(audio().voices()[0]), 0.4f);
    // The source's volume applies to what it is already playing (the music slider).
    s.setVolume(0.2f);
    EXPECT_FLOAT_EQ(audio().volumeOf(audio().voices()[0]), 0.1f);
    s.mute = true;
    EXPECT_FLOAT_EQ(audio().volumeOf(audio().voices()[0]), 0.f);
}

TEST_F(AudioTest, ListenerPauseHoldsEveryVoice) {
    AudioSource& s = source("one");
    s.Play();
    run(4);
    AudioListener::setPause(w, true);
    EXPECT_TRUE(AudioListener::pause(w));
    // 5 s of frames, enough to finish the 1 s clip many times over if its time were moving.
    run(40);
    EXPECT_TRUE(s.isPlaying);
    EXPECT_FLOAT_EQ(s.time(), 0.5f);
    // A sound started while paused waits too.
    playClipAtPoint(w, AssetRef{"half"}, {1, 2, 3});
    run(8);
    EXPECT_EQ(audio().voices().size(), 2u);
    AudioListener::setPause(w, false);
    // After three frames the clip stands at 0.875 s and the one-shot at 0.375 s. The fourth brings
    // both to their ends together.
    run(3);
    EXPECT_TRUE(s.isPlaying);
    run(1);
    EXPECT_FALSE(s.isPlaying);
    EXPECT_TRUE(audio().voices().empty());
}

TEST_F(AudioTest, AClipAtAPointPlaysOnceThereAndEndsWithTheScene) {
    assets.scene("a", R"({"objects": [{"name": "X"}]})");
    ASSERT_TRUE(w.loadSceneNow("a").empty());
    playClipAtPoint(w, AssetRef{"one"}, {4, 0, -2}, 0.7f);
    ASSERT_EQ(audio().voices().size(), 1u);
    // A reference into the voice list, so it is read before run(8) lets the voice end.
    const Voice& v = audio().voices()[0];
    EXPECT_FALSE(v.source);
    EXPECT_EQ(audio().positionOf(v), Vec3(4, 0, -2));
    EXPECT_FLOAT_EQ(audio().volumeOf(v), 0.7f);
    EXPECT_FLOAT_EQ(audio().spatialBlendOf(v), 1.f);
    // A single sound has started so far, so index 0 can only be that one.
    const StartedSound* rec = audio().started(0);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(audio().clip(rec->clip).name, "one");
    run(8);
    EXPECT_TRUE(audio().voices().empty());

    playClipAtPoint(w, AssetRef{"long"}, {0, 0, 0});
    playClipAtPoint(w, AssetRef{"nope"}, {0, 0, 0});  // unknown: logged, nothing plays
    EXPECT_EQ(audio().voices().size(), 1u);
    // Loading a scene, even the same one again, drops the 4 s voice although no source owns it.
    ASSERT_TRUE(w.loadSceneNow("a").empty());
    EXPECT_TRUE(audio().voices().empty());
}

TEST_F(AudioTest, EnablingPlaysOnAwakeAndHidingStops) {
    assets.scene("s", R"({"objects": [
        {"name": "Music", "components": [{"type": "AudioSource", "clip": "long", "loop": true,
                                           "volume": 3}]},
        {"name": "Quiet", "components": [{"type": "AudioSource", "clip": "one",
                                           "playOnAwake": false}]}
    ]})");
    ASSERT_TRUE(w.loadSceneNow("s").empty());
    auto* music = w.findByPath("/Music")->getComponent<AudioSource>();
    auto* quiet = w.findByPath("/Quiet")->getComponent<AudioSource>();
    // Music leaves playOnAwake out, so it plays by default, and already on load, before any step.
    EXPECT_TRUE(music->isPlaying);
    EXPECT_FLOAT_EQ(music->volume(), 1.f);  // the scene's 3 is brought into range
    EXPECT_FALSE(quiet->isPlaying);
    run(2);
    music->object().setActive(false);
    EXPECT_FALSE(music->isPlaying);
    music->object().setActive(true);
    EXPECT_TRUE(music->isPlaying);
    // Two frames had taken it to 0.25 s; enabling again starts from the beginning and counts as a
    // new start.
    EXPECT_FLOAT_EQ(music->time(), 0.f);
    EXPECT_EQ(music->plays, 2);

    // A source on a hidden object cannot start.
    quiet->object().setActive(false);
    quiet->Play();
    EXPECT_FALSE(quiet->isPlaying);
    EXPECT_EQ(quiet->plays, 0);
}

TEST_F(AudioTest, VoicesAreCappedByDroppingTheOldestOneShot) {
    AudioSource& music = source("long", "Music");
    music.loop = true;
    music.Play();
    AudioSource& fx = source("", "Fx");
    // With the music this asks for seven voices more than the cap, so seven one-shots are dropped.
    // They still count in plays.
    for (size_t i = 0; i < AudioSystem::kMaxVoices + 6; ++i) fx.PlayOneShot(AssetRef{"one"});
    EXPECT_EQ(audio().voices().size(), AudioSystem::kMaxVoices);
    EXPECT_TRUE(music.isPlaying);  // the clip is not what gives way
    EXPECT_EQ(fx.plays, static_cast<int>(AudioSystem::kMaxVoices + 6));
    run(8);
    EXPECT_FALSE(fx.isPlaying);  // the count of its voices stayed right
    EXPECT_EQ(audio().voices().size(), 1u);
}

TEST_F(AudioTest, UnknownClipsInSceneDataFailTheLoadWithThePlace) {
    assets.scene("bad", R"({"objects": [
        {"name": "A", "components": [{"type": "AudioSource", "clip": "one"}]},
        {"name": "B", "components": [{"type": "AudioSource", "clip": "hwol"}]},
        {"name": "C", "components": [{"type": "AudioSource", "clip": 3}]}
    ]})");
    auto errors = w.loadSceneNow("bad");
    // A is valid; B names an unknown clip and C has a number for a name. Loading goes on past the
    // first error, and the pointers count objects from zero.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].pointer, "/objects/1/components/0/clip");
    EXPECT_NE(errors[0].message.find("hwol"), std::string::npos);
    EXPECT_NE(errors[0].file.find("bad.json"), std::string::npos);
    EXPECT_EQ(errors[1].pointer, "/objects/2/components/0/clip");
    // `wolfhunt validate` reports the same.
    auto again = validateFile(assets.dir() / "scenes/bad.json", assets.dir());
    EXPECT_EQ(again.size(), 2u);
}

TEST_F(AudioTest, ABrokenClipTableIsReportedWithItsPlace) {
    // Replaces the table the fixture wrote.
    auto p = assets.write("sounds/clips.json", R"({"clips": {"ok": {"length": 1},
        "neg": {"length": -1}, "str": {"length": "long"}}})");
    auto errors = validateFile(p, assets.dir());
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].pointer, "/clips/neg/length");
    // A length of the wrong type is reported at the clip's entry, a negative one at the length
    // itself.
    EXPECT_EQ(errors[1].pointer, "/clips/str");
    World w2({assets.dir()});
    // Bad entries don't take the good ones with them: the world still comes up and "ok" can be
    // used.
    EXPECT_NE(w2.system<AudioSystem>()->findClip("ok"), nullptr);
    EXPECT_EQ(w2.system<AudioSystem>()->tableErrors().size(), 2u);
}

TEST_F(AudioTest, ProbesReadPauseCountsAndTheLastClip) {
    assets.scene("p", R"({"objects": [
        {"name": "Wolf", "components": [{"type": "AudioSource", "clip": "howl",
                                          "playOnAwake": false}]}]})");
    ASSERT_TRUE(w.loadSceneNow("p").empty());
    auto* s = w.findByPath("/Wolf")->getComponent<AudioSource>();
    s->Play();
    s->PlayOneShot(AssetRef{"half"});
    const ProbeRootFn* root = findProbeRoot("audio");
    ASSERT_NE(root, nullptr);
    std::string err;
    EXPECT_EQ((*root)(w, "paused", err), json(false));
    EXPECT_EQ((*root)(w, "count.howl", err), json(1));
    EXPECT_EQ((*root)(w, "playing.half", err), json(true));
    EXPECT_EQ((*root)(w, "last", err), json("half"));
    EXPECT_EQ((*root)(w, "started", err), json(2));
    // An unknown clip gives an empty result and a message naming it, so a misspelt probe can't
    // pass for a count of zero.
    EXPECT_FALSE((*root)(w, "count.nothing", err).has_value());
    EXPECT_NE(err.find("nothing"), std::string::npos);

    const ComponentProbeFn* cp = findComponentProbe("AudioSource");
    ASSERT_NE(cp, nullptr);
    EXPECT_EQ((*cp)(*s, "lastClip"), json("half"));
    const FieldInfo* plays = s->type().field("plays");
    ASSERT_NE(plays, nullptr);
    EXPECT_EQ(plays->get(s), json(2));
    EXPECT_EQ(s->type().field("isPlaying")->get(s), json(true));
    EXPECT_EQ(s->type().field("volume")->get(s), json(1.0));
}
