// Tweens (tween.h): eases, the tween component, the tween system, probes and checks.
//
// Sections (search for "// ==="):
//   === Eases
//   === Values       end values as written, their shape per property
//   === Tween        the state machine of one tween
//   === System       the update, operations by id or target, load-time checks
//   === Registration component type, system, probes, scenario step
#include "platform/tween.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace wh {

// === Eases ==================================================================================

namespace {
// Four parabolas of one width, each shifted to its own centre. Since n equals d squared,
// neighbouring arcs meet at exactly 1: at t = 1/d the first gives n/(d*d) = 1 and the second gives
// 0.25 + 0.75 = 1. Changing n, d or one offset alone makes the curve jump.
float outBounce(float t) {
    constexpr float n = 7.5625f, d = 2.75f;
    if (t < 1 / d) return n * t * t;
    if (t < 2 / d) {
        t -= 1.5f / d;
        return n * t * t + 0.75f;
    }
    if (t < 2.5f / d) {
        t -= 2.25f / d;
        return n * t * t + 0.9375f;
    }
    t -= 2.625f / d;
    return n * t * t + 0.984375f;
}
}  // namespace

// Maps progress 0..1 to eased progress. The ends return exact 0 and 1 before a formula runs, so
// rounding in pow or sin can't leave a tween just short of its end. The Back eases leave the range
// 0..1 in between, so callers must not rely on a bounded result.
float evaluateEase(Ease e, float t) {
    // Written as a negation so that NaN also gives 0; t <= 0 would let it through to the formulas.
    if (!(t > 0)) return 0;
    if (t >= 1) return 1;
    constexpr float pi = std::numbers::pi_v<float>;
    constexpr float c1 = 1.70158f, c2 = c1 * 1.525f, c3 = c1 + 1;
    switch (e) {
        case Ease::Linear:
            return t;
        case Ease::InQuad:
            return t * t;
        case Ease::OutQuad:
            return 1 - (1 - t) * (1 - t);
        case Ease::InOutQuad:
            return t < 0.5f ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2.f) / 2;
        case Ease::InCubic:
            return t * t * t;
        case Ease::OutCubic:
            return 1 - std::pow(1 - t, 3.f);
        case Ease::InOutCubic:
            return t < 0.5f ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3.f) / 2;
        case Ease::InSine:
            return 1 - std::cos(t * pi / 2);
        case Ease::OutSine:
            return std::sin(t * pi / 2);
        case Ease::InOutSine:
            return -(std::cos(pi * t) - 1) / 2;
        case Ease::InBack:
            return c3 * t * t * t - c1 * t * t;
        case Ease::OutBack:
            // Overshoots by design: at t = 0.5 this is 1 - 0.338 + 0.425, about 1.088.
            return 1 + c3 * std::pow(t - 1, 3.f) + c1 * std::pow(t - 1, 2.f);
        case Ease::InOutBack:
            return t < 0.5f ? (std::pow(2 * t, 2.f) * ((c2 + 1) * 2 * t - c2)) / 2
                            : (std::pow(2 * t - 2, 2.f) * ((c2 + 1) * (t * 2 - 2) + c2) + 2) / 2;
        case Ease::InBounce:
            return 1 - outBounce(1 - t);
        case Ease::OutBounce:
            return outBounce(t);
        case Ease::InOutBounce:
            // Two half-size bounces joined at 0.5, the first mirrored. At t = 0.25, outBounce(0.5)
            // is about 0.766, so the result is about 0.117.
            return t < 0.5f ? (1 - outBounce(1 - 2 * t)) / 2 : (1 + outBounce(2 * t - 1)) / 2;
    }
    return t;
}

// === Values =================================================================================

json FieldCodec<TweenValue>::write(const TweenValue& t) {
    // Size 0 means "not given" and is written as null, which read() turns back into size 0.
    if (t.size == 0) return nullptr;
    if (t.size == 1) return detail::floatJson(t.v.x);
    // A colour read from a string has size 4 and leaves here as four components; the string form
    // is not remembered.
    return detail::writeVec(&t.v[0], t.size);
}

