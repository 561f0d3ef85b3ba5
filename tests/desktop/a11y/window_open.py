#!/usr/bin/python3
"""A viewer's own links and files, opened as a browser and a file manager
open them (run inside dbus-run-session): a desktop session whose
XDG_DATA_HOME holds lanto's installed desktop entry with an updated MIME
cache, and nothing of lanto running.
- `xdg-open magnet:…` starts lanto, and its window shows the release's page
  (seen through the accessibility tree);
- a second `xdg-open` of another magnet reuses the running instance;
- `xdg-open` of a .torrent file of a three-episode release opens its page,
  episode 2 plays in mpv (through a wrapper), and the continue list then
  names the torrent and episode 2;
- a file that does not exist, one that is not a torrent, a magnet without a
  hash and one with a hash of the wrong length are refused in Russian, and
  open nothing.

Arguments: the lanto executable, the swarm's fixture cache."""
import os
import shutil
import subprocess
import sys

from road import MpvWrapper, Swarm
from session import Session, find, find_all, labels, press, processes, showing, wait_for

import pyatspi

ENTRY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "packaging",
                     "lanto.desktop")


def install_entry(s, lanto):
    """lanto as a package installs it: `lanto` on the search path, its
    desktop entry, and the MIME cache and defaults brought up to date."""
    bin_dir = os.path.join(s.work, "bin")
    os.makedirs(bin_dir)
    os.symlink(os.path.abspath(lanto), os.path.join(bin_dir, "lanto"))
    apps = os.path.join(s.work, "data", "applications")
    os.makedirs(apps)
    shutil.copy(ENTRY, apps)
    subprocess.run(["desktop-file-validate", os.path.join(apps, "lanto.desktop")], check=True)
    subprocess.run(["update-desktop-database", apps], check=True)
    with open(os.path.join(apps, "mimeinfo.cache")) as f:
        cache = f.read()
    for mime in ("x-scheme-handler/magnet", "application/x-bittorrent"):
        if mime + "=lanto.desktop" not in cache:
            raise AssertionError("the MIME cache lacks %s: %s" % (mime, cache))
    s.env["PATH"] = bin_dir + ":" + s.env["PATH"]
    s.env["XDG_DATA_HOME"] = os.path.join(s.work, "data")
    s.env["XDG_DATA_DIRS"] = "/usr/share"
    s.env.pop("XDG_CURRENT_DESKTOP", None)


