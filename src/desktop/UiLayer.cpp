#include "desktop/UiLayer.h"

#include "desktop/HitTest.h"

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

// `alpha` multiplies the colour's own: 0.5 on a colour of 0.8 gives 0.4.
ImU32 col(const Color& c, float alpha = 1) {
    return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, c.a * alpha));
}

// Tried in order; the first file that exists is used.
const char* kFontPaths[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                            "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};

// Sprites are drawn as shapes: round ones for knobs and sticks, rounded boxes for the rest.
bool roundSprite(const std::string& s) {
    return s.find("circle") != std::string::npos || s.find("knob") != std::string::npos ||
           s.find("round") != std::string::npos || s.find("stick") != std::string::npos ||
           s.find("joystick") != std::string::npos;
}

// Walks from the component's own type up through its bases, so inherited fields follow its own.
void fieldTree(Component& c) {
    for (const ComponentType* t = &c.type(); t; t = t->base)
        for (const auto& f : t->fields) {
            std::string v = f.get(&c).dump();
            // Long values are cut to 77 bytes plus three dots, 80 in all.
            if (v.size() > 80) v = v.substr(0, 77) + "...";
            ImGui::TextWrapped("%s = %s", f.name.c_str(), v.c_str());
        }
}

// One row per object, with its components and then its children inside, by recursion. Closed nodes
// return early, so their contents cost nothing.
void objectTree(SceneObject& o) {
    ImGuiTreeNodeFlags flags =
        o.children().empty() && o.components().empty() ? ImGuiTreeNodeFlags_Leaf : 0;
    // Grey covers only this row: it is popped before the early return and before the children,
    // under the same test as the push, so ImGui's style stack stays balanced.
    if (!o.activeInHierarchy()) ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(150, 150, 150, 255));
    // The address serves as the node's id, so objects that share a name open and close separately.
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
    // Every node that reports itself open needs this pop; leaves report open too and also come
    // through here.
    ImGui::TreePop();
}

}  // namespace

// The context comes first, since the fonts, the style and both backends are stored in it.
UiLayer::UiLayer(SDL_Window* window, void* glContext) : window_(window) {
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // nothing written next to the game
    for (const char* p : kFontPaths)
        if (std::filesystem::exists(p)) {
            // Rasterised at 48 pixels and scaled when drawn, so that large UI text stays sharp.
            font_ = io.Fonts->AddFontFromFileTTF(p, 48.f);
            break;
        }
    if (!font_) font_ = io.Fonts->AddFontDefault();
    io.FontGlobalScale = 15.f / 48.f;  // the overlay's windows; UI text sets its own size
    ImGui::StyleColorsDark();
    ImGui_ImplSDL2_InitForOpenGL(window, glContext);
    // GLSL 330 needs an OpenGL 3.3 context or newer.
    ImGui_ImplOpenGL3_Init("#version 330");
}

UiLayer::~UiLayer() {
    // The reverse of the set-up order: the backends keep their state in the context, so it goes
    // last.
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
}

// Scales by the ratio of UI screen to window and flips y. With a 1280×720 window and a 2560×1440
// UI, the point (320, 180) becomes (640, 1080). The floors of 1 keep a window of zero size from
// dividing by zero.
Vec2 UiLayer::toUi(World& world, float wx, float wy) const {
    int ww, wh;
    SDL_GetWindowSize(window_, &ww, &wh);
    auto* ui = world.system<UISystem>();
    Vec2 screen = ui ? ui->screenSize() : Vec2(static_cast<float>(ww), static_cast<float>(wh));
    // The UI counts pixels from the bottom left, y up.
    return {wx / std::max(ww, 1) * screen.x, (1.f - wy / std::max(wh, 1)) * screen.y};
}

