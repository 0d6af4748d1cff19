#!/usr/bin/env python3
"""A person's hunt in a real window under Xvfb: the wolf turns with the mouse (the right button
held), runs at the nearest animal with W and bites with F about twice a second until the animal
is dead. Only real X input events reach the game (xdotool); the game reports where things are
through the scenario's probes on its standard output.

    window_hunt.py WOLFHUNT SCENARIO OUTDIR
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


def main():
    wolfhunt, scenario, out = sys.argv[1:4]
    for tool in ("Xvfb", "xdotool"):
        if not shutil.which(tool):
            print(f"SKIPPED: {tool} is not installed (apt-get install xvfb xdotool)")
            return SKIP
    os.makedirs(out, exist_ok=True)
    for f in os.listdir(out):
        if f.endswith(".png"):
            os.remove(os.path.join(out, f))

    # One X server for this test alone: -displayfd picks a free display and tells us which.
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1280x720x24",
                             "-nolisten", "tcp"], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)
    game = None
    try:
        display = xvfb.stdout.readline().strip()
        if not display:
            print("FAILED: Xvfb did not start")
            return 1
        env = dict(os.environ, DISPLAY=":" + display, SDL_AUDIODRIVER="dummy")
        shots = [(7, "hunt-approach"), (21.5, "hunt-fight"), (27, "hunt-kill")]
        cmd = [wolfhunt, "--window", "1280x720", "--scenario", scenario]
        for at, name in shots:
            cmd += ["--screenshot-at", str(at), os.path.join(out, name + ".png")]
        game = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=open(
            os.path.join(out, "stderr.txt"), "w"), text=True, env=env)
        return hunt(game, env, out, max(at for at, _ in shots))
    finally:
        if game and game.poll() is None:
            game.kill()
        xvfb.kill()


def xdo(env, *args):
    subprocess.run(["xdotool", *map(str, args)], env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def hunt(game, env, out, last_shot):
    latest = {}
    lines = []

    def read():
        for line in game.stdout:
            lines.append(line)
            try:
                v = json.loads(line).get("values")
            except ValueError:
                continue
            if v:
                latest.update(v, t=json.loads(line)["t"])

    threading.Thread(target=read, daemon=True).start()
    win = None
    for _ in range(300):
        r = subprocess.run(["xdotool", "search", "--name", "^wolfhunt$"], env=env,
                           capture_output=True, text=True)
        if r.stdout.strip():
            win = r.stdout.split()[0]
            break
        time.sleep(0.1)
    if not win:
        print("FAILED: no window appeared")
        return 1
    xdo(env, "windowfocus", "--sync", win)
    # The pointer rests over open sky, away from every on-screen control.
    xdo(env, "mousemove", "--window", win, 640, 120)

    holding = False
    last_bite = 0.0
    bites = 0
    deadline = time.time() + 200
    killed_at = None
    while time.time() < deadline and game.poll() is None:
        time.sleep(0.05)
        if "/Wolf.position" not in latest:
            continue
        if latest.get("prefs.Count") == 1 and killed_at is None:
            killed_at = latest["t"]
        if killed_at is not None:
            # Held still while the kill plays out, until the last screenshot is taken.
            if holding:
                xdo(env, "keyup", "w")
                holding = False
            if latest["t"] >= last_shot + 0.5:
                break
            continue
        wolf, boar = latest["/Wolf.position"], latest["/Boar.position"]
        fwd = latest["/MainCamera.forward"]
        dx, dz = boar[0] - wolf[0], boar[2] - wolf[2]
        dist = math.hypot(dx, dz)
        # Signed angle from where the camera looks to the animal, about the up axis: positive
        # to the right.
        angle = math.degrees(math.atan2(fwd[2] * dx - fwd[0] * dz, fwd[0] * dx + fwd[2] * dz))
        frozen = latest.get("/Wolf:ThirdPersonController.MoveSpeed", 1) <= 0
        if abs(angle) > 6 and not frozen:
            step = max(-60, min(60, int(angle * 2)))
            xdo(env, "mousedown", 3)
            xdo(env, "mousemove_relative", "--", step, 0)
            xdo(env, "mouseup", 3)
            xdo(env, "mousemove", "--window", win, 640, 120)
        want_run = dist > 1.8 and not frozen
        if want_run and not holding:
            xdo(env, "keydown", "w")
            holding = True
        elif not want_run and holding:
            xdo(env, "keyup", "w")
            holding = False
        now = time.time()
        if dist < 3.5 and not frozen and now - last_bite > 0.5:
            xdo(env, "key", "f")
            last_bite = now
            bites += 1
    if holding:
        xdo(env, "keyup", "w")
    with open(os.path.join(out, "probes.txt"), "w") as f:
        f.writelines(lines)
    if killed_at is None:
        print(f"FAILED: the boar is not dead after {bites} bites: last report {latest}")
        return 1
    print(f"window hunt: the boar killed at {killed_at:.1f} s of game time after {bites} bites "
          f"pressed with F")
    return 0


if __name__ == "__main__":
    sys.exit(main())
