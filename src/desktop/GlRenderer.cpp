/*
 * Draws the game's 3D frame with OpenGL 3.3, and can read it back and save it as a PNG. draw and
 * drawRuns only record what they are given; flushMeshes then packs it all into one instance buffer
 * and renders the shadow map, the tiled runs, the opaque batches, the sky and the blended batches,
 * in that order. lines and points draw at once with uniforms that flushMeshes has set, so a frame
 * goes beginFrame, draws, flushMeshes, then lines and points. Mesh handles index both the mesh
 * list and the per-mesh queues. An OpenGL context must be current from construction to
 * destruction.
 */
#include "desktop/GlRenderer.h"

// Must come before glext.h, which otherwise declares only the function pointer types and not the
// functions called directly below.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace wh::desktop {

namespace {

// A mat4 attribute takes four locations, so iModel fills 3 to 6 and the tint lands on 7; replace
// and bindInstances rely on these numbers. The normal goes through the model matrix itself, which
// keeps its direction right for rotation and uniform scale; the fragment shader restores its
// length.
const char* kMeshVs = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec3 aColor;
layout(location = 3) in mat4 iModel;
layout(location = 7) in vec4 iTint;
uniform mat4 uViewProj, uLightViewProj;
out vec3 vColor; out vec3 vNormal; out vec3 vWorld; out vec4 vLight; out float vAlpha;
void main() {
    vec4 w = iModel * vec4(aPos, 1.0);
    vWorld = w.xyz;
    vNormal = mat3(iModel) * aNormal;
    vColor = aColor * iTint.rgb;
    vAlpha = iTint.a;
    vLight = uLightViewProj * w;
    gl_Position = uViewProj * w;
})";

// uSunDir is the way the light travels, so it is negated here. Points outside the shadow map count
// as lit, and shadows fade out over the outer fifth of the map so that its border does not show.
// The depth bias grows from 0.0008 facing the sun to 0.0033 at grazing angles, where a surface
// would shadow itself most. Fog follows a smooth curve: with start 50 and end 150, a point at
// distance 100 gets f = 0.5 and so half of uFogMax.
const char* kMeshFs = R"(#version 330 core
in vec3 vColor; in vec3 vNormal; in vec3 vWorld; in vec4 vLight; in float vAlpha;
uniform vec3 uSunDir, uSunColor, uAmbient, uFogColor, uEye;
uniform float uFogStart, uFogEnd, uFogMax, uShadowStrength, uTexel;
uniform sampler2DShadow uShadow;
out vec4 frag;
float sunVisible(float facing) {
    vec3 p = vLight.xyz / vLight.w * 0.5 + 0.5;
    float edge = max(abs(p.x - 0.5), abs(p.y - 0.5)) * 2.0;
    if (edge >= 1.0 || p.z >= 1.0) return 1.0;
    float bias = 0.0008 + 0.0025 * (1.0 - facing);
    // One lookup: the comparison is filtered over the four nearest texels.
    float s = texture(uShadow, vec3(p.xy, p.z - bias));
    return mix(s, 1.0, smoothstep(0.8, 1.0, edge));
}
void main() {
    vec3 n = normalize(vNormal);
    // The side seen (the camera's handedness decides the winding, so test the normal itself).
    if (dot(n, uEye - vWorld) < 0.0) n = -n;
    vec3 l = -normalize(uSunDir);
    float facing = max(dot(n, l), 0.0);
    float lit = facing > 0.0 ? mix(1.0, sunVisible(facing), uShadowStrength) : 1.0;
    // Sky light from above, a little bounced light from the ground below.
    vec3 ambient = uAmbient * (0.8 + 0.3 * n.y);
    vec3 c = vColor * (ambient + uSunColor * facing * lit);
    float dist = length(vWorld - uEye);
    float f = clamp((dist - uFogStart) / max(uFogEnd - uFogStart, 1.0), 0.0, 1.0);
    f = f * f * (3.0 - 2.0 * f) * uFogMax;
    frag = vec4(mix(c, uFogColor, f), vAlpha);
})";