bool UiLayer::showsUi(World& world, Vec2 p) const {
    return uiShownAt(world, p);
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
                int ww, wh;
                SDL_GetWindowSize(window_, &ww, &wh);
                const HitTester tester{world, static_cast<float>(ww), static_cast<float>(wh)};
                const float x = static_cast<float>(e.button.x), y = static_cast<float>(e.button.y);
                const Hit hit = tester.at(x, y);
                // A click on the open world is left to the devices, where it attacks; one on
                // an ad surface is the ads layer's (it has taken those already).
                if (hit.kind == HitKind::World) return false;
                if (hit.isAd()) return true;
                Vec2 p = tester.toUi(x, y);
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

// Paints the graphics in the order forEachGraphic() gives them, so later ones cover earlier ones.
// `sx` and `sy` are window points per UI pixel: with 0.5 and a window 720 high, the UI point (0,
// 1440) lands at the top left, (0, 0).
void UiLayer::drawCanvases(World& world, float sx, float sy, int windowH) {
    auto* ui = world.system<UISystem>();
    if (!ui) return;
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    // UI pixels (bottom-left origin) to window points (top-left origin).
    auto pt = [&](Vec2 p) { return ImVec2(p.x * sx, windowH - p.y * sy); };
    std::vector<TextRun>& runs = runs_;
    ui->forEachGraphic([&](Graphic& g, const Rect& r, float alpha) {
        ImVec2 a = pt({r.min.x, r.max.y}), b = pt({r.max.x, r.min.y});  // top-left, bottom-right
        if (auto* img = dynamic_cast<Image*>(&g)) {
            Color c = img->color;
            // A control that cannot be used is greyed: channels are squeezed into 0.25..0.75 and
            // the alpha drops to 70%.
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
                // The sweep starts at twelve o'clock and runs clockwise, because y grows downward
                // here; an amount of 0.25 ends at three o'clock.
                dl->PathArcTo(ctr, rad, -kPi / 2, -kPi / 2 + amount * 2 * kPi, 48);
                dl->PathFillConvex(fill);
                return;
            }
            // Horizontal bars keep their left edge and vertical ones their bottom edge, so 0.25
            // shows the left or the lowest quarter.
            if (filled && img->fillMethod == Image::FillMethod::Horizontal)
                b.x = a.x + (b.x - a.x) * amount;
            if (filled && img->fillMethod == Image::FillMethod::Vertical)
                a.y = b.y - (b.y - a.y) * amount;
            if (round) {
                ImVec2 ctr((a.x + b.x) / 2, (a.y + b.y) / 2);
                float rad = std::min(b.x - a.x, b.y - a.y) / 2;
                dl->AddCircleFilled(ctr, rad, fill, 40);
            } else {
                // Corners are 12 UI pixels at most and never over 30% of the shorter side, so a
                // thin bar keeps its shape.
                float rr = std::min(12.f * sy, std::min(b.x - a.x, b.y - a.y) * 0.3f);
                dl->AddRectFilled(a, b, fill, rr);
            }
        } else if (auto* t = dynamic_cast<Text*>(&g)) {
            parseRichText(t->text, t->color, t->fontSize, runs);
            if (runs.empty()) return;
            // Font sizes are canvas units: the canvas's scale, then window points.
            const float unit = frameOf(t->object()).scale.y * sy;
            const float boxW = b.x - a.x, boxH = b.y - a.y;
            // Text width grows in proportion to font size, so a width measured at size 1 can be
            // multiplied by whatever size is being tried.
            auto widthAt1 = [&](std::string_view s) {
                return font_->CalcTextSizeA(1.f, FLT_MAX, 0, s.data(), s.data() + s.size()).x;
            };
            // The alignment is read as a 3×3 grid: the remainder by 3 picks left, centre or right,
            // and the quotient top, middle or bottom. A value of 5 is right, middle.
            const int al = static_cast<int>(t->alignment);
            auto lineX = [&](float w) {
                return al % 3 == 0 ? a.x : al % 3 == 1 ? (a.x + b.x - w) / 2 : b.x - w;
            };
            auto blockY = [&](float h) {
                return al / 3 == 0 ? a.y : al / 3 == 1 ? (a.y + b.y - h) / 2 : b.y - h;
            };
            if (runs.size() == 1) {
                // One look: broken into lines and shrunk to fit the rect.
                const TextRun& run = runs[0];
                fitText(run.text, run.size * unit, boxW, boxH, widthAt1, fitted_);
                const float size = fitted_.size, lineH = size * kLineSpacing;
                // The gap under the last line is left out, or the block would sit too high when
                // centred: three lines of size 20 with a line height of 24 make 68, not 72.
                float y = blockY(lineH * static_cast<float>(fitted_.lines.size()) - (lineH - size));
                for (auto [from, to] : fitted_.lines) {
                    std::string_view line = run.text.substr(from, to - from);
                    float x = lineX(widthAt1(line) * size);
                    dl->AddText(font_, size, ImVec2(x, y), col(run.color, alpha), line.data(),
                                line.data() + line.size());
                    y += lineH;
                }
                return;
            }
            // Several looks in one line: shrunk as one to the rect.
            float total = 0, tallest = 0;
            for (auto& run : runs) {
                total += widthAt1(run.text) * run.size * unit;
                tallest = std::max(tallest, run.size * unit);
            }
            // The width limit is applied first, then the height limit to the result; each can only
            // shrink. Runs 300 wide in a box of 200 give 2/3, and a tallest run of 30 then becomes
            // 20. The floor of 0.33 keeps the text readable, at the price of running over a very
            // small box.
            float k = 1;
            if (total > boxW && total > 0) k = boxW / total;
            if (tallest * k > boxH && tallest > 0) k = boxH / tallest;
            k = std::max(k, 0.33f);
            const float px = tallest * k;
            float x = lineX(total * k);
            const float y = blockY(px);
            for (auto& run : runs) {
                const float size = run.size * unit * k;
                // Smaller runs are moved down by 80% of the size difference so that the baselines
                // roughly meet: size 20 beside 30 drops by 8.
                dl->AddText(font_, size, ImVec2(x, y + (px - size) * 0.8f), col(run.color, alpha),
                            run.text.data(), run.text.data() + run.text.size());
                x += widthAt1(run.text) * size;
            }
        }
    });
}

