#!/usr/bin/python3
"""The tray daemon (`lanto` without a command) on a real X server (run inside
dbus-run-session):
  1. with a real tray host (trayer): the icon is shown, exactly one window
     process opens, "Открыть" while it runs starts nothing, a second `lanto`
     opens one more window and ends when that window closes, "Открыть" and a
     click on the icon open a new window after the last one exited, and
     "Выход" kills the window and ends the daemon with status 0;
  2. a port held by another web server: exit status 1 with the listen error,
     and no window;
  3. without a tray host: the service runs, the window opens, closing it
     leaves the service running, the window's quit ends the daemon;
  4. without a display: the service runs alone and says so.
"""
import os
import signal
import sys
import threading
import time
import urllib.request
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from session import Session, ping, processes, wait_for


def windows(base):
    """The running window processes (`lanto ui <base>`), by pid."""
    return processes(lambda args, exe: len(args) >= 3 and args[1] == b"ui"
                     and args[2] == base.encode())


def close_window(s, pid):
    """Closes a window once it is on the screen, as the session does at its
    end (SIGTERM)."""
    wait_for("the window on the screen",
             lambda: s.xdotool("search", "--onlyvisible", "--pid", str(pid)).strip())
    os.kill(pid, signal.SIGTERM)


def parent(pid):
    with open("/proc/%d/stat" % pid) as f:
        return int(f.read().rsplit(")", 1)[1].split()[1])


def log_has(s, name, text):
    with open(s.log(name), encoding="utf-8", errors="replace") as f:
        return text in f.read()


def daemon_env(s, **extra):
    return dict(s.env, QT_QPA_PLATFORM="xcb", **extra)


def quit_service(s):
    req = urllib.request.Request(s.base + "/api/quit", method="POST", headers={"X-Lanto": "1"})
    urllib.request.urlopen(req, timeout=5).close()


def settle(seconds=1.5):
    """Time for anything that would wrongly start to show up."""
    time.sleep(seconds)


class Tray:
    """The daemon's icon in trayer, found as the daemon's 22 × 24 X window."""

    def __init__(self, s, daemon):
        self.s = s
        self.daemon = daemon
        self.x, self.y = wait_for("the tray icon", self.locate)

    def locate(self):
        for w in self.s.xdotool("search", "--onlyvisible", "--pid", str(self.daemon.pid)).split():
            geo = self.s.xdotool("getwindowgeometry", "--shell", w)
            v = dict(line.split("=", 1) for line in geo.split() if "=" in line)
            if int(v.get("WIDTH", 0)) <= 32 and int(v.get("HEIGHT", 0)) <= 32 and int(v["Y"]) < 40:
                return int(v["X"]) + int(v["WIDTH"]) // 2, int(v["Y"]) + int(v["HEIGHT"]) // 2
        return None

    def point(self):
        # (--sync would wait forever when the pointer is already there.)
        self.s.xdotool("mousemove", str(self.x), str(self.y))
        time.sleep(0.1)

    def click(self):
        self.point()
        self.s.xdotool("click", "1")

    def menu(self, item):
        """Opens the icon's menu and picks "Открыть" (the first item) or
        "Выход" (the last) with the keyboard."""
        before = set(self.s.xdotool("search", "--onlyvisible", "--pid", str(self.daemon.pid)).split())
        self.point()
        self.s.xdotool("click", "3")
        wait_for("the tray menu", lambda: set(self.s.xdotool(
            "search", "--onlyvisible", "--pid", str(self.daemon.pid)).split()) - before)
        self.s.xdotool("key", {"Открыть": "Down", "Выход": "Up"}[item], "Return")


