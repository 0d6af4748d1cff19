// The UI toolkit (ui.h): layout, graphics, controls, pointer routing, scenario steps.
//
// Sections (search for "// ==="):
//   === Layout       frames of canvases and rect transforms
//   === Events       typed event bindings
//   === Graphics     images, rich text
//   === Controls     buttons, sliders, toggles
//   === System       the pointer queue and routing, raycasts, the draw list
//   === Registration component types, the system, scenario steps and settings
#include "platform/ui.h"

#include <algorithm>
#include <cmath>

namespace wh {

// === Layout =================================================================================

namespace {

// Doubles as the fallback size for a world without a UI system and as the unit in which scenario
// positions are written.
constexpr Vec2 kReferenceScreen{1920, 1080};

// The first component of type T (or derived) on an object, by its registered type rather than
// dynamic_cast: raycasts and the draw list ask this of every element, so it is worth the speed.
template <class T>
T* find(const SceneObject& o) {
    // Looked up once for each T, on the first call, so T has to be registered before any layout or
    // raycast asks for it.
    static const ComponentType* const want = Registry::instance().find(typeid(T));
    // Disabled components count here, unlike in firstEnabled below: a RectTransform or Canvas that
    // is switched off still shapes the layout of what is under it.
    for (const auto& c : o.components())
        if (!c->destroyed() && c->type().isA(*want)) return static_cast<T*>(c.get());
    return nullptr;
}

Vec2 screenOf(const World& w) {
    const auto* ui = w.system<UISystem>();
    return ui ? ui->screenSize() : kReferenceScreen;
}

// The whole screen at a given scale, pivot at its centre.
RectFrame screenFrame(Vec2 screen, float scale) {
    // The local rect is in canvas units, the origin in pixels. A 1920x1080 screen at scale 2 gives
    // origin (960, 540) and a local rect from (-480, -270) to (480, 270), which covers the screen
    // again once scaled.
    RectFrame f;
    f.origin = screen * 0.5f;
    f.scale = Vec2(scale);
    Vec2 half = screen * 0.5f / scale;
    f.local = Rect{-half, half};
    return f;
}

// The frame of `child` inside its parent's frame.
RectFrame frameBelow(const RectFrame& parent, const SceneObject& child) {
    // A nested canvas takes its own full-screen frame and ignores the parent's.
    if (const auto* canvas = find<Canvas>(child)) return canvas->frame();
    const auto* rt = find<RectTransform>(child);
    // An object without a RectTransform is transparent to layout: its children anchor to the
    // grandparent's rect, and its own position and scale are not applied.
    if (!rt) return parent;
    const Rect& p = parent.local;
    const Vec2 span = p.size();
    // Anchors are fractions of the parent's rect, and sizeDelta is added to the span between them.
    // In a parent running from -100 to 100, anchors 0 and 1 with sizeDelta -20 and pivot 0.5 give
    // a width of 180 and a local rect from -90 to 90. With both anchors at 0.5 the span is 0 and
    // sizeDelta alone is the size.
    const Vec2 aMin = p.min + rt->anchorMin * span;
    const Vec2 aMax = p.min + rt->anchorMax * span;
    const Vec2 size = (aMax - aMin) + rt->sizeDelta;
    const Vec2 pivotAt = aMin + (aMax - aMin) * rt->pivot + rt->anchoredPosition;
    const Vec3 s = child.transform().localScale();
    RectFrame f;
    f.origin = parent.toScreen(pivotAt);
    // Scales multiply down the hierarchy. The transform's rotation is not read, so a rotated
    // element keeps an axis-aligned frame for drawing and hits.
    f.scale = parent.scale * Vec2(s.x, s.y);
    f.local = Rect{-rt->pivot * size, (Vec2(1) - rt->pivot) * size};
    return f;
}

}  // namespace

Rect RectFrame::screen() const {
    // A negative scale swaps the corners on that axis, so they are sorted again to keep min below
    // max.
    Vec2 a = toScreen(local.min), b = toScreen(local.max);
    return Rect{glm::min(a, b), glm::max(a, b)};
}

// Recurses up to the nearest canvas, or to the root, and builds the frames on the way back down.
// Nothing is cached, so changes to anchors or scales count at once, at the cost of one step per
// ancestor. Without a canvas above, the root is laid out on the whole screen at scale 1.
RectFrame frameOf(const SceneObject& obj) {
    if (const auto* canvas = find<Canvas>(obj)) return canvas->frame();
    if (const SceneObject* parent = obj.parent()) return frameBelow(frameOf(*parent), obj);
    return frameBelow(screenFrame(screenOf(obj.world()), 1), obj);
}

bool screenPointToLocalPointInRectangle(const RectTransform& rect, Vec2 screenPoint,
                                        const Component* /*camera*/, Vec2& localPoint) {
    const RectFrame f = rect.frame();
    // A zero scale maps the whole rect to a line or a point and cannot be inverted; localPoint is
    // then left as it was.
    if (f.scale.x == 0 || f.scale.y == 0) return false;
    localPoint = f.toLocal(screenPoint);
    return true;
}

float Canvas::scale() const {
    if (!scaleWithScreenSize) return scaleFactor > 0 ? scaleFactor : 1;
    // Written as a negated comparison so that NaN also falls back to 1, as zero and negative sizes
    // do before the division below.
    if (!(referenceResolution.x > 0 && referenceResolution.y > 0)) return 1;
    const Vec2 screen = screenOf(world());
    const float m = std::clamp(matchWidthOrHeight, 0.f, 1.f);
    // Blending the logarithms makes opposite changes cancel out. With a 1920x1080 reference and a
    // match of 0.5, a 3840x540 screen gives +1 and -1, so the scale is 2^0 = 1; a plain average of
    // 2 and 0.5 would give 1.25. A match of 0 follows the width alone, 1 the height alone.
    const float byWidth = std::log2(screen.x / referenceResolution.x);
    const float byHeight = std::log2(screen.y / referenceResolution.y);
    return std::exp2(byWidth + (byHeight - byWidth) * m);
}

RectFrame Canvas::frame() const {
    return screenFrame(screenOf(world()), scale());
}

void Canvas::onEnable() {
    // The system keeps plain pointers, so each enable has to be paired with the removal in
    // onDisable; a canvas left in the list would still be sorted, drawn and hit.
    if (auto* ui = world().system<UISystem>()) ui->canvases_.push_back(this);
}

void Canvas::onDisable() {
    if (auto* ui = world().system<UISystem>())
        ui->canvases_.erase(std::remove(ui->canvases_.begin(), ui->canvases_.end(), this),
                            ui->canvases_.end());
}

// === Events =================================================================================

namespace detail {

void readUIEvent(EventBindings& b, ArgKind kind, const json& j, LoadContext& ctx) {
    // Remembered so that errors added by readBindings can be told from earlier ones of the same
    // load.
    const size_t before = ctx.errors ? ctx.errors->size() : 0;
    readBindings(b, j, ctx);
    // With errors, entries no longer line up with the array; those errors stop the load.
    if (!ctx.errors || ctx.errors->size() != before || !j.is_array()) return;
    for (size_t i = 0; i < b.entries().size() && i < j.size(); ++i) {
        const auto& e = b.entries()[i];
        // An entry passes if it has no resolved operation, does not take the event's value, or
        // takes exactly the kind the event carries. What remains is a mismatch, reported under the
        // entry's index and "call".
        if (!e.op || !e.dynamic || e.op->arg == kind) continue;
        LoadContext::Push pi(ctx, std::to_string(i));
        LoadContext::Push pc(ctx, "call");
        const std::string takes = e.op->name + " takes " + argKindName(e.op->arg);
        if (kind == ArgKind::None)
            ctx.error(takes + " and this event carries no value: write the binding's \"arg\"");
        else
            ctx.error(takes + " but this event carries " + argKindName(kind) +
                      ": write the binding's \"arg\" or bind an operation taking " +
                      argKindName(kind));
    }
}

}  // namespace detail

// === Graphics ===============================================================================

void Image::setFillAmount(float amount) {
    // std::clamp returns NaN for NaN, so it is refused here and the old amount stays.
    if (std::isnan(amount)) return;
    fillAmount_ = std::clamp(amount, 0.f, 1.f);
}

void Image::onCreate() {
    setFillAmount(fillAmount_);  // scene data may hold any number
}

namespace {

bool parseHexColor(std::string_view s, Color& out) {
    // Accepts # with six digits, or eight when alpha is given; with six, the alpha stays at the 1
    // set below.
    if (s.empty() || s[0] != '#' || (s.size() != 7 && s.size() != 9)) return false;
    float c[4] = {1, 1, 1, 1};
    // i stands on the character before each digit pair, so it takes 0, 2, 4 and, with alpha, 6.
    // "#ff8000" yields 255, 128 and 0, stored as 1, about 0.502 and 0.
    for (size_t i = 0; i + 1 < s.size(); i += 2) {
        int v = 0;
        for (char ch : s.substr(i + 1, 2)) {
            int d = ch >= '0' && ch <= '9'   ? ch - '0'
                    : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                    : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                             : -1;
            if (d < 0) return false;
            v = v * 16 + d;
        }
        c[i / 2] = static_cast<float>(v) / 255.f;
    }
    // Written only after every digit has been checked. parseRichText relies on this: it tries
    // namedColor on the same output after a failure here.
    out = Color(c[0], c[1], c[2], c[3]);
    return true;
}

// Names match exactly, in lower case. "green" is the half-bright one; full green is "lime".
bool namedColor(std::string_view s, Color& out) {
    struct Named {
        const char* name;
        Color c;
    };
    static const Named kNames[] = {
        {"red", {1, 0, 0, 1}},           {"green", {0, 0.5f, 0, 1}},
        {"lime", {0, 1, 0, 1}},          {"blue", {0, 0, 1, 1}},
        {"white", {1, 1, 1, 1}},         {"black", {0, 0, 0, 1}},
        {"yellow", {1, 1, 0, 1}},        {"cyan", {0, 1, 1, 1}},
        {"magenta", {1, 0, 1, 1}},       {"orange", {1, 0.65f, 0, 1}},
        {"grey", {0.5f, 0.5f, 0.5f, 1}}, {"gray", {0.5f, 0.5f, 0.5f, 1}},
    };
    for (const auto& n : kNames)
        if (s == n.name) {
            out = n.c;
            return true;
        }
    return false;
}

std::string_view unquote(std::string_view v) {
    // Strips one pair of equal quotes. A lone quote or a mismatched pair stays part of the value,
    // which then fails as a colour or size.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

}  // namespace

// Splits the text into runs of one style in a single pass. "a<b>b</b>c" gives a plain "a", a bold
// "b" and a plain "c". Markup that is unknown, malformed or wrongly nested is not an error: it
// stays in the text as written.
void parseRichText(std::string_view text, Color baseColor, int baseSize,
                   std::vector<TextRun>& out) {
    out.clear();
    enum class Tag : uint8_t { Bold, Italic, Color, Size };
    struct Level {
        Tag tag;
        TextRun style;
    };
    // The limit on open tags at one time; a 17th opening tag is kept as text.
    constexpr size_t kMaxDepth = 16;
    std::array<Level, kMaxDepth> stack;
    size_t depth = 0;
    TextRun style;
    style.color = baseColor;
    style.size = baseSize;

    size_t runStart = 0;
    // Emits the pending text in the current style. Empty stretches, as between two adjacent tags,
    // make no run.
    auto flush = [&](size_t end) {
        if (end > runStart) {
            TextRun r = style;
            r.text = text.substr(runStart, end - runStart);
            out.push_back(r);
        }
    };
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '<') {
            ++i;
            continue;
        }
        size_t close = text.find('>', i);
        // Without a further '>' no tag can follow; the flush after the loop emits the rest as
        // text.
        if (close == std::string_view::npos) break;
        std::string_view tag = text.substr(i + 1, close - i - 1);
        bool closing = !tag.empty() && tag[0] == '/';
        if (closing) tag.remove_prefix(1);
        std::string_view name = tag.substr(0, tag.find('='));
        std::string_view value =
            tag.find('=') == std::string_view::npos ? "" : unquote(tag.substr(tag.find('=') + 1));
        Tag kind;
        if (name == "b")
            kind = Tag::Bold;
        else if (name == "i")
            kind = Tag::Italic;
        else if (name == "color")
            kind = Tag::Color;
        else if (name == "size")
            kind = Tag::Size;
        else {
            // Steps past the '<' alone, not to the '>', so that a real tag inside is still found:
            // in "<x <b>" the first '<' fails and the second opens bold.
            ++i;  // not markup: stays text
            continue;
        }
        // Changes go to a copy, so a tag that turns out to be invalid leaves the current style
        // alone.
        TextRun next = style;
        bool ok = true;
        if (closing) {
            // Only the innermost open tag can be closed. In "<b><i>x</b>" the "</b>" meets an open
            // italic and stays text.
            ok = depth > 0 && stack[depth - 1].tag == kind && value.empty();
        } else {
            switch (kind) {
                case Tag::Bold:
                    ok = value.empty();
                    next.bold = true;
                    break;
                case Tag::Italic:
                    ok = value.empty();
                    next.italic = true;
                    break;
                case Tag::Color:
                    // A hex colour without alpha and every named colour set alpha to 1, whatever
                    // the alpha of baseColor.
                    ok = parseHexColor(value, next.color) || namedColor(value, next.color);
                    break;
                case Tag::Size: {
                    int n = 0;
                    // One to five digits and nothing else, so an accepted size is at most 99999.
                    // It replaces the current size rather than scaling it.
                    ok = !value.empty() && value.size() < 6;
                    for (char ch : value) {
                        ok = ok && ch >= '0' && ch <= '9';
                        n = n * 10 + (ch - '0');
                    }
                    next.size = n;
                    break;
                }
            }
            ok = ok && depth < kMaxDepth;
        }
        if (!ok) {
            ++i;
            continue;
        }
        // Has to come before the style changes: the text up to this tag belongs to the old style.
        flush(i);
        if (closing) {
            // The stack holds the style from before each opening tag, so closing restores it
            // whole, including a colour or size set by an outer tag.
            style = stack[--depth].style;
        } else {
            stack[depth++] = {kind, style};
            style = next;
        }
        i = close + 1;
        runStart = i;
    }
    // Also covers tags never closed: their style runs to the end of the text.
    flush(text.size());
}

