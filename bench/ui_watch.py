"""The Watch figure of the window benchmark, run inside a network namespace
that has only a loopback interface (bench/ui.py starts it there): lanto as
shipped, its swarm on 127.0.0.1 with uTP on, tracker pages listing the
film's release, the real window and a real mpv.

Per run, each with a fresh swarm and a fresh service:
  - watch: from pressing Watch on the title's page (its release already
    found) to mpv's first read of the stream (its demuxer recognised the
    file, from mpv's own log);
  - service first byte: from POST /api/open of the same magnet to the first
    64 KiB of its stream, with no window;
  - the service's open and preload: from POST /api/open to the preload of
    the file's head and tail reported ready (what Watch waits for before it
    starts the player), with no window;
  - mpv's own start: from exec of mpv to its first read of the same stream
    once the service holds it in memory.
Goal: watch <= 1.5 x service first byte + mpv's own start.
"""
import json
import os
import subprocess
import sys
import time
import urllib.parse
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "desktop", "a11y"))
from road import QUERY, FakeTrackers, MpvWrapper, Swarm, film_release  # noqa: E402
import pyatspi  # noqa: E402
from session import Session, find, open_by_search, spoken_film, wait_for  # noqa: E402

CACHE = os.path.join(ROOT, ".cache", "swarm")
HEAD = 64 * 1024


def service_alone(lanto, after_open):
    """Seconds from POST /api/open of the swarm's film to the end of
    after_open(session, hash), with a fresh swarm and service and no window."""
    swarm = Swarm("video", CACHE, utp=True)
    try:
        with Session(lanto, shipped_trackers=True) as s:
            t0 = time.monotonic()
            info = s.api("POST", "/api/open",
                         {"kind": "magnet", "value": swarm.fixture("video")["magnet"]})
            after_open(s, info["hash"])
            return time.monotonic() - t0
    finally:
        swarm.stop()


def first_bytes(s, hash):
    """The first 64 KiB of the stream."""
    req = urllib.request.Request("%s/stream/%s/0" % (s.base, hash),
                                 headers={"Range": "bytes=0-%d" % (HEAD - 1)})
    with urllib.request.urlopen(req, timeout=120) as r:
        got = len(r.read())
    if got != HEAD:
        raise RuntimeError("the stream gave %d bytes" % got)


def preloaded(s, hash):
    """The preload of the file's head and tail reported ready, asked every
    5 ms: the service's part of Watch."""
    path = "/api/preload/%s/0" % hash
    status = s.api("POST", path)
    while not status.get("ready") and not status.get("error"):
        time.sleep(0.005)
        status = s.api("GET", path)


def watch_and_mpv_start(lanto):
    swarm = Swarm("video", CACHE, utp=True)
    mpv = MpvWrapper(log=True)
    trackers = FakeTrackers()
    env = dict(trackers.env(), PATH=mpv.search_path(os.environ["PATH"]))
    try:
        with Session(lanto, env_extra=env, shipped_trackers=True) as s:
            film = s.api("GET", "/api/catalog/search?q=" + urllib.parse.quote(QUERY))[0]
            trackers.list([(film_release(film), swarm.fixture("video")["magnet"], 12)])
            app = s.open_window()
            open_by_search(app, QUERY, spoken_film(film))
            watch = wait_for("Watch", lambda: find(app, "push button", "Смотреть"), limit=60)
            time.sleep(1)  # the page has settled: backdrop and poster in
            # A viewer's click: the pointer rests on the button, the time
            # runs from the click.
            x, y, w, h = watch.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            s.xdotool("mousemove", str(x + w // 2), str(y + h // 2))
            t_press = t0 = time.time()
            s.xdotool("click", "1")
            read = wait_for("mpv's first read", mpv.first_read, limit=120, every=0.01)
            watch_s = mpv.started_at() + read - t0
            url = mpv.args()[-1]
            wait_for("mpv's IPC", lambda: mpv.position() is not None)
            # Past the window's three seconds, so the quit is a viewer's.
            wait_for("3 s of playing", lambda: time.time() - mpv.started_at() > 3.2, limit=10)
            mpv.command("quit")

            # mpv alone on the same stream, now in the service's memory.
            os.remove(mpv.log_file)
            t0 = time.time()
            alone = subprocess.Popen([mpv.path, "--no-config", url], env=s.env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            read = wait_for("mpv's first read alone", mpv.first_read, limit=60, every=0.01)
            mpv_start_s = mpv.started_at() + read - t0
            alone.terminate()
            alone.wait()
            if os.environ.get("LANTO_BENCH_LOG"):
                print("pressed at %s\n%s" % (
                    time.strftime("%H:%M:%S", time.gmtime(t_press)) + ("%.3f" % (t_press % 1))[1:],
                    s.window_log()), file=sys.stderr)
            return watch_s, mpv_start_s
    finally:
        swarm.stop()


def one_run(lanto):
    """One run in its own D-Bus session (and so its own accessibility bus)."""
    fb = service_alone(lanto, first_bytes)
    preload = service_alone(lanto, preloaded)
    watch, mpv_start = watch_and_mpv_start(lanto)
    print(json.dumps({"watch": watch, "first_byte": fb, "preload": preload,
                      "mpv_start": mpv_start}))


def main(lanto, runs):
    rows = []
    for i in range(runs):
        out = subprocess.run(["dbus-run-session", "--", "/usr/bin/python3", __file__, "--one",
                              lanto], stdout=subprocess.PIPE, text=True)
        lines = out.stdout.strip().splitlines()
        if out.returncode != 0 or not lines:
            print("run %d failed" % (i + 1), file=sys.stderr, flush=True)
            continue
        r = json.loads(lines[-1])
        rows.append(r)
        print("run %d: watch %.0f ms, service first byte %.0f ms, open and preload %.0f ms, "
              "mpv start %.0f ms" % (i + 1, r["watch"] * 1000, r["first_byte"] * 1000,
                                     r["preload"] * 1000, r["mpv_start"] * 1000),
              file=sys.stderr, flush=True)
    print(json.dumps(rows))


if __name__ == "__main__":
    if sys.argv[1] == "--one":
        one_run(sys.argv[2])
    else:
        main(sys.argv[1], int(sys.argv[2]))
