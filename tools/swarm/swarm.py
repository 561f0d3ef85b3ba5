#!/usr/bin/python3
"""A BitTorrent swarm on 127.0.0.1 for tests and benchmarks.

Starts opentracker and a libtorrent seeder (and, with --transmission, a
transmission-daemon seeding the same torrents), generates the fixtures once
into --cache, and writes a JSON description with every fixture's magnet link to
<dir>/swarm.json.

Torrents are made as current tools make them: hybrid v1+v2 with pad files
(libtorrent 2's defaults); --kind v1 (or LANTO_SWARM_KIND=v1) makes the older
v1-only kind. Seeders sit on addresses of their own (127.0.0.2 …), as real
peers do; the tracker stays on 127.0.0.1. Prints "READY <path>" when seeding and runs until stdin closes
or it gets SIGTERM; then it stops everything it started.

No DHT, no local peer discovery, no port mapping, nothing outside loopback.
"""
import argparse, hashlib, json, os, random, signal, socket, subprocess, sys, time

import libtorrent as lt

import bad_peers
import relay

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pylib"))
from ports import free_port  # noqa: E402

SIZES = {"big256": 256 << 20, "big1g": 1 << 30, "big2g": 2 << 30,
         # Four more films for concurrent streams, and a 512 MiB one.
         "s256a": 256 << 20, "s256b": 256 << 20, "s256c": 256 << 20, "s256d": 256 << 20,
         "big512": 512 << 20,
         # Short films for tests of small memory sizes, and one whose two
         # pieces are larger than such a memory.
         "s48": 48 << 20, "s48b": 48 << 20, "s48c": 48 << 20, "s48d": 48 << 20,
         "bigpiece": 64 << 20}
# Films of one size differ by their contents too.
SALT = {"s48b": 1, "s48c": 2, "s48d": 3}
# Piece sizes other than the default (256 KiB below 1 GiB, else 1 MiB).
# Piece sizes other than the default 256 KiB: small pieces make a preload's
# part done move in steps a screen can show.
PIECES = {"bigpiece": 32 << 20, "video_b": 64 << 10}


def run(cmd, **kw):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)


def random_file(path, size, seed):
    if os.path.exists(path) and os.path.getsize(path) == size:
        return
    rnd = random.Random(seed)
    tmp = f"{path}.{os.getpid()}.tmp"
    with open(tmp, "wb") as f:
        left = size
        while left:
            n = min(left, 1 << 20)
            f.write(rnd.randbytes(n))
            left -= n
    os.replace(tmp, path)


def make_video(path, seconds=6):
    if os.path.exists(path):
        return
    tmp = f"{path}.{os.getpid()}.tmp.mkv"
    run(["ffmpeg", "-y", "-loglevel", "error",
         "-f", "lavfi", "-i", f"testsrc2=size=320x240:rate=25:duration={seconds}",
         "-f", "lavfi", "-i", f"sine=frequency=440:duration={seconds}",
         "-f", "lavfi", "-i", f"sine=frequency=660:duration={seconds}",
         "-f", "lavfi", "-i", f"sine=frequency=880:duration={seconds}",
         "-map", "0:v", "-map", "1:a", "-map", "2:a", "-map", "3:a",
         "-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-c:a", "aac", "-b:a", "64k",
         "-metadata:s:a:0", "title=Дубляж", "-metadata:s:a:0", "language=rus",
         "-metadata:s:a:1", "title=DreamCast", "-metadata:s:a:1", "language=rus",
         "-metadata:s:a:2", "title=Original", "-metadata:s:a:2", "language=eng",
         tmp])
    os.replace(tmp, path)


