#!/usr/bin/python3
"""A series evening on the computer, end to end, driven through the
accessibility bus (run inside dbus-run-session): the local swarm seeds three
short Matroska episodes whose two voices swap places in episode 2, local
tracker pages list them with the voice "Дубляж", and the viewer presses
episode 1's tile. The real mpv plays episode 1, then 2 and 3 by itself,
each with the voice's track; the service serves each episode's stream; once
mpv is done, the continue list names the last episode and the tiles show
the first two finished.

Arguments: the lanto executable, the swarm's fixture cache."""
import json
import os
import sys
import time
import urllib.parse

from road import FakeTrackers, MpvWrapper, Swarm
from session import Session, find, find_all, open_by_search, press, showing, wait_for

VOICE = "Дубляж"


def series_title(s):
    """A series of the built-in catalog whose name is one word."""
    shows = s.api("GET", "/api/catalog/browse?kind=tv&sort=popular&limit=60") or []
    for t in shows:
        if " " not in t["t"] and t.get("y"):
            return t
    raise AssertionError("no one-word series in the catalog")


def streams_served(serve_log, hash_hex):
    """The files of the torrent the service opened streams of, in order."""
    files = []
    with open(serve_log, errors="replace") as f:
        for line in f:
            if 'msg=stream' in line and "hash=" + hash_hex in line:
                file = int(line.split(" file=", 1)[1].split()[0])
                if not files or files[-1] != file:
                    files.append(file)
    return files


def main(lanto, cache):
    swarm = Swarm("evening", cache)
    try:
        run(lanto, swarm.fixture("evening"), MpvWrapper())
    finally:
        swarm.stop()


def run(lanto, evening, mpv):
    trackers = FakeTrackers()
    env = dict(trackers.env(), PATH=mpv.search_path(os.environ["PATH"]), LANTO_BT_LOCAL_ONLY="1")
    with Session(lanto, env_extra=env) as s:
        show = series_title(s)
        release = "%s / Evening (Сезон 1) WEB-DL 1080p | %s, Original" % (show["t"], VOICE)
        trackers.list([(release, evening["magnet"], 12)])
        app = s.open_window()
        open_by_search(app, show["t"], "%s, %d, сериал" % (show["t"], show["y"]))
        tile = wait_for("episode 1's tile", lambda: find(app, "push button", "Серия 1"), limit=90)
        print("ok: the title page lists the episodes")
        press(tile)
        wait_for("mpv to start", mpv.started_at, limit=90)
        urls = mpv.urls()
        if len(urls) != 3:
            raise AssertionError("mpv was not given the season: %s" % mpv.args())
        print("ok: mpv got the season as its playlist: %s" % urls)

        # Episode 2 plays the voice's track, which sits second in its file.
        tracks = wait_for("episode 2 playing", lambda: mpv.command("get_property", "playlist-pos")
                          == 1 and mpv.command("get_property", "current-tracks/audio"), limit=60,
                          every=0.05)
        if tracks.get("title") != VOICE or tracks.get("id") != 2:
            raise AssertionError("episode 2 plays %s" % json.dumps(tracks, ensure_ascii=False))
        print("ok: episode 2 plays track %d, %s" % (tracks["id"], tracks["title"]))

        # Its socket stops answering once mpv has played the season and gone.
        wait_for("mpv to finish the season",
                 lambda: mpv.command("get_property", "playlist-pos") is None, limit=60)
        served = streams_served(s.log("serve.log"), evening["hash"])
        files = sorted({f for f in served})
        if len(files) != 3:
            raise AssertionError("the service served the files %s" % served)
        print("ok: the service served the streams of files %s" % files)

        def left_at():
            items = s.api("GET", "/api/continue") or []
            item = next((i for i in items if i["title"]["id"] == show["id"]), None)
            return item if item and item["progress"].get("episode") == 3 else None

        item = wait_for("the continue list on episode 3", left_at)
        print("ok: the continue list names episode %d" % item["progress"]["episode"])
        choice = urllib.parse.quote(VOICE)
        files_answer = s.api("GET", "/api/title/%s/files?voice=%s" % (show["id"], choice))
        marks = {m["file"]: m["state"] for m in files_answer["plan"]["marks"]}
        episodes = {e["episode"]: e["id"] for e in files_answer["episodes"]}
        for n in (1, 2):
            if marks.get(episodes[n]) != "finished":
                raise AssertionError("episode %d is %s" % (n, marks.get(episodes[n])))
        # The window shows the same marks once the page loads again.
        press(wait_for("the home button", lambda: find(app, "push button", "Главная")))
        open_by_search(app, show["t"], "%s, %d, сериал" % (show["t"], show["y"]))
        for n in (1, 2):
            wait_for("episode %d's tile marked" % n,
                     lambda: find(app, "push button", "Серия %d, ✓ просмотрено" % n), limit=60)
        print("ok: the tiles show episodes 1 and 2 finished")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