// The JSON form decides the size, and the property is not known here; whether the two go together
// is checked later by checkTween. On an error t keeps the value it had, because each branch
// assigns only after its reading succeeded.
void FieldCodec<TweenValue>::read(TweenValue& t, const json& j, LoadContext& ctx) {
    if (j.is_null()) {
        t = {};
    } else if (j.is_number()) {
        float f = 0;
        if (!detail::readNumber(j, f)) return ctx.error(detail::numberProblem(j));
        t = {Vec4(f, 0, 0, 0), 1};
    } else if (j.is_string()) {
        Color c;
        if (!detail::readColor(j, c))
            return ctx.error("expected a colour \"#rrggbb\" or \"#rrggbbaa\"");
        // Size 4 for both string forms, so valueOf never fills in the alpha of a colour written as
        // a string.
        t = {c, 4};
    } else if (j.is_array() && j.size() >= 2 && j.size() <= 4) {
        // Read into a local, so that an array with a bad element can't leave t half changed.
        TweenValue out;
        out.size = static_cast<int>(j.size());
        if (!detail::readVec(j, &out.v[0], out.size)) return ctx.error("expected numbers");
        t = out;
    } else {
        ctx.error("expected a number, [x, y], [x, y, z], or a colour");
    }
}

namespace {

// The numbers a property takes, as a phrase for errors; and whether a written size fits.
const char* shapeOf(TweenProperty p) {
    // Keep these phrases in step with fits(): the errors quote them as the shapes that would have
    // been accepted.
    switch (p) {
        case TweenProperty::AnchoredPosition:
            return "[x, y]";
        case TweenProperty::LocalPosition:
            return "[x, y, z]";
        case TweenProperty::LocalScale:
            return "[x, y, z] or one number";
        case TweenProperty::LocalRotation:
            return "Euler degrees [x, y, z]";
        case TweenProperty::Color:
            return "a colour";
        case TweenProperty::Alpha:
        case TweenProperty::CanvasGroupAlpha:
            return "one number";
    }
    return "?";
}

bool fits(TweenProperty p, int size) {
    switch (p) {
        case TweenProperty::AnchoredPosition:
            return size == 2;
        case TweenProperty::LocalPosition:
        case TweenProperty::LocalRotation:
            return size == 3;
        case TweenProperty::LocalScale:
            return size == 1 || size == 3;
        case TweenProperty::Color:
            return size == 3 || size == 4;
        case TweenProperty::Alpha:
        case TweenProperty::CanvasGroupAlpha:
            return size == 1;
    }
    return false;
}

// Widens a written value to the four components that start_ and end_ work with. One number for a
// scale counts for the three axes, so 2 becomes (2, 2, 2, 0); a colour of three numbers gets alpha
// 1.
Vec4 valueOf(const TweenValue& t, TweenProperty p) {
    Vec4 v = t.v;
    if (p == TweenProperty::LocalScale && t.size == 1) v = Vec4(v.x, v.x, v.x, 0);
    if (p == TweenProperty::Color && t.size == 3) v.w = 1;
    return v;
}

// The component a property lives on, or null for the transform's; with its name for errors.
Component* holderOf(const SceneObject& o, TweenProperty p, const char** needs = nullptr) {
    // The name is passed back whether or not the component is found, so a caller can use it once
    // it sees a null result.
    auto say = [&](const char* n) {
        if (needs) *needs = n;
    };
    switch (p) {
        case TweenProperty::AnchoredPosition:
            say("RectTransform");
            return o.getComponent<RectTransform>();
        case TweenProperty::Color:
        case TweenProperty::Alpha:
            say("Graphic (an Image or a Text)");
            return o.getComponent<Graphic>();
        case TweenProperty::CanvasGroupAlpha:
            say("CanvasGroup");
            return o.getComponent<CanvasGroup>();
        default:
            say(nullptr);
            return nullptr;
    }
}

// Tells the two meanings of a null from holderOf apart: a transform property that needs no
// component, or a component that is missing. It must list the same properties as the cases there.
bool needsHolder(TweenProperty p) {
    return p == TweenProperty::AnchoredPosition || p == TweenProperty::Color ||
           p == TweenProperty::Alpha || p == TweenProperty::CanvasGroupAlpha;
}

}  // namespace

// === Tween ==================================================================================

SceneObject* Tween::targetObject() const {
    if (auto* t = target.get()) return t;
    return &object();
}

const char* Tween::stateName() const {
    switch (state_) {
        case State::Idle:
            return "idle";
        case State::Playing:
            return "playing";
        case State::Paused:
            return "paused";
        case State::Finished:
            return "finished";
    }
    return "?";
}

// Length of all loops without the delay, infinite for a negative count. A duration of 0.5 with 3
// loops gives 1.5. Nothing but a negative count is endless: 0 loops counts as 1 here.
double Tween::totalTime() const {
    return loops < 0 ? INFINITY : std::max(duration, 0.f) * std::max(loops, 1);
}