def make_episode(path, number, swapped, seconds=5):
    """A Matroska episode at about 3 Mbit/s with the voices "Дубляж" and
    "Original" (in that order, or swapped)."""
    if os.path.exists(path):
        return
    tmp = f"{path}.{os.getpid()}.tmp.mkv"
    voices = [("Дубляж", "rus", 440), ("Original", "eng", 880)]
    if swapped:
        voices.reverse()
    cmd = ["ffmpeg", "-y", "-loglevel", "error",
           "-f", "lavfi", "-i", f"testsrc2=size=640x360:rate=25:duration={seconds}"]
    for _, _, freq in voices:
        cmd += ["-f", "lavfi", "-i", f"sine=frequency={freq + number}:duration={seconds}"]
    cmd += ["-map", "0:v", "-map", "1:a", "-map", "2:a",
            "-c:v", "libx264", "-preset", "ultrafast", "-b:v", "3M", "-maxrate", "3M",
            "-bufsize", "1M", "-g", "25", "-c:a", "aac", "-b:a", "64k"]
    for k, (title, lang, _) in enumerate(voices):
        cmd += [f"-metadata:s:a:{k}", f"title={title}", f"-metadata:s:a:{k}", f"language={lang}"]
    run(cmd + [tmp])
    os.replace(tmp, path)