std::string plainText(std::string_view text) {
    std::vector<TextRun> runs;
    // Goes through the same parser, so exactly the tags that would style the text are dropped and
    // rejected markup is kept. Colour and size do not matter here.
    parseRichText(text, Color(1), 0, runs);
    std::string s;
    for (const auto& r : runs) s += r.text;
    return s;
}

// === Controls ===============================================================================

bool Selectable::isInteractable() const {
    if (!interactable || !isActiveAndEnabled()) return false;
    // Groups on the object itself and on every ancestor are asked, and one enabled group that is
    // not interactable is enough to block; an inner group cannot switch it back on.
    for (const SceneObject* o = &object(); o; o = o->parent())
        for (const auto& c : o->components())
            if (auto* g = dynamic_cast<const CanvasGroup*>(c.get()))
                if (g->isActiveAndEnabled() && !g->interactable) return false;
    return true;
}

void Button::press() {
    if (isInteractable()) onClick.invoke();
}

void Button::onPointerClick(const PointerEventData&) {
    press();
}

float Slider::clampValue(float v) const {
    // The limits may be given in either order; std::clamp needs the lower one first.
    const float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
    v = std::clamp(v, lo, hi);
    // Rounding can leave the range, hence the second clamp to the whole numbers inside it. With
    // limits 0.4 and 3.7, a value of 3.7 rounds to 4 and comes back to 3, and 0.4 rounds to 0 and
    // becomes 1.
    if (wholeNumbers) v = std::clamp(std::round(v), std::ceil(lo), std::floor(hi));
    return v;
}