// Uses the same attribute locations as kMeshVs, so one vertex array per mesh serves both passes.
const char* kDepthVs = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 3) in mat4 iModel;
uniform mat4 uLightViewProj;
void main() { gl_Position = uLightViewProj * iModel * vec4(aPos, 1.0); })";

// Empty on purpose: the shadow framebuffer has no colour attachment, and depth is written without
// the shader's help.
const char* kDepthFs = R"(#version 330 core
void main() {})";

// Needs no vertex buffer: vertex numbers 0, 1 and 2 give the corners (-1,-1), (3,-1) and (-1,3),
// one triangle that covers the whole screen. Depth 0.9999 is just in front of the cleared value,
// so the sky passes where nothing was drawn and fails behind nearer meshes.
const char* kSkyVs = R"(#version 330 core
uniform mat4 uInvViewProj;
out vec3 vDir;
void main() {
    vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2) * 2.0 - 1.0;
    // The view ray through this corner; rays interpolate linearly across the screen.
    vec4 a = uInvViewProj * vec4(p, -1.0, 1.0);
    vec4 b = uInvViewProj * vec4(p, 1.0, 1.0);
    vDir = b.xyz / b.w - a.xyz / a.w;
    gl_Position = vec4(p, 0.9999, 1.0);
})";

// The repeated squaring raises s to the 16th power for the wide glow, while the narrow smoothstep
// draws the disc, about one to two degrees from the sun's centre. With uFogMax at 1 the haze term
// is 0 straight up, yet the squared term still turns the zenith half to fog colour.
const char* kSkyFs = R"(#version 330 core
in vec3 vDir;
uniform vec3 uTop, uHorizon, uSunDir, uSunColor, uFogColor;
uniform float uFogMax;
out vec4 frag;
void main() {
    vec3 d = normalize(vDir);
    float h = d.y;
    vec3 c = h < 0.0 ? uHorizon * 0.96 : mix(uHorizon, uTop, smoothstep(0.0, 0.5, h));
    float s = max(dot(d, uSunDir), 0.0);  // uSunDir points at the sun here
    float glow = s * s;
    glow *= glow;
    glow *= glow;
    c += uSunColor * (smoothstep(0.9995, 0.9998, s) * 1.2 + glow * glow * 0.12);
    // Haze gathers at the horizon; thick fog greys the whole sky.
    float haze = uFogMax * (1.0 - smoothstep(-0.02, 0.3 + 0.5 * uFogMax, h));
    c = mix(c, uFogColor, clamp(haze + 0.5 * uFogMax * uFogMax, 0.0, 1.0));
    frag = vec4(c, 1.0);
})";

// Line points are already in world space, so there is no model matrix.
const char* kLineVs = R"(#version 330 core
layout(location = 0) in vec3 aPos;
uniform mat4 uViewProj;
void main() { gl_Position = uViewProj * vec4(aPos, 1.0); })";

const char* kLineFs = R"(#version 330 core
uniform vec4 uColor;
out vec4 frag;
void main() { frag = uColor; })";

// The fourth component is a size in world units, turned into pixels by distance. With a height of
// 720 and a projection scale of 1.732, uScale is about 624, so a size of 0.1 at depth 10 covers
// about 6 pixels. The lower bound on w avoids dividing by zero close to the eye.
const char* kPointVs = R"(#version 330 core
layout(location = 0) in vec4 aPosSize;
uniform mat4 uViewProj;
uniform float uScale;
void main() {
    gl_Position = uViewProj * vec4(aPosSize.xyz, 1.0);
    gl_PointSize = clamp(aPosSize.w * uScale / max(gl_Position.w, 0.1), 1.0, 64.0);
})";

