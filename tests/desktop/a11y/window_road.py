#!/usr/bin/python3
"""The desktop road end to end, driven through the accessibility bus the way
a viewer with a screen reader goes it (run inside dbus-run-session):
`lanto serve` finds a film's release on local tracker pages whose magnet
points at the local swarm's Matroska file with three titled audio tracks;
the viewer opens the film, picks the voice-over of the second track and
presses Watch; the dialog shows the search and the preload; the real mpv
plays the service's stream with that track, the viewer quits it, and the
position mpv wrote is the one the service keeps and the home page shows.

Arguments: the lanto executable, the swarm's fixture cache."""
import hashlib
import os
import re
import sys
import time
import urllib.parse

import pyatspi

from road import QUERY, FakeTrackers, MpvWrapper, Swarm, film_release
from session import (Session, find, find_all, open_by_search, press, showing, spoken_film,
                     wait_for)

VOICE = "DreamCast"  # the second audio track's title in the fixture
RATE = 48 << 10  # the seeder's cap: each step of the preload lasts long enough to be seen, also
# after the pieces that keep peers interested have come in behind the title page's reads


def combo(app, what):
    got = find_all(app, lambda a: a.getRoleName() == "combo box" and a.description == what and
                   showing(a))
    return got[0] if got else None


def choose(s, app, what, value):
    """Reaches the select with the Tab key and moves it to the value with
    the arrow keys, as a viewer at the keyboard does."""
    box = wait_for("the select " + what, lambda: combo(app, what))
    rows = [c.name for c in find_all(box, lambda a: a.getRoleName() == "list item")]
    if value not in rows:
        raise AssertionError("%s offers %s, not %s" % (what, rows, value))
    s.focus_window()
    for _ in range(40):  # the Tab key walks the controls up to the select
        if box.getState().contains(pyatspi.STATE_FOCUSED):
            break
        s.key("Tab")
        time.sleep(0.05)
    if not box.getState().contains(pyatspi.STATE_FOCUSED):
        raise AssertionError("the Tab key never reached the select " + what)
    # In its list the choice is made once, with Return: every change of a
    # select asks the service for the title's options again.
    s.key("alt+Down")
    wait_for("the list of " + what, lambda: find_all(
        box, lambda a: a.getRoleName() == "list item" and showing(a)))
    for _ in range(rows.index(value) - rows.index(box.name)):
        s.key("Down")
    s.key("Return")
    wait_for("the select to show " + value, lambda: combo(app, what) and
             combo(app, what).name == value)


def check_details(lines):
    """The dialog's line while the capped seeder sends: a peer at least, a
    speed, and a part loaded that rises."""
    parts = []
    for line in lines:
        m = re.match(r"Пиров: (\d+) · ([\d.]+ [КМ]Б/с)(?: · загружено (\d+) %)?$", line)
        if not m:
            raise AssertionError("the dialog's line reads %r" % line)
        if m.group(3):
            parts.append((int(m.group(1)), int(m.group(3))))
    if not any(peers >= 1 for peers, _ in parts):
        raise AssertionError("no peer shown while loading: %s" % lines)
    percents = [p for _, p in parts]
    if len(set(percents)) < 2 or percents != sorted(percents):
        raise AssertionError("the part loaded did not rise: %s" % lines)
    print("ok: the dialog showed peers, speed and a rising part: %s … %s" % (lines[0], lines[-1]))


def main(lanto, cache):
    # The 7 s film of 64 KiB pieces: the part loaded moves in small steps.
    swarm = Swarm("video_b", cache, upload_rate=RATE)
    try:
        video = swarm.fixture("video_b")
        mpv = MpvWrapper()
        run(lanto, video, mpv)
    finally:
        swarm.stop()


