#!/usr/bin/python3
"""`lanto serve` on torrents as current tools make them (hybrid v1+v2 with pad
files after each episode), every byte checked, nothing timed but where a
viewer would wait:
- a padded season: each episode read whole at cache_mb 0, 8, 16 and 1024,
  read from its last 64 KiB (where players find the Cues), and preloaded
  until ready;
- a 48 MiB film read whole through 8 MiB (readahead_mb 2), then 1 MiB at
  40 MB, at 0 and at 20 MB, each within 5 s and exact (the torrent had it
  all, lost it to eviction, and its seeds had left as redundant), then a
  multipart range and a preload of the same file;
- a seeder that sends corrupt blocks is still banned, and the stream
  completes from a second seeder;
- a hybrid torrent whose v2 hashes disagree with its v1 hashes: a clear
  error, and no peer banned for it;
- odd pad files: one that does not end at a piece boundary, a torrent of
  pad files but one, a pad attribute on a file with a name.
Usage: padded_streams.py <lanto>"""
import base64
import hashlib
import http.client
import json
import os
import random
import shutil
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tools", "swarm"))
sys.path.insert(0, HERE)
import libtorrent as lt  # noqa: E402
import running  # noqa: E402
from stream_stress import Lanto, check, finish, sha  # noqa: E402

MiB = 1 << 20
CACHE = os.path.join(ROOT, ".cache", "swarm")
READ_TIMEOUT = 90  # seconds without a byte: a stalled stream


def get_range(lanto, h, file, first, last=None, timeout=READ_TIMEOUT):
    """Status, headers and body of one range request."""
    c = http.client.HTTPConnection("127.0.0.1", lanto.port, timeout=timeout)
    try:
        rng = f"bytes={first}-" + ("" if last is None else str(last))
        c.request("GET", f"/stream/{h}/{file}", headers={"Range": rng})
        r = c.getresponse()
        body = bytearray()
        try:
            while True:
                chunk = r.read(256 * 1024)
                if not chunk:
                    break
                body += chunk
        except OSError:
            pass
        return r.status, dict(r.getheaders()), bytes(body)
    finally:
        c.close()


def source(f, first=0, length=None):
    with open(f["source"], "rb") as fh:
        fh.seek(first)
        return fh.read() if length is None else fh.read(length)


def preload_ready(lanto, h, file):
    """Starts the file's preload and waits for "ready" (or an error)."""
    c = http.client.HTTPConnection("127.0.0.1", lanto.port, timeout=READ_TIMEOUT)
    try:
        c.request("POST", f"/api/preload/{h}/{file}", headers={"X-Lanto": "1"})
        r = c.getresponse()
        st = json.loads(r.read() or b"{}")
    finally:
        c.close()
    deadline = time.time() + READ_TIMEOUT
    while not st.get("ready") and not st.get("error") and time.time() < deadline:
        time.sleep(0.1)
        code, body = lanto.get(f"/api/preload/{h}/{file}")
        st = json.loads(body) if code == 200 else {"error": body.decode(errors="replace")}
    return st


def padded_season(binary, fx):
    check(fx["kind"] == "hybrid" and fx["pad_files"] >= 2,
          f"the season is hybrid with pad files ({fx['kind']}, {fx['pad_files']} pads)")
    for cache_mb in (0, 8, 16, 1024):
        lanto = Lanto(binary, cache_mb)
        try:
            h = lanto.open(fx["magnet"])
            for i, f in enumerate(fx["files"]):
                name = os.path.basename(f["path"])
                _, _, got = get_range(lanto, h, i, 0)
                check(sha(got) == sha(source(f)),
                      f"cache_mb {cache_mb}: {name} whole ({len(got) / MiB:.2f} MiB)")
                tail = f["size"] - 64 * 1024
                _, _, got = get_range(lanto, h, i, tail)
                check(got == source(f, tail), f"cache_mb {cache_mb}: {name} from its last 64 KiB")
                st = preload_ready(lanto, h, i)
                check(st.get("ready") is True, f"cache_mb {cache_mb}: {name} preloaded ({st})")
            check("banned" not in lanto.logged(), f"cache_mb {cache_mb}: no peer banned")
        finally:
            lanto.stop()