// Turns the square point sprite into a soft disc: full alpha up to 0.2 from the centre, none from
// 0.5 on, so the corners vanish.
const char* kPointFs = R"(#version 330 core
uniform vec4 uColor;
out vec4 frag;
void main() {
    vec2 d = gl_PointCoord - 0.5;
    float a = 1.0 - smoothstep(0.2, 0.5, length(d));
    frag = vec4(uColor.rgb, uColor.a * a);
})";

// Compiles one stage, or throws with the driver's log, cut to what fits the buffer.
unsigned shader(GLenum type, const char* src) {
    unsigned s = glCreateShader(type);
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    int ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024];
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        throw std::runtime_error(std::string("shader: ") + log);
    }
    return s;
}

// Gives -1 for a uniform that the linker dropped as unused; glUniform calls ignore that location,
// so callers need no check.
int loc(unsigned prog, const char* name) {
    return glGetUniformLocation(prog, name);
}

}  // namespace

unsigned GlRenderer::compile(const char* vs, const char* fs) {
    unsigned p = glCreateProgram();
    unsigned v = shader(GL_VERTEX_SHADER, vs), f = shader(GL_FRAGMENT_SHADER, fs);
    glAttachShader(p, v);
    glAttachShader(p, f);
    glLinkProgram(p);
    // Attached shaders are only marked for deletion here; they go when the program does.
    glDeleteShader(v);
    glDeleteShader(f);
    int ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[1024];
        glGetProgramInfoLog(p, sizeof log, nullptr, log);
        throw std::runtime_error(std::string("program: ") + log);
    }
    return p;
}

GlRenderer::GlRenderer() {
    meshProgram_ = compile(kMeshVs, kMeshFs);
    depthProgram_ = compile(kDepthVs, kDepthFs);
    skyProgram_ = compile(kSkyVs, kSkyFs);
    lineProgram_ = compile(kLineVs, kLineFs);
    pointProgram_ = compile(kPointVs, kPointFs);
    // The sky has no attributes, but a core profile context still needs some vertex array bound to
    // draw.
    glGenVertexArrays(1, &skyVao_);
    glGenVertexArrays(1, &lineVao_);
    glGenBuffers(1, &lineVbo_);
    glBindVertexArray(lineVao_);
    glBindBuffer(GL_ARRAY_BUFFER, lineVbo_);
    glEnableVertexAttribArray(0);
    // The vertex array remembers this buffer and layout, so lines only refills the buffer. The
    // points array below works the same way, with four floats for position and size.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(glm::vec3), nullptr);
    glGenVertexArrays(1, &pointVao_);
    glGenBuffers(1, &pointVbo_);
    glBindVertexArray(pointVao_);
    glBindBuffer(GL_ARRAY_BUFFER, pointVbo_);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(glm::vec4), nullptr);
    glBindVertexArray(0);
    // Made before any mesh is uploaded, because replace binds it.
    glGenBuffers(1, &instanceVbo_);

    // The sun's shadow map: depth compared in the lookup, so four taps give a soft edge.
    glGenTextures(1, &shadowTex_);
    glBindTexture(GL_TEXTURE_2D, shadowTex_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, shadowSize_, shadowSize_, 0,
                 GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Makes a lookup return the result of the comparison, as sampler2DShadow requires, instead of
    // the stored depth. A reference depth at or below the stored one counts as lit.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glGenFramebuffers(1, &shadowFbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadowTex_, 0);
    // With no colour attachment, the draw and read buffers must be off for the framebuffer to be
    // complete.
    glDrawBuffer(GL_NONE);
    glReadBuffer(GL_NONE);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        throw std::runtime_error("shadow map framebuffer incomplete");
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    instances_.reserve(4096);
}