void Slider::set(float v, bool notify) {
    if (std::isnan(v)) return;
    v = clampValue(v);
    // Compared after clamping, so pushing against a limit raises no event. It also ends the loop
    // when a listener sets the same value again.
    if (v == value_) return;
    // Value and visuals are updated before the event, so that listeners find the slider in its new
    // state.
    value_ = v;
    updateVisuals();
    if (notify) onValueChanged.invoke(v);
}

void Slider::setValue(float v) {
    set(v, true);
}

void Slider::setValueWithoutNotify(float v) {
    set(v, false);
}

float Slider::normalizedValue() const {
    // Avoids dividing by zero. A reversed range needs no special case: from 10 to 0, the value 7.5
    // gives -2.5 / -10 = 0.25.
    if (maxValue == minValue) return 0;
    return std::clamp((value_ - minValue) / (maxValue - minValue), 0.f, 1.f);
}

namespace {
// The index into Vec2: 0 is x, 1 is y.
int axisOf(Slider::Direction d) {
    return d == Slider::Direction::LeftToRight || d == Slider::Direction::RightToLeft ? 0 : 1;
}
// True where the minimum lies at the high-coordinate end, the right or the top, since screen y
// grows upward.
bool reversed(Slider::Direction d) {
    return d == Slider::Direction::RightToLeft || d == Slider::Direction::TopToBottom;
}
}  // namespace