// Navigation markers: the engaged animal and the nearest few, over the animal or at the
// screen's edge with an arrow, clear of the HUD's own panels and controls, with labels that
// never overlap; then the reach of the last swings of a paw.
void UiLayer::drawMarkers(World& world, float sx, float sy, int windowH) {
    auto* hm = world.system<HudMarkerSystem>();
    Camera* cam = Camera::main(world);
    auto* ui = world.system<UISystem>();
    if (!hm || !cam || !ui) return;
    const Vec2 screen = ui->screenSize();
    const double now = world.time().time;
    // The rest of the HUD, as the screen has it now: every visible graphic smaller than a
    // panel's backdrop (a backdrop covers the markers when it is drawn anyway).
    keepOut_.clear();
    ui->forEachGraphic([&](Graphic& g, const Rect& r, float alpha) {
        if (g.color.a * alpha < 0.05f) return;
        if (r.width() * r.height() > 0.4f * screen.x * screen.y) return;
        keepOut_.push_back(r);
    });
    // Markers scale with the HUD: a 1080-line screen gives the reference sizes.
    const float unit = std::max(screen.y / 1080.f, 0.45f);
    const float r = 28 * unit;
    const float gap = 14 * unit;
    Vec3 focus = cam->transform().position();
    MarkerLayoutRules rules;
    if (auto* rig = world.findComponent<FollowCamera>(true))
        if (rig->follow) {
            focus = rig->follow->transform().position();
            // The rig follows a point on its subject that turns with the look; the way the
            // subject faces is its root's.
            const SceneObject* subject = rig->follow.get();
            while (subject->parent()) subject = subject->parent();
            rules.focusForward = subject->transform().forward();
        }
    rules.nearest = 3;
    rules.iconRadius = r * 1.15f;
    rules.keepOut = &keepOut_;
    rules.gap = gap;
    hm->layout(*cam, screen, focus, rules, laidOut_);

    // Labels beside their icons, placed in the same order: the engaged one's first. Over the
    // animal a label goes under the icon (and its bar); at an edge it goes inward, so that
    // neighbours along one edge stack away from the edge instead of running into each other.
    const float labelSize = 26 * unit;
    const float barH = 12 * unit, barW = r * 3.2f;
    const float pad = 6 * unit;  // kept free round a label's text
    labels_.clear();
    labelText_.resize(laidOut_.size());
    for (size_t i = 0; i < laidOut_.size(); ++i) {
        const LaidOutMarker& l = laidOut_[i];
        std::string& text = labelText_[i];
        text.clear();
        if (l.overlay) {
            labels_.push_back({});
            continue;
        }
        text = l.marker->text;
        if (l.marker->showDistance) {
            // How far the animal is from the wolf, not from the camera behind it.
            char buf[32];
            std::snprintf(buf, sizeof buf, "%s%.0f m", text.empty() ? "" : "  ", l.groundDistance);
            text += buf;
            if (l.engaged && l.inReach) text += "  IN REACH";
            if (l.engaged && l.near && !l.inReach) text += "  turn to it";
        }
        const float w = font_->CalcTextSizeA(labelSize, FLT_MAX, 0, text.c_str()).x + 2 * pad;
        const float h = labelSize + pad;
        const Vec2 c = l.at.position;
        LabelBox box;
        if (l.at.onScreen) {
            const float below = r + 3 * unit + (l.marker->bar ? barH + 3 * unit : 0);
            box.box = Rect{{c.x - w / 2, c.y - below - h}, {c.x + w / 2, c.y - below}};
        } else {
            // Off screen: on the side away from the arrow, toward the screen's middle.
            const float a = glm::radians(l.at.angle);
            const Vec2 d{std::cos(a), std::sin(a)};
            const float off = r * 1.8f;
            if (std::abs(d.x) >= std::abs(d.y)) {
                box.away = {d.x > 0 ? -1.f : 1.f, 0};
                const float x0 = d.x > 0 ? c.x - off - w : c.x + off;
                box.box = Rect{{x0, c.y - h / 2}, {x0 + w, c.y + h / 2}};
            } else {
                box.away = {0, d.y > 0 ? -1.f : 1.f};
                const float y0 = d.y > 0 ? c.y - off - h : c.y + off;
                box.box = Rect{{c.x - w / 2, y0}, {c.x + w / 2, y0 + h}};
            }
        }
        labels_.push_back(box);
    }
    // Icons (with their arrows) block labels too, and so does the HUD, with a gap.
    blocked_.clear();
    for (const Rect& k : keepOut_) blocked_.push_back({k.min - Vec2(gap), k.max + Vec2(gap)});
    for (const LaidOutMarker& l : laidOut_)
        blocked_.push_back(Rect{l.at.position - Vec2(r * 1.7f), l.at.position + Vec2(r * 1.7f)});
    stackLabels(labels_, blocked_, screen, 3, labelSize * 2.5f);

    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    auto pt = [&](Vec2 p) { return ImVec2(p.x * sx, windowH - p.y * sy); };
    drawSwings(world, *cam, screen, unit, pt);
    const ImU32 reachColour = IM_COL32(90, 230, 110, 255);
    for (size_t i = laidOut_.size(); i-- > 0;) {  // the engaged one last, on top
        const LaidOutMarker& l = laidOut_[i];
        ImVec2 c = pt(l.at.position);
        float rr = r * sy;
        const bool ready = l.engaged && l.inReach;
        const bool turn = l.engaged && l.near && !l.inReach;
        ImU32 colour = ready  ? reachColour
                       : turn ? IM_COL32(255, 170, 40, 255)
                              : col(l.marker->color, l.engaged ? 1.f : 0.8f);
        if (l.overlay) {
            // A second marker of the same animal (the engagement's circle): a ring round it.
            dl->AddCircle(c, rr * 1.45f, colour, 32, 4.f * unit * sy);
            continue;
        }
        dl->AddCircleFilled(c, rr, IM_COL32(0, 0, 0, l.engaged ? 140 : 90), 24);
        dl->AddCircle(c, rr, colour, 24, (l.engaged ? 4.f : 2.5f) * unit * sy);
        if (l.engaged) dl->AddCircleFilled(c, rr * 0.3f, colour, 16);
        if (ready) {
            // Within the paw's reach: a second ring that beats, so it is seen out of the
            // corner of the eye.
            const float beat = 0.5f + 0.5f * std::sin(static_cast<float>(now) * 9.f);
            dl->AddCircle(c, rr * (1.25f + 0.15f * beat), reachColour, 32, 3.f * unit * sy);
        }
        if (!l.at.onScreen) {
            float a = -glm::radians(l.at.angle);  // screen y grows downward
            ImVec2 tip(c.x + std::cos(a) * rr * 1.7f, c.y + std::sin(a) * rr * 1.7f);
            ImVec2 le(c.x + std::cos(a + 0.55f) * rr, c.y + std::sin(a + 0.55f) * rr);
            ImVec2 ri(c.x + std::cos(a - 0.55f) * rr, c.y + std::sin(a - 0.55f) * rr);
            dl->AddTriangleFilled(tip, le, ri, colour);
        }
        if (l.at.onScreen && l.marker->bar)
            drawBar(*l.marker, l.at.position, r, barW, barH, unit, now, pt);
        if (labels_[i].shown && !labelText_[i].empty()) {
            ImVec2 at = pt({labels_[i].box.min.x + pad, labels_[i].box.max.y - pad / 2});
            dl->AddText(font_, labelSize * sy, ImVec2(at.x + 1, at.y + 1), IM_COL32(0, 0, 0, 160),
                        labelText_[i].c_str());
            dl->AddText(font_, labelSize * sy, at, colour, labelText_[i].c_str());
        }
    }
}

