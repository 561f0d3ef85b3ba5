"""The outside world of the desktop road, all on 127.0.0.1: the local swarm,
RuTor and NNM-Club pages listing its torrent, and an `mpv` first on the
search path that runs the real mpv without picture or sound and lets the
test watch and quit it over mpv's IPC socket."""
import json
import os
import socket
import sys
import tempfile
import threading
import http.server

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, os.path.join(ROOT, "tools", "swarm"))
from running import Swarm  # noqa: E402,F401  (the swarm, for the road's users)

QUERY = "матрица"  # finds the catalog's film for the road


def film_release(film):
    """The release title RuTor lists for the film: its voice-overs are the
    titles of the swarm's Matroska audio tracks."""
    return "%s / The Matrix (%d) BDRip 1080p | Дубляж, DreamCast, Original" % (film["t"], film["y"])


def rutor_page(rows):
    """rows: (title, magnet, seeders)."""
    body = '<html><body><div id="index"><table>'
    for n, (title, magnet, seeders) in enumerate(rows, 1):
        body += ('<tr class="gai"><td><a href="%s">m</a><a href="/torrent/%d/x">%s</a></td>'
                 '<td>700 KB</td><td><span class="green">%d</span><span class="red">0</span>'
                 '</td></tr>' % (magnet.replace("&", "&amp;"), n, title, seeders))
    return body + "</table></div></body></html>"


class FakeTrackers:
    """RuTor lists the same rows for every query (none until they are set);
    NNM-Club finds nothing."""

    def __init__(self):
        self.rutor_page = rutor_page([]).encode()
        nnm = '<html><body><table class="forumline tablesorter"></table></body></html>'.encode()
        self.rutor_url = serve(lambda path: ("text/html; charset=utf-8", self.rutor_page))
        self.nnm_url = serve(lambda path: ("text/html; charset=windows-1251", nnm))

    def list(self, rows):
        """rows: (title, magnet, seeders)."""
        self.rutor_page = rutor_page(rows).encode()

    def env(self):
        return {"LANTO_RUTOR_URL": self.rutor_url, "LANTO_NNM_URL": self.nnm_url}


def serve(answer):
    """A local web site answering every GET with answer(path) = (type,
    bytes), or 404 when that is None."""

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            got = answer(self.path)
            if got is None:
                self.send_error(404)
                return
            kind, body = got
            self.send_response(200)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_POST(self):
            self.rfile.read(int(self.headers.get("Content-Length") or 0))
            self.do_GET()

        def log_message(self, *args):
            pass

    srv = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=srv.serve_forever, daemon=True).start()
    return "http://127.0.0.1:%d" % srv.server_address[1]


class MpvWrapper:
    """A folder holding an executable `mpv` that notes its arguments and the
    time it started, then runs /usr/bin/mpv with --vo=null --ao=null and an
    IPC socket (and, when asked, a log file) in front of the arguments it
    got."""

    def __init__(self, log=False):
        self.dir = tempfile.mkdtemp(prefix="lanto-road-mpv-")
        self.args_file = os.path.join(self.dir, "args")
        self.started_file = os.path.join(self.dir, "started")
        self.socket = os.path.join(self.dir, "ipc")
        self.log_file = os.path.join(self.dir, "log")
        self.path = path = os.path.join(self.dir, "mpv")
        extra = " --log-file='%s'" % self.log_file if log else ""
        with open(path, "w") as f:
            # The start time is written last, and whole: once it is there,
            # so are the arguments.
            # lanto names an IPC socket of its own: the test reaches mpv
            # through a link to it (mpv takes only one socket).
            f.write("#!/bin/sh\n"
                    "printf '%%s\\n' \"$@\" > '%s'\n"
                    "ipc=\"--input-ipc-server=%s\"\n"
                    "for a; do case \"$a\" in --input-ipc-server=*) ln -sf \"${a#*=}\" '%s';"
                    " ipc=;; esac; done\n"
                    "date +%%s.%%N > '%s.new' && mv '%s.new' '%s'\n"
                    "exec /usr/bin/mpv --vo=null --ao=null $ipc%s \"$@\"\n"
                    % (self.args_file, self.socket, self.socket, self.started_file,
                       self.started_file, self.started_file, extra))
        os.chmod(path, 0o755)

    def search_path(self, rest):
        return self.dir + ":" + rest

    def args(self):
        try:
            with open(self.args_file) as f:
                return f.read().splitlines()
        except OSError:
            return None

    def started_at(self):
        """The wall-clock time mpv was started, or None."""
        try:
            with open(self.started_file) as f:
                return float(f.read().strip() or "nan")
        except (OSError, ValueError):
            return None

    def command(self, *words):
        """Sends one command over the IPC socket; its answer's data, or None."""
        try:
            with socket.socket(socket.AF_UNIX) as s:
                s.settimeout(2)
                s.connect(self.socket)
                s.sendall((json.dumps({"command": list(words)}) + "\n").encode())
                buf = b""
                while True:
                    chunk = s.recv(4096)
                    if not chunk:
                        return None
                    buf += chunk
                    while b"\n" in buf:
                        line, buf = buf.split(b"\n", 1)
                        msg = json.loads(line)
                        if "error" in msg:  # events carry no "error"
                            return msg.get("data") if msg["error"] == "success" else None
        except (OSError, ValueError):
            return None

    def first_read(self):
        """Seconds from mpv's start to the first bytes of the stream it read
        (its demuxer recognised the file), from its log; or None."""
        try:
            with open(self.log_file, errors="replace") as f:
                for line in f:
                    if "[demux] Detected file format" in line:
                        return float(line[1:line.index("]")])
        except (OSError, ValueError):
            pass
        return None

    def position(self):
        return self.command("get_property", "time-pos")

    def urls(self):
        """The stream URLs mpv was given, in playlist order."""
        return [a for a in (self.args() or []) if a.startswith("http")]

