#!/usr/bin/python3
"""Window benchmark: `lanto ui` as users run it, against `lanto serve`
already running with the built-in catalog, every title given its own poster
on a local image host (through a catalog delta from a local download site,
as users receive one).

Figures:
  - time from exec of `lanto ui` to the home page's shelves shown (its log
    line), offscreen, median of N runs with the spread; beside it, the same
    two requests the home page makes (/api/continue, /api/home) timed alone:
    the part of the figure that is the service's;
  - peak RSS of the window after paging the films grid through 1,200 titles
    with posters (1,200 poster fetches, 600 decoded pictures kept), under a
    real X server, scrolled through the accessibility bus; beside it the
    window's RSS on its home page.
  - Watch: from a click on the title page's Watch to mpv's first read of
    the stream, beside the service's own first byte and mpv's own start
    (bench/ui_watch.py: lanto as shipped in a loopback-only network
    namespace, a fresh local swarm per run, a real mpv).
Goals: home shown <= 400 ms; RSS <= 250 MiB; Watch <= 1.5 x the service's
first byte + mpv's own start.

Run (as root, for the namespace):
  dbus-run-session -- /usr/bin/python3 bench/ui.py [--runs 9] [--watch-runs 7]
"""
import argparse
import gzip
import json
import os
import statistics
import subprocess
import sys
import time
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "desktop", "a11y"))
from road import serve  # noqa: E402
from session import Session, find, find_all, press, showing, wait_for  # noqa: E402

LANTO = os.path.join(ROOT, "build", "src", "lanto")
SNAPSHOT = os.path.join(ROOT, "build", "data", "catalog.json.gz")
POSTERS = os.path.join(ROOT, ".cache", "bench-posters")
KINDS = 40


def make_posters():
    os.makedirs(POSTERS, exist_ok=True)
    for i in range(KINDS):
        path = os.path.join(POSTERS, "%d.jpg" % i)
        if not os.path.exists(path):
            subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i",
                            "testsrc2=size=185x278:rate=1:duration=%d" % (i + 1), "-vf",
                            "select=eq(n\\,%d)" % i, "-frames:v", "1", "-q:v", "4", path],
                           check=True)
    return [open(os.path.join(POSTERS, "%d.jpg" % i), "rb").read() for i in range(KINDS)]


def serve_http(routes):
    """A local web site: path -> bytes, or None for 404."""

    def answer(path):
        body = routes(path)
        return None if body is None else ("application/octet-stream", body)

    return serve(answer)


def sites():
    posters = make_posters()
    snap = json.load(gzip.open(SNAPSHOT))
    for i, t in enumerate(snap["titles"]):
        t["p"] = "/p%d.jpg" % i
    delta = gzip.compress(json.dumps({
        "base": snap["version"], "version": snap["version"] + "b", "upsert": snap["titles"],
        "remove": [], "shelves": snap["shelves"]}).encode())
    index = json.dumps({"latest": snap["version"] + "b",
                        "deltas": {snap["version"]: "delta.json.gz"}}).encode()
    download = serve_http(lambda p: {"/catalog/index.json": index,
                                     "/catalog/delta.json.gz": delta}.get(p))

    def image(path):
        if not path.startswith("/t/p/"):
            return None
        return posters[hash(path) % KINDS]

    return download, serve_http(image)


def rss_kib(pid, field):
    for line in open("/proc/%d/status" % pid):
        if line.startswith(field + ":"):
            return int(line.split()[1])
    return 0


def figures(xs):
    return "median %.0f ms (min %.0f, max %.0f, n=%d)" % (
        statistics.median(xs), min(xs), max(xs), len(xs))


