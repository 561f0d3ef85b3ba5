#!/usr/bin/python3
"""Soak: `lanto serve` as shipped under a long mixed load, with nothing lost.

For --minutes (default 10), inside a loopback-only network namespace with one
local seeder (uTP and TCP) serving four 256 MiB films:
- 8 players over the 4 films, each jumping to a random place every few
  seconds and reading from there; one read in five is a player that hangs up
  mid-read. Every whole range is checked byte for byte (SHA-256) against the
  file on disk;
- a preload started and cancelled every few seconds;
- wrk on the catalog and TV routes at the same time.
Then the players stop and the soak waits for the idle torrents to be dropped
(the shipped 300 s plus the reaper's round) before it counts the service's
descriptors and threads again.

Reports failed requests (goal 0), wrong bytes (goal 0), peak RSS against
cache_mb + 64 MiB, and descriptors and threads at the end against the start.
Needs root (network namespaces); wrk is installed when missing.
--cache-mb N runs it with that memory for video instead of the shipped size.
Usage: bench/soak.py [--minutes M] [--cache-mb N] [--idle-wait S] [--lanto PATH]"""
import argparse
import hashlib
import http.client
import json
import os
import random
import re
import socket
import subprocess
import sys
import threading
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import stream  # noqa: E402  (the streaming benchmark's namespaces, swarm and reads)

MiB, KiB = stream.MiB, stream.KiB
FILMS = ["s256a", "s256b", "s256c", "s256d"]
SHIPPED_CACHE_MB = 1024


def counts(pid):
    fds = len(os.listdir(f"/proc/{pid}/fd"))
    with open(f"/proc/{pid}/status") as f:
        threads = int(re.search(r"^Threads:\s+(\d+)", f.read(), re.M).group(1))
    return fds, threads


def store_mib(base):
    """The piece store's size as the service reports it, None when it does not answer."""
    try:
        with urllib.request.urlopen(base + "/api/status", timeout=5) as r:
            return json.load(r)["cache_mb"]
    except (OSError, ValueError, KeyError):
        return None


class Tally:
    def __init__(self):
        self.lock = threading.Lock()
        self.n = {"reads": 0, "hang-ups": 0, "failed": 0, "wrong": 0, "verified_mib": 0.0,
                  "preloads": 0, "preload_failed": 0}
        self.failures = []

    def add(self, key, v=1, why=None):
        with self.lock:
            self.n[key] += v
            if why and len(self.failures) < 20:
                self.failures.append(why)


def expected(path, start, length):
    with open(path, "rb") as f:
        f.seek(start)
        return hashlib.sha256(f.read(length)).hexdigest()


def player(url, source, size, until, tally, seed):
    rnd = random.Random(seed)
    while time.monotonic() < until:
        start = rnd.randrange(0, size - 64 * KiB)
        length = min(size - start, rnd.choice([64 * KiB, 1 * MiB, 4 * MiB, 8 * MiB]))
        hang_up = rnd.random() < 0.2
        host_port = url.split("//")[1].split("/")[0]
        host, port = host_port.split(":")
        c = http.client.HTTPConnection(host, int(port), timeout=120)
        try:
            c.request("GET", url[url.index("/", 8):],
                      headers={"Range": f"bytes={start}-{start + length - 1}"})
            r = c.getresponse()
            if r.status != 206:
                tally.add("failed", why=f"{url} {start}+{length}: HTTP {r.status}")
                continue
            h, got = hashlib.sha256(), 0
            stop_at = length // 2 if hang_up else length
            while got < stop_at:
                chunk = r.read1(min(256 * KiB, stop_at - got))
                if not chunk:
                    break
                h.update(chunk)
                got += len(chunk)
            if hang_up:
                tally.add("hang-ups")
                continue
            if got != length:
                tally.add("failed", why=f"{url} {start}+{length}: {got} bytes")
                continue
            tally.add("reads")
            tally.add("verified_mib", length / MiB)
            if h.hexdigest() != expected(source, start, length):
                tally.add("wrong", why=f"{url} {start}+{length}: wrong bytes")
        except OSError as e:
            tally.add("failed", why=f"{url} {start}+{length}: {e}")
        finally:
            c.close()
        time.sleep(rnd.uniform(0, 3))