// Moves the fill and handle by their anchors along the slide axis and leaves the other axis as
// authored. At a quarter of the range the fill spans 0 to 0.25 with the handle at 0.25; reversed,
// the fill spans 0.75 to 1 with the handle at 0.75.
void Slider::updateVisuals() {
    const int axis = axisOf(direction);
    const float t = normalizedValue();
    const bool rev = reversed(direction);
    if (auto* fill = fillRect.get()) {
        fill->anchorMin[axis] = rev ? 1 - t : 0;
        fill->anchorMax[axis] = rev ? 1 : t;
    }
    if (auto* handle = handleRect.get())
        handle->anchorMin[axis] = handle->anchorMax[axis] = rev ? 1 - t : t;
}

void Slider::onCreate() {
    // Assigned directly rather than through set, which would return early on an unchanged value
    // and leave the visuals as authored. No event is raised.
    value_ = clampValue(value_);  // scene data may hold any number
    updateVisuals();
}

namespace {
// Anchors are fractions of the parent's rect, so the pointer has to be measured in the parent of
// the part it moves: the handle's first, then the fill's, then the slider itself.
const SceneObject& trackOf(const Slider& s) {
    if (auto* h = s.handleRect.get(); h && h->object().parent()) return *h->object().parent();
    if (auto* f = s.fillRect.get(); f && f->object().parent()) return *f->object().parent();
    return s.object();
}
}  // namespace

void Slider::followPointer(Vec2 screenPoint) {
    const int axis = axisOf(direction);
    const RectFrame track = frameOf(trackOf(*this));
    const float length = track.local.size()[axis];
    // An empty track or a zero scale gives no position along it, so the value stays.
    if (!(length > 0) || track.scale[axis] == 0) return;
    const float along = track.toLocal(screenPoint)[axis] - grabOffset_;
    // The inverse of updateVisuals. On a track from -100 to 100, a pointer at 50 gives 150 / 200 =
    // 0.75, which is 7.5 in a range of 0 to 10, or 2.5 when reversed.
    float t = std::clamp((along - track.local.min[axis]) / length, 0.f, 1.f);
    if (reversed(direction)) t = 1 - t;
    setValue(minValue + t * (maxValue - minValue));
}

void Slider::onPointerDown(const PointerEventData& e) {
    if (!isInteractable()) return;
    // Cleared at each press, so an offset from an earlier grab does not carry over when the track
    // is pressed; there the value jumps to the pointer.
    grabOffset_ = 0;
    // Grabbing the handle off its centre keeps the value where it is.
    if (auto* h = handleRect.get(); h && h->isActiveAndEnabled()) {
        const RectFrame hf = h->frame();
        if (hf.screen().contains(e.position)) {
            const RectFrame track = frameOf(trackOf(*this));
            const int axis = axisOf(direction);
            // Both points are converted to track units, the ones followPointer subtracts the
            // offset in. A handle grabbed 5 units right of its centre is then followed as if held
            // at the centre.
            grabOffset_ =
                track.toLocal(e.position)[axis] - track.toLocal(hf.screen().center())[axis];
        }
    }
    followPointer(e.position);
}

void Slider::onDrag(const PointerEventData& e) {
    // Asked again on every move, so a slider made non-interactable during a drag stops following.
    if (isInteractable()) followPointer(e.position);
}

bool ToggleGroup::anyTogglesOn() const {
    // Members are held by reference and can be gone, hence the null test. Toggles join when
    // enabled and leave when disabled, so disabled ones do not count.
    for (const auto& m : members_)
        if (auto* t = m.get(); t && t->isOn()) return true;
    return false;
}

void Toggle::set(bool on, bool notify) {
    if (on == isOn_) return;
    // Set before the group is walked, so that listeners of the toggles being switched off already
    // see this one on. Their events come before this toggle's own. The nested calls pass false and
    // skip the group branch, so the walk does not recurse further.
    isOn_ = on;
    if (auto* g = graphic.get()) g->setEnabled(on);
    if (on)
        if (auto* grp = group.get())
            // By index: a listener may switch toggles off and so change the list.
            for (size_t i = 0; i < grp->members_.size(); ++i)
                if (Toggle* t = grp->members_[i].get(); t && t != this && t->isOn_)
                    t->set(false, notify);
    if (notify) onValueChanged.invoke(on);
}

void Toggle::setIsOn(bool on) {
    set(on, true);
}

void Toggle::setIsOnWithoutNotify(bool on) {
    set(on, false);
}

