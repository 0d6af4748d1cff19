#include "desktop/UiLayer.h"

#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "platform/camera.h"
#include "platform/hud_markers.h"
#include "platform/input.h"
#include "platform/ui.h"

namespace wh::desktop {

namespace {

constexpr float kPi = 3.14159265f;

ImU32 col(const Color& c, float alpha = 1) {
    return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, c.a * alpha));
}

const char* kFontPaths[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                            "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};

// Sprites are drawn as shapes: round ones for knobs and sticks, rounded boxes for the rest.
bool roundSprite(const std::string& s) {
    return s.find("circle") != std::string::npos || s.find("knob") != std::string::npos ||
           s.find("round") != std::string::npos || s.find("stick") != std::string::npos ||
           s.find("joystick") != std::string::npos;
}

void fieldTree(Component& c) {
    for (const ComponentType* t = &c.type(); t; t = t->base)
        for (const auto& f : t->fields) {
            std::string v = f.get(&c).dump();
            if (v.size() > 80) v = v.substr(0, 77) + "...";
            ImGui::Text("%s = %s", f.name.c_str(), v.c_str());
        }
}

void objectTree(SceneObject& o) {
    ImGuiTreeNodeFlags flags =
        o.children().empty() && o.components().empty() ? ImGuiTreeNodeFlags_Leaf : 0;
    if (!o.activeInHierarchy()) ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(150, 150, 150, 255));
    bool open = ImGui::TreeNodeEx(static_cast<void*>(&o), flags, "%s  [%s]", o.name().c_str(),
                                  o.tag().c_str());
    if (!o.activeInHierarchy()) ImGui::PopStyleColor();
    if (!open) return;
    for (const auto& c : o.components()) {
        if (c->destroyed()) continue;
        if (ImGui::TreeNode(static_cast<void*>(c.get()), ":%s%s", c->type().name.c_str(),
                            c->enabled() ? "" : " (off)")) {
            fieldTree(*c);
            ImGui::TreePop();
        }
    }
    for (auto* ch : o.children()) objectTree(*ch);
    ImGui::TreePop();
}

}  // namespace

UiLayer::UiLayer(SDL_Window* window, void* glContext) : window_(window) {
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // nothing written next to the game
    for (const char* p : kFontPaths)
        if (std::filesystem::exists(p)) {
            font_ = io.Fonts->AddFontFromFileTTF(p, 48.f);
            break;
        }
    if (!font_) font_ = io.Fonts->AddFontDefault();
    io.FontGlobalScale = 15.f / 48.f;  // the overlay's windows; UI text sets its own size
    ImGui::StyleColorsDark();
    ImGui_ImplSDL2_InitForOpenGL(window, glContext);
    ImGui_ImplOpenGL3_Init("#version 330");
}

UiLayer::~UiLayer() {
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
}

Vec2 UiLayer::toUi(World& world, float wx, float wy) const {
    int ww, wh;
    SDL_GetWindowSize(window_, &ww, &wh);
    auto* ui = world.system<UISystem>();
    Vec2 screen = ui ? ui->screenSize() : Vec2(static_cast<float>(ww), static_cast<float>(wh));
    // The UI counts pixels from the bottom left, y up.
    return {wx / std::max(ww, 1) * screen.x, (1.f - wy / std::max(wh, 1)) * screen.y};
}

bool UiLayer::showsUi(World& world, Vec2 p) const {
    auto* ui = world.system<UISystem>();
    if (!ui) return false;
    bool shown = false;
    ui->forEachGraphic([&](Graphic& g, const Rect& r, float alpha) {
        if (shown || !r.contains(p) || g.color.a * alpha < 0.02f) return;
        if (auto* t = dynamic_cast<Text*>(&g); t && t->text.empty()) return;
        if (auto* img = dynamic_cast<Image*>(&g);
            img && img->type == Image::Type::Filled && img->fillAmount() <= 0)
            return;
        shown = true;
    });
    return shown;
}