def run(lanto, video, mpv):
    trackers = FakeTrackers()
    env = dict(trackers.env(), PATH=mpv.search_path(os.environ["PATH"]), LANTO_BT_LOCAL_ONLY="1")
    with Session(lanto, env_extra=env) as s:
        # The catalog's film; its release, listed once the film is known,
        # carries the voice-overs.
        probe = s.api("GET", "/api/catalog/search?q=" + urllib.parse.quote(QUERY))[0]
        trackers.list([(film_release(probe), video["magnet"], 12)])
        app = s.open_window()
        open_by_search(app, QUERY, spoken_film(probe))
        wait_for("the Watch button", lambda: find(app, "push button", "Смотреть"), limit=60)
        choose(s, app, "Озвучка", VOICE)
        print("ok: title page, voice-over %s chosen" % VOICE)

        press(wait_for("the Watch button", lambda: find(app, "push button", "Смотреть")))
        # The dialog's status label, read again and again until mpv starts.
        dialog = wait_for("the dialog", lambda: next((w for w in app if w is not None and
                                                     w.name == "Готовим видео"), None),
                          every=0.005)
        status = wait_for("the dialog's status", lambda: next(iter(find_all(
            dialog, lambda a: a.getRoleName() == "label" and a.name.endswith("…"))), None),
            every=0.005)
        seen = []
        details, lines = None, []  # the line under the status: peers, speed, part loaded
        end = time.monotonic() + 90
        while mpv.started_at() is None and time.monotonic() < end:
            try:
                text = status.name
                if details is None:
                    details = next(iter(find_all(dialog, lambda a: a.getRoleName() == "label"
                                                 and a.name.startswith("Пиров:"))), None)
                line = details.name if details is not None else None
            except Exception:  # the dialog has closed
                text = line = None
            if text and (not seen or seen[-1] != text):
                seen.append(text)
            if line and (not lines or lines[-1] != line):
                lines.append(line)
            time.sleep(0.01)
        check_details(lines)
        wait_for("mpv to start", mpv.started_at, limit=1)
        # A step shorter than one read of the tree (the swarm may already be
        # sending when the preload starts) is found in the window's log.
        logged = [line.split("status=", 1)[1].strip('"') for line in s.window_log().splitlines()
                  if 'msg="player dialog"' in line and "status=" in line]
        for text in ("Ищем источники…", "Загружаем начало…"):
            if text not in seen and text not in logged:
                raise AssertionError("the dialog never said %r (saw %s, logged %s)" % (
                    text, seen, logged))
        args = mpv.args()
        print("ok: the dialog went through %s; mpv got %s" % (seen, args))
        if not args or "--aid=2" not in args:
            raise AssertionError("mpv was not given --aid=2: %s" % args)
        url = mpv.urls()[0]
        if not url.startswith(s.base + "/stream/" + video["hash"] + "/"):
            raise AssertionError("mpv was not given the service's stream: " + url)

        # Playing: the position moves on from the service's stream.
        wait_for("mpv playing past 2 s", lambda: (mpv.position() or 0) >= 2.0, limit=30)
        wait_for("3 s since mpv started", lambda: time.time() - mpv.started_at() > 3.5, limit=10)
        mpv.command("quit")  # what the q key does
        resume = os.path.join(s.config_dir, "watch_later",
                              hashlib.md5(url.encode()).hexdigest().upper())
        wait_for("mpv's watch-later file", lambda: os.path.exists(resume))
        start = None
        with open(resume) as f:
            for line in f:
                if line.startswith("start="):
                    start = float(line.split("=", 1)[1])
        if not start:
            raise AssertionError("no start in the watch-later file")

        def saved():
            items = s.api("GET", "/api/continue") or []
            return next((i["progress"] for i in items if i["title"]["id"] == probe["id"]), None)

        # The window followed mpv: the position it saves as mpv goes is
        # where mpv was (its start was saved when it began).
        def saved_at_quit():
            p = saved()
            return p if p and abs(p["position"] - start) <= 0.25 else None

        try:
            progress = wait_for("the position at the quit saved", saved_at_quit)
        except AssertionError:
            raise AssertionError("saved %s, mpv wrote start=%s" % (saved(), start))
        if progress["finished"]:
            raise AssertionError("saved as finished: %s" % progress)
        if not 6 < progress["duration"] < 8:
            raise AssertionError("the file's length was not saved: %s" % progress)
        print("ok: mpv quit at %.2f s; the service holds position %.2f of %.2f s" % (
            start, progress["position"], progress["duration"]))

        press(wait_for("the home button", lambda: find(app, "push button", "Главная")))
        card = wait_for("the continue card", lambda: next(iter(find_all(
            app, lambda a: a.getRoleName() == "push button" and
            a.name.startswith(probe["t"] + ", осталось") and showing(a))), None))
        fraction = round(100 * progress["position"] / progress["duration"])
        bar = "Просмотрено %d%%" % fraction
        wait_for("its bar", lambda: find_all(card, lambda a: a.name == bar))
        print("ok: the continue shelf shows %r with its bar %r" % (card.name, bar))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