void Toggle::tap() {
    // The interactable and allowSwitchOff rules apply to taps, not to set: code may still switch
    // off the last toggle of a group with setIsOn.
    if (!isInteractable()) return;
    if (isOn_)
        if (auto* grp = group.get(); grp && !grp->allowSwitchOff) return;
    set(!isOn_, true);
}

void Toggle::onCreate() {
    // Brings the graphic in line with the loaded state, without an event and without touching the
    // group.
    if (auto* g = graphic.get()) g->setEnabled(isOn_);
}

void Toggle::onEnable() {
    joinGroup();
}

void Toggle::onDisable() {
    leaveGroup();
}

void Toggle::onPointerClick(const PointerEventData&) {
    tap();
}

void Toggle::joinGroup() {
    if (auto* g = group.get()) {
        g->members_.push_back(Ref<Toggle>(this));
        // Remembers the group actually joined, so that leaving works even if the group field has
        // been changed since.
        joined_ = Ref<ToggleGroup>(g);
    }
}

void Toggle::leaveGroup() {
    if (auto* g = joined_.get()) {
        auto& m = g->members_;
        // Drops references to destroyed toggles along with this one.
        m.erase(std::remove_if(m.begin(), m.end(),
                               [this](const Ref<Toggle>& r) { return !r || r.get() == this; }),
                m.end());
    }
    joined_ = nullptr;
}

// === System =================================================================================

namespace {

template <class T>
const T* firstEnabled(const SceneObject& o) {
    // Like find, looked up once per T, so T has to be registered before the first call.
    static const ComponentType* const want = Registry::instance().find(typeid(T));
    for (const auto& c : o.components())
        if (c->type().isA(*want) && c->isActiveAndEnabled()) return static_cast<const T*>(c.get());
    return nullptr;
}

// The first enabled component from `o` up through its parents that takes `kind`.
Component* handlerFor(const SceneObject* o, uint32_t kind) {
    // Events bubble up: a component whose mask lacks this kind is passed over and the search goes
    // on to the parent. A control with interactable off is still chosen and so still catches the
    // event; it ignores it itself. A null object gives null.
    for (; o; o = o->parent())
        for (const auto& c : o->components()) {
            if (!c->isActiveAndEnabled()) continue;
            if (auto* h = dynamic_cast<PointerHandler*>(c.get()); h && (h->pointerEvents() & kind))
                return c.get();
        }
    return nullptr;
}

// Walks in the same order as drawWalk and overwrites best on each hit, so the last hit is the one
// drawn on top. The two orders have to stay alike, or clicks land on something other than what is
// seen.
void hitWalk(const SceneObject& o, const RectFrame& f, Vec2 p, Graphic*& best) {
    static const ComponentType* const graphic = Registry::instance().find(typeid(Graphic));
    // Takes the whole subtree out of the raycast, including nested groups that do block.
    if (auto* g = firstEnabled<CanvasGroup>(o); g && !g->blocksRaycasts) return;
    if (f.screen().contains(p))
        for (const auto& c : o.components())
            if (c->type().isA(*graphic)) {
                auto* g = static_cast<Graphic*>(c.get());
                if (g->raycastTarget && g->isActiveAndEnabled()) best = g;
            }
    // Children are tried even when the point is outside the parent, since they may extend beyond
    // it.
    for (const SceneObject* ch : o.children())
        if (ch->activeInHierarchy()) hitWalk(*ch, frameBelow(f, *ch), p, best);
}

void drawWalk(const SceneObject& o, const RectFrame& f, float alpha,
              const std::function<void(Graphic&, const Rect&, float)>& fn) {
    static const ComponentType* const graphic = Registry::instance().find(typeid(Graphic));
    // Group alphas multiply down the tree: 0.5 inside 0.5 passes 0.25. The graphic's own colour
    // alpha is not included.
    if (auto* g = firstEnabled<CanvasGroup>(o)) alpha *= g->alpha;
    const Rect r = f.screen();
    for (const auto& c : o.components())
        if (c->type().isA(*graphic) && c->isActiveAndEnabled())
            fn(*static_cast<Graphic*>(c.get()), r, alpha);
    for (const SceneObject* ch : o.children())
        if (ch->activeInHierarchy()) drawWalk(*ch, frameBelow(f, *ch), alpha, fn);
}

// Disabled canvases count as well, so a canvas below a switched-off one does not become a root of
// its own and is neither drawn nor hit.
bool hasCanvasAbove(const SceneObject& o) {
    for (const SceneObject* p = o.parent(); p; p = p->parent())
        if (find<Canvas>(*p)) return true;
    return false;
}

}  // namespace

void UISystem::setScreenSize(Vec2 size) {
    // Zero, negative and NaN sizes are ignored; Canvas::scale takes the logarithm of the size and
    // needs it positive.
    if (size.x > 0 && size.y > 0) screen_ = size;
}

void UISystem::queuePointer(int pointerId, PointerPhase phase, Vec2 screenPos, int afterFrames) {
    // Nothing is dispatched here: handlers run from input(). A negative wait counts as none.
    queue_.push_back({pointerId, phase, screenPos, std::max(afterFrames, 0)});
}

bool UISystem::isPointerDown(int pointerId) const {
    for (const auto& p : pointers_)
        if (p.down && p.id == pointerId) return true;
    return false;
}

const PointerEventData* UISystem::heldOn(const Component& handler) const {
    // The result points into the pointer's slot: it follows the moves while the press lasts, and a
    // later press reuses the slot.
    for (const auto& p : pointers_)
        if (p.down && p.press.get() == &handler) return &p.data;
    return nullptr;
}