def preloads(base, hashes, until, tally):
    rnd = random.Random(7)
    port = int(base.rsplit(":", 1)[1])
    while time.monotonic() < until:
        h = rnd.choice(hashes)
        for method in ("POST", "GET", "DELETE"):
            c = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
            try:
                c.request(method, f"/api/preload/{h}/0", headers={"X-Lanto": "1"})
                r = c.getresponse()
                r.read()
                if r.status >= 400:
                    tally.add("preload_failed", why=f"{method} preload {h}: HTTP {r.status}")
            except OSError as e:
                tally.add("preload_failed", why=f"{method} preload {h}: {e}")
            finally:
                c.close()
            time.sleep(rnd.uniform(0.5, 2))
        tally.add("preloads")


def wrk(url, seconds):
    out = subprocess.run(["wrk", "-t1", "-c8", f"-d{seconds}s", url], capture_output=True,
                         text=True).stdout
    total = int(re.search(r"(\d+) requests in", out).group(1))
    bad = sum(int(x) for x in re.findall(r"Non-2xx or 3xx responses: (\d+)", out))
    sock = re.search(r"Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+)", out)
    errors = sum(int(x) for x in sock.groups()) if sock else 0
    return total, bad, errors


def hold_idle(port, n, until, idle):
    """Keeps n connections open that send nothing, opening a new one for
    each the service closes (at its idle deadline), until `until`."""
    import resource
    import selectors
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, max(soft, n + 512)), hard))
    sel = selectors.DefaultSelector()

    def one():
        try:
            s = socket.create_connection(("127.0.0.1", port), timeout=5)
            s.setblocking(False)
            sel.register(s, selectors.EVENT_READ)
            idle["opened"] += 1
        except OSError:
            idle["refused"] += 1

    for _ in range(n):
        one()
    while time.monotonic() < until:
        for key, _ in sel.select(timeout=0.5):
            s = key.fileobj
            try:
                data = s.recv(4096)
            except OSError:
                data = b""
            if data.startswith(b"HTTP/1.1 503"):
                idle["refused"] += 1
            sel.unregister(s)
            s.close()
            one()
    for key in list(sel.get_map().values()):
        key.fileobj.close()