def xdg_open(s, target):
    env = dict(s.env, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
    out = subprocess.run(["xdg-open", target], env=env, capture_output=True, text=True, timeout=60)
    if out.returncode != 0:
        raise AssertionError("xdg-open %s: %d %s" % (target, out.returncode, out.stderr))


def lanto_app():
    """The window's application (the tray daemon is one too, without windows)."""
    for app in pyatspi.Registry.getDesktop(0):
        try:
            if app is not None and app.name == "lanto" and app.childCount > 0:
                return app
        except Exception:
            continue
    return None


def ours(pid, work):
    """Whether a process runs in this test's home (tests run side by side)."""
    try:
        with open("/proc/%d/environ" % pid, "rb") as f:
            return ("XDG_CONFIG_HOME=%s/" % work).encode() in f.read()
    except OSError:
        return False


def daemons(lanto, work):
    """This session's tray daemons: `lanto` with no role."""
    exe = os.path.realpath(lanto)
    return [p for p in processes(lambda args, e: e == exe and args[1:] in ([], [b""]))
            if ours(p, work)]


def stop_all(lanto, work):
    """lanto open started them apart from the session: they end here."""
    exe = os.path.realpath(lanto)
    for pid in processes(lambda args, e: e == exe):
        if ours(pid, work):
            try:
                os.kill(pid, 9)
            except OSError:
                pass


def page_of(app, name):
    """The release page of `name` shown: its heading and the playlist button."""
    return (name in labels(app) and find(app, "push button", "Скопировать ссылку на плейлист")
            is not None)


def seen(app):
    """What the window shows, for a failed wait."""
    return "labels %s; buttons %s" % (labels(app)[:30], [
        a.name for a in find_all(app, lambda a: a.getRoleName() == "push button" and showing(a))][:40])


def tile(app, episode):
    got = find_all(app, lambda a: a.getRoleName() == "push button" and showing(a)
                   and a.name.startswith("Серия %d, " % episode))
    return got[0] if got else None


def main(lanto, cache):
    swarm = Swarm("evening,series", cache)
    try:
        run(lanto, swarm.fixture("evening"), swarm.fixture("series"), MpvWrapper())
    finally:
        swarm.stop()


def run(lanto, evening, series, mpv):
    with Session(lanto, serve=False, env_extra={"LANTO_BT_LOCAL_ONLY": "1"}) as s:
        try:
            drive(s, lanto, evening, series, mpv)
        finally:
            stop_all(lanto, s.work)


def drive(s, lanto, evening, series, mpv):
    s.env["PATH"] = mpv.search_path(s.env["PATH"])
    install_entry(s, lanto)

    s.logs.append(os.path.join("config", "lanto", "service.log"))
    s.logs.append(os.path.join("config", "lanto", "window.log"))
    xdg_open(s, series["magnet"])
    app = wait_for("lanto's window", lanto_app, limit=60)
    try:
        wait_for("the release page of " + series["name"], lambda: page_of(app, series["name"]),
                 limit=30)
    except AssertionError:
        print(seen(app))
        raise
    print("ok: xdg-open of a magnet started lanto and showed its release page")
    first = daemons(lanto, s.work)
    if len(first) != 1:
        raise AssertionError("tray daemons: %s" % first)

    xdg_open(s, evening["magnet"])
    wait_for("the release page of " + evening["name"], lambda: page_of(app, evening["name"]),
             limit=90)
    if daemons(lanto, s.work) != first:
        raise AssertionError("another instance started: %s, then %s"
                             % (first, daemons(lanto, s.work)))
    print("ok: a second xdg-open of another magnet reused the running instance")

    press(wait_for("the back button", lambda: find(app, "push button", "Назад")))
    wait_for("the first release's page again", lambda: page_of(app, series["name"]), limit=10)
    torrent = os.path.join(s.work, "Evening.torrent")
    shutil.copy(evening["torrent"], torrent)
    xdg_open(s, torrent)
    wait_for("the release page of the .torrent", lambda: page_of(app, evening["name"]), limit=60)
    print("ok: xdg-open of a .torrent file opened its release page")

    press(wait_for("episode 2's tile", lambda: tile(app, 2), limit=30))
    wait_for("mpv to start", mpv.started_at, limit=90)
    second = next(i for i, f in enumerate(evening["files"]) if "S01E02" in f["path"])
    want = "/stream/%s/%d" % (evening["hash"], second)
    urls = mpv.urls()
    if not urls or want not in urls[0]:
        raise AssertionError("mpv was given %s, not episode 2 (%s)" % (urls, want))
    wait_for("mpv to play", lambda: (mpv.position() or 0) > 1, limit=60)
    # The episode is five seconds long: mpv plays it to its end and leaves.
    wait_for("mpv to finish", lambda: mpv.position() is None, limit=60)
    print("ok: episode 2 played in mpv: %s" % urls[0])

    def continued():
        items = s.api("GET", "/api/continue") or []
        return next((i for i in items if i["title"]["id"] == "torrent:" + evening["hash"]),
                    None)

    item = wait_for("the continue list", continued, limit=30)
    if item["title"]["t"] != evening["name"] or item["progress"].get("episode") != 2:
        raise AssertionError("the continue list has %s" % item)
    print("ok: the continue list names %s, episode %d" % (item["title"]["t"],
                                                           item["progress"]["episode"]))

    # Refusals in Russian; nothing opens. (xdg-open itself refuses a path
    # that is not there: a stale one comes straight from a file manager.)
    garbage = os.path.join(s.work, "garbage.torrent")
    with open(garbage, "wb") as f:
        f.write(b"<html>not a torrent</html>")
    for target, said in ((os.path.join(s.work, "missing.torrent"), "Файл не найден"),
                         (garbage, "Это не торрент-файл"),
                         ("magnet:?dn=Nothing", "В magnet-ссылке нет хеша раздачи"),
                         ("magnet:?xt=urn:btih:abc123", "Хеш раздачи в magnet-ссылке")):
        subprocess.run(["lanto", "open", target], env=s.env, check=True, timeout=30)
        wait_for("the message for " + target,
                 lambda: any(said in n for n in labels(app)), limit=30)
        press(wait_for("its dismiss button", lambda: find(app, "push button", "Понятно")))
        print("ok: %s is refused: %s" % (target, said))
    status = s.api("GET", "/api/status")
    names = sorted(t["name"] for t in status["torrents"])
    if names != sorted([series["name"], evening["name"]]):
        raise AssertionError("open torrents: %s" % names)
    print("ok: only the two releases are open")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