GlRenderer::~GlRenderer() {
    for (auto& m : meshes_) {
        glDeleteBuffers(1, &m.vbo);
        glDeleteBuffers(1, &m.ibo);
        glDeleteVertexArrays(1, &m.vao);
    }
    glDeleteFramebuffers(1, &shadowFbo_);
    glDeleteTextures(1, &shadowTex_);
    glDeleteBuffers(1, &instanceVbo_);
    glDeleteBuffers(1, &lineVbo_);
    glDeleteBuffers(1, &pointVbo_);
    glDeleteVertexArrays(1, &lineVao_);
    glDeleteVertexArrays(1, &pointVao_);
    glDeleteVertexArrays(1, &skyVao_);
    for (unsigned p : {meshProgram_, depthProgram_, skyProgram_, lineProgram_, pointProgram_})
        glDeleteProgram(p);
}

// Adds a mesh and its empty queue together, since the handle indexes both lists, then lets replace
// fill the new buffers.
int GlRenderer::upload(const MeshData& mesh, bool castsShadow) {
    Mesh m;
    m.castsShadow = castsShadow;
    glGenVertexArrays(1, &m.vao);
    glGenBuffers(1, &m.vbo);
    glGenBuffers(1, &m.ibo);
    meshes_.push_back(m);
    queued_.emplace_back();
    int handle = static_cast<int>(meshes_.size()) - 1;
    replace(handle, mesh);
    return handle;
}

