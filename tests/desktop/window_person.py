#!/usr/bin/env python3
"""A newcomer plays the game in a real 1280x720 window under Xvfb, with the ads as they come.

The person starts at the menu, opens the exit confirmation and declines it, presses PLAY, pauses
and resumes in the level, and hunts three animals of the three kinds (a sheep that stands and
grazes, a gazelle that bolts, a boar that charges), pressing "Next hunt" after each kill. Like a
person it:
- holds keys down (keydown ... keyup) and never presses a movement key again to wake it up: W held
  through the engagement's halt must walk the wolf on once the game hands control back;
- looks around with the right button held and relative mouse motion;
- clicks only what the desktop reports as top-most under the pointer (--report-targets), at the
  reported pixel, by its label, and closes full-screen ads only with their close button.
Where things are in the world comes from the scenario's probes (window_person.json), which do no
input. Trapped means nothing the person needs is on screen for TRAP_SECONDS of game time: the test
then fails with what was on screen and keeps the last screenshot.

    window_person.py WOLFHUNT SCENARIO OUTDIR
"""
import json
import math
import os
import shutil
import subprocess
import sys
import threading
import time

SKIP = 77
TRAP_SECONDS = 20.0
GAME_BUDGET = 600.0  # game seconds for the whole visit, the scenario's own end
LEVEL = "Werewolf_gamplay"
SHOT_EVERY = 2.0
# The animals hunted, in this order, the kind each stands for, and the states of its animation
# controller of which one at least must be seen at a bite for the hunt to count as that kind.
HUNTS = [("Boar", "charger", {"Chase"}), ("SHEEP", "standing prey", {"Idle", "Walk"}),
         ("Gazelle", "fleeing prey", {"Run"})]


class Failure(Exception):
    pass