UISystem::Pointer* UISystem::pointer(int id) {
    // A released slot keeps its old id, so the down flag has to be tested along with it.
    for (auto& p : pointers_)
        if (p.down && p.id == id) return &p;
    return nullptr;
}

// Drawing order: by sort order, then by creation (for one scene file, file order), so that
// the order does not depend on when canvases were last switched on. Nested canvases are drawn
// inside their parent canvas, in hierarchy order.
void UISystem::sortCanvases() const {
    // Rebuilt at every call, so changes to sortOrder or to the hierarchy count at once.
    sorted_.clear();
    for (Canvas* c : canvases_)
        if (!hasCanvasAbove(c->object())) sorted_.push_back(c);
    std::sort(sorted_.begin(), sorted_.end(), [](const Canvas* a, const Canvas* b) {
        if (a->sortOrder != b->sortOrder) return a->sortOrder < b->sortOrder;
        return a->creationIndex() < b->creationIndex();
    });
}

Graphic* UISystem::raycast(Vec2 screenPoint) const {
    sortCanvases();
    // From the topmost canvas down. The first one with a hit wins, so canvases below it are not
    // searched.
    for (auto it = sorted_.rbegin(); it != sorted_.rend(); ++it) {
        Graphic* best = nullptr;
        hitWalk((*it)->object(), (*it)->frame(), screenPoint, best);
        if (best) return best;
    }
    return nullptr;
}

void UISystem::forEachGraphic(const std::function<void(Graphic&, const Rect&, float)>& f) const {
    sortCanvases();
    // The callback must not call raycast or forEachGraphic: both rebuild sorted_, which is being
    // iterated here.
    for (Canvas* c : sorted_) drawWalk(c->object(), c->frame(), 1, f);
}

namespace {
using HandlerFn = void (PointerHandler::*)(const PointerEventData&);
void dispatch(const Ref<Component>& ref, uint32_t kind, HandlerFn fn, const char* hook,
              const PointerEventData& e) {
    Component* c = ref.get();
    // Tested at every dispatch, since the handler may have been destroyed or disabled since the
    // press.
    if (!c || !c->isActiveAndEnabled()) return;
    auto* h = dynamic_cast<PointerHandler*>(c);
    // The receiver was chosen for one kind but gets related ones too: the press handler also gets
    // the release, and the drag handler the begin and end. Each arrives only if its mask includes
    // that kind.
    if (!h || !(h->pointerEvents() & kind)) return;
    c->world().guarded(*c, hook, [&] { (h->*fn)(e); });
}
}  // namespace

// Takes one pointer through a press. Down claims a slot and fixes the receivers, Move and Up go to
// those receivers wherever the pointer is by then, and Up frees the slot. Moves and releases
// without a press are dropped.
void UISystem::route(const Queued& q) {
    switch (q.phase) {
        case PointerPhase::Down: {
            // Ends the earlier press at the new position first, with its up, click and end-drag
            // handling, so that one id never holds two slots.
            if (pointer(q.id)) route({q.id, PointerPhase::Up, q.pos, 0});  // a lost release
            Pointer* p = nullptr;
            for (auto& slot : pointers_)
                if (!slot.down) {
                    p = &slot;
                    break;
                }
            // Since the press gets no slot, its later moves and release are dropped as well.
            if (!p) {
                log::warning("ui: more than " + std::to_string(kMaxPointers) +
                             " pointers down; pointer " + std::to_string(q.id) + " ignored");
                return;
            }
            p->id = q.id;
            p->down = true;
            // Clears the dragging flag and delta left over from the slot's last press.
            p->data = PointerEventData{};
            p->data.pointerId = q.id;
            p->data.position = p->data.pressPosition = q.pos;
            Graphic* hit = raycast(q.pos);
            const SceneObject* from = hit ? &hit->object() : nullptr;
            // The three receivers are looked up separately and may differ: a child can take the
            // click while a parent takes the drag. With nothing hit all are null, but the slot is
            // taken and the pointer counts as down.
            p->press = Ref<Component>(handlerFor(from, kPointerDown));
            p->click = Ref<Component>(handlerFor(from, kPointerClick));
            p->drag = Ref<Component>(handlerFor(from, kDrag));
            dispatch(p->press, kPointerDown, &PointerHandler::onPointerDown, "onPointerDown",
                     p->data);
            break;
        }
        case PointerPhase::Move: {
            Pointer* p = pointer(q.id);
            if (!p) return;  // no hover: moves count only while pressed
            // Taken before the position is overwritten, which it is measured from.
            p->data.delta = q.pos - p->data.position;
            p->data.position = q.pos;
            if (!p->drag) return;
            if (!p->data.dragging) {
                // There is no distance threshold: the first move starts the drag. The flag is set
                // first so that onBeginDrag already sees it.
                p->data.dragging = true;
                dispatch(p->drag, kBeginDrag, &PointerHandler::onBeginDrag, "onBeginDrag", p->data);
            }
            dispatch(p->drag, kDrag, &PointerHandler::onDrag, "onDrag", p->data);
            break;
        }
        case PointerPhase::Up: {
            Pointer* p = pointer(q.id);
            if (!p) return;
            // Cleared before the handlers run, so isPointerDown and heldOn already report the
            // release to them.
            p->down = false;
            p->data.delta = q.pos - p->data.position;
            p->data.position = q.pos;
            dispatch(p->press, kPointerUp, &PointerHandler::onPointerUp, "onPointerUp", p->data);
            if (p->click) {
                Graphic* hit = raycast(q.pos);
                // Compares the handlers, not the graphics: pressing a button's label and releasing
                // on its icon still clicks. The raycast runs after onPointerUp, so changes made
                // there count. A drag does not prevent the click.
                if (handlerFor(hit ? &hit->object() : nullptr, kPointerClick) == p->click.get())
                    dispatch(p->click, kPointerClick, &PointerHandler::onPointerClick,
                             "onPointerClick", p->data);
            }
            if (p->data.dragging)
                dispatch(p->drag, kEndDrag, &PointerHandler::onEndDrag, "onEndDrag", p->data);
            p->press = p->click = p->drag = nullptr;
            break;
        }
    }
}