// Refills an existing mesh under the same handle. A handle out of range throws here, whereas draw
// and drawRuns ignore it. Emits one index per input vertex, in input order, so triangle n still
// starts at index 3n after merging; drawRuns depends on that.
void GlRenderer::replace(int handle, const MeshData& mesh) {
    Mesh& m = meshes_.at(static_cast<size_t>(handle));
    // Shared vertices once: the software rasteriser shades vertices on one thread, so a
    // smooth mesh drawn by index costs a fraction of its triangle soup.
    uniqueVertices_.clear();
    indices_.clear();
    // Keys look straight at the bytes of mesh.vertices, so no vertex is copied for the lookup and
    // only bitwise equal vertices merge. Triangles A B C and C B D give four vertices and the
    // indices 0 1 2 2 1 3.
    std::unordered_map<std::string_view, uint32_t> seen;
    seen.reserve(mesh.vertices.size());
    for (const Vertex& v : mesh.vertices) {
        std::string_view key(reinterpret_cast<const char*>(&v), sizeof(Vertex));
        // The size before the push is the index a new vertex will get; for a known vertex,
        // try_emplace leaves the stored index alone.
        auto [it, fresh] = seen.try_emplace(key, static_cast<uint32_t>(uniqueVertices_.size()));
        if (fresh) uniqueVertices_.push_back(v);
        indices_.push_back(it->second);
    }
    glBindVertexArray(m.vao);
    glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(uniqueVertices_.size() * sizeof(Vertex)),
                 uniqueVertices_.data(), GL_STATIC_DRAW);
    // The index buffer binding belongs to the bound vertex array, so later draws only have to bind
    // m.vao.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                 static_cast<GLsizeiptr>(indices_.size() * sizeof(uint32_t)), indices_.data(),
                 GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<void*>(offsetof(Vertex, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<void*>(offsetof(Vertex, normal)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<void*>(offsetof(Vertex, color)));
    // The per-instance model matrix (four columns) and tint, from the instance buffer.
    glBindBuffer(GL_ARRAY_BUFFER, instanceVbo_);
    // A divisor of 1 moves these attributes on once per instance instead of once per vertex. Their
    // pointers are set in bindInstances, as the offset changes with the batch.
    for (int i = 0; i < 5; ++i) {
        glEnableVertexAttribArray(3 + i);
        glVertexAttribDivisor(3 + i, 1);
    }
    glBindVertexArray(0);
    m.count = static_cast<int>(indices_.size());
}

// Points the instance attributes at element first of the shared buffer. OpenGL 3.3 has no draw
// call with a base instance, so the start goes into the attribute offsets: with first = 10, the
// third matrix column begins 32 bytes into the eleventh Instance. This relies on the model matrix
// being the first member. The mesh's vertex array stays bound for the draw that follows.
void GlRenderer::bindInstances(const Mesh& m, size_t first) {
    glBindVertexArray(m.vao);
    glBindBuffer(GL_ARRAY_BUFFER, instanceVbo_);
    const size_t base = first * sizeof(Instance);
    for (int i = 0; i < 4; ++i)
        glVertexAttribPointer(3 + i, 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                              reinterpret_cast<void*>(base + sizeof(glm::vec4) * i));
    glVertexAttribPointer(7, 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                          reinterpret_cast<void*>(base + offsetof(Instance, tint)));
}

void GlRenderer::beginFrame(int width, int height, const View& view, const Lighting& l) {
    width_ = width;
    height_ = height;
    view_ = view;
    light_ = l;
    drawCalls_ = 0;
    // Only queues used last frame are emptied, so the cost follows what was drawn and not how many
    // meshes exist. The vectors keep their memory.
    for (int h : touched_) queued_[static_cast<size_t>(h)].clear();
    touched_.clear();
    // The entries of runs_ stay allocated; drawRuns overwrites them from the start.
    runsUsed_ = 0;
}

// Records parts of one mesh, given as ranges of triangles, to be drawn under a single model
// matrix. If the two lists differ in length, the surplus entries are ignored.
void GlRenderer::drawRuns(int handle, const glm::mat4& model, const std::vector<int>& first,
                          const std::vector<int>& count) {
    if (handle < 0 || handle >= static_cast<int>(meshes_.size())) return;
    if (runsUsed_ == runs_.size()) runs_.emplace_back();
    Runs& r = runs_[runsUsed_++];
    r.handle = handle;
    r.offsets.clear();
    r.counts.clear();
    for (size_t i = 0; i < first.size() && i < count.size(); ++i) {
        // Triangles become a byte offset into the index buffer: first 10 gives 10 * 3 * 4 = 120
        // bytes, and a count of 4 gives 12 indices.
        r.offsets.push_back(
            reinterpret_cast<const void*>(static_cast<uintptr_t>(first[i]) * 3 * sizeof(uint32_t)));
        r.counts.push_back(count[i] * 3);
    }
    r.model = model;
}

void GlRenderer::draw(int handle, const glm::mat4& model, glm::vec4 tint) {
    if (handle < 0 || handle >= static_cast<int>(meshes_.size())) return;
    auto& q = queued_[static_cast<size_t>(handle)];
    // An empty queue means this is the mesh's first draw of the frame, so a handle enters touched_
    // once and its instances are batched once.
    if (q.empty()) touched_.push_back(handle);
    q.push_back({model, tint});
}

// Issues one instanced call per batch, reading the ranges that flushMeshes laid out in the
// instance buffer, which must be uploaded by then.
void GlRenderer::drawBatches(const std::vector<Batch>& batches, bool shadowPass) {
    for (const Batch& b : batches) {
        const Mesh& m = meshes_[static_cast<size_t>(b.handle)];
        if (shadowPass && !m.castsShadow) continue;
        bindInstances(m, b.first);
        glDrawElementsInstanced(GL_TRIANGLES, m.count, GL_UNSIGNED_INT, nullptr,
                                static_cast<int>(b.count));
        ++drawCalls_;
    }
}

// Call once per frame after the last draw. The queues are emptied in beginFrame and not here, so a
// second call would draw the same meshes again.
void GlRenderer::flushMeshes() {
    // One instance buffer for the frame: the opaque batches, then the blended ones.
    instances_.clear();
    opaque_.clear();
    blended_.clear();
    // Batches then run in handle order, whatever order the draws came in.
    std::sort(touched_.begin(), touched_.end());
    for (int pass = 0; pass < 2; ++pass)
        for (int h : touched_) {
            const auto& q = queued_[static_cast<size_t>(h)];
            const size_t first = instances_.size();
            // A tint alpha below 1 sends an instance to the blended pass. A mesh queued with
            // alphas 1, 0.5 and 1 gives an opaque batch of two and a blended batch of one.
            for (const Instance& i : q)
                if ((i.tint.a < 1) == (pass == 1)) instances_.push_back(i);
            if (instances_.size() > first)
                (pass == 0 ? opaque_ : blended_).push_back({h, first, instances_.size() - first});
        }
    // The shadow map's casters: opaque instances near the shadow centre, after the rest.
    const float radius = 45;
    casters_.clear();
    for (const Batch& b : opaque_) {
        if (!meshes_[static_cast<size_t>(b.handle)].castsShadow) continue;
        const size_t first = instances_.size();
        // Goes by index because the push below can reallocate the vector being read.
        for (size_t i = b.first; i < b.first + b.count; ++i) {
            glm::vec3 p(instances_[i].model[3]);
            glm::vec2 d(p.x - view_.shadowCentre.x, p.z - view_.shadowCentre.z);
            // Distance is measured on the ground plane from the instance's origin. The extra 8
            // units keep objects centred just outside the 45 unit box whose shape or shadow may
            // reach into it.
            if (glm::dot(d, d) < (radius + 8) * (radius + 8)) instances_.push_back(instances_[i]);
        }
        if (instances_.size() > first)
            casters_.push_back({b.handle, first, instances_.size() - first});
    }
    // The tiled meshes' model matrices ride in the same buffer.
    for (size_t i = 0; i < runsUsed_; ++i) {
        // Remembers where this matrix sits, for bindInstances in the colour pass. Runs are not
        // added to casters_, so they receive shadows but cast none.
        runs_[i].instance = instances_.size();
        instances_.push_back({runs_[i].model, glm::vec4(1)});
    }
    glBindBuffer(GL_ARRAY_BUFFER, instanceVbo_);
    // A single upload before the first draw serves all mesh passes. Respecifying the whole store
    // lets the driver hand out fresh memory instead of waiting for the last frame's draws.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(instances_.size() * sizeof(Instance)),
                 instances_.data(), GL_STREAM_DRAW);

    // The sun's view: an orthographic box around the shadow centre, moved in whole texels so
    // that shadow edges do not crawl as the camera moves.
    glm::vec3 dir = glm::normalize(light_.sunDirection);
    // With the sun almost straight overhead, the usual up vector would be parallel to the view
    // direction and lookAt would break down.
    glm::vec3 up = std::abs(dir.y) > 0.99f ? glm::vec3(0, 0, 1) : glm::vec3(0, 1, 0);
    glm::mat4 lightView = glm::lookAt(view_.shadowCentre - dir * 150.f, view_.shadowCentre, up);
    glm::vec4 c = lightView * glm::vec4(view_.shadowCentre, 1);
    const float texel = 2 * radius / static_cast<float>(shadowSize_);
    glm::vec2 snap = glm::floor(glm::vec2(c) / texel) * texel - glm::vec2(c);
    // The eye sits 150 units back toward the sun, so the depth range 1 to 400 takes in casters up
    // to 149 units on the sun's side of the centre and receivers up to 250 beyond it.
    glm::mat4 lightProj = glm::ortho(-radius + snap.x, radius + snap.x, -radius + snap.y,
                                     radius + snap.y, 1.f, 400.f);
    lightViewProj_ = lightProj * lightView;

    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    // Both sides of a triangle are drawn; the mesh shader turns the normal toward the eye to
    // match.
    glDisable(GL_CULL_FACE);
    glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo_);
    glViewport(0, 0, shadowSize_, shadowSize_);
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_POLYGON_OFFSET_FILL);
    // Pushes the stored depths slightly away from the sun, more on steep slopes, which together
    // with the shader's bias keeps lit surfaces from shadowing themselves.
    glPolygonOffset(1.5f, 3.f);
    glUseProgram(depthProgram_);
    glUniformMatrix4fv(loc(depthProgram_, "uLightViewProj"), 1, GL_FALSE,
                       glm::value_ptr(lightViewProj_));
    drawBatches(casters_, true);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    // The shadow pass left the viewport at the map's size.
    glViewport(0, 0, width_, height_);
    glClearColor(light_.skyHorizon.r, light_.skyHorizon.g, light_.skyHorizon.b, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const glm::mat4 vp = view_.projection * view_.view;
    glUseProgram(meshProgram_);
    glUniformMatrix4fv(loc(meshProgram_, "uViewProj"), 1, GL_FALSE, glm::value_ptr(vp));
    glUniformMatrix4fv(loc(meshProgram_, "uLightViewProj"), 1, GL_FALSE,
                       glm::value_ptr(lightViewProj_));
    glUniform3fv(loc(meshProgram_, "uSunDir"), 1, glm::value_ptr(light_.sunDirection));
    glUniform3fv(loc(meshProgram_, "uSunColor"), 1, glm::value_ptr(light_.sunColor));
    glUniform3fv(loc(meshProgram_, "uAmbient"), 1, glm::value_ptr(light_.ambient));
    glUniform3fv(loc(meshProgram_, "uFogColor"), 1, glm::value_ptr(light_.fogColor));
    glUniform3fv(loc(meshProgram_, "uEye"), 1, glm::value_ptr(view_.eye));
    glUniform1f(loc(meshProgram_, "uFogStart"), light_.fogStart);
    glUniform1f(loc(meshProgram_, "uFogEnd"), light_.fogEnd);
    glUniform1f(loc(meshProgram_, "uFogMax"), light_.fogMax);
    glUniform1f(loc(meshProgram_, "uShadowStrength"), light_.shadowStrength);
    glUniform1f(loc(meshProgram_, "uTexel"), 1.f / static_cast<float>(shadowSize_));
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, shadowTex_);
    // A sampler takes the texture unit's number, not the texture's name.
    glUniform1i(loc(meshProgram_, "uShadow"), 0);
    for (size_t i = 0; i < runsUsed_; ++i) {
        const Runs& r = runs_[i];
        if (r.counts.empty()) continue;
        bindInstances(meshes_[static_cast<size_t>(r.handle)], r.instance);
        // This call is not instanced, so attributes with a divisor stay on their first element,
        // the matrix that bindInstances just pointed at. All the ranges go out in one call.
        glMultiDrawElements(GL_TRIANGLES, r.counts.data(), GL_UNSIGNED_INT, r.offsets.data(),
                            static_cast<int>(r.counts.size()));
        ++drawCalls_;
    }
    drawBatches(opaque_, false);
    // The sky after the opaque meshes: only the pixels they left are shaded.
    glUseProgram(skyProgram_);
    const glm::mat4 inv = glm::inverse(vp);
    glUniformMatrix4fv(loc(skyProgram_, "uInvViewProj"), 1, GL_FALSE, glm::value_ptr(inv));
    glUniform3fv(loc(skyProgram_, "uTop"), 1, glm::value_ptr(light_.skyTop));
    glUniform3fv(loc(skyProgram_, "uHorizon"), 1, glm::value_ptr(light_.skyHorizon));
    const glm::vec3 towardSun = -glm::normalize(light_.sunDirection);
    // The sky shader wants the direction to the sun, the opposite sign from the mesh shader's
    // uSunDir.
    glUniform3fv(loc(skyProgram_, "uSunDir"), 1, glm::value_ptr(towardSun));
    glUniform3fv(loc(skyProgram_, "uSunColor"), 1, glm::value_ptr(light_.sunColor));
    glUniform3fv(loc(skyProgram_, "uFogColor"), 1, glm::value_ptr(light_.fogColor));
    // The sky's haze has its own setting, passed under the name that means ground fog in the mesh
    // shader.
    glUniform1f(loc(skyProgram_, "uFogMax"), light_.skyHaze);
    // The sky tests depth but must not write it, or it could hide distant blended meshes, lines
    // and points drawn later.
    glDepthMask(GL_FALSE);
    glBindVertexArray(skyVao_);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glDepthMask(GL_TRUE);
    ++drawCalls_;

    // Blended meshes come after the sky so that they mix with it. They are tested against opaque
    // depth but write none, so one does not cut out another behind it.
    if (!blended_.empty()) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDepthMask(GL_FALSE);
        drawBatches(blended_, false);
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
    }
    glBindVertexArray(0);

    // Uniforms stay with their program, so the camera is set once here and lines and points only
    // add their colour.
    glUseProgram(lineProgram_);
    glUniformMatrix4fv(loc(lineProgram_, "uViewProj"), 1, GL_FALSE, glm::value_ptr(vp));
    glUseProgram(pointProgram_);
    glUniformMatrix4fv(loc(pointProgram_, "uViewProj"), 1, GL_FALSE, glm::value_ptr(vp));
    glUniform1f(loc(pointProgram_, "uScale"),
                static_cast<float>(height_) * view_.projection[1][1] * 0.5f);
}