// The animal's health over its head: what is left in red, the part a blow just took in
// white (held a moment, then sinking to the red), and the whole bar flashing as it is struck.
template <class ToWindow>
void UiLayer::drawBar(const NavigationMarker& m, Vec2 at, float r, float w, float h, float unit,
                      double now, ToWindow pt) {
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    const float sy = pt(Vec2(0, 0)).y - pt(Vec2(0, 1)).y;
    const float fill = std::clamp(m.bar->normalizedValue(), 0.f, 1.f);
    const float lost = std::max(m.barTrail, fill);
    const float struck = std::clamp(1.f - static_cast<float>(now - m.barFellAt) / 0.3f, 0.f, 1.f);
    // Struck: the bar swells for a moment.
    const float grow = 1 + 0.35f * struck;
    const float bw = w * grow, bh = h * grow;
    const float top = at.y - r - 3 * unit;
    ImVec2 a = pt({at.x - bw / 2, top}), b = pt({at.x + bw / 2, top - bh});
    const float round = bh * sy / 2;
    dl->AddRectFilled(a, b, IM_COL32(0, 0, 0, 170), round);
    const float span = b.x - a.x;
    if (lost > fill)
        dl->AddRectFilled(ImVec2(a.x + span * fill, a.y), ImVec2(a.x + span * lost, b.y),
                          IM_COL32(255, 244, 200, 245), round);
    if (fill > 0)
        dl->AddRectFilled(a, ImVec2(a.x + span * fill, b.y), IM_COL32(216, 58, 58, 240), round);
    if (struck > 0)
        dl->AddRect(ImVec2(a.x - 2, a.y - 2), ImVec2(b.x + 2, b.y + 2),
                    IM_COL32(255, 255, 255, static_cast<int>(255 * struck)), round, 0,
                    2.5f * unit * sy);
}