void UISystem::input() {
    // By index: a handler may queue more, which waits for the next frame.
    const size_t n = queue_.size();
    // Waiting events are moved to the front and routed ones are overwritten or erased. With A due,
    // B waiting one frame and C queued by A's handler, B moves to slot 0, slot 1 is erased, and B
    // and C remain in that order.
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i) {
        // A copy, so that events queued by a handler do not disturb the one being routed.
        Queued q = queue_[i];
        if (q.afterFrames > 0) {
            --q.afterFrames;
            queue_[kept++] = q;
        } else {
            route(q);
        }
    }
    queue_.erase(queue_.begin() + static_cast<std::ptrdiff_t>(kept),
                 queue_.begin() + static_cast<std::ptrdiff_t>(n));
}

void UISystem::onSceneUnloading() {
    // Presses on the old scene end with it, quietly: their handlers are going.
    for (auto& p : pointers_) {
        // Releases still to come for these presses find no slot and do nothing. Events already
        // queued are kept.
        p.down = false;
        p.press = p.click = p.drag = nullptr;
    }
}

// === Registration ===========================================================================

void Image::describe(TypeBuilder<Image>& t) {
    t.base<Graphic>();
    t.field("sprite", &Image::sprite);
    t.field("imageType", &Image::type);  // "type" names the component in scene data
    t.field("fillMethod", &Image::fillMethod);
    // Bound to the field itself, so loading bypasses setFillAmount; onCreate does the clamping.
    t.field("fillAmount", &Image::fillAmount_);
    t.op("setFillAmount", &Image::setFillAmount);
}

void Slider::describe(TypeBuilder<Slider>& t) {
    t.base<Selectable>();
    t.field("minValue", &Slider::minValue);
    t.field("maxValue", &Slider::maxValue);
    t.field("wholeNumbers", &Slider::wholeNumbers);
    // Loaded without clamping or an event, as the limits may be read in any order; onCreate clamps
    // once all fields are set.
    t.field("value", &Slider::value_);
    t.field("direction", &Slider::direction);
    t.field("fillRect", &Slider::fillRect);
    t.field("handleRect", &Slider::handleRect);
    t.field("onValueChanged", &Slider::onValueChanged);
    t.op("setValue", &Slider::setValue);
}

void Toggle::describe(TypeBuilder<Toggle>& t) {
    t.base<Selectable>();
    // Loading sets the state alone; the graphic follows in onCreate, and other toggles of the
    // group are not switched off.
    t.field("isOn", &Toggle::isOn_);
    t.field("graphic", &Toggle::graphic);
    t.field("group", &Toggle::group);
    t.field("onValueChanged", &Toggle::onValueChanged);
    t.op("setIsOn", &Toggle::setIsOn);
    // Bindings can act like a user with tap, which obeys interactable and the group, or set the
    // state outright with setIsOn.
    t.op("tap", &Toggle::tap);
}

void Canvas::describe(TypeBuilder<Canvas>& t) {
    t.field("sortOrder", &Canvas::sortOrder);
    t.field("scaleWithScreenSize", &Canvas::scaleWithScreenSize);
    t.field("referenceResolution", &Canvas::referenceResolution);
    t.field("matchWidthOrHeight", &Canvas::matchWidthOrHeight);
    t.field("scaleFactor", &Canvas::scaleFactor);
}

void RectTransform::describe(TypeBuilder<RectTransform>& t) {
    t.field("anchorMin", &RectTransform::anchorMin);
    t.field("anchorMax", &RectTransform::anchorMax);
    t.field("pivot", &RectTransform::pivot);
    t.field("anchoredPosition", &RectTransform::anchoredPosition);
    t.field("sizeDelta", &RectTransform::sizeDelta);
}

void CanvasGroup::describe(TypeBuilder<CanvasGroup>& t) {
    t.field("alpha", &CanvasGroup::alpha);
    t.field("interactable", &CanvasGroup::interactable);
    t.field("blocksRaycasts", &CanvasGroup::blocksRaycasts);
}

void Graphic::describe(TypeBuilder<Graphic>& t) {
    t.field("color", &Graphic::color);
    t.field("raycastTarget", &Graphic::raycastTarget);
}

void Text::describe(TypeBuilder<Text>& t) {
    t.base<Graphic>();
    t.field("text", &Text::text);
    t.field("fontSize", &Text::fontSize);
    t.field("alignment", &Text::alignment);
    t.field("richText", &Text::richText);
}

void Selectable::describe(TypeBuilder<Selectable>& t) {
    t.field("interactable", &Selectable::interactable);
}

void Button::describe(TypeBuilder<Button>& t) {
    t.base<Selectable>();
    t.field("onClick", &Button::onClick);
    t.op("press", &Button::press);
}