// Turns elapsed_ into progress within the current loop, before easing. With duration 1, an elapsed
// time of 1.25 is loop 1 at 0.25; under Yoyo the odd loops are mirrored, which makes it 0.75.
float Tween::position() const {
    // The floor keeps the divisions below defined when the duration is zero.
    const double d = std::max(static_cast<double>(duration), 1e-6);
    double loop, local;
    // At the end of the last loop the loop index is set directly, since dividing could round into
    // a loop that doesn't exist. Two Yoyo loops end in loop 1 at its end, mirrored to 0: back at
    // the start value.
    if (loops > 0 && elapsed_ >= totalTime() - 1e-9 && elapsed_ > 0) {
        loop = std::max(loops, 1) - 1;
        local = d;
    } else {
        loop = std::floor(elapsed_ / d);
        local = elapsed_ - loop * d;
        if (loop > 0 && local <= 0) {  // on a loop boundary: the end of the loop before
            loop -= 1;
            local = d;
        }
    }
    float t = static_cast<float>(std::clamp(local / d, 0.0, 1.0));
    if (loopType == LoopType::Yoyo && static_cast<int64_t>(loop) % 2 == 1) t = 1 - t;
    return t;
}

Component* Tween::holder() const {
    // Looked up by the property's type, so that the casts below are sound; again when code has
    // changed the property or the target since.
    SceneObject* o = targetObject();
    // A null result is cached too, so a component added afterwards is not picked up until the
    // property or the target object changes.
    if (property != holderProperty_ || o != holderObject_) {
        holderProperty_ = property;
        holderObject_ = o;
        holder_ = Ref<Component>(holderOf(*o, property));
    }
    return holder_.get();
}

// Current value of the property in the layout that apply() writes back: single numbers sit in x,
// unused components are 0. If the needed component is missing the result is all zero.
Vec4 Tween::readTarget() const {
    const SceneObject* o = targetObject();
    Component* holder = this->holder();
    switch (property) {
        case TweenProperty::AnchoredPosition:
            if (auto* rt = static_cast<RectTransform*>(holder))
                return Vec4(rt->anchoredPosition, 0, 0);
            break;
        case TweenProperty::LocalPosition:
            return Vec4(o->transform().localPosition(), 0);
        case TweenProperty::LocalScale:
            return Vec4(o->transform().localScale(), 0);
        case TweenProperty::LocalRotation:
            return Vec4(o->transform().localEulerAngles(), 0);
        case TweenProperty::Color:
            if (auto* g = static_cast<Graphic*>(holder)) return g->color;
            break;
        case TweenProperty::Alpha:
            if (auto* g = static_cast<Graphic*>(holder)) return Vec4(g->color.a, 0, 0, 0);
            break;
        case TweenProperty::CanvasGroupAlpha:
            if (auto* g = static_cast<CanvasGroup*>(holder)) return Vec4(g->alpha, 0, 0, 0);
            break;
    }
    return Vec4(0);
}

// Writes the value for the current elapsed_ to the target and changes no playing state. A missing
// component makes it do nothing. The blend isn't clamped: from 10 to 20 with an eased 1.088 it
// writes about 20.88, which is how the Back eases overshoot.
void Tween::apply() {
    const float u = evaluateEase(ease, position());
    // a(1-u) + b u: exactly the end values at 0 and 1.
    const Vec4 v = start_ * (1 - u) + end_ * u;
    SceneObject* o = targetObject();
    Component* holder = this->holder();
    switch (property) {
        case TweenProperty::AnchoredPosition:
            if (auto* rt = static_cast<RectTransform*>(holder)) rt->anchoredPosition = Vec2(v);
            break;
        case TweenProperty::LocalPosition:
            o->transform().setLocalPosition(Vec3(v));
            break;
        case TweenProperty::LocalScale:
            o->transform().setLocalScale(Vec3(v));
            break;
        case TweenProperty::LocalRotation:
            o->transform().setLocalEulerAngles(Vec3(v));
            break;
        case TweenProperty::Color:
            if (auto* g = static_cast<Graphic*>(holder)) g->color = v;
            break;
        case TweenProperty::Alpha:
            // Touches alpha alone, so other code may change the red, green and blue of the same
            // graphic meanwhile; a Color tween overwrites all four.
            if (auto* g = static_cast<Graphic*>(holder)) g->color.a = v.x;
            break;
        case TweenProperty::CanvasGroupAlpha:
            if (auto* g = static_cast<CanvasGroup*>(holder)) g->alpha = v.x;
            break;
    }
}