def build_fixtures(cache, want, with_nfo=False):
    """Returns {name: path} of the fixture files or folders; with_nfo: the
    one-file films are folders with a note after the film."""
    os.makedirs(cache, exist_ok=True)
    out = {}
    if "video" in want:
        d = os.path.join(cache, "video")
        os.makedirs(d, exist_ok=True)
        make_video(os.path.join(d, "Test.Film.2020.1080p.MKV"))
        out["video"] = os.path.join(d, "Test.Film.2020.1080p.MKV")
    if "video_b" in want:
        # Another release of the same film: a torrent of its own.
        d = os.path.join(cache, "video_b")
        os.makedirs(d, exist_ok=True)
        make_video(os.path.join(d, "Test.Film.2020.1080p.Remux.MKV"), seconds=7)
        out["video_b"] = os.path.join(d, "Test.Film.2020.1080p.Remux.MKV")
    if "series" in want:
        d = os.path.join(cache, "series", "Show.S01.1080p")
        os.makedirs(os.path.join(d, "Extras"), exist_ok=True)
        for i in (1, 2, 3):
            random_file(os.path.join(d, f"Show.S01E0{i}.1080p.mkv"), (3 << 20) + i * 12345, 100 + i)
        random_file(os.path.join(d, "sample.mkv"), 300000, 7)
        random_file(os.path.join(d, "Extras", "Trailer.mkv"), 200000, 8)
        random_file(os.path.join(d, "Extras", "Making.of.mp4"), 150000, 9)
        nfo = os.path.join(d, "Show.S01.nfo")
        if not os.path.exists(nfo):
            with open(f"{nfo}.{os.getpid()}.tmp", "w") as f:
                f.write("Show, season 1\n")
            os.replace(f"{nfo}.{os.getpid()}.tmp", nfo)
        out["series"] = d
    if "season" in want:
        # A season as current releases pack it: episodes of odd sizes, so
        # that each ends inside a piece followed by a pad file.
        d = os.path.join(cache, "season", "Season.S02.1080p")
        os.makedirs(d, exist_ok=True)
        for i, size in ((1, 60 << 20), (2, 20 << 20), (3, 20 << 20)):
            random_file(os.path.join(d, f"Season.S02E0{i}.1080p.mkv"), size + i * 54321, 300 + i)
        out["season"] = d
    if "evening" in want:
        # Three short episodes whose two voices swap places in episode 2.
        d = os.path.join(cache, "evening", "Evening.S01.1080p")
        os.makedirs(d, exist_ok=True)
        for i in (1, 2, 3):
            make_episode(os.path.join(d, f"Evening.S01E0{i}.1080p.mkv"), i, swapped=(i == 2))
        out["evening"] = d
    if "preload" in want:
        d = os.path.join(cache, "preload", "Preload")
        os.makedirs(d, exist_ok=True)
        random_file(os.path.join(d, "five.bin"), 5 << 20, 11)
        random_file(os.path.join(d, "twelve-and-a-half.bin"), (25 << 20) // 2, 12)
        random_file(os.path.join(d, "thirty.bin"), 30 << 20, 13)
        open(os.path.join(d, "empty.bin"), "wb").close()
        out["preload"] = d
    for name, size in SIZES.items():
        if name in want:
            d = os.path.join(cache, name)
            os.makedirs(d, exist_ok=True)
            random_file(os.path.join(d, name + ".bin"), size, size + SALT.get(name, 0))
            out[name] = os.path.join(d, name + ".bin")
            if with_nfo:
                # A film as releases pack it: a note after it, so that a
                # hybrid torrent pads the film's last piece.
                rd = os.path.join(cache, "with-nfo", name)
                os.makedirs(rd, exist_ok=True)
                film = os.path.join(rd, name + ".bin")
                if not os.path.exists(film):
                    os.link(out[name], film)
                note = os.path.join(rd, name + ".nfo")
                if not os.path.exists(note):
                    with open(note, "w") as f:
                        f.write(f"{name}: a film for the benchmarks\n")
                out[name] = rd
    return out


def make_torrent(path, tracker, cache, piece=0, kind="hybrid"):
    """Creates (or reuses) a torrent of path, hybrid (with pad files) or
    v1-only; returns torrent_info and its file."""
    # The file list names the cached torrent: a changed fixture gets a new one.
    listing = []
    for root, _, names in os.walk(path):
        listing += [(os.path.relpath(os.path.join(root, n), path), os.path.getsize(os.path.join(root, n))) for n in names]
    if os.path.isfile(path):
        listing = [(os.path.basename(path), os.path.getsize(path))]
    sig = hashlib.sha1((repr(sorted(listing)) + (f"/{piece}" if piece else "")
                        + ("" if kind == "v1" else f"/{kind}")).encode()).hexdigest()[:12]
    tfile = os.path.join(cache, os.path.basename(path.rstrip("/")) + "." + sig + ".torrent")
    if not os.path.exists(tfile):
        fs = lt.file_storage()
        lt.add_files(fs, path)
        total = fs.total_size()
        piece = piece or (1 << 18 if total < (1 << 30) else 1 << 20)
        flags = lt.create_torrent.v1_only if kind == "v1" else 0
        ct = lt.create_torrent(fs, piece, flags=flags)
        lt.set_piece_hashes(ct, os.path.dirname(path.rstrip("/")))
        tmp = f"{tfile}.{os.getpid()}.tmp"
        with open(tmp, "wb") as f:
            f.write(lt.bencode(ct.generate()))
        os.replace(tmp, tfile)
    return lt.torrent_info(tfile), tfile


def listening(proc, host, port, limit=10.0):
    """True once `proc` accepts connections on host:port; False if it exits first."""
    deadline = time.time() + limit
    while time.time() < deadline:
        if proc.poll() is not None:
            return False
        try:
            socket.create_connection((host, port), 0.2).close()
            return proc.poll() is None
        except OSError:
            time.sleep(0.05)
    return False


def start_tracker(workdir, hashes, host="127.0.0.1"):
    tdir = os.path.join(workdir, "tracker")
    os.makedirs(tdir, exist_ok=True)
    with open(os.path.join(tdir, "whitelist.txt"), "w") as f:
        f.write("\n".join(hashes) + "\n")
    if os.geteuid() == 0:
        os.chmod(tdir, 0o755)
    log = open(os.path.join(workdir, "opentracker.log"), "w")
    # A free port may be taken by another process before opentracker binds it
    # (tests run side by side): then it exits, and another port is tried.
    for _ in range(10):
        port = free_port(host)
        cmd = ["opentracker", "-i", host, "-p", str(port), "-P", str(port), "-d", tdir,
               "-w", "whitelist.txt"]
        if os.geteuid() == 0:
            cmd += ["-u", "nobody"]
        proc = subprocess.Popen(cmd, stdout=log, stderr=log)
        if listening(proc, host, port):
            break
        proc.kill()
        proc.wait()
    return proc, f"http://{host}:{port}/announce"


def start_seeder(torrents, announce, utp=False, upload_rate=0, host="127.0.0.1"):
    """A libtorrent session seeding `torrents` on a port of host's that the
    system picks (a port chosen beforehand may be taken by then, and a session
    that cannot listen never announces)."""
    settings = {
        "listen_interfaces": f"{host}:0",
        "outgoing_interfaces": host,
        "enable_dht": False, "enable_lsd": False, "enable_upnp": False, "enable_natpmp": False,
        "enable_incoming_utp": utp, "enable_outgoing_utp": utp,
        "allow_multiple_connections_per_ip": True,
        "unchoke_slots_limit": -1,
        "alert_mask": 0,
        "announce_to_all_trackers": True,
        # seed_mode hashes a piece at its first request; the fixtures are ours.
        "disable_hash_checks": True,
        # The tracker is ours and local: a stopping seeder does not wait the
        # default 5 s for its last announce (behind relays it never comes).
        "stop_tracker_timeout": 1,
    }
    if upload_rate:
        settings["upload_rate_limit"] = upload_rate
    params = lt.session_params(settings)
    ses = lt.session(params)
    if upload_rate:
        # Peers on loopback fall in the local class, which the rate limit
        # does not touch: put every address in the global class.
        f = lt.ip_filter()
        f.add_rule("0.0.0.0", "255.255.255.255", 1 << lt.session.global_peer_class_id)
        ses.set_peer_class_filter(f)
    for ti, save in torrents:
        atp = lt.add_torrent_params()
        atp.ti = ti
        atp.save_path = save
        atp.flags = lt.torrent_flags.seed_mode
        if announce:
            atp.trackers = [announce]
        ses.add_torrent(atp)
    deadline = time.time() + 10
    while not ses.listen_port() and time.time() < deadline:
        time.sleep(0.02)
    if not ses.listen_port():
        raise RuntimeError(f"the seeder on {host} could not listen")
    return ses


def start_transmission(workdir, torrents, announce):
    conf = os.path.join(workdir, "transmission")
    os.makedirs(conf, exist_ok=True)
    rpc = free_port()
    peer = free_port()
    with open(os.path.join(conf, "settings.json"), "w") as f:
        json.dump({
            "dht-enabled": False, "lpd-enabled": False, "pex-enabled": False,
            "port-forwarding-enabled": False, "utp-enabled": False,
            "bind-address-ipv4": "127.0.0.1", "bind-address-ipv6": "::1",
            "peer-port": peer, "peer-port-random-on-start": False,
            "rpc-enabled": True, "rpc-bind-address": "127.0.0.1", "rpc-port": rpc,
            "rpc-authentication-required": False, "rpc-whitelist-enabled": False,
            "rpc-host-whitelist-enabled": False, "message-level": 1,
            "download-dir": workdir, "speed-limit-up-enabled": False,
        }, f)
    log = open(os.path.join(workdir, "transmission.log"), "w")
    proc = subprocess.Popen(["transmission-daemon", "-f", "-g", conf], stdout=log, stderr=log)
    for _ in range(200):
        try:
            socket.create_connection(("127.0.0.1", rpc), 0.2).close()
            break
        except OSError:
            time.sleep(0.05)
    for tfile, save in torrents:
        run(["transmission-remote", f"127.0.0.1:{rpc}", "-a", tfile, "-w", save])
    run(["transmission-remote", f"127.0.0.1:{rpc}", "-t", "all", "-td", announce])
    run(["transmission-remote", f"127.0.0.1:{rpc}", "-t", "all", "-v"])
    return proc


def wait_for_seeders(announce, hashes, seeders, timeout=60):
    """Waits until the tracker lists `seeders` complete peers for every torrent,
    so that a client's first announce already finds them."""
    import urllib.request
    scrape = announce.replace("/announce", "/scrape")
    deadline = time.time() + timeout
    left = set(hashes)
    while left and time.time() < deadline:
        for h in list(left):
            raw = bytes.fromhex(h)
            q = "".join("%%%02X" % b for b in raw)
            try:
                body = urllib.request.urlopen(f"{scrape}?info_hash={q}", timeout=2).read()
                files = lt.bdecode(body).get(b"files", {})
                entry = files.get(raw) or {}
                if entry.get(b"complete", 0) >= seeders:
                    left.discard(h)
            except OSError:
                pass
        if left:
            time.sleep(0.2)
    if left:
        print("seeders did not announce:", sorted(left), file=sys.stderr, flush=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dir", required=True, help="working folder (tracker state, swarm.json)")
    ap.add_argument("--cache", required=True, help="where generated fixtures are kept between runs")
    ap.add_argument("--fixtures", default="video,series,preload,big256")
    ap.add_argument("--transmission", action="store_true", help="also seed with transmission-daemon")
    ap.add_argument("--no-libtorrent", action="store_true", help="transmission is the only seeder")
    ap.add_argument("--utp", action="store_true", help="the libtorrent seeder also speaks uTP")
    ap.add_argument("--upload-rate", type=int, default=0,
                    help="the libtorrent seeder's upload cap in bytes per second (0: none)")
    ap.add_argument("--seeders", default="127.0.0.2",
                    help="comma-separated addresses: one libtorrent seeder on each; the tracker is on "
                         "127.0.0.1 while they are loopback addresses, else on the first")
    ap.add_argument("--kind", choices=("hybrid", "v1"),
                    default=os.environ.get("LANTO_SWARM_KIND") or "hybrid",
                    help="hybrid v1+v2 torrents with pad files, or v1-only (default: "
                         "LANTO_SWARM_KIND, else hybrid); transmission seeds v1-only torrents")
    ap.add_argument("--with-nfo", action="store_true", default=os.environ.get("LANTO_SWARM_NFO") == "1",
                    help="one-file films come as folders with a note after the film (default: "
                         "LANTO_SWARM_NFO=1)")
    ap.add_argument("--corrupt", type=int, default=-1,
                    help="the seeder at this index serves copies with a flipped byte in every MiB")
    ap.add_argument("--silent", default="", help="an address for a peer that never answers a request")
    ap.add_argument("--relay-delay-ms", type=int, default=0,
                    help="seeders listen on 127.0.0.1 behind TCP relays on the --seeders addresses that "
                         "delay each direction by this much; fixtures then carry a magnet with the "
                         "relays as peers (x.pe) and no tracker")
    args = ap.parse_args()
    hosts = args.seeders.split(",")
    # Transmission 3.00 reads no v2 metadata and looks for pad files on disk.
    kind = "v1" if args.transmission or args.no_libtorrent else args.kind
    want = set(args.fixtures.split(","))
    os.makedirs(args.dir, exist_ok=True)
    os.makedirs(args.cache, exist_ok=True)
    # Swarms of parallel tests share the cache: one of them generates at a time.
    import fcntl
    with open(os.path.join(args.cache, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        files = build_fixtures(args.cache, want, args.with_nfo)
        infos = {}
        for name, path in files.items():
            ti, tfile = make_torrent(path, None, args.cache, PIECES.get(name, 0), kind)
            infos[name] = (ti, tfile, os.path.dirname(path.rstrip("/")), path)
    hashes = [str(ti.info_hashes().v1) for ti, _, _, _ in infos.values()]
    # A hybrid torrent is announced under its v2 hash (truncated) as well.
    allowed = hashes + [str(ti.info_hashes().v2)[:40] for ti, _, _, _ in infos.values()
                        if ti.info_hashes().has_v2()]
    tracker_host = "127.0.0.1" if all(h.startswith("127.") for h in hosts) else hosts[0]
    tracker, announce = start_tracker(args.dir, allowed, tracker_host)

    procs = [tracker]
    # libtorrent sessions; "drop N" on stdin stops the N-th, "restart N"
    # brings it back.
    seeders, seeded, relays = [], [], []
    if not args.no_libtorrent:
        good = [(ti, save) for ti, _, save, _ in infos.values()]
        for i, host in enumerate(hosts):
            torrents = bad_peers.corrupt_copies(args.dir, good) if i == args.corrupt else good
            if args.relay_delay_ms:
                # Behind a relay on `host`: the seeder itself on loopback, TCP
                # only, and known to clients by the magnets alone. (Its
                # announces from loopback would make it wait on leaving.)
                seeder = start_seeder(torrents, None, False, args.upload_rate, "127.0.0.1")
                seeders.append(seeder)
                relays.append(relay.Relay(host, seeder.listen_port(), args.relay_delay_ms / 1000))
            else:
                seeders.append(start_seeder(torrents, announce, args.utp, args.upload_rate, host))
            seeded.append(torrents)
    if args.transmission or args.no_libtorrent:
        procs.append(start_transmission(args.dir, [(t, save) for _, t, save, _ in infos.values()], announce))
    silent = None
    if args.silent:
        silent = bad_peers.start_silent_peer(args.silent, [ti for ti, _, _, _ in infos.values()], announce)

    count = (0 if args.relay_delay_ms else len(seeders)) + (1 if args.transmission or args.no_libtorrent else 0) + (1 if silent else 0)
    wait_for_seeders(announce, hashes, count)

    desc = {"tracker": announce, "fixtures": {}}
    for name, (ti, tfile, save, path) in infos.items():
        h = str(ti.info_hashes().v1)
        fs = ti.files()
        flist = []
        pads = 0
        for i in range(fs.num_files()):
            if fs.file_flags(i) & lt.file_storage.flag_pad_file:
                pads += 1  # alignment, not a file of the release
                continue
            fp = os.path.join(save, fs.file_path(i))
            flist.append({"path": fs.file_path(i), "size": fs.file_size(i), "source": fp})
        # The .torrent a viewer would download: the cached one names no
        # tracker, this copy names the swarm's.
        with open(tfile, "rb") as f:
            meta = lt.bdecode(f.read())
        meta[b"announce"] = announce.encode()
        own = os.path.join(args.dir, name + ".torrent")
        with open(own, "wb") as f:
            f.write(lt.bencode(meta))
        # Magnets of hybrid releases name both hashes, as current tools write them.
        xt = f"xt=urn:btih:{h}"
        if ti.info_hashes().has_v2():
            xt += f"&xt=urn:btmh:1220{ti.info_hashes().v2}"
        desc["fixtures"][name] = {
            "hash": h, "name": ti.name(), "piece_length": ti.piece_length(),
            "magnet": f"magnet:?{xt}&dn={ti.name()}&tr={announce}",
            "files": flist, "torrent": own, "kind": kind, "pad_files": pads,
        }
        if relays:
            peers = [f"{r.host}:{r.port}" for r in relays]
            desc["fixtures"][name]["peers"] = peers
            desc["fixtures"][name]["magnet"] = (f"magnet:?{xt}&dn={ti.name()}"
                                                + "".join(f"&x.pe={p}" for p in peers))
    out = os.path.join(args.dir, "swarm.json")
    with open(out, "w") as f:
        json.dump(desc, f, ensure_ascii=False, indent=1)

    def say(*words):
        # The reader of the answers may have gone (tests read only READY).
        try:
            print(*words, flush=True)
        except (BrokenPipeError, OSError):
            pass

    stop = []
    signal.signal(signal.SIGTERM, lambda *_: stop.append(1))
    signal.signal(signal.SIGINT, lambda *_: stop.append(1))
    print("READY", out, flush=True)
    try:
        # Runs until stdin closes (the test process went away) or a signal.
        import select
        while not stop:
            r, _, _ = select.select([sys.stdin], [], [], 0.5)
            if not r:
                continue
            line = sys.stdin.readline()
            if not line:
                break
            if line.startswith("drop "):
                i = int(line.split()[1])
                seeders[i].pause()
                for t in seeders[i].get_torrents():
                    seeders[i].remove_torrent(t)
                say("DROPPED", i)
            elif line.startswith("restart "):
                # The dropped seeder comes back on its address and port.
                i = int(line.split()[1])
                for ti, save in seeded[i]:
                    atp = lt.add_torrent_params()
                    atp.ti, atp.save_path = ti, save
                    atp.flags = lt.torrent_flags.seed_mode
                    atp.trackers = [announce]
                    seeders[i].add_torrent(atp)
                seeders[i].resume()
                say("RESTARTED", i)
    finally:
        for p in procs:
            p.terminate()
        for p in procs:
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()
        seeders.clear()


if __name__ == "__main__":
    main()