def home_times(s, runs):
    env = dict(s.env, QT_QPA_PLATFORM="offscreen")
    shown, service = [], []
    for _ in range(runs):
        since = s.window_log_size()  # only this run's lines are read while timing
        t0 = time.perf_counter()
        ui = subprocess.Popen([LANTO, "ui", s.base], env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
        wait_for("home shown", lambda: 'msg="home shown"' in s.window_log(since),
                 limit=30, every=0.002)
        shown.append((time.perf_counter() - t0) * 1000)
        ui.terminate()
        ui.wait()
        t0 = time.perf_counter()
        for path in ("/api/continue", "/api/home"):
            urllib.request.urlopen(s.base + path).read()
        service.append((time.perf_counter() - t0) * 1000)
    return shown, service


def browse_rss(s, titles):
    since = s.window_log_size()
    app = s.open_window()
    wait_for("the home page", lambda: 'msg="home shown"' in s.window_log(since), limit=30)
    time.sleep(1)
    home_rss = rss_kib(s.ui.pid, "VmRSS")
    press(wait_for("the films button", lambda: find(app, "push button", "Фильмы")))

    def loaded():
        got = [line for line in s.window_log(since).splitlines()
               if 'msg="browse page" kind=movie' in line]
        return int(got[-1].split("offset=")[1].split()[0]) if got else 0

    wait_for("the first page", lambda: loaded() >= 60)
    while loaded() < titles:
        have = loaded()
        # The page's bar: the shelves' and the horizontal ones are never shown.
        bars = find_all(app, lambda a: a.getRoleName() == "scroll bar" and showing(a))
        value = bars[-1].queryValue()
        value.currentValue = value.maximumValue
        wait_for("the next page", lambda: loaded() > have, limit=30)
    time.sleep(3)  # the last posters arrive and are decoded
    return home_rss, rss_kib(s.ui.pid, "VmHWM"), rss_kib(s.ui.pid, "VmRSS"), loaded()


def watch_figures(runs):
    """The Watch runs, each inside a fresh loopback-only namespace's swarm."""
    ns = "lantouibench"
    subprocess.run(["ip", "netns", "add", ns], stderr=subprocess.DEVNULL)
    subprocess.run(["ip", "-n", ns, "link", "set", "lo", "up"], check=True)
    try:
        out = subprocess.run(["ip", "netns", "exec", ns, "/usr/bin/python3",
                              os.path.join(ROOT, "bench", "ui_watch.py"), LANTO, str(runs)],
                             stdout=subprocess.PIPE, text=True, check=True).stdout
    finally:
        subprocess.run(["ip", "netns", "del", ns])
    return json.loads(out.strip().splitlines()[-1])


def report_watch(rows):
    if not rows:
        print("Watch: no run succeeded")
        return
    ms = {k: [r[k] * 1000 for r in rows] for k in ("watch", "first_byte", "preload", "mpv_start")}
    goals = [r["watch"] <= 1.5 * r["first_byte"] + r["mpv_start"] for r in rows]
    goal = 1.5 * statistics.median(ms["first_byte"]) + statistics.median(ms["mpv_start"])
    print("Watch -> mpv's first read:   " + figures(ms["watch"]))
    print("  service first byte:        " + figures(ms["first_byte"]))
    print("  service open + preload:    " + figures(ms["preload"]))
    print("  mpv's own start:           " + figures(ms["mpv_start"]))
    own = [r["watch"] * 1000 - r["preload"] * 1000 - r["mpv_start"] * 1000 for r in rows]
    print("  the window's own part:     " + figures(own) + " (watch - preload - mpv start)")
    print("  goal <= 1.5 x first byte + mpv start = %.0f ms (medians): %s (%d of %d runs within)"
          % (goal, "met" if statistics.median(ms["watch"]) <= goal else "NOT met", sum(goals),
             len(goals)))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=9)
    ap.add_argument("--titles", type=int, default=1200)
    ap.add_argument("--watch-runs", type=int, default=7)
    args = ap.parse_args()
    download, images = sites()
    extra = 'update_url = "%s/catalog"\n' % download
    with Session(LANTO, extra, {"LANTO_TMDB_IMAGE_URL": images}) as s:
        wait_for("the catalog delta", lambda: "catalog updated" in open(s.log("serve.log")).read(),
                 limit=60)
        shown, service = home_times(s, args.runs)
        print("home shown after exec:   " + figures(shown) + "   goal <= 400 ms: " +
              ("met" if statistics.median(shown) <= 400 else "NOT met") +
              " (%d of %d runs within)" % (sum(x <= 400 for x in shown), len(shown)))
        print("  of which the service:  " + figures(service) +
              " (/api/continue + /api/home alone)")
        home_rss, peak, now, loaded = browse_rss(s, args.titles)
        print("window RSS on home:      %.0f MiB" % (home_rss / 1024))
        print("after %d films paged:  peak %.0f MiB, now %.0f MiB   goal <= 250 MiB: %s" % (
            loaded, peak / 1024, now / 1024, "met" if peak <= 250 * 1024 else "NOT met"))
    if args.watch_runs > 0:
        report_watch(watch_figures(args.watch_runs))


if __name__ == "__main__":
    main()