def inside(args):
    swarm = stream.running.Swarm(",".join(FILMS), stream.CACHE, utp=True)
    home = None
    try:
        fixtures = [swarm.fixture(n) for n in FILMS]
        # The shipped config, or only the memory for video changed.
        lanto, port, home = stream.start_lanto(args.lanto, args.cache_mb)
        cache_mb = args.cache_mb if args.cache_mb is not None else SHIPPED_CACHE_MB
        base = f"http://127.0.0.1:{port}"
        time.sleep(1)
        start_fds, start_threads = counts(lanto.pid)
        hashes = [stream.open_magnet(port, fx["magnet"]) for fx in fixtures]
        urls = [f"{base}/stream/{h}/0" for h in hashes]

        tally = Tally()
        until = time.monotonic() + args.minutes * 60
        peak = [0.0]
        store = {"peak": 0, "beyond": 0}  # the piece store's MiB, and RSS beyond it under load
        done, loaded = threading.Event(), threading.Event()

        def sample():
            while not done.is_set():
                peak[0] = max(peak[0], stream.rss_mib(lanto.pid))
                used = store_mib(base) if not loaded.is_set() else None
                if used is not None:
                    store["peak"] = max(store["peak"], used)
                    store["beyond"] = max(store["beyond"], stream.rss_mib(lanto.pid, "VmRSS") - used)
                time.sleep(1)
        threads = [threading.Thread(target=sample)]
        for i in range(8):
            fx = fixtures[i % 4]
            threads.append(threading.Thread(target=player, args=(
                urls[i % 4], fx["files"][0]["source"], fx["files"][0]["size"], until, tally, i)))
        threads.append(threading.Thread(target=preloads, args=(base, hashes, until, tally)))
        wrk_out = {}

        def load(name, url):
            wrk_out[name] = wrk(url, int(args.minutes * 60))
        threads.append(threading.Thread(target=load, args=("catalog", base + "/api/catalog/browse?kind=movie")))
        threads.append(threading.Thread(target=load, args=("tv", base + "/msx/browse/movie?sort=rating")))
        idle = {"opened": 0, "refused": 0}
        if args.idle_connections:
            threads.append(threading.Thread(target=hold_idle, args=(
                port, args.idle_connections, until, idle)))
        stream.log(f"soak: {args.minutes} min of 8 players, preloads and wrk"
                   + (f", {args.idle_connections} idle connections held" if args.idle_connections else "")
                   + " ...")
        for t in threads:
            t.start()
        for t in threads[1:]:
            t.join()
        loaded.set()  # the load is over: torrents go idle and are dropped
        busy_fds, busy_threads = counts(lanto.pid)
        stream.log(f"soak: waiting {args.idle_wait} s for the idle torrents to be dropped ...")
        time.sleep(args.idle_wait)
        done.set()
        threads[0].join()
        end_fds, end_threads = counts(lanto.pid)
        end_rss = stream.rss_mib(lanto.pid, "VmRSS")
        alive = lanto.poll() is None
        lanto.kill()
        lanto.wait()

        n = tally.n
        shipped = "as shipped" if args.cache_mb is None else f"as shipped but cache_mb {cache_mb}"
        print(f"\nsoak: {args.minutes} min, lanto {shipped}, 4 films x 2 players, loopback seeder")
        print(f"player reads:      {n['reads']} whole ranges verified ({n['verified_mib']:.0f} MiB), "
              f"{n['hang-ups']} hung up mid-read")
        print(f"failed requests:   {n['failed']} (goal 0)")
        print(f"wrong bytes:       {n['wrong']} ranges (goal 0)")
        print(f"preloads:          {n['preloads']} started, polled and cancelled; {n['preload_failed']} failed calls")
        for name, (total, bad, errors) in wrk_out.items():
            print(f"wrk {name:8s}      {total} requests, {bad} non-2xx, {errors} socket errors")
        print(f"peak RSS:          {peak[0]:.0f} MiB (goal <= {cache_mb + 64})")
        print(f"piece store:       peak {store['peak']} MiB; RSS beyond the store under load at most "
              f"{store['beyond']:.0f} MiB; RSS once the torrents were dropped {end_rss:.0f} MiB")
        if args.idle_connections:
            print(f"idle connections:  {args.idle_connections} held throughout ({idle['opened']} opened, "
                  f"the service cuts each at its idle deadline; {idle['refused']} refused)")
        print(f"descriptors:       start {start_fds}, under load {busy_fds}, end {end_fds}")
        print(f"threads:           start {start_threads}, under load {busy_threads}, end {end_threads}")
        print(f"service alive:     {alive}")
        for f in tally.failures:
            print("  ", f)
    finally:
        swarm.stop()
        if home:
            subprocess.run(["rm", "-rf", home])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--lanto", default=os.path.join(stream.ROOT, "build", "src", "lanto"))
    ap.add_argument("--minutes", type=float, default=10)
    ap.add_argument("--cache-mb", type=int, default=None,
                    help="memory for video (cache_mb) instead of the shipped 1024")
    ap.add_argument("--idle-wait", type=int, default=315, help="seconds for the idle torrents to go")
    ap.add_argument("--idle-connections", type=int, default=0,
                    help="connections that send nothing, held beside the load (each one the service "
                         "cuts at its idle deadline is opened again)")
    ap.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.inside:
        inside(args)
        return
    if subprocess.run(["which", "wrk"], capture_output=True).returncode != 0:
        subprocess.run(["apt-get", "install", "-y", "--no-install-recommends", "wrk"], check=True)
    stream.log("generating fixtures (once) ...")
    stream.running.Swarm(",".join(FILMS), stream.CACHE).stop()
    stream.make_namespaces(False)
    try:
        cmd = ["ip", "netns", "exec", stream.CLIENT_NS, "/usr/bin/python3", os.path.abspath(__file__),
               "--inside", *sys.argv[1:]]
        sys.exit(subprocess.run(cmd).returncode)
    finally:
        stream.drop_namespaces()


if __name__ == "__main__":
    main()
