// The desktop's own making: models, terrain triangles, synthesised clips.
#include <gtest/gtest.h>

#include <cmath>

#include "desktop/Meshes.h"
#include "desktop/Sound.h"
#include "desktop/UiLayer.h"

using namespace wh::desktop;

TEST(DesktopModels, EveryKnownModelHasGeometryFacingOut) {
    for (const char* name :
         {"box", "sphere", "capsule", "tree", "pine", "rock", "wolf_body", "sheep_body",
          "gazelle_body", "goat_body", "predator_body", "boar_body", "crate"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(isKnownModel(name));
        Model m = makeModel(name);
        size_t vertices = 0;
        for (auto& p : m.parts) {
            vertices += p.mesh.vertices.size();
            EXPECT_EQ(p.mesh.vertices.size() % 3, 0u);
            for (auto& v : p.mesh.vertices) EXPECT_NEAR(glm::length(v.normal), 1.f, 1e-3f);
        }
        EXPECT_GT(vertices, 0u);
    }
    // Creatures come in parts the renderer poses; props in one piece.
    EXPECT_TRUE(makeModel("wolf_body").animated());
    EXPECT_FALSE(makeModel("rock").animated());
    EXPECT_FALSE(isKnownModel("spaceship"));
    EXPECT_FALSE(makeModel("spaceship").parts.empty());  // still drawn, as a box
}

TEST(DesktopModels, TerrainTrianglesFaceUpAndFollowTheHeights) {
    std::vector<float> h = {0, 1, 2, 0, 1, 2, 0, 1, 2};  // a slope rising along +x
    MeshData m = makeTerrain(h, 3, 3, 10, 10, glm::vec3(0));
    ASSERT_EQ(m.vertices.size(), 2u * 2 * 2 * 3);
    for (auto& v : m.vertices) EXPECT_GT(v.normal.y, 0.9f);
    EXPECT_FLOAT_EQ(m.boundsMax.y, 2);
    EXPECT_FLOAT_EQ(m.boundsMax.x, 10);
}

TEST(DesktopSound, ClipsHaveTheirLengthAndAreHeard) {
    for (const char* name : {"howl", "footstep", "land", "hit", "death", "panic", "rain", "music",
                             "click", "win1", "swish", "strike", "unknown_clip"}) {
        SCOPED_TRACE(name);
        auto s = synthesizeClip(name, 0.5f, 8000);
        EXPECT_EQ(s.size(), 4000u);
        float peak = 0;
        for (float x : s) {
            EXPECT_LE(std::abs(x), 1.f);
            peak = std::max(peak, std::abs(x));
        }
        EXPECT_GT(peak, 0.01f);
    }
}

TEST(DesktopText, LabelsBreakAtSpacesAndShrinkToFitTheirRect) {
    // Every character is as wide as the size: a 10-character line at size 10 is 100 wide.
    auto mono = [](std::string_view s) { return static_cast<float>(s.size()); };
    auto lines = [](std::string_view text, const FittedText& f) {
        std::vector<std::string> out;
        for (auto [a, b] : f.lines) out.emplace_back(text.substr(a, b - a));
        return out;
    };
    FittedText f;
    const std::string_view every = "Every animal in the valley is hunted.";  // 37 characters
    const struct {
        const char* what;
        float width, height;
        std::vector<std::string> lines;
        float size;
    } cases[] = {
        {"fits as it is", 400, 40, {"Every animal in the valley is hunted."}, 10},
        {"two lines in a tall rect", 200, 40, {"Every animal in the", "valley is hunted."}, 10},
        // One line high: shrunk until the whole line fits the width.
        {"one line high", 200, 12, {"Every animal in the valley is hunted."}, 200.f / 37},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fitText(every, 10, c.width, c.height, mono, f);
        EXPECT_EQ(lines(every, f), c.lines);
        EXPECT_LE(f.size, c.size + 1e-4f);
        EXPECT_GT(f.size, c.size * 0.9f);  // shrunk no further than it had to be
        for (auto [a, b] : f.lines) EXPECT_LE(static_cast<float>(b - a) * f.size, c.width);
        EXPECT_LE(static_cast<float>(f.lines.size()) * f.size * kLineSpacing, c.height * 1.02f);
    }
    // A caption in a small button: one word, shrunk; never below a third of its size.
    fitText("JUMP", 30, 60, 100, mono, f);
    EXPECT_EQ(lines("JUMP", f), std::vector<std::string>{"JUMP"});
    EXPECT_LE(f.size * 4, 60.f);
    fitText("JUMP", 30, 1, 100, mono, f);
    EXPECT_FLOAT_EQ(f.size, 10);
    EXPECT_EQ(lines("JUMP", f), std::vector<std::string>{"JUMP"});
}

TEST(DesktopSound, LoudnessByKindNoClicksInTheMusicAndACutInOfItsOwn) {
    const int rate = 8000;
    auto rms = [](const std::vector<float>& s) {
        double sum = 0;
        for (float x : s) sum += static_cast<double>(x) * x;
        return std::sqrt(sum / static_cast<double>(s.size()));
    };
    // The rain loop sits under the music, and both under a hit and a howl.
    const double rain = rms(synthesizeClip("rain", 4, rate));
    const double music = rms(synthesizeClip("music", 4, rate));
    EXPECT_LT(rain, music);
    EXPECT_LT(music, rms(synthesizeClip("hit", 0.5f, rate)));
    EXPECT_LT(music, rms(synthesizeClip("howl", 3, rate)));

    // A note starting or ending is a ramp, not a step: between samples the music moves no more
    // than its loudest tone does by itself.
    auto m = synthesizeClip("music", 8, 44100);
    float peak = 0, step = 0;
    for (size_t i = 1; i < m.size(); ++i) {
        peak = std::max(peak, std::abs(m[i]));
        step = std::max(step, std::abs(m[i] - m[i - 1]));
    }
    EXPECT_LT(step, 0.15f * peak);

    // The cut-in is not the fallback tone: it swells and its pitch is not one sine's.
    auto cut = synthesizeClip("cutin", 9, rate);
    auto fallback = synthesizeClip("no_such_clip", 9, rate);
    double differ = 0;
    for (size_t i = 0; i < cut.size(); ++i) differ += std::abs(cut[i] - fallback[i]);
    EXPECT_GT(differ / static_cast<double>(cut.size()), 0.02);
    auto window = [&](float from) {
        return rms(std::vector<float>(cut.begin() + static_cast<long>(from * rate),
                                      cut.begin() + static_cast<long>((from + 0.5f) * rate)));
    };
    EXPECT_GT(window(4.5f), 2 * window(0.1f));
}

TEST(DesktopModels, TerrainTilesCoverTheGroundAtEveryLevelOfDetail) {
    // 27 x 27 cells in tiles of 12: full tiles and cut ones at the far edges.
    const int n = 28;
    std::vector<float> h(static_cast<size_t>(n) * n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) h[static_cast<size_t>(j) * n + i] = std::sin(i * 0.3f) * 2;
    std::vector<TerrainTile> tiles;
    MeshData m = makeTerrain(h, n, n, 54, 54, glm::vec3(0), 12, &tiles);
    ASSERT_EQ(tiles.size(), 9u);
    for (int level = 0; level < 3; ++level) {
        SCOPED_TRACE(level);
        float area = 0;
        for (const TerrainTile& t : tiles) {
            if (level == 0) {
                EXPECT_EQ(t.count[0], 2 * t.cellsX * t.cellsZ);
            }
            for (int k = t.first[level]; k < t.first[level] + t.count[level]; ++k) {
                const glm::vec3 a = m.vertices[static_cast<size_t>(k) * 3].position,
                                b = m.vertices[static_cast<size_t>(k) * 3 + 1].position,
                                c = m.vertices[static_cast<size_t>(k) * 3 + 2].position;
                area += std::abs((b.x - a.x) * (c.z - a.z) - (c.x - a.x) * (b.z - a.z)) / 2;
                EXPECT_GT(m.vertices[static_cast<size_t>(k) * 3].normal.y, 0.5f);
            }
        }
        // Every level covers the whole ground once: no holes, no overlaps.
        EXPECT_NEAR(area, 54.f * 54.f, 1e-2f);
    }
    EXPECT_LT(tiles[0].count[2] * 8, tiles[0].count[0]);
}