bool UiLayer::handle(World& world, const SDL_Event& e) {
    if (ImGui::GetCurrentContext()) {
        ImGui_ImplSDL2_ProcessEvent(&e);
        // The debug overlay's windows take the presses made on them.
        if (e.type == SDL_MOUSEBUTTONDOWN && ImGui::GetIO().WantCaptureMouse) return true;
    }
    auto* ui = world.system<UISystem>();
    if (!ui) return false;
    auto* input = world.system<InputSystem>();
    bool locked = input && input->cursorLocked();
    switch (e.type) {
        case SDL_MOUSEBUTTONDOWN:
            // Only the left button presses; a game that locked the cursor takes every click.
            if (e.button.button != SDL_BUTTON_LEFT || locked || e.button.which == SDL_TOUCH_MOUSEID)
                return false;
            {
                Vec2 p =
                    toUi(world, static_cast<float>(e.button.x), static_cast<float>(e.button.y));
                // A click on the open world is left to the devices, where it attacks.
                if (!showsUi(world, p)) return false;
                ui->queuePointer(0, PointerPhase::Down, p);
                mouseDown_ = true;
            }
            return true;
        case SDL_MOUSEMOTION:
            if (!mouseDown_ || e.motion.which == SDL_TOUCH_MOUSEID) return false;
            ui->queuePointer(
                0, PointerPhase::Move,
                toUi(world, static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)));
            return true;
        case SDL_MOUSEBUTTONUP:
            if (e.button.button != SDL_BUTTON_LEFT || !mouseDown_ ||
                e.button.which == SDL_TOUCH_MOUSEID)
                return false;
            ui->queuePointer(
                0, PointerPhase::Up,
                toUi(world, static_cast<float>(e.button.x), static_cast<float>(e.button.y)));
            mouseDown_ = false;
            return true;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            int ww, wh;
            SDL_GetWindowSize(window_, &ww, &wh);
            Vec2 p = toUi(world, e.tfinger.x * ww, e.tfinger.y * wh);
            // Fingers after the mouse's pointer 0; SDL numbers them from 0 per touch.
            int id = 1 + static_cast<int>(e.tfinger.fingerId % 9);
            PointerPhase ph = e.type == SDL_FINGERDOWN ? PointerPhase::Down
                              : e.type == SDL_FINGERUP ? PointerPhase::Up
                                                       : PointerPhase::Move;
            ui->queuePointer(id, ph, p);
            return true;
        }
        default:
            return false;
    }
}

void UiLayer::drawCanvases(World& world, float sx, float sy, int windowH) {
    auto* ui = world.system<UISystem>();
    if (!ui) return;
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    Vec2 screen = ui->screenSize();
    // UI pixels (bottom-left origin) to window points (top-left origin).
    auto pt = [&](Vec2 p) { return ImVec2(p.x * sx, windowH - p.y * sy); };
    std::vector<TextRun> runs;
    float canvasScale = std::min(screen.x / 1920.f, screen.y / 1080.f);
    ui->forEachGraphic([&](Graphic& g, const Rect& r, float alpha) {
        ImVec2 a = pt({r.min.x, r.max.y}), b = pt({r.max.x, r.min.y});  // top-left, bottom-right
        if (auto* img = dynamic_cast<Image*>(&g)) {
            Color c = img->color;
            if (auto* sel = img->object().getComponent<Selectable>())
                if (!sel->isInteractable()) c = Color(glm::vec3(c) * 0.5f + 0.25f, c.a * 0.7f);
            ImU32 fill = col(c, alpha);
            bool filled = img->type == Image::Type::Filled;
            float amount = filled ? img->fillAmount() : 1.f;
            if (amount <= 0) return;
            bool round = roundSprite(img->sprite);
            if (filled && img->fillMethod == Image::FillMethod::Radial360) {
                ImVec2 ctr((a.x + b.x) / 2, (a.y + b.y) / 2);
                float rad = std::min(b.x - a.x, b.y - a.y) / 2;
                dl->PathLineTo(ctr);
                dl->PathArcTo(ctr, rad, -kPi / 2, -kPi / 2 + amount * 2 * kPi, 48);
                dl->PathFillConvex(fill);
                return;
            }
            if (filled && img->fillMethod == Image::FillMethod::Horizontal)
                b.x = a.x + (b.x - a.x) * amount;
            if (filled && img->fillMethod == Image::FillMethod::Vertical)
                a.y = b.y - (b.y - a.y) * amount;
            if (round) {
                ImVec2 ctr((a.x + b.x) / 2, (a.y + b.y) / 2);
                float rad = std::min(b.x - a.x, b.y - a.y) / 2;
                dl->AddCircleFilled(ctr, rad, fill, 40);
            } else {
                float rr = std::min(12.f * sy, std::min(b.x - a.x, b.y - a.y) * 0.3f);
                dl->AddRectFilled(a, b, fill, rr);
            }
        } else if (auto* t = dynamic_cast<Text*>(&g)) {
            parseRichText(t->text, t->color, t->fontSize, runs);
            float px = t->fontSize * sy;
            // Measure the runs to align them as one line per line break.
            float total = 0;
            for (auto& run : runs)
                total += font_
                             ->CalcTextSizeA(run.size * sy, FLT_MAX, 0, run.text.data(),
                                             run.text.data() + run.text.size())
                             .x;
            int al = static_cast<int>(t->alignment);
            float x = al % 3 == 0 ? a.x : al % 3 == 1 ? (a.x + b.x - total) / 2 : b.x - total;
            float y = al / 3 == 0 ? a.y : al / 3 == 1 ? (a.y + b.y - px) / 2 : b.y - px;
            for (auto& run : runs) {
                float size = run.size * sy;
                dl->AddText(font_, size, ImVec2(x, y + (px - size) * 0.8f), col(run.color, alpha),
                            run.text.data(), run.text.data() + run.text.size());
                x += font_
                         ->CalcTextSizeA(size, FLT_MAX, 0, run.text.data(),
                                         run.text.data() + run.text.size())
                         .x;
            }
        }
    });
    (void)canvasScale;
}

