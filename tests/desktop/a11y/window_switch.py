#!/usr/bin/python3
"""A release that stops answering, in the real window (run inside
dbus-run-session): two local swarms seed two releases of the film with the
same voice-over and quality. The service opens the better-seeded one, A;
then A's swarm goes away. The viewer presses Watch: A gives no byte, the
dialog says "Раздача не отвечает — пробуем другую…", and the real mpv plays
B's stream, all within 30 s of the press.

Arguments: the lanto executable, the swarm's fixture cache."""
import os
import sys
import time
import urllib.parse

from road import QUERY, FakeTrackers, MpvWrapper, Swarm
from session import Session, find, open_by_search, press, spoken_film, wait_for

SWITCHING = "Раздача не отвечает — пробуем другую…"


def release(film, source):
    return "%s / The Matrix (%d) %s 1080p | Дубляж, DreamCast, Original" % (
        film["t"], film["y"], source)


def main(lanto, cache):
    a = Swarm("video", cache)
    b = Swarm("video_b", cache)
    try:
        run(lanto, a, b, MpvWrapper())
    finally:
        b.stop()
        try:
            a.stop()
        except Exception:
            pass


def run(lanto, swarm_a, swarm_b, mpv):
    a, b = swarm_a.fixture("video"), swarm_b.fixture("video_b")
    trackers = FakeTrackers()
    env = dict(trackers.env(), PATH=mpv.search_path(os.environ["PATH"]), LANTO_BT_LOCAL_ONLY="1")
    with Session(lanto, env_extra=env) as s:
        film = s.api("GET", "/api/catalog/search?q=" + urllib.parse.quote(QUERY))[0]
        trackers.list([(release(film, "BDRip"), a["magnet"], 40),
                       (release(film, "WEB-DL"), b["magnet"], 5)])
        # The service opens A for the film (as the title page's files do),
        # then A's only seeder goes away.
        files = s.api("GET", "/api/title/%s/files" % film["id"])
        if files["hash"] != a["hash"]:
            raise AssertionError("the service opened %s, not A" % files["hash"])
        swarm_a.stop()
        print("ok: the service holds A's file list; A's swarm is gone")

        app = s.open_window()
        open_by_search(app, QUERY, spoken_film(film))
        watch = wait_for("the Watch button", lambda: find(app, "push button", "Смотреть"), limit=60)
        pressed = time.monotonic()
        press(watch)
        wait_for("mpv to start", mpv.started_at, limit=60)
        waited = time.monotonic() - pressed
        said = [line for line in s.window_log().splitlines()
                if 'msg="player dialog"' in line and SWITCHING in line]
        if not said:
            raise AssertionError("the dialog never said it switched")
        url = mpv.urls()[0]
        if not url.startswith(s.base + "/stream/" + b["hash"] + "/"):
            raise AssertionError("mpv was not given B's stream: " + url)
        if waited >= 30:
            raise AssertionError("the wait took %.1f s" % waited)
        print("ok: the dialog said it switched; mpv plays B; %.1f s from Watch to mpv" % waited)
        mpv.command("quit")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