def whole_then_again(binary, fx):
    f = fx["files"][0]
    lanto = Lanto(binary, 8, readahead_mb=2)
    try:
        h = lanto.open(fx["magnet"])
        _, _, got = get_range(lanto, h, 0, 0)
        check(sha(got) == sha(source(f)), "whole through 8 MiB: the first read")
        for at in (40_000_000, 0, 20_000_000):
            began = time.monotonic()
            _, _, got = get_range(lanto, h, 0, at, at + MiB - 1, timeout=5)
            took = time.monotonic() - began
            check(got == source(f, at, MiB) and took <= 5,
                  f"whole then again: 1 MiB at {at} ({len(got)} bytes in {took:.2f} s)")
        status, headers, body = get_range(lanto, h, 0, 0, 99)
        # A multipart range of two stretches the store no longer holds.
        c = http.client.HTTPConnection("127.0.0.1", lanto.port, timeout=READ_TIMEOUT)
        c.request("GET", f"/stream/{h}/0", headers={"Range": "bytes=5000000-5000099,30000000-30000099"})
        r = c.getresponse()
        body = r.read()
        c.close()
        ok = (r.status == 206 and source(f, 5000000, 100) in body
              and source(f, 30000000, 100) in body)
        check(ok, f"whole then again: a multipart range ({r.status}, {len(body)} bytes)")
        st = preload_ready(lanto, h, 0)
        check(st.get("ready") is True, f"whole then again: a preload ({st})")
    finally:
        lanto.stop()


def real_ban(binary):
    swarm = running.Swarm("s48b", CACHE, seeders=["127.0.0.2", "127.0.0.3"], corrupt=0)
    lanto = Lanto(binary, 64)
    try:
        fx = swarm.fixture("s48b")
        h = lanto.open(fx["magnet"])
        _, _, got = get_range(lanto, h, 0, 0)
        check(sha(got) == sha(source(fx["files"][0])),
              f"beside a corrupt seeder: the stream is whole ({len(got) / MiB:.2f} MiB)")
        log = lanto.logged()
        banned = [l for l in log.splitlines() if "a peer was banned" in l]
        check(any("127.0.0.2" in l for l in banned), f"the corrupt seeder is banned ({banned})")
        # The good seeder may share a failed piece with the bad one; the
        # library's trust points can then ban it too (seen under ASan's
        # timing), and the stream must still complete (checked above).
        if any("127.0.0.3" in l for l in banned):
            print("note the good seeder was banned too (it sent blocks of failed pieces)")
        check("a piece failed its hash check" in log, "the failed pieces are logged with a cause")
    finally:
        lanto.stop()
        swarm.stop()


def disagreeing_hybrid(binary, workdir):
    """A hybrid torrent whose v1 hashes are of one file and whose v2 hashes
    are of a copy with one byte changed, seeded from the first."""
    folder = os.path.join(workdir, "mixed")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "Mixed.Film.mkv")
    data = bytearray(random.Random(5).randbytes(4 * MiB))
    with open(path, "wb") as fh:
        fh.write(data)

    def made(content):
        with open(path, "wb") as fh:
            fh.write(content)
        fs = lt.file_storage()
        lt.add_files(fs, path)
        ct = lt.create_torrent(fs, 256 * 1024)
        lt.set_piece_hashes(ct, folder)
        return ct.generate()

    other = bytearray(data)
    other[MiB + 10] ^= 0xFF
    bad = made(bytes(other))
    good = made(bytes(data))
    good[b"info"][b"file tree"] = bad[b"info"][b"file tree"]
    good[b"piece layers"] = bad[b"piece layers"]
    ti = lt.torrent_info(lt.bdecode(lt.bencode(good)))
    ses = lt.session({"listen_interfaces": "127.0.0.4:0", "outgoing_interfaces": "127.0.0.4",
                      "enable_dht": False, "enable_lsd": False, "enable_upnp": False,
                      "enable_natpmp": False, "enable_incoming_utp": False,
                      "enable_outgoing_utp": False, "alert_mask": 0,
                      "disable_hash_checks": True})
    atp = lt.add_torrent_params()
    atp.ti, atp.save_path, atp.flags = ti, folder, lt.torrent_flags.seed_mode
    ses.add_torrent(atp)
    deadline = time.time() + 10
    while not ses.listen_port() and time.time() < deadline:
        time.sleep(0.02)
    # The .torrent carries the v2 hashes (its piece layers); a tracker of
    # its own names the seeder.
    tracker = OneSeedTracker(ses.listen_port())
    good[b"announce"] = tracker.url.encode()
    lanto = Lanto(binary, 64)
    try:
        h = open_torrent_file(lanto, lt.bencode(good))
        _, _, got = get_range(lanto, h, 0, 0)
        check(len(got) < len(data), f"disagreeing hashes: the stream stops ({len(got)} bytes)")
        status, _, body = get_range(lanto, h, 0, 2 * MiB, timeout=30)
        log = lanto.logged()
        stopped = [l for l in log.splitlines() if "a torrent stopped with an error" in l]
        check(any("v1 and v2" in l for l in stopped), f"the error says why ({stopped})")
        check(status >= 400 and b"v1 and v2 hashes" in body,
              f"a new request is refused with the reason ({status}, {body[:80]!r})")
        check("banned" not in log, "no peer is banned for the torrent's own fault")
    finally:
        lanto.stop()
        tracker.stop()
        del ses