// Takes points in pairs, one segment for two points; a leftover last point is not drawn. Depth
// testing is still on from flushMeshes, so meshes hide lines.
void GlRenderer::lines(const std::vector<glm::vec3>& pts, glm::vec4 color) {
    if (pts.size() < 2) return;
    glUseProgram(lineProgram_);
    glUniform4fv(loc(lineProgram_, "uColor"), 1, glm::value_ptr(color));
    glBindVertexArray(lineVao_);
    glBindBuffer(GL_ARRAY_BUFFER, lineVbo_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(pts.size() * sizeof(glm::vec3)),
                 pts.data(), GL_STREAM_DRAW);
    if (color.a < 1) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    glDrawArrays(GL_LINES, 0, static_cast<int>(pts.size()));
    glDisable(GL_BLEND);
    ++drawCalls_;
}

void GlRenderer::points(const std::vector<glm::vec4>& ps, glm::vec4 color) {
    if (ps.empty()) return;
    glUseProgram(pointProgram_);
    glUniform4fv(loc(pointProgram_, "uColor"), 1, glm::value_ptr(color));
    // Without this, OpenGL ignores the gl_PointSize written by the vertex shader.
    glEnable(GL_PROGRAM_POINT_SIZE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // The soft rims of the discs would otherwise block points behind them through their
    // transparent pixels.
    glDepthMask(GL_FALSE);
    glBindVertexArray(pointVao_);
    glBindBuffer(GL_ARRAY_BUFFER, pointVbo_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(ps.size() * sizeof(glm::vec4)), ps.data(),
                 GL_STREAM_DRAW);
    glDrawArrays(GL_POINTS, 0, static_cast<int>(ps.size()));
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    ++drawCalls_;
}

// Returns tightly packed RGBA with the top row first. Call it before the buffers are swapped, as
// the back buffer's contents are undefined afterwards.
std::vector<unsigned char> readPixels(int w, int h) {
    std::vector<unsigned char> rows(static_cast<size_t>(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    // OpenGL's first row is the bottom one.
    std::vector<unsigned char> out(rows.size());
    size_t stride = static_cast<size_t>(w) * 4;
    // Flips the image by rows: at height 720, output row 0 comes from row 719.
    for (int y = 0; y < h; ++y)
        std::copy_n(rows.data() + static_cast<size_t>(h - 1 - y) * stride, stride,
                    out.data() + static_cast<size_t>(y) * stride);
    return out;
}

// Expects w * h * 4 bytes, top row first, as readPixels returns them; gives false when the file
// cannot be written.
bool writePng(const std::string& file, int w, int h, const std::vector<unsigned char>& rgba) {
    return stbi_write_png(file.c_str(), w, h, 4, rgba.data(), w * 4) != 0;
}

}  // namespace wh::desktop