def with_tray_host(s, lanto):
    trayer = s.start(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request"],
                     "trayer.log")
    wait_for("trayer", lambda: s.xdotool("search", "--onlyvisible", "--class", "trayer").strip())
    daemon = s.start([lanto], "daemon.log", daemon_env(s))
    wait_for("the icon's log line", lambda: log_has(s, "daemon.log", 'msg="tray icon shown"'))
    tray = Tray(s, daemon)
    first = wait_for("the first window", lambda: windows(s.base))
    settle()
    assert windows(s.base) == first and len(first) == 1, windows(s.base)
    assert parent(first[0]) == daemon.pid
    assert ping(s.base)

    tray.menu("Открыть")
    settle()
    assert windows(s.base) == first, "Открыть while the window runs starts nothing"

    # A second start: one more window, from the second process, which
    # ends when that window closes; the first keeps serving.
    second = s.start([lanto], "second.log", daemon_env(s))
    two = wait_for("the second start's window", lambda: len(windows(s.base)) == 2 and windows(s.base))
    other = [p for p in two if p not in first][0]
    assert parent(other) == second.pid
    assert log_has(s, "second.log", "already running, opening its window")
    close_window(s, other)
    assert second.wait(timeout=15) == 0, "the second start ends with its window"
    assert daemon.poll() is None and ping(s.base)
    assert windows(s.base) == first

    # After the window exits, "Открыть" opens a new one, and so does a
    # click on the icon.
    close_window(s, first[0])
    wait_for("the window to exit", lambda: not windows(s.base))
    tray.menu("Открыть")
    again = wait_for("a new window from Открыть", lambda: windows(s.base))
    assert len(again) == 1 and again != first
    close_window(s, again[0])
    wait_for("the window to exit", lambda: not windows(s.base))
    tray.click()
    clicked = wait_for("a new window from the icon", lambda: windows(s.base))
    assert len(clicked) == 1 and parent(clicked[0]) == daemon.pid

    # "Выход": the window is killed and the daemon ends with status 0.
    tray.menu("Выход")
    assert daemon.wait(timeout=15) == 0
    wait_for("the window to be killed", lambda: not windows(s.base), limit=5)
    assert not ping(s.base)
    trayer.terminate()
    trayer.wait(timeout=10)
    print("tray host: icon, one window, Открыть, second start, Выход: ok")


class NotLanto(BaseHTTPRequestHandler):
    def do_GET(self):
        body = b"<html>not found</html>"
        self.send_response(404)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def port_taken(s, lanto):
    other = ThreadingHTTPServer(("127.0.0.1", s.port), NotLanto)
    threading.Thread(target=other.serve_forever, daemon=True).start()
    try:
        daemon = s.start([lanto], "port-taken.log", daemon_env(s))
        assert daemon.wait(timeout=30) == 1
        with open(s.log("port-taken.log")) as f:
            out = f.read()
        want = "lanto: listen tcp 127.0.0.1:%d: bind: address already in use\n" % s.port
        assert out.endswith(want), out
        assert 'msg=server err="listen tcp' in out, out
        assert not windows(s.base)
    finally:
        other.shutdown()
    print("port held by another server: exit 1 with the listen error: ok")


def without_tray_host(s, lanto):
    daemon = s.start([lanto], "no-tray.log", daemon_env(s))
    first = wait_for("the window", lambda: windows(s.base))
    assert log_has(s, "no-tray.log", 'msg="no system tray: the service keeps running when the window closes"')
    close_window(s, first[0])
    wait_for("the window to exit", lambda: not windows(s.base))
    settle()
    assert daemon.poll() is None and ping(s.base), "the service outlives the window"
    assert not windows(s.base)
    quit_service(s)  # what the window's «Выход» sends
    assert daemon.wait(timeout=15) == 0
    print("no tray host: serves, opens the window, keeps serving, quits on request: ok")


def without_display(s, lanto):
    env = dict(s.env)
    env.pop("DISPLAY")
    daemon = s.start([lanto], "no-display.log", env)
    wait_for("the service", lambda: ping(s.base))
    assert log_has(s, "no-display.log", 'msg="no display: the window is not opened, the service runs alone"')
    settle()
    assert not windows(s.base)
    assert daemon.poll() is None
    daemon.terminate()
    daemon.wait(timeout=10)
    print("no display: serves alone: ok")


def main(lanto):
    # One X server for all: the tray host runs for the first part only.
    with Session(lanto, serve=False) as s:
        with_tray_host(s, lanto)
        port_taken(s, lanto)
        without_tray_host(s, lanto)
        without_display(s, lanto)


if __name__ == "__main__":
    main(sys.argv[1])