// Starts a run from its beginning, whatever the state was. The ends are worked out again here, so
// changes to from, to or relative take effect at the next start and not in the middle of a run.
void Tween::begin(bool includeDelay) {
    // Without "from" the start is the value seen at creation, not the current one. Repeated
    // restarts therefore begin at the same place, and a relative tween doesn't drift: from 10 by 5
    // ends at 15 each time.
    start_ = from.size ? valueOf(from, property) : created_;
    end_ = relative ? start_ + valueOf(to, property) : valueOf(to, property);
    elapsed_ = 0;
    backwards_ = false;
    delayLeft_ = includeDelay ? std::max(delay, 0.f) : 0;
    state_ = State::Playing;
    ++starts_;
    // advance() skips the frame noted here, so a tween shows its start value for that frame
    // wherever in the frame it was started.
    startFrame_ = world().time().frameCount;
    // Puts the start value on the target at once, so it is already in place while a delay runs.
    apply();
}

void Tween::finish() {
    // The state is set before the handlers run: one that restarts this tween would otherwise have
    // its new Playing state overwritten.
    state_ = State::Finished;
    onComplete.invoke();
}

// Starts an idle tween or resumes a paused one with its elapsed time, remaining delay and
// direction kept. A finished tween stays finished; restart() is the way to run it again.
void Tween::play() {
    switch (state_) {
        case State::Idle:
            begin(true);
            break;
        case State::Paused:
            state_ = State::Playing;
            startFrame_ = world().time().frameCount;
            break;
        case State::Playing:
        case State::Finished:
            break;
    }
}

void Tween::restart(bool includeDelay) {
    begin(includeDelay);
}

void Tween::pause() {
    if (state_ == State::Playing) state_ = State::Paused;
}

// Runs back from the current elapsed time through the loops already played, so an endless tween at
// 2.3 seconds takes 2.3 seconds to return. An idle tween is left alone.
void Tween::playBackwards() {
    if (state_ == State::Idle) return;
    backwards_ = true;
    delayLeft_ = 0;
    if (elapsed_ > 0) {
        state_ = State::Playing;
        startFrame_ = world().time().frameCount;
    } else {
        // Already at the start, so there is nothing to play: the state changes without a call to
        // finish(), and onComplete is not invoked.
        state_ = State::Finished;
    }
}

void Tween::playForward() {
    if (state_ == State::Idle) return begin(true);
    backwards_ = false;
    if (elapsed_ < totalTime()) {
        // Only a tween that wasn't playing skips this frame; repeating the call on a running one
        // costs it no time.
        if (state_ != State::Playing) startFrame_ = world().time().frameCount;
        state_ = State::Playing;
    } else {
        state_ = State::Finished;
    }
}

// Jumps to the end in the current direction, writes that value and invokes onComplete. Going
// backwards, the end is the start value.
void Tween::complete() {
    // A tween that never began has no ends yet, so they are worked out here as begin() does. After
    // kill() the ends of the last run still stand and are used again.
    if (state_ == State::Idle && starts_ == 0) {
        start_ = from.size ? valueOf(from, property) : created_;
        end_ = relative ? start_ + valueOf(to, property) : valueOf(to, property);
    }
    if (backwards_) {
        elapsed_ = 0;
    } else if (loops > 0) {
        elapsed_ = totalTime();
    } else {
        const double d = std::max(static_cast<double>(duration), 1e-6);
        // An endless tween has no last loop, so it goes to the end of the current one: with
        // duration 1, 2.3 becomes 3, which position() reads as the end of loop 2.
        elapsed_ = (std::floor(elapsed_ / d) + 1) * d;
    }
    delayLeft_ = 0;
    apply();
    finish();
}

// Stops without touching the target's value and without onComplete. As the state is Idle, the next
// play() begins afresh instead of resuming.
void Tween::kill() {
    state_ = State::Idle;
    delayLeft_ = 0;
}