// Every swing of a paw, as an arc on the ground at the farthest it reached in front of the
// wolf: red when a blow landed during it, white when it missed, fading once it is over.
template <class ToWindow>
void UiLayer::drawSwings(World& world, const Camera& cam, Vec2 screen, float unit, ToWindow pt) {
    auto* hm = world.system<HudMarkerSystem>();
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    const float sy = pt(Vec2(0, 0)).y - pt(Vec2(0, 1)).y;
    const double now = world.time().time;
    constexpr double kFade = 0.6;  // seconds an arc stays after the paw is back
    constexpr int kSteps = 18;
    constexpr float kHalfAngle = 0.6f;  // radians either side of the paw's way
    for (const ReachMarker* m : hm->reachMarkers()) {
        if (!m->extended) continue;
        const double since = m->swinging ? 0 : now - m->endedAt;
        if (since > kFade) continue;
        const Transform* parent = m->transform().parent();
        if (!parent) continue;
        const float alpha = static_cast<float>(1 - since / kFade);
        const Vec3 origin = parent->position();
        Vec3 way = parent->rotation() * Vec3(m->reachPoint.x, 0, m->reachPoint.z);
        way.y = 0;
        if (glm::length(way) < 1e-3f) continue;
        way = glm::normalize(way);
        const float radius = m->reach + m->radius;
        const float a0 = std::atan2(way.x, way.z);
        arc_.clear();
        for (int k = 0; k <= kSteps; ++k) {
            const float a = a0 - kHalfAngle + 2 * kHalfAngle * static_cast<float>(k) / kSteps;
            const Vec3 p = origin + Vec3(std::sin(a), 0.05f, std::cos(a)) * Vec3(radius, 1, radius);
            const Vec3 s = cam.worldToScreenPoint(p, screen);
            if (s.z <= 0) continue;
            arc_.push_back(pt({s.x, s.y}));
        }
        if (arc_.size() < 2) continue;
        // A miss in the part's own colour (white in the level), a landed swing red.
        const ImU32 colour = m->landed ? IM_COL32(255, 90, 60, static_cast<int>(255 * alpha))
                                       : col(m->color, 0.82f * alpha);
        dl->AddPolyline(arc_.data(), static_cast<int>(arc_.size()),
                        IM_COL32(0, 0, 0, static_cast<int>(110 * alpha)), 0, 14.f * unit * sy);
        dl->AddPolyline(arc_.data(), static_cast<int>(arc_.size()), colour, 0, 9.f * unit * sy);
        if (!m->landed && !m->swinging) {
            // Said in words once the paw is back without a blow.
            const ImVec2 mid = arc_[arc_.size() / 2];
            const float size = 30 * unit * sy;
            const ImVec2 t = font_->CalcTextSizeA(size, FLT_MAX, 0, "miss");
            dl->AddText(font_, size, ImVec2(mid.x - t.x / 2 + 1, mid.y - t.y * 1.3f + 1),
                        IM_COL32(0, 0, 0, static_cast<int>(160 * alpha)), "miss");
            dl->AddText(font_, size, ImVec2(mid.x - t.x / 2, mid.y - t.y * 1.3f), colour, "miss");
        }
    }
}

