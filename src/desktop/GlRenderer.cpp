#include "desktop/GlRenderer.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include <glm/gtc/type_ptr.hpp>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace wh::desktop {

namespace {

const char* kMeshVs = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec3 aColor;
uniform mat4 uModel, uViewProj;
out vec3 vColor; out vec3 vNormal; out vec3 vWorld;
void main() {
    vec4 w = uModel * vec4(aPos, 1.0);
    vWorld = w.xyz;
    vNormal = mat3(transpose(inverse(uModel))) * aNormal;
    vColor = aColor;
    gl_Position = uViewProj * w;
})";

const char* kMeshFs = R"(#version 330 core
in vec3 vColor; in vec3 vNormal; in vec3 vWorld;
uniform vec3 uSunDir, uSunColor, uAmbient, uFogColor, uEye;
uniform float uFogStart, uFogEnd;
uniform vec4 uTint;
out vec4 frag;
void main() {
    vec3 n = normalize(vNormal);
    float d = max(dot(n, -normalize(uSunDir)), 0.0);
    vec3 c = vColor * uTint.rgb * (uAmbient + uSunColor * d);
    float dist = length(vWorld - uEye);
    float f = clamp((dist - uFogStart) / max(uFogEnd - uFogStart, 1.0), 0.0, 1.0);
    frag = vec4(mix(c, uFogColor, f), uTint.a);
})";

const char* kSkyVs = R"(#version 330 core
out vec2 vUv;
void main() {
    vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
    vUv = p;
    gl_Position = vec4(p * 2.0 - 1.0, 0.9999, 1.0);
})";

const char* kSkyFs = R"(#version 330 core
in vec2 vUv;
uniform vec3 uTop, uHorizon;
out vec4 frag;
void main() {
    float t = clamp(vUv.y * 1.2 - 0.1, 0.0, 1.0);
    frag = vec4(mix(uHorizon, uTop, t * t * (3.0 - 2.0 * t)), 1.0);
})";

const char* kLineVs = R"(#version 330 core
layout(location = 0) in vec3 aPos;
uniform mat4 uViewProj;
void main() { gl_Position = uViewProj * vec4(aPos, 1.0); })";

const char* kLineFs = R"(#version 330 core
uniform vec4 uColor;
out vec4 frag;
void main() { frag = uColor; })";

const char* kPointVs = R"(#version 330 core
layout(location = 0) in vec4 aPosSize;
uniform mat4 uViewProj;
uniform float uScale;
void main() {
    gl_Position = uViewProj * vec4(aPosSize.xyz, 1.0);
    gl_PointSize = clamp(aPosSize.w * uScale / max(gl_Position.w, 0.1), 1.0, 64.0);
})";

const char* kPointFs = R"(#version 330 core
uniform vec4 uColor;
out vec4 frag;
void main() {
    vec2 d = gl_PointCoord - 0.5;
    float a = 1.0 - smoothstep(0.2, 0.5, length(d));
    frag = vec4(uColor.rgb, uColor.a * a);
})";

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
    skyProgram_ = compile(kSkyVs, kSkyFs);
    lineProgram_ = compile(kLineVs, kLineFs);
    pointProgram_ = compile(kPointVs, kPointFs);
    glGenVertexArrays(1, &skyVao_);
    glGenVertexArrays(1, &lineVao_);
    glGenBuffers(1, &lineVbo_);
    glBindVertexArray(lineVao_);
    glBindBuffer(GL_ARRAY_BUFFER, lineVbo_);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(glm::vec3), nullptr);
    glGenVertexArrays(1, &pointVao_);
    glGenBuffers(1, &pointVbo_);
    glBindVertexArray(pointVao_);
    glBindBuffer(GL_ARRAY_BUFFER, pointVbo_);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(glm::vec4), nullptr);
    glBindVertexArray(0);
}

GlRenderer::~GlRenderer() {
    for (auto& m : meshes_) {
        glDeleteBuffers(1, &m.vbo);
        glDeleteVertexArrays(1, &m.vao);
    }
    glDeleteBuffers(1, &lineVbo_);
    glDeleteBuffers(1, &pointVbo_);
    glDeleteVertexArrays(1, &lineVao_);
    glDeleteVertexArrays(1, &pointVao_);
    glDeleteVertexArrays(1, &skyVao_);
    glDeleteProgram(meshProgram_);
    glDeleteProgram(skyProgram_);
    glDeleteProgram(lineProgram_);
    glDeleteProgram(pointProgram_);
}

int GlRenderer::upload(const MeshData& mesh) {
    Mesh m;
    glGenVertexArrays(1, &m.vao);
    glGenBuffers(1, &m.vbo);
    meshes_.push_back(m);
    int handle = static_cast<int>(meshes_.size()) - 1;
    replace(handle, mesh);
    return handle;
}