class Game:
    """The game process: its stdout read on a thread into the latest probes and targets."""

    def __init__(self, proc, env, out):
        self.proc, self.env, self.out = proc, env, out
        self.values = {}
        self.values_t = -1.0
        self.targets = []
        self.targets_t = -1.0
        self.target_history = []  # (t, labels) each time the set changes
        self.lines = []
        self.lock = threading.Lock()
        self.win = None
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.append(line)
            try:
                doc = json.loads(line)
            except ValueError:
                continue
            if not isinstance(doc, dict):
                continue
            with self.lock:
                if "values" in doc:
                    self.values = doc["values"]
                    self.values_t = doc.get("t", self.values_t)
                if "targets" in doc:
                    self.targets = doc["targets"]
                    self.targets_t = doc.get("t", self.targets_t)
                    self.target_history.append(
                        (self.targets_t, [(g.get("kind"), g.get("label")) for g in self.targets]))

    # -- reading --------------------------------------------------------------------------------
    def now(self):
        with self.lock:
            return max(self.values_t, self.targets_t)

    def snapshot(self):
        """The latest probe line's values, all from one frame."""
        with self.lock:
            return dict(self.values)

    def v(self, key, default=None):
        with self.lock:
            return self.values.get(key, default)

    def find(self, kind, label=None):
        with self.lock:
            for g in self.targets:
                if g.get("kind") == kind and (label is None or g.get("label") == label):
                    return g
        return None

    def on_screen(self):
        with self.lock:
            return [f"{g.get('kind')}:{g.get('label')!r}" for g in self.targets]

    def alive(self):
        return self.proc.poll() is None

    def wait_game_time(self, seconds):
        end = self.now() + seconds
        while self.alive() and self.now() < end:
            time.sleep(0.02)

    # -- acting ---------------------------------------------------------------------------------
    def xdo(self, *args):
        subprocess.run(["xdotool", *map(str, args)], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    def click(self, target):
        x, y = int(round(target["x"])), int(round(target["y"]))
        self.xdo("mousemove", "--window", self.win, x, y, "click", 1)

    def look(self, pixels):
        """A right-button drag sideways, as a hand makes it: pressed, moved over a few frames,
        let go. The view turns."""
        pixels = int(pixels)
        self.xdo("mousedown", 3)
        time.sleep(0.02)
        steps = max(1, abs(pixels) // 20)
        for i in range(steps):
            part = pixels * (i + 1) // steps - pixels * i // steps
            self.xdo("mousemove_relative", "--", part, 0)
            time.sleep(0.016)
        self.xdo("mouseup", 3)


def main():
    wolfhunt, scenario, out = sys.argv[1:4]
    for tool in ("Xvfb", "xdotool"):
        if not shutil.which(tool):
            print(f"SKIPPED: {tool} is not installed (apt-get install xvfb xdotool)")
            return SKIP
    os.makedirs(out, exist_ok=True)
    shots = os.path.join(out, "shots")
    shutil.rmtree(shots, ignore_errors=True)
    os.makedirs(shots)
    for f in os.listdir(out):
        if f.endswith(".png"):
            os.remove(os.path.join(out, f))

    # One X server for this test alone: -displayfd picks a free display and tells us which.
    # -noreset: the game's probe for a display connects and leaves before the window opens.
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1280x720x24",
                             "-nolisten", "tcp", "-noreset"], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)
    proc = None
    started = time.time()
    try:
        display = xvfb.stdout.readline().strip()
        if not display:
            print("FAILED: Xvfb did not start")
            return 1
        env = dict(os.environ, DISPLAY=":" + display, SDL_AUDIODRIVER="dummy")
        cmd = [wolfhunt, "--window", "1280x720", "--scenario", scenario, "--report-targets"]
        # A picture every few seconds: the moments worth keeping are picked afterwards, and a
        # trap keeps the last one before it.
        t = 1.0
        while t < GAME_BUDGET:
            cmd += ["--screenshot-at", f"{t:g}", os.path.join(shots, f"{t:06.1f}.png")]
            t += SHOT_EVERY
        proc = subprocess.Popen(cmd, stdout=subprocess.PIPE,
                                stderr=open(os.path.join(out, "stderr.txt"), "w"), text=True,
                                env=env)
        game = Game(proc, env, out)
        person = Person(game)
        try:
            person.play()
        except Failure as e:
            person.release_all()
            shot = keep_last_shot(shots, out, game.now(), "failed.png")
            print(f"FAILED at {game.now():.1f} s of game time: {e}")
            print(f"  on screen: {game.on_screen()}")
            print(f"  last probes: {json.dumps(game.values)}")
            if shot:
                print(f"  screenshot: {shot}")
            return 1
        finally:
            with open(os.path.join(out, "stdout.txt"), "w") as f:
                f.writelines(game.lines)
        person.release_all()
        kept = keep_moments(shots, out, person.moments)
        print(f"window person: {len(person.kills)} hunts in {game.now():.1f} s of game time, "
              f"{time.time() - started:.0f} s of wall time")
        for k in person.kills:
            print(f"  {k}")
        print(f"  full-screen ads or forms met: {person.ads_seen}, close buttons pressed: "
              f"{person.ads_closed}")
        for note in person.notes:
            print(f"  {note}")
        print(f"  screenshots: {', '.join(kept)}")
        return 0
    finally:
        if proc and proc.poll() is None:
            proc.kill()
        xvfb.kill()


def bearing(forward, dx, dz):
    """Signed angle in degrees from a forward vector to the direction (dx, dz), about the up
    axis: positive to the right."""
    return math.degrees(math.atan2(forward[2] * dx - forward[0] * dz,
                                   forward[0] * dx + forward[2] * dz))


def shot_files(shots):
    found = []
    for f in os.listdir(shots):
        try:
            found.append((float(f[:-4]), os.path.join(shots, f)))
        except ValueError:
            pass
    return sorted(found)


def keep_last_shot(shots, out, t, name):
    before = [p for at, p in shot_files(shots) if at <= t + 0.01]
    if not before:
        return None
    dest = os.path.join(out, name)
    shutil.copy(before[-1], dest)
    return dest


def keep_moments(shots, out, moments):
    """Copies the picture nearest after each named moment, then drops the rest."""
    files = shot_files(shots)
    kept = []
    for t, name in moments:
        after = [p for at, p in files if at >= t]
        if after:
            shutil.copy(after[0], os.path.join(out, name + ".png"))
            kept.append(name + ".png")
    shutil.rmtree(shots, ignore_errors=True)
    return kept