void UiLayer::drawOverlay(World& world, const OverlayStats& stats) {
    // Applies only when the window first appears, so it can be moved afterwards; with no ini file
    // it starts here again on each run.
    ImGui::SetNextWindowPos(ImVec2(10, 10), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(420, 520), ImGuiCond_FirstUseEver);
    ImGui::Begin("wolfhunt debug (F3)");
    ImGui::TextWrapped("frame %.2f ms  draw calls %d", stats.frameMs, stats.drawCalls);
    const auto& p = world.lastProfile();
    ImGui::TextWrapped(
        "world step %.3f ms: physics %.3f, frame hooks %.3f, animation %.3f, navigation %.3f",
        p.total(), p.physics, p.frame, p.animation, p.navigation);
    ImGui::TextWrapped("lines: colliders green (triggers yellow), navigation mesh blue, paths red");
    ImGui::TextWrapped("scene %s  time %.2f s  frame %llu", world.sceneName().c_str(),
                       world.time().time, static_cast<unsigned long long>(world.time().frameCount));
    // The scene is walked only while this header is open.
    if (ImGui::CollapsingHeader("Scene tree"))
        for (auto* r : world.roots()) objectTree(*r);
    // ImGui requires End() after every Begin(), even when the window is collapsed.
    ImGui::End();
}

void UiLayer::draw(World& world, int drawableW, int drawableH, bool debug,
                   const OverlayStats& stats, double realSeconds) {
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
    notices_.draw(world, ImGui::GetForegroundDrawList(), font_, static_cast<float>(ww),
                  static_cast<float>(wh), realSeconds);
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

}  // namespace wh::desktop