// Navigation markers: on the object, or at the screen's edge with an arrow and the distance.
void UiLayer::drawMarkers(World& world, float sx, float sy, int windowH) {
    auto* hm = world.system<HudMarkerSystem>();
    Camera* cam = Camera::main(world);
    auto* ui = world.system<UISystem>();
    if (!hm || !cam || !ui) return;
    std::vector<HudMarkerSystem::Placed> placed;
    hm->place(*cam, ui->screenSize(), placed);
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    for (const auto& p : placed) {
        ImVec2 c(p.at.position.x * sx, windowH - p.at.position.y * sy);
        float r = 14 * sy * 1.5f;
        ImU32 colour = col(p.marker->color);
        dl->AddCircleFilled(c, r, IM_COL32(0, 0, 0, 110), 24);
        dl->AddCircle(c, r, colour, 24, 3);
        if (!p.at.onScreen) {
            float a = -glm::radians(p.at.angle);  // screen y grows downward
            ImVec2 tip(c.x + std::cos(a) * r * 1.8f, c.y + std::sin(a) * r * 1.8f);
            ImVec2 l(c.x + std::cos(a + 0.5f) * r, c.y + std::sin(a + 0.5f) * r);
            ImVec2 rr(c.x + std::cos(a - 0.5f) * r, c.y + std::sin(a - 0.5f) * r);
            dl->AddTriangleFilled(tip, l, rr, colour);
        }
        std::string label = p.marker->text;
        if (p.marker->showDistance) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%s%.0f m", label.empty() ? "" : "  ", p.at.distance);
            label += buf;
        }
        float below = r + 2;
        if (p.at.onScreen && p.marker->bar) {
            const float fill = std::clamp(p.marker->bar->normalizedValue(), 0.f, 1.f);
            const float w = r * 3, h = 6 * sy * 1.5f;
            ImVec2 a(c.x - w / 2, c.y + below), b(c.x + w / 2, c.y + below + h);
            dl->AddRectFilled(a, b, IM_COL32(0, 0, 0, 150), h / 2);
            if (fill > 0)
                dl->AddRectFilled(a, ImVec2(a.x + w * fill, b.y), IM_COL32(216, 58, 58, 230),
                                  h / 2);
            below += h + 3;
        }
        if (!label.empty())
            dl->AddText(font_, 18 * sy * 1.5f, ImVec2(c.x - r, c.y + below), colour, label.c_str());
    }
}

void UiLayer::drawOverlay(World& world, const OverlayStats& stats) {
    ImGui::SetNextWindowPos(ImVec2(10, 10), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(420, 520), ImGuiCond_FirstUseEver);
    ImGui::Begin("wolfhunt debug (F3)");
    ImGui::Text("frame %.2f ms  draw calls %d", stats.frameMs, stats.drawCalls);
    const auto& p = world.lastProfile();
    ImGui::Text(
        "world step %.3f ms: physics %.3f, frame hooks %.3f, animation %.3f, navigation %.3f",
        p.total(), p.physics, p.frame, p.animation, p.navigation);
    ImGui::Text("lines: colliders green (triggers yellow), navigation mesh blue, paths red");
    ImGui::Text("scene %s  time %.2f s  frame %llu", world.sceneName().c_str(), world.time().time,
                static_cast<unsigned long long>(world.time().frameCount));
    if (ImGui::CollapsingHeader("Scene tree"))
        for (auto* r : world.roots()) objectTree(*r);
    ImGui::End();
}

void UiLayer::draw(World& world, int drawableW, int drawableH, bool debug,
                   const OverlayStats& stats) {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    int ww, wh;
    SDL_GetWindowSize(window_, &ww, &wh);
    if (auto* ui = world.system<UISystem>()) {
        // The UI lays itself out on the drawable's pixels.
        ui->setScreenSize(Vec2(static_cast<float>(drawableW), static_cast<float>(drawableH)));
        Vec2 s = ui->screenSize();
        drawMarkers(world, ww / std::max(s.x, 1.f), wh / std::max(s.y, 1.f), wh);
        drawCanvases(world, ww / std::max(s.x, 1.f), wh / std::max(s.y, 1.f), wh);
    }
    if (debug) drawOverlay(world, stats);
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

}  // namespace wh::desktop
