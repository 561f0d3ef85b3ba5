#!/usr/bin/python3
"""A self-update end to end, from a download site on 127.0.0.1 whose release
is signed with a key made here (run inside dbus-run-session):
  1. the program runs from a folder of its own as the tray daemon; its
     window shows "Доступна новая версия lanto 0.3.0" about 5 s after it
     opened; "Обновить" shows the progress dialog, whose bar moves while the
     archive comes; the daemon ends, the new executable starts with
     `after-update`, waits for the old service to go and serves; the folder
     then holds the new `lanto`, no `lanto.old` (removed by that start) and
     no working folder;
  2. a site that names the running version, and a program folder that cannot
     be written (a read-only mount): no banner.
Usage: update.py <lanto> <tools/release folder>
"""
import hashlib
import os
import shutil
import subprocess
import sys
import tarfile
import threading
import time
import urllib.request
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import pyatspi

from session import Session, find, ping, press, processes, showing, wait_for
from tray import windows

ARCHIVE = "lanto-linux-amd64.tar.gz"
BANNER = "Доступна новая версия lanto 0.3.0"


class Site:
    """The download site: fixed answers by path; the archive comes in pieces
    over about six seconds, so its progress can be seen."""

    def __init__(self, answers, paced=()):
        site = self

        class Handler(BaseHTTPRequestHandler):
            def do_GET(self):
                body = site.answers.get(self.path)
                if body is None:
                    self.send_error(404)
                    return
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                step = 128 * 1024 if self.path in paced else len(body) or 1
                pause = 6.0 / max(1, len(body) // step)
                for off in range(0, len(body), step):
                    self.wfile.write(body[off:off + step])
                    if self.path in paced:
                        time.sleep(pause)

            def log_message(self, *args):
                pass

        self.answers = answers
        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d" % self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()


def sha(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def make_release(work, lanto, tools):
    """The installed program (stripped, as released) in its own folder, and
    the next release's signed archive: the same program with a few bytes
    more, so the swap can be told apart."""
    app = os.path.join(work, "app")
    os.makedirs(app)
    installed = os.path.join(app, "lanto")
    subprocess.run(["strip", "-o", installed, lanto], check=True)
    # The next release: the same program with a note section more, so the
    # swap can be told apart, packed by the release packer itself.
    note, marked = os.path.join(work, "note"), os.path.join(work, "lanto-0.3.0")
    with open(note, "wb") as f:
        f.write(b"lanto 0.3.0 (test release)\n")
    subprocess.run(["objcopy", "--add-section", ".lanto_test=" + note, lanto, marked], check=True)
    archive = os.path.join(work, ARCHIVE)
    subprocess.run([os.path.join(tools, "pack"), marked, archive], check=True, capture_output=True)
    with tarfile.open(archive) as tar:
        new = tar.extractfile("lanto/lanto").read()
    with open(installed, "rb") as f:
        assert f.read() != new, "the new release differs from the installed program"
    with open(archive, "rb") as f:
        packed = f.read()
    key = os.path.join(work, "release-key.pem")
    public = subprocess.run([os.path.join(tools, "keygen"), key], check=True, capture_output=True,
                            text=True).stdout.strip()
    subprocess.run([os.path.join(tools, "sign"), key, archive], check=True, capture_output=True)
    with open(archive + ".sig", "rb") as f:
        sig = f.read()
    return app, public, packed, sig, hashlib.sha256(new).hexdigest()


def a11y_app(pid):
    for app in pyatspi.Registry.getDesktop(0):
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def top_level(app, role, name):
    for i in range(app.childCount):
        w = app.getChildAtIndex(i)
        if w is not None and w.getRoleName() == role and w.name == name and showing(w):
            return w
    return None


def label_shown(app, text):
    return find(app, "label", text)


def after_update_processes(app_dir):
    return processes(lambda args, exe: len(args) >= 2 and args[1] == b"after-update"
                     and exe.startswith(app_dir + "/"))


def quit_service(base):
    req = urllib.request.Request(base + "/api/quit", method="POST", headers={"X-Lanto": "1"})
    urllib.request.urlopen(req, timeout=5).close()


def leftovers(app_dir):
    return [n for n in os.listdir(app_dir) if n.startswith(".lanto-update-")]


def updates_itself(lanto, tools):
    with Session(lanto, serve=False) as s:
        app_dir, public, archive, sig, new_sha = make_release(s.work, lanto, tools)
        installed = os.path.join(app_dir, "lanto")
        old_sha = sha(installed)
        site = Site({"/downloads/version.txt": b"v0.3.0\n",
                     "/downloads/v0.3.0/" + ARCHIVE: archive,
                     "/downloads/v0.3.0/" + ARCHIVE + ".sig": sig},
                    paced={"/downloads/v0.3.0/" + ARCHIVE})
        env = dict(s.env, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                   LANTO_DOWNLOAD_URL=site.url, LANTO_UPDATE_PUBLIC_KEY=public)
        restarted = []
        try:
            daemon = s.start([installed], "daemon.log", env)
            window = wait_for("the window", lambda: windows(s.base))[0]
            opened = time.monotonic()
            app = wait_for("the window on the accessibility bus", lambda: a11y_app(window))
            wait_for("the banner", lambda: label_shown(app, BANNER), limit=30)
            after = time.monotonic() - opened
            assert 4.0 <= after <= 15.0, "the offer came %.1f s after the window opened" % after

            press(wait_for("Обновить", lambda: find(app, "push button", "Обновить")))
            # The dialog is one of the application's windows: looked for there,
            # not through the whole page behind it.
            dialog = wait_for("the dialog", lambda: top_level(app, "dialog", "Обновление"))
            bar = wait_for("the progress bar", lambda: find(dialog, "progress bar", "Загрузка обновления"))
            assert find(dialog, "label", "Скачиваем v0.3.0…")
            seen = set()
            while daemon.poll() is None and len(seen) < 50:
                try:
                    seen.add(bar.queryValue().currentValue)
                except Exception:
                    break  # the window has gone
                time.sleep(0.05)
            moving = sorted(v for v in seen if 0 < v < 1000)
            assert len(moving) >= 3, "the bar stood still: %r" % sorted(seen)

            assert daemon.wait(timeout=30) == 0, "the old daemon quits after the restart"
            restarted = wait_for("the new executable", lambda: after_update_processes(app_dir))
            wait_for("the new service", lambda: ping(s.base), limit=40)
            assert sha(installed) == new_sha and sha(installed) != old_sha
            wait_for("the backup to be removed", lambda: not os.path.exists(installed + ".old"))
            assert not leftovers(app_dir), leftovers(app_dir)
            wait_for("the new daemon's window", lambda: windows(s.base))
            quit_service(s.base)
            wait_for("the new daemon to end", lambda: not after_update_processes(app_dir))
            restarted = []
            print("update: banner after %.1f s, bar moved through %d values, restarted: ok"
                  % (after, len(moving)))
        finally:
            for pid in restarted + windows(s.base):
                try:
                    os.kill(pid, 9)
                except OSError:
                    pass
            site.close()


def offers_nothing(lanto, tools):
    """The running version on the site, and a folder mounted read-only."""
    with Session(lanto, serve=False) as s:
        app_dir, public, archive, sig, _ = make_release(s.work, lanto, tools)
        installed = os.path.join(app_dir, "lanto")
        same = Site({"/downloads/version.txt": b"v0.2.0\n"})
        newer = Site({"/downloads/version.txt": b"v0.3.0\n"})
        base_env = dict(s.env, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                        LANTO_UPDATE_PUBLIC_KEY=public)
        try:
            s.start([installed, "serve"], "serve.log", base_env)
            wait_for("the service", lambda: ping(s.base))
            s.start([installed, "ui", s.base], "same.log", dict(base_env, LANTO_DOWNLOAD_URL=same.url))
            read_only = os.geteuid() == 0
            if read_only:
                ro = os.path.join(s.work, "ro")
                shutil.copytree(app_dir, ro)
                script = 'mount --bind "$1" "$1" && mount -o remount,ro,bind "$1" "$1" && exec "$1/lanto" ui "$2"'
                s.start(["unshare", "-m", "sh", "-c", script, "sh", ro, s.base], "ro.log",
                        dict(base_env, LANTO_DOWNLOAD_URL=newer.url))
            else:
                print("read-only folder: skipped (mounting needs root)")
            want = 2 if read_only else 1
            apps = wait_for("the windows", lambda: len(windows(s.base)) == want and
                            [a11y_app(p) for p in windows(s.base)])
            apps = wait_for("the windows on the accessibility bus",
                            lambda: all(apps) and apps or [a11y_app(p) for p in windows(s.base)])
            wait_for("both checks", lambda: "no newer release" in s.window_log() and
                     (not read_only or "update not offered" in s.window_log()), limit=30)
            time.sleep(1)
            for app in apps:
                assert not label_shown(app, BANNER), "a banner was shown"
            if read_only:
                assert "нет прав на запись в папку с программой" in s.window_log()
            print("update: no banner for the same version%s: ok"
                  % (" or a read-only folder" if read_only else ""))
        finally:
            same.close()
            newer.close()


PARTS = {"updates": updates_itself, "offers-nothing": offers_nothing}


def main(lanto, tools, part=None):
    if part:
        PARTS[part](lanto, tools)
        return
    # Each part in a process of its own: the accessibility library keeps its
    # first bus, and every session starts a new one.
    for name in PARTS:
        subprocess.run([sys.executable, __file__, lanto, tools, name], check=True)


if __name__ == "__main__":
    main(*sys.argv[1:4])