// One frame's step: use up the delay, move elapsed_ by the rest, write the value, then finish if
// an end was reached.
void Tween::advance(float dt, uint64_t frame) {
    if (state_ != State::Playing || frame == startFrame_) return;
    double t = dt;
    if (!backwards_ && delayLeft_ > 0) {
        if (t + 1e-9 < delayLeft_) {
            delayLeft_ -= t;
            return;
        }
        // Time beyond the delay goes into the tween, so its timing doesn't depend on the frame
        // length: with 0.010 left and a step of 0.016, it starts 0.006 in.
        t = std::max(0.0, t - delayLeft_);
        delayLeft_ = 0;
    }
    bool done = false;
    if (backwards_) {
        elapsed_ -= t;
        if (elapsed_ <= 1e-9) {
            elapsed_ = 0;
            done = true;
        }
    } else {
        elapsed_ += t;
        const double total = totalTime();
        // The tolerance keeps rounding in the summed steps from costing an extra frame. An endless
        // tween has an infinite total and never gets in here.
        if (elapsed_ >= total - 1e-9) {
            elapsed_ = total;
            done = true;
        }
    }
    // Written before finish(), so that handlers find the final value and a restart from one of
    // them isn't overwritten by this run's last value.
    apply();
    if (done) finish();
}

void Tween::onCreate() {
    const char* needs = nullptr;
    // Called only for the component's name; holder() below does the lookup that is cached.
    holderOf(*targetObject(), property, &needs);
    if (needsHolder(property) && !holder())
        log::error("Tween on " + object().path() + ": " + kTweenPropertyNames[int(property)] +
                   " needs a " + needs + " on " + targetObject()->path());
    // The start value for runs without "from". It is taken once, so later changes to the target by
    // other code don't move the start.
    created_ = readTarget();
}

void Tween::onEnable() {
    if (auto* s = world().system<TweenSystem>()) s->add(*this);
    // restartOnEnable starts a run at each enabling, autoPlay at the first one only. With neither,
    // a tween that was disabled while playing goes on where it stopped, since onDisable keeps its
    // state.
    if (restartOnEnable || (autoPlay && !enabledOnce_)) begin(true);
    enabledOnce_ = true;
}

void Tween::onDisable() {
    if (auto* s = world().system<TweenSystem>()) s->remove(*this);
}

// === System =================================================================================

void TweenSystem::add(Tween& t) {
    // Raw pointers, kept valid by onEnable and onDisable being paired. The order matters too: when
    // two playing tweens write the same property, the one added later has the last word.
    tweens_.push_back(&t);
}

void TweenSystem::remove(Tween& t) {
    auto it = std::find(tweens_.begin(), tweens_.end(), &t);
    if (it == tweens_.end()) return;
    // Erasing during the update would move the later tweens down by one and make the index loop
    // pass over one of them. The entry is blanked instead, so code that walks tweens_ has to
    // expect nulls.
    if (updating_) {
        *it = nullptr;  // the update is walking the list
        holes_ = true;
    } else {
        tweens_.erase(it);
    }
}

void TweenSystem::animate(float dt) {
    const uint64_t frame = world().time().frameCount;
    updating_ = true;
    // By index: a tween's completion may enable more tweens.
    for (size_t i = 0; i < tweens_.size(); ++i)
        if (Tween* t = tweens_[i]) world().guarded(*t, "tween", [&] { t->advance(dt, frame); });
    updating_ = false;
    if (holes_) {
        // Takes out the blanked entries in one pass and keeps the order of the rest.
        tweens_.erase(std::remove(tweens_.begin(), tweens_.end(), nullptr), tweens_.end());
        holes_ = false;
    }
}

namespace {
// These names are also the words a scenario step is matched against, so changing one breaks the
// steps that use it.
const char* opName(TweenOp op) {
    switch (op) {
        case TweenOp::Play:
            return "play";
        case TweenOp::Restart:
            return "restart";
        case TweenOp::RestartWithoutDelay:
            return "restartWithoutDelay";
        case TweenOp::Pause:
            return "pause";
        case TweenOp::PlayBackwards:
            return "playBackwards";
        case TweenOp::PlayForward:
            return "playForward";
        case TweenOp::Complete:
            return "complete";
        case TweenOp::Kill:
            return "kill";
    }
    return "?";
}

void run(Tween& t, TweenOp op) {
    switch (op) {
        case TweenOp::Play:
            return t.play();
        case TweenOp::Restart:
            return t.restart(true);
        case TweenOp::RestartWithoutDelay:
            return t.restart(false);
        case TweenOp::Pause:
            return t.pause();
        case TweenOp::PlayBackwards:
            return t.playBackwards();
        case TweenOp::PlayForward:
            return t.playForward();
        case TweenOp::Complete:
            return t.complete();
        case TweenOp::Kill:
            return t.kill();
    }
}
}  // namespace

