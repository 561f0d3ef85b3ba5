#!/usr/bin/python3
"""From one episode's end to the next one's first frame in mpv, two ways:

  - on by itself: the window started mpv on episode 1 with the rest of the
    season as its playlist, and got episode 2 ready at 80 %; the figure runs
    from mpv finishing episode 1 to its first frame of episode 2 (both from
    mpv's own log);
  - by hand: mpv was quit, and the viewer presses episode 3's tile in the
    window; the figure runs from the click to mpv's first frame.

lanto runs as shipped (its public trackers on, no test switch) inside a
network namespace that has only a loopback interface; the local swarm seeds
three short Matroska episodes with uTP on; local tracker pages list them;
the real window is driven through the accessibility bus; mpv is the real
one without picture or sound. A fresh swarm and service per run.
Goal: on by itself under 1 s (median).

Usage (as root): bench/next_episode.py [--runs N]"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LANTO = os.path.join(ROOT, "build", "src", "lanto")
CACHE = os.path.join(ROOT, ".cache", "swarm")
NS = "lantonextbench"


def log_times(path, marker):
    """Seconds since mpv's start of each log line holding marker."""
    out = []
    try:
        with open(path, errors="replace") as f:
            for line in f:
                if marker in line:
                    out.append(float(line[1:line.index("]")]))
    except OSError:
        pass
    return out


def one_run(lanto):
    sys.path.insert(0, os.path.join(ROOT, "tests", "desktop", "a11y"))
    import pyatspi  # noqa: F401
    from road import FakeTrackers, MpvWrapper, Swarm
    from session import Session, find, open_by_search, press, wait_for
    from window_evening import series_title

    swarm = Swarm("evening", CACHE, utp=True)
    mpv = MpvWrapper(log=True)
    trackers = FakeTrackers()
    env = dict(trackers.env(), PATH=mpv.search_path(os.environ["PATH"]))
    frame, done = "first video frame after restart shown", "finished playback, success"
    try:
        with Session(lanto, env_extra=env, shipped_trackers=True) as s:
            show = series_title(s)
            trackers.list([("%s / Evening (Сезон 1) WEB-DL 1080p | Дубляж, Original" % show["t"],
                            swarm.fixture("evening")["magnet"], 12)])
            app = s.open_window()
            spoken = "%s, %d, сериал" % (show["t"], show["y"])
            open_by_search(app, show["t"], spoken)
            press(wait_for("episode 1", lambda: find(app, "push button", "Серия 1"), limit=90))
            wait_for("episode 2's first frame", lambda: len(log_times(mpv.log_file, frame)) >= 2,
                     limit=90, every=0.05)
            end = log_times(mpv.log_file, done)[0]
            by_itself = log_times(mpv.log_file, frame)[1] - end
            mpv.command("quit")
            wait_for("mpv gone", lambda: mpv.command("get_property", "pid") is None, limit=30)
            wait_for("the dialog closed", lambda: not any(
                w is not None and w.name == "Готовим видео" for w in app), limit=30)

            os.remove(mpv.log_file)
            started_before = mpv.started_at()
            tile = wait_for("episode 3", lambda: find(app, "push button", "Серия 3"), limit=30)
            t0 = time.time()
            press(tile)
            wait_for("mpv again", lambda: mpv.started_at() != started_before, limit=60, every=0.01)
            first = wait_for("episode 3's first frame", lambda: log_times(mpv.log_file, frame),
                             limit=60, every=0.01)
            by_hand = mpv.started_at() + first[0] - t0
            mpv.command("quit")
            return by_itself, by_hand
    finally:
        swarm.stop()


def figures(ms):
    return "median %.0f ms (%.0f–%.0f, %d runs)" % (statistics.median(ms), min(ms), max(ms),
                                                     len(ms))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--one", help=argparse.SUPPRESS)
    ap.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    a = ap.parse_args()
    if a.one:
        print(json.dumps(one_run(a.one)))
        return
    if not a.inside:
        subprocess.run(["ip", "netns", "add", NS], stderr=subprocess.DEVNULL)
        subprocess.run(["ip", "-n", NS, "link", "set", "lo", "up"], check=True)
        try:
            subprocess.run(["ip", "netns", "exec", NS, "/usr/bin/python3", __file__, "--inside",
                            "--runs", str(a.runs)], check=True)
        finally:
            subprocess.run(["ip", "netns", "del", NS])
        return
    rows = []
    for i in range(a.runs):
        out = subprocess.run(["dbus-run-session", "--", "/usr/bin/python3", __file__, "--one",
                              LANTO], stdout=subprocess.PIPE, text=True)
        lines = out.stdout.strip().splitlines()
        if out.returncode != 0 or not lines:
            print("run %d failed" % (i + 1), flush=True)
            continue
        rows.append(json.loads(lines[-1]))
        print("run %d: on by itself %.0f ms, by hand %.0f ms" % (
            i + 1, rows[-1][0] * 1000, rows[-1][1] * 1000), flush=True)
    if not rows:
        print("no run succeeded")
        return
    itself = [r[0] * 1000 for r in rows]
    hand = [r[1] * 1000 for r in rows]
    print("episode end -> next first frame, on by itself: " + figures(itself))
    print("the same jump by hand from the window:         " + figures(hand))
    print("ratio by itself / by hand (medians): %.2f" % (statistics.median(itself) /
                                                         statistics.median(hand)))
    held = sum(1 for x in itself if x < 1000)
    print("goal under 1 s on by itself: %s (%d of %d runs)" % (
        "met" if statistics.median(itself) < 1000 else "NOT met", held, len(itself)))


if __name__ == "__main__":
    main()
