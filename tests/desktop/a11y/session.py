"""A desktop session for driving the real window: Xvfb, the accessibility
bus, `lanto serve` on a free port with a private home, and `lanto ui`.
Used by the accessibility test and the window benchmark. Run inside
dbus-run-session."""
import json
import os
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "tools", "pylib"))
from ports import free_port  # noqa: E402


def wait_for(what, pred, limit=20.0, every=0.1):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        got = pred()
        if got:
            return got
        time.sleep(every)
    raise AssertionError("timed out waiting for " + what)


def ping(base):
    try:
        with urllib.request.urlopen(base + "/api/ping", timeout=1) as r:
            return r.read().startswith(b"lanto")
    except Exception:
        return False


def processes(pred):
    """Pids of the running processes whose argument list (bytes) and
    executable path satisfy pred(args, exe)."""
    out = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                args = f.read().split(b"\0")
            exe = os.readlink("/proc/%s/exe" % pid)
        except OSError:
            continue  # gone, or a zombie
        if pred(args, exe):
            out.append(int(pid))
    return sorted(out)


def x_answers(number):
    with socket.socket(socket.AF_UNIX) as s:
        try:
            s.connect("/tmp/.X11-unix/X" + number)
            return True
        except OSError:
            return False


def descendants(acc):
    try:
        n = acc.childCount
    except Exception:
        return
    for i in range(n):
        try:
            child = acc.getChildAtIndex(i)
        except Exception:
            continue
        if child is None:
            continue
        yield child
        yield from descendants(child)


def showing(acc):
    return acc.getState().contains(pyatspi.STATE_SHOWING)


def find_all(app, pred):
    out = []
    for acc in descendants(app):
        try:
            if pred(acc):
                out.append(acc)
        except Exception:
            continue
    return out


def find(app, role, name):
    got = find_all(app, lambda a: a.getRoleName() == role and a.name == name and showing(a))
    return got[0] if got else None


def labels(app):
    return [a.name for a in find_all(app, lambda a: a.getRoleName() == "label" and showing(a))]


def open_by_search(app, query, spoken):
    """Types the query into the search field and presses the card with that
    spoken name, as a viewer finds a title."""
    field = wait_for("the search field", lambda: find(app, "text", "Поиск"))
    field.queryEditableText().setTextContents(query)
    press(wait_for("the card " + spoken, lambda: find(app, "push button", spoken)))


def spoken_film(title):
    """A catalog film's card as a screen reader names it."""
    return "%s, %d, фильм" % (title["t"], title["y"])


def press(acc):
    action = acc.queryAction()
    for i in range(action.nActions):
        if action.getName(i) == "Press":
            action.doAction(i)
            return
    raise AssertionError("no Press action on " + acc.name)


