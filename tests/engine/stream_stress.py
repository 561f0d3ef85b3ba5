#!/usr/bin/python3
"""`lanto serve` streaming whole files at small memory sizes, as users run it
(a fresh service for each try, a real swarm, plain HTTP), every byte checked:
- five tries each of a 48 MiB stream at cache_mb 0, 8 and 16;
- four streams of four torrents at once through a 32 MiB cache;
- a player's seeks at cache_mb 8: the head, a jump to 40 MiB, then back to
  1 MiB, whose pieces were evicted meanwhile;
- two players jumping around one film at cache_mb 8 (the torrent is re-added
  again and again to fetch evicted pieces, and must find its seeder each time);
- a reader that stops with its connection open while another reads the
  whole file at cache_mb 8: the store stays near its capacity, and the
  stopped reader then reads on;
- pieces of 32 MiB at cache_mb 8: the stream completes, and the log says
  that each piece is held over the capacity while it is read;
- a reader whose only seeder left: after 10 s the log says why it waits,
  and the stream completes once the seeder is back.
Nothing here is timed; a stream that stalls fails at its read time-out.
Usage: stream_stress.py <lanto>"""
import hashlib
import http.client
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools", "swarm"))
import running  # noqa: E402
from swarm import free_port  # noqa: E402

MiB = 1 << 20
CACHE = os.path.join(ROOT, ".cache", "swarm")
READ_TIMEOUT = 90  # seconds without a byte: a stalled stream
failures = []


def finish():
    """Names the failed checks and exits 1 when there were any."""
    if failures:
        print(f"{len(failures)} failed:", *failures, sep="\n  ")
        sys.exit(1)


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)


class Lanto:
    """`lanto serve` in a fresh home with the given memory sizes."""

    def __init__(self, binary, cache_mb, readahead_mb=4):
        self.home = tempfile.mkdtemp(prefix="lanto-stress-")
        self.port = free_port()
        os.makedirs(os.path.join(self.home, "lanto"))
        with open(os.path.join(self.home, "lanto", "config.toml"), "w") as f:
            f.write(f'listen = "127.0.0.1:{self.port}"\ncache_mb = {cache_mb}\n'
                    f'readahead_mb = {readahead_mb}\nupdate_url = ""\n')
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.home,
               "LANG": "C.UTF-8", "XDG_CONFIG_HOME": self.home,
               "XDG_CACHE_HOME": os.path.join(self.home, "cache"), "LANTO_BT_LOCAL_ONLY": "1"}
        for k in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"):
            if k in os.environ:
                env[k] = os.environ[k]
        self.log_path = os.path.join(self.home, "stderr.log")
        self.log = open(self.log_path, "w")
        self.proc = subprocess.Popen([binary, "serve"], env=env, stderr=self.log)
        deadline = time.time() + 60
        while time.time() < deadline:
            try:
                if self.get("/api/ping")[1] == b"lanto":
                    return
            except OSError:
                time.sleep(0.05)
        raise RuntimeError("lanto did not answer")

    def get(self, path, timeout=10):
        c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            c.request("GET", path)
            r = c.getresponse()
            return r.status, r.read()
        finally:
            c.close()

    def open(self, value, kind="magnet"):
        """Opens a magnet (or, with kind "torrent", a .torrent's bytes in
        base64); returns its hash."""
        c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=120)
        try:
            c.request("POST", "/api/open", body=json.dumps({"kind": kind, "value": value}),
                      headers={"X-Lanto": "1", "Content-Type": "application/json"})
            r = c.getresponse()
            body = r.read()
        finally:
            c.close()
        if r.status != 200:
            raise RuntimeError(f"open: {r.status} {body[:200]!r}")
        return json.loads(body)["hash"]

    def used_mb(self):
        return json.loads(self.get("/api/status")[1])["cache_mb"]

    def logged(self):
        with open(self.log_path, errors="replace") as f:
            return f.read()

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.log.close()
        shutil.rmtree(self.home, ignore_errors=True)


class Stream:
    """One range request kept open, read in pieces like a player."""

    def __init__(self, lanto, hash_, start=0):
        self.c = http.client.HTTPConnection("127.0.0.1", lanto.port, timeout=READ_TIMEOUT)
        self.c.request("GET", f"/stream/{hash_}/0", headers={"Range": f"bytes={start}-"})
        self.r = self.c.getresponse()
        self.status = self.r.status

    def read(self, n=None):
        """n bytes (all that is left when None), or fewer when the stream failed."""
        out = bytearray()
        try:
            while n is None or len(out) < n:
                chunk = self.r.read(256 * 1024 if n is None else min(256 * 1024, n - len(out)))
                if not chunk:
                    break
                out += chunk
        except OSError:
            pass
        return bytes(out)

    def close(self):
        self.c.close()


def source_bytes(fx, start=0, length=None):
    with open(fx["files"][0]["source"], "rb") as f:
        f.seek(start)
        return f.read() if length is None else f.read(length)


def sha(b):
    return hashlib.sha256(b).hexdigest()


def whole_streams(binary, fx):
    want = sha(source_bytes(fx))
    for cache_mb in (0, 8, 16):
        for attempt in range(5):
            lanto = Lanto(binary, cache_mb)
            try:
                s = Stream(lanto, lanto.open(fx["magnet"]))
                got = s.read()
                s.close()
                check(sha(got) == want,
                      f"cache_mb {cache_mb}, try {attempt + 1}: 48 MiB whole "
                      f"({len(got) / MiB:.2f} MiB read)")
            finally:
                lanto.stop()


