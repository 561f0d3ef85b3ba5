#!/usr/bin/python3
"""`lanto serve` starting on broken files, each a fresh home:
- catalog.db of garbage, truncated, or without its titles table: the
  catalog is laid out again from the built-in snapshot, with a log line;
- state.db of garbage or truncated: it is kept aside as
  state.db.broken-<time> (its bytes untouched), a new one is begun and
  works, and /api/notices tells the window once where the old one is;
- a config folder that cannot be written (a read-only bind mount in a
  private mount namespace; needs root, else that case is skipped): the
  service starts, reads what is there, and says that nothing is kept.
Usage: broken_files.py <lanto>"""
import glob
import json
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                                "pylib"))
from ports import free_port  # noqa: E402

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)


def call(base, path, method="GET", body=None):
    req = urllib.request.Request(base + path, method=method, data=body.encode() if body else None,
                                 headers={"X-Lanto": "1"})
    try:
        with urllib.request.urlopen(req, timeout=30) as r:
            return r.status, r.read()
    except urllib.error.HTTPError as e:
        return e.code, e.read()
    except OSError as e:
        return 0, str(e).encode()


class Home:
    """A user's folders: config (with config.toml) and cache."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="lanto-broken-")
        self.config = os.path.join(self.root, "config", "lanto")
        self.cache = os.path.join(self.root, "cache", "lanto")
        os.makedirs(self.config)
        os.makedirs(self.cache)
        self.port = free_port()
        with open(os.path.join(self.config, "config.toml"), "w") as f:
            f.write(f'listen = "127.0.0.1:{self.port}"\ncache_mb = 64\nupdate_url = ""\n')
        self.base = f"http://127.0.0.1:{self.port}"
        self.proc = None

    def start(self, wrap=()):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.root,
               "LANG": "C.UTF-8", "XDG_CONFIG_HOME": os.path.join(self.root, "config"),
               "XDG_CACHE_HOME": os.path.join(self.root, "cache"), "LANTO_BT_LOCAL_ONLY": "1"}
        for k in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"):
            if k in os.environ:
                env[k] = os.environ[k]
        self.log_path = os.path.join(self.root, "stderr.log")
        self.proc = subprocess.Popen([*wrap, sys.argv[1], "serve"], env=env,
                                     stderr=open(self.log_path, "w"))
        deadline = time.time() + 60
        while time.time() < deadline and self.proc.poll() is None:
            if call(self.base, "/api/ping")[1] == b"lanto":
                return True
            time.sleep(0.05)
        return False

    def logged(self):
        with open(self.log_path, errors="replace") as f:
            return f.read()

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def clean(self):
        self.stop()
        shutil.rmtree(self.root, ignore_errors=True)


def titles(home):
    code, body = call(home.base, "/api/catalog/browse?kind=movie")
    return len(json.loads(body)) if code == 200 else 0


def a_real_file(home, name):
    """Starts once so that the file exists with real contents, then stops."""
    home.start()
    call(home.base, "/api/progress", "POST",
         json.dumps({"title_id": "m1", "hash": "a" * 40, "position": 30, "duration": 100}))
    home.stop()
    return os.path.join(home.config if name == "state.db" else home.cache, name)


def truncate(path):
    size = os.path.getsize(path)
    with open(path, "r+b") as f:
        f.truncate(max(size // 2, 4096) if size > 8192 else 2048)


def garbage(path):
    with open(path, "wb") as f:
        f.write(b"these bytes are no database at all\n" * 200)


def drop_titles(path):
    db = sqlite3.connect(path)
    db.execute("DROP TABLE titles")
    db.commit()
    db.close()


def catalog_cases():
    for what, spoil in (("garbage", garbage), ("truncated", truncate),
                        ("without its titles table", drop_titles)):
        home = Home()
        try:
            path = a_real_file(home, "catalog.db")
            db = sqlite3.connect(path)
            db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
            db.close()
            spoil(path)
            started = home.start()
            check(started, f"catalog.db {what}: the service starts")
            check(titles(home) > 0, f"catalog.db {what}: the catalog has its titles again")
            if what != "without its titles table":
                check("laying it out again from the built-in snapshot" in home.logged(),
                      f"catalog.db {what}: a log line says so")
        finally:
            home.clean()


def state_cases():
    for what, spoil in (("garbage", garbage), ("truncated", truncate)):
        home = Home()
        try:
            path = a_real_file(home, "state.db")
            db = sqlite3.connect(path)
            db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
            db.close()
            spoil(path)
            with open(path, "rb") as f:
                spoiled = f.read()
            started = home.start()
            check(started, f"state.db {what}: the service starts")
            kept = glob.glob(os.path.join(home.config, "state.db.broken-*"))
            kept = [k for k in kept if not k.endswith(("-wal", "-shm"))]
            check(len(kept) == 1, f"state.db {what}: kept aside ({[os.path.basename(k) for k in kept]})")
            if kept:
                with open(kept[0], "rb") as f:
                    check(f.read() == spoiled, f"state.db {what}: the kept file is untouched")
            code, _ = call(home.base, "/api/progress", "POST",
                           json.dumps({"title_id": "m2", "hash": "b" * 40, "position": 5,
                                       "duration": 100}))
            check(code == 204, f"state.db {what}: the new one keeps progress ({code})")
            code, body = call(home.base, "/api/notices")
            notices = json.loads(body) if code == 200 else []
            check(kept and notices == [{"kind": "state_kept", "path": kept[0]}],
                  f"state.db {what}: the window is told where it is ({notices})")
            code, body = call(home.base, "/api/notices")
            check(code == 200 and json.loads(body) == [], f"state.db {what}: and told once")
        finally:
            home.clean()


def read_only_folder():
    if os.geteuid() != 0:
        print("skip a read-only config folder: needs root (a read-only bind mount)")
        return
    home = Home()
    try:
        a_real_file(home, "state.db")
        d = home.config
        # The folder read-only for the service alone, in its own mount namespace.
        wrap = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                f'mount --bind "{d}" "{d}" && mount -o remount,bind,ro "{d}" && exec "$0" "$@"']
        started = home.start(wrap)
        check(started, "a read-only config folder: the service starts")
        check("the settings folder cannot be written" in home.logged(),
              "a read-only config folder: a warning says nothing is kept")
        code, body = call(home.base, "/api/notices")
        notices = json.loads(body) if code == 200 else []
        check([n["kind"] for n in notices] == ["state_read_only"],
              f"a read-only config folder: the window is told ({notices})")
        check(titles(home) > 0, "a read-only config folder: the catalog is served")
        code, _ = call(home.base, "/api/progress", "POST",
                       json.dumps({"title_id": "m3", "position": 5, "duration": 100}))
        check(code >= 400, f"a read-only config folder: saving says it failed ({code})")
        check(home.proc.poll() is None, "a read-only config folder: the service goes on")
    finally:
        home.clean()


def main():
    catalog_cases()
    state_cases()
    read_only_folder()
    if failures:
        print(f"{len(failures)} failed:", *failures, sep="\n  ")
        sys.exit(1)


if __name__ == "__main__":
    main()