// Runs op on the enabled tweens that match and returns how many matched when the list was taken.
// "what" only feeds the warning for no match.
template <class Match>
int TweenSystem::applyMatching(Match&& match, TweenOp op, const std::string& what) {
    // The matches are taken first: an operation may end in bindings that change the list.
    std::vector<Ref<Tween>> nested;
    // scratch_ is reused to spare an allocation per call. If it is in use, this call comes from an
    // operation of an outer one, and filling or clearing it would spoil the list being walked, so
    // a local takes its place.
    const bool outer = scratch_.empty();
    auto& list = outer ? scratch_ : nested;
    for (Tween* t : tweens_)
        if (t && match(*t)) list.push_back(Ref<Tween>(t));
    const int n = static_cast<int>(list.size());
    if (n == 0) log::warning("tween: " + std::string(opName(op)) + " " + what + ": no tween");
    for (size_t i = 0; i < list.size(); ++i)
        if (Tween* t = list[i].get()) world().guarded(*t, opName(op), [&] { run(*t, op); });
    // Needed for more than tidiness: the next call takes an empty scratch_ as the sign that it is
    // the outer one.
    list.clear();
    return n;
}

int TweenSystem::apply(std::string_view id, TweenOp op) {
    if (id.empty()) {
        // Tweens without id are reached through their target object, never as "".
        log::warning(std::string("tween: ") + opName(op) + " of an empty id: no tween");
        return 0;
    }
    // The message is only built when needed; most calls find their tweens.
    bool any = false;
    for (Tween* t : tweens_)
        if (t && t->id == id) {
            any = true;
            break;
        }
    return applyMatching(
        [id](const Tween& t) { return t.id == id; }, op,
        any ? std::string() : "\"" + std::string(id) + "\" (no enabled tween has this id)");
}

int TweenSystem::apply(const SceneObject& target, TweenOp op) {
    // Tweens with an id are left out even if they target this object; they answer to their id
    // alone. A tween without a target matches through the object it sits on.
    auto match = [&target](const Tween& t) { return t.id.empty() && t.targetObject() == &target; };
    bool any = false;
    for (Tween* t : tweens_)
        if (t && match(*t)) {
            any = true;
            break;
        }
    return applyMatching(
        match, op,
        any ? std::string() : target.path() + " (no enabled tween without id targets it)");
}

// Appends to out without clearing it. Disabled tweens are not in the list and so are not found.
void TweenSystem::find(std::string_view id, std::vector<Tween*>& out) const {
    if (id.empty()) return;
    for (Tween* t : tweens_)
        if (t && t->id == id) out.push_back(t);
}

void TweenSystem::find(const SceneObject& target, std::vector<Tween*>& out) const {
    for (Tween* t : tweens_)
        if (t && t->id.empty() && t->targetObject() == &target) out.push_back(t);
}