class Person:
    def __init__(self, game):
        self.g = game
        self.held = set()
        self.kills = []
        self.notes = []
        self.moments = []  # (game time, name) of pictures worth keeping
        self.covered_since = None
        self.ads_seen = 0
        self.ads_closed = 0

    # -- keys -----------------------------------------------------------------------------------
    def hold(self, key):
        if key not in self.held:
            self.g.xdo("keydown", key)
            self.held.add(key)

    def let_go(self, key):
        if key in self.held:
            self.g.xdo("keyup", key)
            self.held.discard(key)

    def release_all(self):
        for k in list(self.held):
            self.let_go(k)
        self.g.xdo("mouseup", 3)

    def tap(self, key, seconds=0.08):
        """A short press, held about as long as a finger holds one."""
        self.g.xdo("keydown", key)
        time.sleep(seconds)
        self.g.xdo("keyup", key)

    # -- the screen -----------------------------------------------------------------------------
    def check_alive(self):
        if not self.g.alive():
            try:
                with open(os.path.join(self.g.out, "stderr.txt")) as f:
                    last = [l.strip() for l in f if "ALSA" not in l][-3:]
            except OSError:
                last = []
            raise Failure(f"the game ended (status {self.g.proc.returncode}): {' | '.join(last)}")
        if self.g.now() >= GAME_BUDGET - 1:
            raise Failure(f"out of game time after {len(self.kills)} hunts")

    def clear_ads(self):
        """Closes a full-screen ad by its close button (once that shows) or a consent form by
        accepting it. Returns True while something covers the game; covered for TRAP_SECONDS
        on end, however often its close button was pressed, is a trap."""
        close = self.g.find("ad-close")
        accept = self.g.find("consent-accept")
        covered = close or accept or self.g.find("ad", "full-screen")
        now = self.g.now()
        if not covered:
            self.covered_since = None
            return False
        if self.covered_since is None:
            self.covered_since = now
            self.ads_seen += 1
        elif now - self.covered_since > TRAP_SECONDS:
            raise Failure(f"trapped: covered by an ad or form for {now - self.covered_since:.0f} s")
        if close:
            self.g.click(close)
            self.ads_closed += 1
            self.g.wait_game_time(0.6)
        elif accept:
            self.g.click(accept)
            self.g.wait_game_time(0.6)
        return True

    def wait_for(self, label, why, kind="ui", grace=0.0):
        """Waits until a target with that label is top-most somewhere, closing ads meanwhile.
        Nothing of use on screen for TRAP_SECONDS (after a grace time in which the game is
        known to be busy) is a trap."""
        since = self.g.now() + grace
        while True:
            self.check_alive()
            target = self.g.find(kind, label)
            if target:
                return target
            if self.clear_ads():
                since = self.g.now()
                continue
            if self.g.now() - since > TRAP_SECONDS:
                raise Failure(f"trapped: waiting {TRAP_SECONDS:.0f} s for {label!r} ({why})")
            time.sleep(0.05)

    def look_at(self, label, name):
        """A person reads what opened before acting on it: here until a picture has been taken
        with the panel (the one holding that label) in plain view, no full-screen ad over it."""
        seen_since = None
        since = self.g.now()
        while True:
            self.check_alive()
            now = self.g.now()
            covered = self.clear_ads()
            if covered or not self.g.find("ui", label):
                seen_since = None
                if now - since > TRAP_SECONDS:
                    raise Failure(f"trapped: {label!r} gone for {TRAP_SECONDS:.0f} s")
            else:
                since = now
                if seen_since is None:
                    seen_since = now
                    shot = 1.0 + SHOT_EVERY * math.ceil((now + 0.1 - 1.0) / SHOT_EVERY)
                elif now > shot + 0.2:
                    self.moments.append((shot - 0.01, name))
                    return
            time.sleep(0.05)

    def press(self, label, why):
        target = self.wait_for(label, why)
        self.g.click(target)
        self.g.wait_game_time(0.3)

    def gone(self, label, why):
        """Waits until a target is no longer on screen (the click did its work)."""
        since = self.g.now()
        while self.g.find("ui", label):
            self.check_alive()
            if self.clear_ads():
                since = self.g.now()
            if self.g.now() - since > TRAP_SECONDS:
                raise Failure(f"{label!r} still showing {TRAP_SECONDS:.0f} s after {why}")
            time.sleep(0.05)

    # -- the visit ------------------------------------------------------------------------------
    def play(self):
        self.find_window()
        self.menu()
        self.enter_level()
        self.pause_and_resume()
        self.wait_for_world()
        for name, kind, states in HUNTS:
            self.hunt(name, kind, states)
            self.next_hunt()

    def find_window(self):
        for _ in range(300):
            r = subprocess.run(["xdotool", "search", "--name", "^wolfhunt$"], env=self.g.env,
                               capture_output=True, text=True)
            if r.stdout.strip():
                self.g.win = r.stdout.split()[0]
                break
            if not self.g.alive():
                break
            time.sleep(0.1)
        if not self.g.win:
            raise Failure("no window appeared")
        self.g.xdo("windowfocus", "--sync", self.g.win)

    def menu(self):
        self.wait_for("PLAY", "the menu")
        self.look_at("PLAY", "person-menu")
        # A first look at the way out, and back.
        self.press("EXIT", "the menu's exit button")
        self.wait_for("NO", "the exit confirmation")
        self.look_at("NO", "person-exit-confirmation")
        self.press("NO", "declining the exit")
        self.gone("NO", "declining the exit")
        self.press("PLAY", "the menu after declining the exit")

    def enter_level(self):
        since = self.g.now()
        while self.g.v("scene") != LEVEL:
            self.check_alive()
            if self.clear_ads():
                since = self.g.now()
            if self.g.now() - since > TRAP_SECONDS:
                raise Failure(f"PLAY did not lead to the level in {TRAP_SECONDS:.0f} s")
            time.sleep(0.05)
        self.notes.append(f"the level opened at {self.g.now():.1f} s")

    def pause_and_resume(self):
        self.press("II", "the level's pause button")
        self.wait_for("Resume", "the pause panel")
        self.look_at("Resume", "person-pause")
        self.press("Resume", "leaving the pause panel")
        self.gone("Resume", "resuming")
        self.wait_for("II", "the level after resuming")

    def wait_for_world(self):
        while self.g.v("/Wolf.position") is None:
            self.check_alive()
            if self.g.v("scene") not in (None, LEVEL):
                raise Failure(f"left the level for {self.g.v('scene')}")
            self.clear_ads()
            time.sleep(0.05)

    # -- a hunt ---------------------------------------------------------------------------------
    def hunt(self, name, kind, kind_states):
        count0 = self.g.v("prefs.Count") or 0
        start = self.g.now()
        bites = 0
        last_bite = -10.0
        frozen_since = None
        held_through_halt = False  # W was down when the wolf was frozen
        released_at = None  # game time the wolf was handed back while W stayed down
        released_pos = None
        checked_walk_on = False
        last_pos, last_pos_t = None, start
        states = []
        hp_last, landed = None, 0
        self.moments.append((start + 6, f"person-{name.lower()}-approach"))
        while True:
            self.check_alive()
            time.sleep(0.03)
            snap = self.g.snapshot()
            hp = snap.get(f"/{name}:Herbi_enemies.Hp")
            if hp is not None:
                if hp_last is not None and hp < hp_last:
                    landed += 1
                hp_last = hp
            count = snap.get("prefs.Count") or 0
            if count > count0:
                break
            if self.clear_ads():
                self.let_go("w")
                self.let_go("shift")
                continue
            now = self.g.now()
            if now - start > 150:
                raise Failure(f"the {name} is not dead after {now - start:.0f} s and {bites} bites")
            wolf = snap.get("/Wolf.position")
            prey = snap.get(f"/{name}.position")
            fwd = snap.get("/MainCamera.forward")
            if not (wolf and prey and fwd):
                continue
            if not snap.get(f"/{name}.activeInHierarchy", True):
                raise Failure(f"the {name} is gone without a kill")
            frozen = (snap.get("/Wolf:ThirdPersonController.MoveSpeed", 1) or 0) <= 0
            dx, dz = prey[0] - wolf[0], prey[2] - wolf[2]
            dist = math.hypot(dx, dz)
            # Where the camera looks decides where W runs; where the wolf faces, where it bites.
            angle = bearing(fwd, dx, dz)
            facing = bearing(snap.get("/Wolf.forward") or fwd, dx, dz)

            if frozen:
                if frozen_since is None:
                    frozen_since = now
                    held_through_halt = "w" in self.held
                if now - frozen_since > 25 + TRAP_SECONDS:
                    raise Failure(f"the wolf has been frozen for {now - frozen_since:.0f} s")
                continue  # hands off the mouse while the cut-in plays; keys stay as they are
            if frozen_since is not None:
                if held_through_halt and "w" in self.held and not checked_walk_on:
                    released_at, released_pos = now, wolf
                frozen_since = None
            # W held through the halt must walk the wolf on, with no new press.
            if released_at is not None and not checked_walk_on and now - released_at > 2.0:
                moved = math.hypot(wolf[0] - released_pos[0], wolf[2] - released_pos[2])
                checked_walk_on = True
                if "w" in self.held and moved < 0.5 and dist > 2.5:
                    raise Failure(f"W held through the halt: the wolf moved {moved:.2f} m in "
                                  "the 2 s after the game let it go (a held key stays held)")
                self.notes.append(f"{name}: W held through the halt, the wolf ran on "
                                  f"{moved:.1f} m in 2 s once let go")

            # Turning toward the animal; a bigger error, a bigger drag.
            if abs(angle) > 8:
                self.g.look(max(-200, min(200, angle * 1.5)))
            # Running at it from afar; close by, standing and biting. Standing beside it, a
            # short step with the camera on it turns the wolf to face it.
            if dist > 2.2:
                if abs(angle) < 50:
                    self.hold("w")
                elif abs(angle) > 70:
                    self.let_go("w")
            else:
                self.let_go("w")
                if abs(facing) > 30 and abs(angle) < 20:
                    self.tap("w", 0.15)
            if dist > 8:
                self.hold("shift")
            else:
                self.let_go("shift")
            # Stuck against something: a step aside.
            if "w" in self.held:
                if last_pos is None or math.hypot(wolf[0] - last_pos[0],
                                                  wolf[2] - last_pos[2]) > 0.6:
                    last_pos, last_pos_t = wolf, now
                elif now - last_pos_t > 2.5 and dist > 3:
                    self.g.look(120)
                    self.g.wait_game_time(1.0)
                    last_pos, last_pos_t = None, now
            # Biting when the paws can reach.
            reach = 3.2 if "w" in self.held else 2.6  # running in, the gap closes meanwhile
            if dist < reach and abs(facing) < 35 and now - last_bite > 0.9:
                self.tap("f")
                last_bite = now
                bites += 1
                states.append(snap.get(f"/{name}:Animator.state"))
        self.let_go("w")
        self.let_go("shift")
        took = self.g.now() - start
        self.moments.append((self.g.now() + 1, f"person-{name.lower()}-kill"))
        seen = ", ".join(dict.fromkeys(s for s in states if s))
        if not kind_states & set(states):
            wanted = " or ".join(sorted(kind_states))
            raise Failure(f"no bite was pressed at the {name} in its {wanted} state, so this was "
                          f"not a {kind}'s hunt; its states when bitten: {seen}")
        self.kills.append(f"{name} ({kind}) killed at {self.g.now():.1f} s, {took:.0f} s after "
                          f"setting out, {bites} bites pressed, its health fell {landed} times; "
                          f"its states when bitten: {seen}")

    def next_hunt(self):
        # The kill plays out for 17 s before its panels offer the next hunt.
        self.wait_for("Next hunt", "the completion panel after a kill", grace=17)
        self.look_at("Next hunt", f"person-completion-{len(self.kills)}")
        self.press("Next hunt", "the completion panel")
        self.gone("Next hunt", "pressing Next hunt")


if __name__ == "__main__":
    sys.exit(main())