class Session:
    """Starts everything on entering, stops it on leaving; the logs of a
    failed run are printed."""

    def __init__(self, lanto, config_extra="", env_extra=None, shipped_trackers=False, serve=True):
        self.lanto = lanto
        self.serves = serve
        self.logs = ["xvfb.log"]
        self.work = tempfile.mkdtemp(prefix="lanto-desktop-")
        self.procs = []
        self.port = free_port()
        self.base = "http://127.0.0.1:%d" % self.port
        runtime = os.path.join(self.work, "run")
        os.mkdir(runtime, 0o700)
        self.config_dir = os.path.join(self.work, "config", "lanto")
        os.makedirs(self.config_dir)
        with open(os.path.join(self.config_dir, "config.toml"), "w") as f:
            f.write('listen = "127.0.0.1:%d"\n' % self.port)
            if not shipped_trackers:  # the public trackers lanto adds to every torrent
                f.write("extra_trackers = []\n")
            f.write(config_extra or 'update_url = ""\n')
        nowhere = "http://127.0.0.1:9"  # outside sites are never reached
        # A user's environment, not the caller's; only the outside sites are
        # pointed elsewhere (their documented URL settings).
        keep = ("PATH", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "ASAN_OPTIONS",
                "UBSAN_OPTIONS")
        self.env = {k: os.environ[k] for k in keep if k in os.environ}
        self.env.update(HOME=self.work, XDG_CONFIG_HOME=os.path.join(self.work, "config"),
                        XDG_CACHE_HOME=os.path.join(self.work, "cache"), XDG_RUNTIME_DIR=runtime,
                        LANG="C.UTF-8", LANTO_TMDB_IMAGE_URL=nowhere, LANTO_SHIKI_URL=nowhere,
                        LANTO_RUTOR_URL=nowhere, LANTO_NNM_URL=nowhere)
        self.env.update(env_extra or {})

    def api(self, method, path, body=None):
        """The service's JSON answer to one call, as the window makes it."""
        req = urllib.request.Request(self.base + path, method=method, headers={"X-Lanto": "1"},
                                     data=None if body is None else json.dumps(body).encode())
        with urllib.request.urlopen(req, timeout=120) as r:
            return json.load(r)

    def log(self, name):
        return os.path.join(self.work, name)

    def start(self, argv, log_name, env=None):
        self.logs.append(log_name)
        out = open(self.log(log_name), "w")
        p = subprocess.Popen(argv, env=env or self.env, stdout=out, stderr=out)
        self.procs.append(p)
        return p

    def __enter__(self):
        read_fd, write_fd = os.pipe()
        self.procs.append(subprocess.Popen(
            # -noreset: with its last client gone Xvfb would reset, refusing
            # whoever connects meanwhile (the next program a test starts).
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x860x24", "-noreset",
             "-nolisten", "tcp"], pass_fds=[write_fd], stdout=subprocess.DEVNULL,
            stderr=open(self.log("xvfb.log"), "w")))
        os.close(write_fd)
        # Xvfb writes the number, then a newline: read both before closing,
        # or its second write fails and it exits.
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_fd, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_fd)
        number = number.decode().strip()
        self.env["DISPLAY"] = ":" + number
        wait_for("the X server", lambda: x_answers(number))
        self.start(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], "atspi.log")
        if self.serves:
            self.serve = self.start([self.lanto, "serve"], "serve.log")
            wait_for("the service", lambda: ping(self.base))
        return self

    def open_window(self):
        env = dict(self.env, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
        self.ui = self.start([self.lanto, "ui", self.base], "ui.log", env)
        return wait_for("the window on the accessibility bus", self.find_app)

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True,
                              timeout=10).stdout

    def focus_window(self):
        """Gives the window the keyboard, as a window manager would when the
        viewer switches to it (bare Xvfb has none)."""
        ids = self.xdotool("search", "--sync", "--onlyvisible", "--pid", str(self.ui.pid)).split()
        if not ids:
            raise AssertionError("the window is not on the X server")
        self.xdotool("windowfocus", "--sync", ids[-1])

    def key(self, name):
        self.xdotool("key", name)

    def find_app(self):
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == "lanto" and self.ui.poll() is None:
                return app
        return None

    def window_log(self, since=0):
        """The window's log from byte `since` on (earlier runs left the rest)."""
        try:
            with open(os.path.join(self.config_dir, "window.log"), "rb") as f:
                f.seek(since)
                return f.read().decode("utf-8", "replace")
        except OSError:
            return ""

    def window_log_size(self):
        try:
            return os.path.getsize(os.path.join(self.config_dir, "window.log"))
        except OSError:
            return 0

    def __exit__(self, kind, value, tb):
        if kind is not None:
            for name in self.logs:
                if name != "atspi.log" and os.path.exists(self.log(name)):
                    print("--- %s\n%s" % (name, open(self.log(name)).read()[-3000:]))
            if getattr(self, "ui", None) is not None:
                print("--- window exit status: %r" % self.ui.poll())
        for p in reversed(self.procs):
            p.terminate()
        for p in reversed(self.procs):
            try:
                p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                p.kill()
        return False