namespace {

// Whether a field of the component at the context's pointer already failed to read: then its
// value is a default and checking it further only repeats the error.
bool alreadyFailed(const LoadContext& ctx) {
    if (!ctx.errors) return false;
    // The slash ends the last part of the pointer, so that errors of component 10 aren't taken for
    // those of component 1.
    const std::string here = ctx.currentPointer() + "/";
    for (const auto& e : *ctx.errors)
        if (e.file == ctx.file && e.pointer.compare(0, here.size(), here) == 0) return true;
    return false;
}

// Reports each problem it finds instead of stopping at the first, with the pointer moved to the
// field at fault. A missing "from" is fine, as the run then starts from the value at creation.
void checkTween(const Tween& t, LoadContext& ctx) {
    if (alreadyFailed(ctx)) return;
    const SceneObject* target = t.targetObject();
    const char* prop = kTweenPropertyNames[static_cast<int>(t.property)];
    if (t.to.size == 0) {
        // No Push here: the field is absent, so the error points at the component itself.
        ctx.error(std::string("a tween needs \"to\": ") + shapeOf(t.property));
    } else if (!fits(t.property, t.to.size)) {
        LoadContext::Push p(ctx, "to");
        ctx.error(std::string(prop) + " takes " + shapeOf(t.property));
    }
    if (t.from.size != 0 && !fits(t.property, t.from.size)) {
        LoadContext::Push p(ctx, "from");
        ctx.error(std::string(prop) + " takes " + shapeOf(t.property));
    }
    const char* needs = nullptr;
    if (needsHolder(t.property) && !holderOf(*target, t.property, &needs)) {
        LoadContext::Push p(ctx, "property");
        ctx.error(std::string(prop) + " needs a " + needs + " on \"" + target->name() +
                  "\", the tween's target");
    }
    // The negated form also refuses NaN, which duration < 0 would accept.
    if (!(t.duration >= 0)) {
        LoadContext::Push p(ctx, "duration");
        ctx.error("a duration is 0 or more seconds");
    }
    if (!(t.delay >= 0)) {
        LoadContext::Push p(ctx, "delay");
        ctx.error("a delay is 0 or more seconds");
    }
    if (t.loops == 0 || t.loops < -1) {
        LoadContext::Push p(ctx, "loops");
        ctx.error("loops is a count of 1 or more, or -1 for ever");
    }
}

// Walks the staged objects as the scene file lays them out, so that each error points at the
// component in the file.
void checkObject(const SceneObject& o, LoadContext& ctx) {
    // Indices go onto the pointer beside the names, so a tween on a nested object is reported as,
    // say, objects, 0, children, 1, components, 2.
    const auto& comps = o.components();
    for (size_t k = 0; k < comps.size(); ++k)
        if (auto* t = dynamic_cast<const Tween*>(comps[k].get())) {
            LoadContext::Push pc(ctx, "components");
            LoadContext::Push pk(ctx, std::to_string(k));
            checkTween(*t, ctx);
        }
    const auto& children = o.children();
    for (size_t c = 0; c < children.size(); ++c) {
        LoadContext::Push pc(ctx, "children");
        LoadContext::Push pk(ctx, std::to_string(c));
        checkObject(*children[c], ctx);
    }
}

}  // namespace

// Ignores the JSON it is given and checks the tweens of all staged objects instead.
void TweenSystem::checkSettings(const json&, LoadContext& ctx) {
    if (!ctx.roots) return;
    // The pointer stands at the place this call was made for, while the errors must count from the
    // root of the file. It is set aside and put back at the end; the inner block makes the Push
    // objects go out of scope before that.
    auto saved = std::move(ctx.pointer);
    ctx.pointer.clear();
    {
        LoadContext::Push po(ctx, "objects");
        for (size_t i = 0; i < ctx.roots->size(); ++i) {
            LoadContext::Push pi(ctx, std::to_string(i));
            checkObject(*(*ctx.roots)[i], ctx);
        }
    }
    ctx.pointer = std::move(saved);
}

// === Registration ===========================================================================

void Tween::describe(TypeBuilder<Tween>& t) {
    t.field("id", &Tween::id);
    t.field("target", &Tween::target);
    t.field("property", &Tween::property);
    t.field("from", &Tween::from);
    t.field("to", &Tween::to);
    t.field("relative", &Tween::relative);
    t.field("duration", &Tween::duration);
    t.field("delay", &Tween::delay);
    t.field("ease", &Tween::ease);
    t.field("loops", &Tween::loops);
    t.field("loopType", &Tween::loopType);
    t.field("autoPlay", &Tween::autoPlay);
    t.field("restartOnEnable", &Tween::restartOnEnable);
    t.field("onComplete", &Tween::onComplete);
    t.op("play", &Tween::play);
    // restart() takes a bool, so the op is bound to restartOp instead.
    t.op("restart", &Tween::restartOp);
    t.op("restartWithoutDelay", &Tween::restartWithoutDelay);
    t.op("pause", &Tween::pause);
    t.op("playBackwards", &Tween::playBackwards);
    t.op("playForward", &Tween::playForward);
    t.op("complete", &Tween::complete);
    t.op("kill", &Tween::kill);
}