void ToggleGroup::describe(TypeBuilder<ToggleGroup>& t) {
    t.field("allowSwitchOff", &ToggleGroup::allowSwitchOff);
}

namespace {

// The constants exist for their initialisers, which register the types at start-up. Within this
// file they run from top to bottom, so Graphic and Selectable are registered ahead of the types
// built on them.
const bool kCanvas = registerType<Canvas>("Canvas", &Canvas::describe);
const bool kRect = registerType<RectTransform>("RectTransform", &RectTransform::describe);
const bool kGroup = registerType<CanvasGroup>("CanvasGroup", &CanvasGroup::describe);
const bool kGraphic = registerType<Graphic>("Graphic", &Graphic::describe);
const bool kImage = registerType<Image>("Image", &Image::describe);
const bool kText = registerType<Text>("Text", &Text::describe);
const bool kSelectable = registerType<Selectable>("Selectable", &Selectable::describe);
const bool kButton = registerType<Button>("Button", &Button::describe);
const bool kSlider = registerType<Slider>("Slider", &Slider::describe);
const bool kToggleGroup = registerType<ToggleGroup>("ToggleGroup", &ToggleGroup::describe);
const bool kToggle = registerType<Toggle>("Toggle", &Toggle::describe);

const SystemRegistration<UISystem> kSystem(SystemOrder::UI);

// Scenario positions are written for a 1920x1080 screen and scaled to the one in use, so that
// a scenario means the same place whatever screen it runs on.
Vec2 fromReference(const UISystem& ui, Vec2 p) {
    // On a 960x540 screen, (960, 540) becomes (480, 270), the centre in both.
    return p * ui.screenSize() / kReferenceScreen;
}

bool readVec2(const json& j, Vec2& out) {
    return detail::readVec(j, &out[0], 2);
}

bool readPointerId(const json& step, int& id, std::string& error) {
    // A step without "id" uses pointer 0.
    id = 0;
    if (!step.contains("id")) return true;
    if (!detail::readInt(step["id"], id)) {
        error = "\"id\" is a pointer number";
        return false;
    }
    return true;
}

// The centre of a UI element on the screen.
bool elementCentre(World& w, const json& path, Vec2& out, std::string& error) {
    if (!path.is_string()) {
        error = "expected an object path";
        return false;
    }
    SceneObject* o = w.findByPath(path.get<std::string>());
    if (!o) {
        error = "no object at \"" + path.get<std::string>() + "\"";
        return false;
    }
    // The canvas object itself is a valid target too; its centre is that of the screen.
    bool ui = o->getComponent<Canvas>() != nullptr || hasCanvasAbove(*o);
    if (!ui) {
        error = o->path() + " is not under a Canvas";
        return false;
    }
    // Gives a place, not a target: if something else covers the centre, the pointer event goes to
    // that.
    out = frameOf(*o).screen().center();
    return true;
}

const bool kSteps = [] {
    registerScenarioStep("click", [](World& w, const json& step, std::string& error) {
        auto* ui = w.system<UISystem>();
        Vec2 at;
        int id = 0;
        if (!ui || !elementCentre(w, step["click"], at, error) || !readPointerId(step, id, error))
            return false;
        ui->queuePointer(id, PointerPhase::Down, at, 0);
        // Held back one frame, so the press lasts from one input pass to the next and code that
        // polls for a held pointer can see it. Both positions are fixed now: an element that moves
        // in between is released where it was.
        ui->queuePointer(id, PointerPhase::Up, at, 1);
        return true;
    });
    registerScenarioStep("pointer", [](World& w, const json& step, std::string& error) {
        auto* ui = w.system<UISystem>();
        if (!ui) return false;
        const json& what = step["pointer"];
        PointerPhase phase;
        if (what == "down")
            phase = PointerPhase::Down;
        else if (what == "drag")
            phase = PointerPhase::Move;
        else if (what == "up")
            phase = PointerPhase::Up;
        else {
            error = "\"pointer\" is \"down\", \"drag\" or \"up\"";
            return false;
        }
        Vec2 at(0), offset(0);
        if (step.contains("offset") && !readVec2(step["offset"], offset)) {
            error = "\"offset\" is [dx, dy] in pixels of a 1920x1080 screen";
            return false;
        }
        // "pos" takes precedence when both are given.
        if (step.contains("pos")) {
            if (!readVec2(step["pos"], at)) {
                error = "\"pos\" is [x, y] in pixels of a 1920x1080 screen, from the bottom left";
                return false;
            }
            // Scaled here because the step is in reference pixels; elementCentre already returns
            // pixels of the real screen. The offset is in reference pixels in both cases and is
            // scaled when it is added.
            at = fromReference(*ui, at);
        } else if (step.contains("on")) {
            if (!elementCentre(w, step["on"], at, error)) return false;
        } else {
            error = "a pointer step needs \"pos\": [x, y] or \"on\": PATH";
            return false;
        }
        int id = 0;
        if (!readPointerId(step, id, error)) return false;
        ui->queuePointer(id, phase, at + fromReference(*ui, offset), 0);
        return true;
    });
    registerScenarioSetting("screen", [](World& w, const json& value, std::string& error) {
        Vec2 size;
        // The negated test turns away NaN along with sizes below one pixel.
        if (!readVec2(value, size) || !(size.x >= 1 && size.y >= 1)) {
            error = "\"screen\" is [width, height] in pixels";
            return false;
        }
        w.system<UISystem>()->setScreenSize(size);
        return true;
    });
    return true;
}();

}  // namespace

}  // namespace wh