def four_at_once(binary, fxs):
    lanto = Lanto(binary, 32)
    try:
        hashes = [lanto.open(fx["magnet"]) for fx in fxs]
        got = [b""] * len(fxs)

        def one(i):
            s = Stream(lanto, hashes[i])
            got[i] = s.read()
            s.close()

        threads = [threading.Thread(target=one, args=(i,)) for i in range(len(fxs))]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        for fx, g in zip(fxs, got):
            check(sha(g) == sha(source_bytes(fx)),
                  f"four streams through 32 MiB: {fx['name']} whole ({len(g) / MiB:.2f} MiB)")
    finally:
        lanto.stop()


def seeks(binary, fx):
    lanto = Lanto(binary, 8)
    try:
        h = lanto.open(fx["magnet"])
        head = Stream(lanto, h)
        got = head.read(4 * MiB)
        head.close()
        check(got == source_bytes(fx, 0, 4 * MiB), "seeks at cache_mb 8: the head")
        far = Stream(lanto, h, 40 * MiB)
        got = far.read()
        far.close()
        check(got == source_bytes(fx, 40 * MiB), "seeks at cache_mb 8: from 40 MiB to the end")
        back = Stream(lanto, h, 1 * MiB)
        got = back.read()
        back.close()
        check(sha(got) == sha(source_bytes(fx, 1 * MiB)),
              f"seeks at cache_mb 8: back to 1 MiB, then to the end ({len(got) / MiB:.2f} MiB)")
    finally:
        lanto.stop()


def players_jumping(binary, fx):
    """Two players on one film at cache_mb 8, each jumping to 15 random
    places and reading 1 MiB there: most jumps land on pieces fetched and
    evicted before, so the torrent is re-added again and again, and each
    time it must find its seeder again."""
    lanto = Lanto(binary, 8)
    try:
        h = lanto.open(fx["magnet"])
        size = fx["files"][0]["size"]
        bad = []

        def player(seed):
            rnd = random.Random(seed)
            for _ in range(15):
                at = rnd.randrange(0, size - MiB)
                s = Stream(lanto, h, at)
                got = s.read(MiB)
                s.close()
                if got != source_bytes(fx, at, MiB):
                    bad.append(f"{at}: {len(got)} bytes")

        threads = [threading.Thread(target=player, args=(i,)) for i in range(2)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        check(not bad, f"two players jumping at cache_mb 8: every 1 MiB right ({bad})")
    finally:
        lanto.stop()


def idle_reader(binary, fx):
    lanto = Lanto(binary, 8)
    try:
        h = lanto.open(fx["magnet"])
        idle = Stream(lanto, h)
        first = idle.read(1 * MiB)
        peak = [0]
        done = threading.Event()

        def watch():
            while not done.is_set():
                peak[0] = max(peak[0], lanto.used_mb())
                time.sleep(0.02)

        w = threading.Thread(target=watch)
        w.start()
        busy = Stream(lanto, h)
        got = busy.read()
        busy.close()
        done.set()
        w.join()
        check(sha(got) == sha(source_bytes(fx)), "a stopped reader beside a whole stream")
        # The store's capacity, the two readers' windows and pieces in flight.
        check(peak[0] <= 16, f"the stopped reader holds only its window (peak {peak[0]} MiB)")
        rest = idle.read()
        idle.close()
        check(sha(first + rest) == sha(source_bytes(fx)), "the stopped reader then reads on")
    finally:
        lanto.stop()


def big_pieces(binary, fx):
    lanto = Lanto(binary, 8)
    try:
        s = Stream(lanto, lanto.open(fx["magnet"]))
        got = s.read()
        s.close()
        check(sha(got) == sha(source_bytes(fx)), "pieces of 32 MiB at cache_mb 8: whole stream")
        check("pieces larger than the memory for video" in lanto.logged(),
              "pieces of 32 MiB at cache_mb 8: the log says so")
    finally:
        lanto.stop()


def stall_explained(binary, fx, swarm):
    lanto = Lanto(binary, 16)
    try:
        h = lanto.open(fx["magnet"])
        swarm.drop(0)
        s = Stream(lanto, h, 30 * MiB)
        got = bytearray()
        reader = threading.Thread(target=lambda: got.extend(s.read()))
        reader.start()
        line = ""
        deadline = time.time() + 60
        while not line and time.time() < deadline:
            line = next((l for l in lanto.logged().splitlines() if "a reader waits for a piece" in l), "")
            time.sleep(0.2)
        check(bool(line), "a stalled reader says why")
        want = {"piece": "120", "in_store": "absent", "library_has": "no",
                "priority": "7", "deadline": "true", "peers_with_piece": "0"}
        fields = dict(re.findall(r'(\w+)=("[^"]*"|\S+)', line))
        for k, v in want.items():
            check(fields.get(k, "").strip('"') == v, f"the stall's {k} is {v} ({fields.get(k)})")
        check("store_used_mb" in fields and "cache_mb" in fields, "the stall names the store's use")
        swarm.restart(0)
        reader.join()
        s.close()
        check(sha(bytes(got)) == sha(source_bytes(fx, 30 * MiB)),
              f"the stream completes once the seeder is back ({len(got) / MiB:.2f} MiB)")
    finally:
        lanto.stop()


def main():
    binary = sys.argv[1]
    swarm = running.Swarm("s48,s48b,s48c,s48d,bigpiece", CACHE)
    try:
        fxs = [swarm.fixture(n) for n in ("s48", "s48b", "s48c", "s48d")]
        whole_streams(binary, fxs[0])
        four_at_once(binary, fxs)
        seeks(binary, fxs[0])
        players_jumping(binary, fxs[3])
        idle_reader(binary, fxs[1])
        big_pieces(binary, swarm.fixture("bigpiece"))
        stall_explained(binary, fxs[2], swarm)
    finally:
        swarm.stop()
    finish()


if __name__ == "__main__":
    main()