namespace {

// The value itself is of no use; initialising the constant is what runs the registration.
const bool kTween = [] {
    registerType<Tween>("Tween", &Tween::describe);
    Registry::instance().addAlias("TweenAnimation", "Tween");
    return true;
}();

// After the animation controllers, so that a tween has the last word on what it moves.
const SystemRegistration<TweenSystem> kSystem(SystemOrder::Tween);

json summary(const std::vector<Tween*>& found) {
    // Several tweens may share an id: the state is the liveliest of theirs.
    const char* state = "none";
    int rank = -1, starts = 0;
    for (const Tween* t : found) {
        int r = t->state() == Tween::State::Playing    ? 3
                : t->state() == Tween::State::Paused   ? 2
                : t->state() == Tween::State::Finished ? 1
                                                       : 0;
        // Strictly greater, so the first tween of the highest rank gives the state. A paused tween
        // with 1 start and a finished one with 2 report "paused" and 2 starts.
        if (r > rank) {
            rank = r;
            state = t->stateName();
        }
        starts = std::max(starts, t->starts());
    }
    // Position and direction come from the first tween found, which need not be the one that gave
    // the state.
    return json{{"state", state},
                {"starts", starts},
                {"position", found.empty() ? json(0) : detail::floatJson(found[0]->position())},
                {"backwards", !found.empty() && found[0]->isBackwards()},
                {"count", found.size()}};
}

// Must name the same keys as summary() builds: the probe splits its text by this list and then
// indexes the summary with the result.
bool isSummaryKey(std::string_view k) {
    return k == "state" || k == "starts" || k == "position" || k == "backwards" || k == "count";
}

// "ID", "ID.state", "/Path", "/Path.state".
bool findTweens(World& w, std::string_view what, std::vector<Tween*>& out, std::string& error) {
    // Finding no tween is not an error: out stays empty and the summary says "none". Only an empty
    // name or an unknown path fails.
    auto* ts = w.system<TweenSystem>();
    if (what.empty()) {
        error = "name a tween id or an object path: tween.ID or tween./Path";
        return false;
    }
    if (what[0] == '/') {
        SceneObject* o = w.findByPath(what);
        if (!o) {
            error = "no object at \"" + std::string(what) + "\"";
            return false;
        }
        ts->find(*o, out);
    } else {
        ts->find(what, out);
    }
    return true;
}

const bool kTooling = [] {
    registerProbeRoot(
        "tween", [](World& w, std::string_view rest, std::string& error) -> std::optional<json> {
            std::string_view key;
            // Only a known key after the last dot is split off, so ids may contain dots:
            // "menu.open" is a whole id, and "menu.open.state" asks for the state of "menu.open".
            if (size_t dot = rest.rfind('.');
                dot != std::string_view::npos && isSummaryKey(rest.substr(dot + 1))) {
                key = rest.substr(dot + 1);
                rest = rest.substr(0, dot);
            }
            std::vector<Tween*> found;
            if (!findTweens(w, rest, found, error)) return std::nullopt;
            json s = summary(found);
            return key.empty() ? s : s[std::string(key)];
        });
    registerComponentProbe("Tween", [](Component& c, std::string_view key) -> std::optional<json> {
        auto& t = static_cast<Tween&>(c);
        if (key == "state") return json(t.stateName());
        if (key == "starts") return json(t.starts());
        if (key == "position") return detail::floatJson(t.position());
        if (key == "backwards") return json(t.isBackwards());
        return std::nullopt;
    });
    // {"tween": "ID" or "/Path", "op": "restart"}: an operation on every tween of an id.
    registerScenarioStep("tween", [](World& w, const json& step, std::string& error) {
        // The step is const, so indexing a missing "op" would be undefined; contains() has to come
        // first.
        if (!step["tween"].is_string() || !step.contains("op") || !step["op"].is_string()) {
            error = "a tween step is {\"tween\": ID or PATH, \"op\": OPERATION}";
            return false;
        }
        static const TweenOp kOps[] = {
            TweenOp::Play,     TweenOp::Restart,       TweenOp::RestartWithoutDelay,
            TweenOp::Pause,    TweenOp::PlayBackwards, TweenOp::PlayForward,
            TweenOp::Complete, TweenOp::Kill};
        const std::string op = step["op"].get<std::string>();
        const std::string what = step["tween"].get<std::string>();
        // Looked up through opName, so the spelling lives in one place. An operation added to the
        // enum must also be added to kOps to be reachable from a step.
        for (TweenOp o : kOps)
            if (op == opName(o)) {
                auto* ts = w.system<TweenSystem>();
                // An empty name goes to the id form, which warns and does nothing; testing for it
                // first also keeps what[0] off an empty string.
                if (what.empty() || what[0] != '/') {
                    ts->apply(what, o);
                } else if (SceneObject* obj = w.findByPath(what)) {
                    ts->apply(*obj, o);
                } else {
                    error = "no object at \"" + what + "\"";
                    return false;
                }
                // The number of matches is not looked at: a step that reaches no tween logs a
                // warning and still succeeds.
                return true;
            }
        error = "unknown tween operation \"" + op + "\"";
        return false;
    });
    return true;
}();

}  // namespace

}  // namespace wh
