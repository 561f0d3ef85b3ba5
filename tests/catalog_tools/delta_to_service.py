#!/usr/bin/python3
"""From the maintainer's pipeline to a viewer's screen, with no restart:
the real sources are enriched (a few rows) against the fake TMDB and
Shikimori, make-release-catalog writes the download site's catalog folder, a
running `lanto serve` takes the delta from a local fake download site, its
titles get their poster keys, and its image proxy serves those posters from
a fake image host.
Usage: delta_to_service.py <lanto>"""
import functools
import gzip
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
TOOL = os.path.join(ROOT, "tools", "catalog", "catalog.py")
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tools", "catalog"))
sys.path.insert(0, os.path.join(ROOT, "tools", "pylib"))
from fake_apis import Fake, World, anime, movie, series  # noqa: E402
from sources import Sources  # noqa: E402
from ports import free_port  # noqa: E402

KEY = "e2e-key-0123456789"


def image_bytes(path):
    """A PNG carrying the path it was asked for, so each poster can be told apart."""
    png = bytes.fromhex("89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489"
                        "0000000d4944415478da63f8ffff3f0005fe02fea7d6a9b00000000049454e44ae426082")
    return png + path.encode()


class Images(http.server.BaseHTTPRequestHandler):
    asked = []

    def do_GET(self):
        Images.asked.append(self.path)
        body = image_bytes(self.path)
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *_):
        pass


class Files(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *_):
        pass


def serve(handler, directory=None):
    if directory:
        handler = functools.partial(Files, directory=directory)
    s = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=s.serve_forever, daemon=True).start()
    return s, f"http://127.0.0.1:{s.server_address[1]}"


def get(base, path):
    try:
        with urllib.request.urlopen(base + path, timeout=30) as r:
            return r.status, r.read()
    except urllib.error.HTTPError as e:
        return e.code, e.read()


def main():
    lanto = sys.argv[1]
    work = tempfile.mkdtemp()
    failures = []

    def expect(what, ok, detail=""):
        print(("ok   " if ok else "FAIL ") + what + ("" if ok else f": {detail}"))
        if not ok:
            failures.append(what)

    server = None
    try:
        # The sources as the program was built from them, and the snapshot it carries.
        src = shutil.copytree(os.path.join(ROOT, "data", "catalog"), os.path.join(work, "catalog"))
        base = os.path.join(work, "base.json.gz")
        subprocess.run([sys.executable, TOOL, "build", src, base], check=True, capture_output=True)
        rows = Sources(src).rows()
        film = next(r for r in rows if r.kind == "movie" and r.original and not r.poster)
        show = next(r for r in rows if r.kind == "tv" and r.original and not r.poster)
        ani = next(r for r in rows if r.kind == "anime" and r.original and not r.poster)
        tmdb = Fake("tmdb", World(movie=[movie(101, film.title, film.original, f"{film.year}-06-01", pop=77.7)],
                                  tv=[series(202, show.title, show.original, f"{show.year}-03-01")]), key=KEY)
        shiki = Fake("shiki", World(anime=[anime(303, ani.title, ani.original, f"{ani.year}-04-01")]))
        site = os.path.join(work, "site")
        env = dict(os.environ, TMDB_API_KEY=KEY, LANTO_TMDB_API_URL=tmdb.url, LANTO_SHIKI_API_URL=shiki.url)
        r = subprocess.run([sys.executable, TOOL, "make-release-catalog", "--sources", src, "--base", base,
                            "--out", os.path.join(site, "catalog"), "--cache", os.path.join(work, "cache"),
                            "--only", f"{film.id},{show.id},{ani.id}", "--no-grow", "--version",
                            "2099-01-01T00:00"], env=env, capture_output=True, text=True, timeout=300)
        print(r.stdout)
        expect("make-release-catalog succeeds", r.returncode == 0, r.stderr)
        with gzip.open(base) as f:
            base_version = json.load(f)["version"]
        with open(os.path.join(site, "catalog", "index.json")) as f:
            index = json.load(f)
        with gzip.open(os.path.join(site, "catalog", index["deltas"][base_version])) as f:
            delta = json.load(f)
        expect("the delta carries the three enriched titles", len(delta["upsert"]) == 3,
               [t["id"] for t in delta["upsert"]])

        _, site_url = serve(None, directory=site)
        _, img_url = serve(Images)
        home = os.path.join(work, "home")
        cfg = os.path.join(home, "cfg", "lanto")
        os.makedirs(cfg)
        port = free_port()
        with open(os.path.join(cfg, "config.toml"), "w") as f:
            f.write(f'listen = "127.0.0.1:{port}"\nupdate_url = "{site_url}/catalog"\n')
        log_path = os.path.join(work, "serve.log")
        server = subprocess.Popen([lanto, "serve"], stderr=open(log_path, "w"), env=dict(
            os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "cfg"),
            XDG_CACHE_HOME=os.path.join(home, "cache"), LANTO_TMDB_IMAGE_URL=img_url, LANTO_SHIKI_URL=img_url))
        url = f"http://127.0.0.1:{port}"

        want = {film.id: "/m101p.jpg", show.id: "/t202p.jpg", ani.id: "shiki:/system/animes/original/303.jpg"}
        got = {}
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and got != want:
            for tid in want:
                try:
                    status, body = get(url, f"/api/title/{tid}")
                    if status == 200:
                        got[tid] = json.loads(body).get("p", "")
                except OSError:
                    pass
            time.sleep(0.2)
        expect("the running service gives the titles their poster keys", got == want, got)
        # The update is logged just after its transaction commits.
        logged = False
        deadline = time.monotonic() + 10
        while not logged and time.monotonic() < deadline:
            with open(log_path) as f:
                logged = "catalog updated" in f.read()
            time.sleep(0.1)
        expect("the service logged the update", logged)

        for tid, key, upstream in ((film.id, want[film.id], "/t/p/w342/m101p.jpg"),
                                   (ani.id, want[ani.id], "/system/animes/original/303.jpg")):
            status, body = get(url, "/img/w342/" + key.lstrip("/"))
            expect(f"the poster of {tid} comes through the image proxy",
                   status == 200 and body == image_bytes(upstream), (status, body[-60:]))
        status, body = get(url, f"/api/title/{film.id}")
        t = json.loads(body)
        expect("the film took TMDB's backdrop and popularity, and kept its own title",
               (t.get("b"), t.get("pop"), t.get("t")) == ("/m101b.jpg", 77.7, film.title), t)
        expect("the same process served all of it", server.poll() is None)
    finally:
        if server:
            server.kill()
            server.wait()
        shutil.rmtree(work, ignore_errors=True)
    print("FAILED: " + ", ".join(failures) if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