void GlRenderer::replace(int handle, const MeshData& mesh) {
    Mesh& m = meshes_.at(static_cast<size_t>(handle));
    glBindVertexArray(m.vao);
    glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh.vertices.size() * sizeof(Vertex)),
                 mesh.vertices.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<void*>(offsetof(Vertex, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<void*>(offsetof(Vertex, normal)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<void*>(offsetof(Vertex, color)));
    glBindVertexArray(0);
    m.count = static_cast<int>(mesh.vertices.size());
}

void GlRenderer::beginFrame(int width, int height, const View& view, const Lighting& l) {
    width_ = width;
    height_ = height;
    view_ = view;
    drawCalls_ = 0;
    glViewport(0, 0, width, height);
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glClearColor(l.skyHorizon.r, l.skyHorizon.g, l.skyHorizon.b, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    glUseProgram(skyProgram_);
    glUniform3fv(loc(skyProgram_, "uTop"), 1, glm::value_ptr(l.skyTop));
    glUniform3fv(loc(skyProgram_, "uHorizon"), 1, glm::value_ptr(l.skyHorizon));
    glDepthMask(GL_FALSE);
    glBindVertexArray(skyVao_);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glDepthMask(GL_TRUE);
    ++drawCalls_;

    glm::mat4 vp = view.projection * view.view;
    glUseProgram(meshProgram_);
    glUniformMatrix4fv(loc(meshProgram_, "uViewProj"), 1, GL_FALSE, glm::value_ptr(vp));
    glUniform3fv(loc(meshProgram_, "uSunDir"), 1, glm::value_ptr(l.sunDirection));
    glUniform3fv(loc(meshProgram_, "uSunColor"), 1, glm::value_ptr(l.sunColor));
    glUniform3fv(loc(meshProgram_, "uAmbient"), 1, glm::value_ptr(l.ambient));
    glUniform3fv(loc(meshProgram_, "uFogColor"), 1, glm::value_ptr(l.fogColor));
    glUniform3fv(loc(meshProgram_, "uEye"), 1, glm::value_ptr(view.eye));
    glUniform1f(loc(meshProgram_, "uFogStart"), l.fogStart);
    glUniform1f(loc(meshProgram_, "uFogEnd"), l.fogEnd);
    glUseProgram(lineProgram_);
    glUniformMatrix4fv(loc(lineProgram_, "uViewProj"), 1, GL_FALSE, glm::value_ptr(vp));
    glUseProgram(pointProgram_);
    glUniformMatrix4fv(loc(pointProgram_, "uViewProj"), 1, GL_FALSE, glm::value_ptr(vp));
    glUniform1f(loc(pointProgram_, "uScale"),
                static_cast<float>(height) * view.projection[1][1] * 0.5f);
}

void GlRenderer::draw(int handle, const glm::mat4& model, glm::vec4 tint) {
    if (handle < 0 || handle >= static_cast<int>(meshes_.size())) return;
    const Mesh& m = meshes_[static_cast<size_t>(handle)];
    glUseProgram(meshProgram_);
    glUniformMatrix4fv(loc(meshProgram_, "uModel"), 1, GL_FALSE, glm::value_ptr(model));
    glUniform4fv(loc(meshProgram_, "uTint"), 1, glm::value_ptr(tint));
    if (tint.a < 1) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    glBindVertexArray(m.vao);
    glDrawArrays(GL_TRIANGLES, 0, m.count);
    if (tint.a < 1) glDisable(GL_BLEND);
    ++drawCalls_;
}

void GlRenderer::lines(const std::vector<glm::vec3>& pts, glm::vec4 color) {
    if (pts.size() < 2) return;
    glUseProgram(lineProgram_);
    glUniform4fv(loc(lineProgram_, "uColor"), 1, glm::value_ptr(color));
    glBindVertexArray(lineVao_);
    glBindBuffer(GL_ARRAY_BUFFER, lineVbo_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(pts.size() * sizeof(glm::vec3)),
                 pts.data(), GL_STREAM_DRAW);
    glDrawArrays(GL_LINES, 0, static_cast<int>(pts.size()));
    ++drawCalls_;
}

void GlRenderer::points(const std::vector<glm::vec4>& ps, glm::vec4 color) {
    if (ps.empty()) return;
    glUseProgram(pointProgram_);
    glUniform4fv(loc(pointProgram_, "uColor"), 1, glm::value_ptr(color));
    glEnable(GL_PROGRAM_POINT_SIZE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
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

std::vector<unsigned char> readPixels(int w, int h) {
    std::vector<unsigned char> rows(static_cast<size_t>(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    // OpenGL's first row is the bottom one.
    std::vector<unsigned char> out(rows.size());
    size_t stride = static_cast<size_t>(w) * 4;
    for (int y = 0; y < h; ++y)
        std::copy_n(rows.data() + static_cast<size_t>(h - 1 - y) * stride, stride,
                    out.data() + static_cast<size_t>(y) * stride);
    return out;
}

bool writePng(const std::string& file, int w, int h, const std::vector<unsigned char>& rgba) {
    return stbi_write_png(file.c_str(), w, h, 4, rgba.data(), w * 4) != 0;
}

}  // namespace wh::desktop
