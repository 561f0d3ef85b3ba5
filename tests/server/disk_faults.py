#!/usr/bin/python3
"""`lanto serve` when its disks fail it, each case checking that nothing is
lost and the service goes on:
- the image cache folder on a full filesystem, then read-only: images are
  still served from upstream (a local image host), and nothing crashes;
- state.db locked by another process, then on a full filesystem: saving
  progress gets a clear error, the progress saved before stays intact, and
  the service keeps answering; once the fault is gone, saving works again.
The small filesystems are tmpfs mounts in a private mount namespace, so this
needs root; it exits 77 (skipped) with the reason otherwise.
Usage: disk_faults.py <lanto>"""
import http.server
import json
import os
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                                "pylib"))
from ports import free_port  # noqa: E402

SKIP = 77
# A 1x1 PNG: what the image host serves for every path.
PNG = bytes.fromhex("89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489"
                    "0000000d4944415478da63f8ffff3f0005fe02fea7d6a9b00000000049454e44ae426082")


class Images(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "image/png")
        self.send_header("Content-Length", str(len(PNG)))
        self.end_headers()
        self.wfile.write(PNG)

    def log_message(self, *_):
        pass


def call(base, path, method="GET", body=None):
    req = urllib.request.Request(base + path, method=method, data=body.encode() if body else None,
                                 headers={"X-Lanto": "1"})
    try:
        with urllib.request.urlopen(req, timeout=30) as r:
            return r.status, r.read()
    except urllib.error.HTTPError as e:
        return e.code, e.read()


def mount_tmpfs(path, size):
    os.makedirs(path, exist_ok=True)
    subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", path], check=True)


def fill(path):
    """Writes junk into the filesystem of path until it is full."""
    f = open(os.path.join(path, "junk"), "wb", buffering=0)
    try:
        while True:
            f.write(b"\0" * 4096)
    except OSError:
        pass
    finally:
        try:
            f.close()
        except OSError:
            pass


def progress(title, pos):
    return json.dumps({"title_id": title, "hash": "ab", "file": 0, "position": pos, "duration": 100})


def saved(db):
    con = sqlite3.connect(f"file:{db}?mode=ro", uri=True)
    try:
        return dict(con.execute("SELECT title_id, position FROM progress").fetchall())
    finally:
        con.close()


def main():
    lanto = sys.argv[1]
    if os.environ.get("LANTO_DISK_FAULTS_INSIDE") != "1":
        if os.geteuid() != 0:
            print("SKIP: the small filesystems need root (mount namespaces)")
            return SKIP
        env = dict(os.environ, LANTO_DISK_FAULTS_INSIDE="1")
        r = subprocess.run(["unshare", "-m", sys.executable, __file__, lanto], env=env)
        return r.returncode
    try:
        subprocess.run(["mount", "--make-rprivate", "/"], check=True, capture_output=True)
    except subprocess.CalledProcessError as e:
        print("SKIP: no private mounts here:", e.stderr.decode().strip())
        return SKIP

    home = tempfile.mkdtemp()
    cfg, cache = os.path.join(home, "cfg", "lanto"), os.path.join(home, "cache", "lanto")
    img = os.path.join(cache, "img")
    mount_tmpfs(cfg, "1m")
    mount_tmpfs(img, "256k")
    port = free_port()
    with open(os.path.join(cfg, "config.toml"), "w") as f:
        f.write(f'listen = "127.0.0.1:{port}"\nupdate_url = ""\n')
    images = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Images)
    threading.Thread(target=images.serve_forever, daemon=True).start()
    upstream = f"http://127.0.0.1:{images.server_address[1]}"
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.dirname(cfg),
               XDG_CACHE_HOME=os.path.dirname(cache), LANTO_TMDB_IMAGE_URL=upstream,
               LANTO_SHIKI_URL=upstream)
    log = open(os.path.join(home, "serve.log"), "w")
    server = subprocess.Popen([lanto, "serve"], env=env, stderr=log)
    base = f"http://127.0.0.1:{port}"
    failures = []

    def expect(what, ok, detail=""):
        print(("ok   " if ok else "FAIL ") + what + ("" if ok else f": {detail}"))
        if not ok:
            failures.append(what)

    try:
        for _ in range(300):
            try:
                if call(base, "/api/ping")[0] == 200:
                    break
            except OSError:
                pass
            time.sleep(0.1)

        # Images: a full cache folder, then a read-only one.
        fill(img)
        for i in range(3):
            status, body = call(base, f"/img/w185/full-{i}.png")
            expect(f"image {i} with the cache folder full", status == 200 and body == PNG, status)
        subprocess.run(["mount", "-o", "remount,ro", img], check=True)
        for i in range(3):
            status, body = call(base, f"/img/w342/ro-{i}.png")
            expect(f"image {i} with the cache folder read-only", status == 200 and body == PNG, status)
        expect("service answers after the image faults", call(base, "/api/ping")[0] == 200)

        # state.db: one progress saved before any fault.
        db = os.path.join(cfg, "state.db")
        status, _ = call(base, "/api/progress", "POST", progress("m1", 61.5))
        expect("progress saved before the faults", status == 204, status)

        # Locked by another process for longer than the busy wait.
        holder = sqlite3.connect(db, timeout=1, isolation_level=None)
        holder.execute("BEGIN EXCLUSIVE")
        started = time.monotonic()
        status, body = call(base, "/api/progress", "POST", progress("m2", 10))
        took = time.monotonic() - started
        err = json.loads(body) if status == 500 else {}
        expect("progress with state.db locked gets an error",
               err.get("kind") == "internal" and err.get("error", "").startswith("saving progress: ")
               and "locked" in err.get("error", ""),
               f"{status} {body!r} after {took:.1f} s")
        print(f"     {status} {body.decode().strip()!r} after {took:.1f} s")
        expect("service answers while state.db is locked", call(base, "/api/ping")[0] == 200)
        holder.execute("ROLLBACK")
        holder.close()
        expect("earlier progress intact after the lock", saved(db).get("m1") == 61.5, saved(db))
        status, _ = call(base, "/api/progress", "POST", progress("m2", 10))
        expect("progress saves again once the lock is gone", status == 204, status)

        # A full filesystem under state.db.
        fill(cfg)
        status, body = call(base, "/api/progress", "POST", progress("m3", 20))
        expect("progress on a full disk gets an error",
               status == 500 and json.loads(body).get("kind") == "internal" and b"full" in body,
               f"{status} {body!r}")
        print(f"     {status} {body.decode().strip()!r}")
        status, _ = call(base, "/api/progress", "POST", progress("m1", 99))
        expect("an update on a full disk fails too, or is kept whole", status in (204, 500), status)
        expect("service answers with the disk full", call(base, "/api/ping")[0] == 200)
        os.remove(os.path.join(cfg, "junk"))
        rows = saved(db)
        expect("earlier progress intact after the full disk",
               rows.get("m2") == 10 and rows.get("m1") in (61.5, 99), rows)
        status, _ = call(base, "/api/progress", "POST", progress("m3", 20))
        expect("progress saves again once there is room", status == 204, status)
        expect("the service is still the same process", server.poll() is None)
    finally:
        log.close()
        tail = open(os.path.join(home, "serve.log")).read()[-3000:]
        server.terminate()
        try:
            server.wait(10)
        except subprocess.TimeoutExpired:
            server.kill()
        images.shutdown()
        for m in (img, cfg):
            subprocess.run(["umount", "-l", m], capture_output=True)
        subprocess.run(["rm", "-rf", home])
    if failures:
        print(tail)
        print(f"{len(failures)} case(s) failed")
        return 1
    print("disk faults: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