class OneSeedTracker:
    """An HTTP tracker on 127.0.0.1 that names one seeder (on 127.0.0.4
    unless told) for every torrent."""

    def __init__(self, port, addr=bytes([127, 0, 0, 4])):
        import http.server

        peers = addr + port.to_bytes(2, "big")

        class Answer(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                body = lt.bencode({b"interval": 60, b"peers": peers})
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.srv = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Answer)
        self.url = f"http://127.0.0.1:{self.srv.server_address[1]}/announce"
        threading.Thread(target=self.srv.serve_forever, daemon=True).start()

    def stop(self):
        self.srv.shutdown()


def open_torrent_file(lanto, data):
    return lanto.open(base64.b64encode(data).decode(), kind="torrent")


def seeding_session(addr):
    ses = lt.session({"listen_interfaces": f"{addr}:0", "outgoing_interfaces": addr,
                      "enable_dht": False, "enable_lsd": False, "enable_upnp": False,
                      "enable_natpmp": False, "enable_incoming_utp": False,
                      "enable_outgoing_utp": False, "alert_mask": 0,
                      "disable_hash_checks": True})
    deadline = time.time() + 10
    while not ses.listen_port() and time.time() < deadline:
        time.sleep(0.02)
    return ses


# Odd pad files that tools and hand-made torrents carry: (case, piece length,
# files as (name, size, pad)).
ODD_PADS = [
    ("a pad that does not end at a piece boundary", 64 * 1024,
     [("A.mkv", 100000, False), (".pad/20000", 20000, True), ("B.mkv", 300000, False)]),
    ("all pad files but one", 256 * 1024,
     [("Only.mkv", 100000, False), (".pad/700000", 700000, True)]),
    ("a pad attribute on a file with a name", 64 * 1024,
     [("A.mkv", 100000, False), ("Extras/zeros.bin", 50000, True), ("B.mkv", 200000, False)]),
]


def odd_pads(binary, workdir):
    """Each torrent is seeded from its real files (pad files are zeros to
    everyone); lanto lists only the real files and streams each whole."""
    ses = seeding_session("127.0.0.5")
    tracker = OneSeedTracker(ses.listen_port(), bytes([127, 0, 0, 5]))
    lanto = Lanto(binary, 64)
    try:
        for n, (case, piece, files) in enumerate(ODD_PADS):
            top = os.path.join(workdir, f"odd{n}")
            name = f"Odd.Pads.{n}"
            fs = lt.file_storage()
            real = {}
            for fname, size, pad in files:
                path = os.path.join(top, name, fname)
                if not pad:
                    os.makedirs(os.path.dirname(path), exist_ok=True)
                    data = random.Random(size).randbytes(size)
                    with open(path, "wb") as fh:
                        fh.write(data)
                    real[fname] = data
                fs.add_file(os.path.join(name, fname), size,
                            lt.file_storage.flag_pad_file if pad else 0)
            ct = lt.create_torrent(fs, piece, flags=lt.create_torrent.v1_only)
            ct.set_creator("test")
            lt.set_piece_hashes(ct, top)
            meta = ct.generate()
            meta[b"announce"] = tracker.url.encode()
            ti = lt.torrent_info(lt.bdecode(lt.bencode(meta)))
            atp = lt.add_torrent_params()
            atp.ti, atp.save_path, atp.flags = ti, top, lt.torrent_flags.seed_mode
            ses.add_torrent(atp)
            h = open_torrent_file(lanto, lt.bencode(meta))
            code, body = lanto.get(f"/api/torrent/{h}")
            listed = [f["path"] for f in json.loads(body)["files"]] if code == 200 else body
            check(listed == list(real), f"{case}: the real files alone are listed ({listed})")
            for i, (fname, data) in enumerate(real.items()):
                _, _, got = get_range(lanto, h, i, 0)
                check(got == data, f"{case}: {fname} whole ({len(got)} of {len(data)} bytes)")
        check("banned" not in lanto.logged(), "odd pads: no peer banned")
    finally:
        lanto.stop()
        tracker.stop()
        del ses


def main():
    binary = sys.argv[1]
    workdir = tempfile.mkdtemp(prefix="lanto-padded-")

    swarm = running.Swarm("season,s48", CACHE, kind="hybrid")
    try:
        padded_season(binary, swarm.fixture("season"))
        whole_then_again(binary, swarm.fixture("s48"))
    finally:
        swarm.stop()
    real_ban(binary)
    disagreeing_hybrid(binary, workdir)
    odd_pads(binary, workdir)
    shutil.rmtree(workdir, ignore_errors=True)
    finish()


if __name__ == "__main__":
    main()
