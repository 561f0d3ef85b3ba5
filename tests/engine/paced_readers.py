#!/usr/bin/python3
"""Players that read at their bitrate: ten fresh `lanto serve`, with shipped
memory settings, each reading the first half of a 60 MB episode at
12 Mbit/s (a TV's pace) through a 64 KiB receive window. Five stream a
hybrid torrent with pad files, five a v1-only one, each kind from a swarm of
one seeder. No read may wait more than 5 s for a byte, and every byte is
checked. (A paced reader reaches the piece that holds the episode's end
while nothing else is wanted: that is where a padded piece once failed its
check and got the only seeder banned.)
Usage: paced_readers.py <lanto>"""
import hashlib
import http.client
import os
import socket
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tools", "swarm"))
sys.path.insert(0, HERE)
import running  # noqa: E402
from stream_stress import Lanto, check, finish  # noqa: E402

CACHE = os.path.join(ROOT, ".cache", "swarm")
RATE = 12e6 / 8  # bytes per second
CHUNK = 64 * 1024
LONGEST_WAIT = 5.0
SERVICES_PER_KIND = 5


def probe(lanto, h, f, first, length):
    """One short range, as a player reads the file's head and its end (the
    index) before it plays; returns (bytes right, seconds)."""
    began = time.monotonic()
    c = http.client.HTTPConnection("127.0.0.1", lanto.port, timeout=30)
    try:
        c.request("GET", f"/stream/{h}/0", headers={"Range": f"bytes={first}-{first + length - 1}"})
        body = c.getresponse().read()
    except OSError:
        body = b""
    finally:
        c.close()
    with open(f["source"], "rb") as fh:
        fh.seek(first)
        return body == fh.read(length), time.monotonic() - began


def paced_read(lanto, h, f, out):
    """Reads file 0's head and end as a player does, then its first half at
    RATE; records the longest wait for a chunk and whether the bytes are right."""
    half = f["size"] // 2
    head_ok, head_s = probe(lanto, h, f, 0, CHUNK)
    end_ok, end_s = probe(lanto, h, f, f["size"] - CHUNK, CHUNK)
    out["probes"] = head_ok and end_ok
    out["probe_s"] = max(head_s, end_s)
    sock = socket.socket()
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, CHUNK)
    sock.settimeout(30)
    sock.connect(("127.0.0.1", lanto.port))
    c = http.client.HTTPConnection("127.0.0.1", lanto.port)
    c.sock = sock
    c.request("GET", f"/stream/{h}/0", headers={"Range": f"bytes=0-{half - 1}"})
    r = c.getresponse()
    digest = hashlib.sha256()
    got, longest = 0, 0.0
    began = time.monotonic()
    try:
        while got < half:
            asked = time.monotonic()
            chunk = r.read(min(CHUNK, half - got))
            longest = max(longest, time.monotonic() - asked)
            if not chunk:
                break
            digest.update(chunk)
            got += len(chunk)
            # The player's pace: never ahead of its bitrate.
            ahead = began + got / RATE - time.monotonic()
            if ahead > 0:
                time.sleep(ahead)
    except OSError as e:
        longest = max(longest, time.monotonic() - asked)
        out["error"] = str(e)
    finally:
        c.close()
    with open(f["source"], "rb") as fh:
        want = hashlib.sha256(fh.read(half)).hexdigest()
    out.update(got=got, half=half, longest=longest, right=digest.hexdigest() == want)


def main():
    binary = sys.argv[1]
    swarms = {kind: running.Swarm("season", CACHE, kind=kind) for kind in ("hybrid", "v1")}
    services, results, threads = [], [], []
    try:
        for kind, swarm in swarms.items():
            fx = swarm.fixture("season")
            check(fx["kind"] == kind, f"the {kind} swarm seeds a {fx['kind']} torrent")
            for i in range(SERVICES_PER_KIND):
                lanto = Lanto(binary, 1024, readahead_mb=256)
                services.append(lanto)
                h = lanto.open(fx["magnet"])
                out = {"kind": kind, "n": i + 1}
                results.append((out, lanto))
                threads.append(threading.Thread(target=paced_read,
                                                args=(lanto, h, fx["files"][0], out)))
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        for out, lanto in results:
            what = (f"{out['kind']} service {out['n']}: half of a 60 MB episode at 12 Mbit/s "
                    f"({out.get('got', 0) / 1e6:.1f} of {out.get('half', 0) / 1e6:.1f} MB, "
                    f"longest wait {out.get('longest', 0):.2f} s{', ' + out['error'] if 'error' in out else ''})")
            check(out.get("right") and out["got"] == out["half"] and out["longest"] <= LONGEST_WAIT,
                  what)
            check(out.get("probes") and out["probe_s"] <= LONGEST_WAIT,
                  f"{out['kind']} service {out['n']}: the head and the end (the padded piece) "
                  f"read right ({out.get('probe_s', 0):.2f} s)")
            check("banned" not in lanto.logged(), f"{out['kind']} service {out['n']}: no peer banned")
    finally:
        for lanto in services:
            lanto.stop()
        for swarm in swarms.values():
            swarm.stop()
    finish()


if __name__ == "__main__":
    main()
