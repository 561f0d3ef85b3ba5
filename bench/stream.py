#!/usr/bin/python3
"""Streaming benchmark: lanto as users run it, beside peerflix, webtorrent-cli
and a plain python3-libtorrent download, each launch against a fresh swarm in
the same run.

Profiles:
- loopback (default): one seeder (uTP and TCP, as home clients are) and the
  tracker on 127.0.0.1 in the clients' network namespace;
- --swarm: five seeders on their own addresses in a second namespace joined by
  a veth pair, each capped at 3 MiB/s for every peer class;
- --latency: the same five capped seeders, TCP only, each behind a relay that
  delays each direction by 20 ms (this kernel has no netem), with the relays
  given as peers in the magnet and no tracker.

Every client runs in a network namespace with no way out, with its shipped
settings: nothing is switched off for the benchmark (uTP, DHT and local
discovery are on and find nothing). lanto gets a config file with its own
HTTP port and nothing else.

Scenarios, each a fresh launch against a fresh tracker that lists only the
seeders:
- first byte: from the launch to the first 64 KiB of the file;
- sequential: the whole file, after the first byte;
- seeks inside a running stream: 4 MiB from the head, then random jumps into
  regions nobody fetched, each followed by 2 MiB of playing; time to the
  jump's first 64 KiB;
- resume: 64 KiB at 0, the last 1 MiB, then 1 MiB at 60 % (a player opening a
  film at its saved position); time from that request to its first and last byte;
- four streams of four torrents at once: total rate and the slowest stream's;
- opens (only when asked for): a fresh launch, then, once the client serves
  the file (HEAD answers), 1 MiB at a random place; time from that request
  to its last byte;
- peak RSS of each client over its launches.

--memory 16,64,256,1024 measures lanto's first byte and sequential rate at
each memory size instead (--runs fresh launches each), beside the plain
download, and the rate at the smallest size against the largest.

--bad runs the swarm profile with lanto alone against a seeder that leaves
mid-stream, one that sends corrupt pieces, and one that never answers, and
checks the whole file's SHA-256.

Run as root (network namespaces). LANTO_BENCH_LOG=1 keeps lanto's log on the
terminal.
"""
import argparse, hashlib, http.client, json, os, random, shutil, statistics, subprocess, sys
import tempfile, threading, time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SWARM_DIR = os.path.join(ROOT, "tools", "swarm")
CACHE = os.path.join(ROOT, ".cache", "swarm")
PEERS = os.path.join(ROOT, ".cache", "bench-peers", "node_modules", ".bin")
MiB = 1 << 20
KiB = 1 << 10

CLIENT_NS, SEED_NS = "ltbc", "ltbs"
CLIENT_ADDR = "10.77.0.1"
SEED_ADDRS = [f"10.77.0.{10 + i}" for i in range(5)]
SILENT_ADDR = "10.77.0.20"
SEED_RATE = 3 * MiB
LATENCY_MS = 20  # each way, in the latency profile

sys.path.insert(0, SWARM_DIR)
import running  # noqa: E402  (the swarm tool's launcher)
from swarm import free_port  # noqa: E402


def log(*a):
    print(*a, file=sys.stderr, flush=True)


def sh(*cmd, check=True):
    subprocess.run(cmd, check=check, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


# ------------------------------------------------------------------ network

def make_namespaces(swarm):
    drop_namespaces()
    sh("ip", "netns", "add", CLIENT_NS)
    sh("ip", "-n", CLIENT_NS, "link", "set", "lo", "up")
    if not swarm:
        return
    sh("ip", "netns", "add", SEED_NS)
    sh("ip", "-n", SEED_NS, "link", "set", "lo", "up")
    sh("ip", "link", "add", "ltb0", "netns", CLIENT_NS, "type", "veth", "peer", "name", "ltb1",
       "netns", SEED_NS)
    sh("ip", "-n", CLIENT_NS, "addr", "add", f"{CLIENT_ADDR}/24", "dev", "ltb0")
    for a in SEED_ADDRS + [SILENT_ADDR]:
        sh("ip", "-n", SEED_NS, "addr", "add", f"{a}/24", "dev", "ltb1")
    sh("ip", "-n", CLIENT_NS, "link", "set", "ltb0", "up")
    sh("ip", "-n", SEED_NS, "link", "set", "ltb1", "up")


def drop_namespaces():
    for ns in (CLIENT_NS, SEED_NS):
        sh("ip", "netns", "del", ns, check=False)


class Profile:
    def __init__(self, swarm, latency=False):
        self.swarm = swarm or latency
        self.latency = latency
        self.name = "latency" if latency else "swarm" if swarm else "loopback"
        # The sequential file, and the file for seeks and resumes.
        self.seq = "big256" if swarm else "big512"
        self.jumps = "big256" if swarm else "big1g"
        self.four = ["s256a", "s256b", "s256c", "s256d"]
        self.four_bytes = 96 * MiB if swarm else 256 * MiB
        self.fixtures = sorted({self.seq, self.jumps, *self.four})

    def start_swarm(self, fixtures, **bad):
        if self.latency:
            # TCP-only seeders behind relays that delay each direction by
            # 20 ms; the magnets name the relays as peers, with no tracker.
            return running.Swarm(",".join(fixtures), CACHE, netns=SEED_NS, upload_rate=SEED_RATE,
                                 seeders=SEED_ADDRS, relay_delay_ms=LATENCY_MS, **bad)
        if self.swarm:
            return running.Swarm(",".join(fixtures), CACHE, netns=SEED_NS, utp=True, upload_rate=SEED_RATE,
                                 seeders=SEED_ADDRS, **bad)
        # The clients' namespace: its loopback is the only network there.
        return running.Swarm(",".join(fixtures), CACHE, utp=True)


# --------------------------------------------------------------------- HTTP

class Read:
    """One ranged GET, timed: first_s (the first 64 KiB of the body), last_s
    (the whole range), both from the request; digest when asked."""

    def __init__(self, url, start=0, length=None, digest=False, timeout=180):
        host_port, path = url.split("//", 1)[1].split("/", 1)
        host, port = host_port.split(":")
        t0 = time.monotonic()
        self.first_s = self.last_s = None
        self.got = 0
        h = hashlib.sha256() if digest else None
        c = http.client.HTTPConnection(host, int(port), timeout=timeout)
        try:
            rng = f"bytes={start}-" + ("" if length is None else str(start + length - 1))
            c.request("GET", "/" + path, headers={"Range": rng})
            r = c.getresponse()
            self.status = r.status
            if r.status not in (200, 206):
                return
            if r.status == 200 and start:
                raise RuntimeError(f"{url}: no ranges")
            while length is None or self.got < length:
                want = 256 * KiB if length is None else min(256 * KiB, length - self.got)
                chunk = r.read1(want)
                if not chunk:
                    break
                self.got += len(chunk)
                if h:
                    h.update(chunk)
                if self.first_s is None and self.got >= min(64 * KiB, length or 64 * KiB):
                    self.first_s = time.monotonic() - t0
            self.last_s = time.monotonic() - t0
            self.digest = h.hexdigest() if h else None
        finally:
            c.close()


def wait_first_bytes(url, t0, timeout=120):
    """Seconds from t0 until the first 64 KiB arrived (a client may refuse,
    or answer 404, until it has the metadata)."""
    while time.monotonic() - t0 < timeout:
        try:
            r = Read(url, 0, 64 * KiB, timeout=60)
            if r.status in (200, 206) and r.got == 64 * KiB:
                return time.monotonic() - t0
        except OSError:
            pass
        time.sleep(0.02)
    raise RuntimeError(f"no first byte from {url}")


def wait_open(url, t0, timeout=120):
    """Waits until the client serves the file (it knows the torrent's file
    list), without reading any of it: HEAD until 200."""
    host_port, path = url.split("//", 1)[1].split("/", 1)
    host, port = host_port.split(":")
    while time.monotonic() - t0 < timeout:
        try:
            c = http.client.HTTPConnection(host, int(port), timeout=10)
            c.request("HEAD", "/" + path)
            status = c.getresponse().status
            c.close()
            if status in (200, 206):
                return
        except OSError:
            pass
        time.sleep(0.02)
    raise RuntimeError(f"{url} never opened")


def read_exact(url, start, length, **kw):
    r = Read(url, start, length, **kw)
    if r.got != length:
        raise RuntimeError(f"{url} at {start}: {r.got} of {length} bytes (HTTP {r.status})")
    return r


def rss_mib(pid, field="VmHWM"):
    """The process's peak RSS (VmHWM), or its RSS now (field "VmRSS"), in MiB."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1]) / 1024
    except OSError:
        pass
    return 0.0


def tree_pids(pid):
    """pid and its descendants."""
    out = [pid]
    try:
        kids = subprocess.run(["pgrep", "-P", str(pid)], capture_output=True, text=True).stdout.split()
    except OSError:
        kids = []
    for k in kids:
        out += tree_pids(int(k))
    return out


# --------------------------------------------------------------- contenders

class Contender:
    """Launches of one client: launch(fixtures) starts it on some torrents and
    returns their stream URLs; stop() ends the launch."""

    def __init__(self):
        self.procs, self.dirs, self.peak_rss = [], [], 0.0

    def scratch(self):
        """A folder of this launch's, removed when it stops."""
        d = tempfile.mkdtemp()
        self.dirs.append(d)
        return d

    def spawn(self, program, *args):
        """One of the npm peers, quiet."""
        self.procs.append(subprocess.Popen([os.path.join(PEERS, program), *args],
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))

    def note_rss(self):
        for p in self.procs:
            if p.poll() is None:
                self.peak_rss = max(self.peak_rss, sum(rss_mib(q) for q in tree_pids(p.pid)))

    def stop(self):
        self.note_rss()
        for p in self.procs:
            p.kill()
            p.wait()
        for d in self.dirs:
            shutil.rmtree(d, ignore_errors=True)
        self.procs, self.dirs = [], []


def start_lanto(binary, cache_mb=None):
    """`lanto serve` in a fresh home with a config file that holds only its
    HTTP port, and the memory for video when given (everything else is the
    shipped default); returns the process, the port and the home once it
    answers the ping."""
    home = tempfile.mkdtemp(prefix="lanto-bench-home-")
    port = free_port()
    os.makedirs(os.path.join(home, "lanto"))
    with open(os.path.join(home, "lanto", "config.toml"), "w") as f:
        f.write(f'listen = "127.0.0.1:{port}"\n')
        if cache_mb is not None:
            f.write(f"cache_mb = {cache_mb}\n")
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home, "LANG": "C.UTF-8",
           "XDG_CONFIG_HOME": home, "XDG_CACHE_HOME": os.path.join(home, "cache")}
    if os.environ.get("LANTO_BT_DEBUG"):  # every library alert on the log, to trace a figure
        env["LANTO_BT_DEBUG"] = "1"
    quiet = not os.environ.get("LANTO_BENCH_LOG")
    proc = subprocess.Popen([binary, "serve"], env=env, stderr=subprocess.DEVNULL if quiet else None)
    for _ in range(400):
        try:
            c = http.client.HTTPConnection("127.0.0.1", port, timeout=2)
            c.request("GET", "/api/ping")
            if c.getresponse().read() == b"lanto":
                break
        except OSError:
            pass
        time.sleep(0.02)
    return proc, port, home


def open_magnet(port, magnet):
    """POST /api/open on the lanto at port; returns the torrent's hash."""
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
    try:
        c.request("POST", "/api/open", body=json.dumps({"kind": "magnet", "value": magnet}),
                  headers={"X-Lanto": "1", "Content-Type": "application/json"})
        r = c.getresponse()
        body = r.read()
    finally:
        c.close()
    if r.status != 200:
        raise RuntimeError(f"open: {r.status} {body[:200]!r}")
    return json.loads(body)["hash"]


class Lanto(Contender):
    name = "lanto"

    def __init__(self, binary, cache_mb=None):
        super().__init__()
        self.binary, self.cache_mb = binary, cache_mb

    def launch(self, fixtures):
        proc, port, home = start_lanto(self.binary, self.cache_mb)
        self.procs.append(proc)
        self.dirs.append(home)
        base = f"http://127.0.0.1:{port}"
        return [f"{base}/stream/{open_magnet(port, fx['magnet'])}/0" for fx in fixtures]


class Peerflix(Contender):
    name = "peerflix"

    def launch(self, fixtures):
        urls = []
        for fx in fixtures:  # one process per torrent, as peerflix is used
            port = free_port()
            d, t = self.scratch(), self.scratch()
            # peerflix takes the peers a magnet names only as -e.
            peers = [a for p in fx.get("peers", []) for a in ("-e", p)]
            self.spawn("peerflix", fx["magnet"], "--no-dht", "-h", "127.0.0.1", "-p", str(port), "-f", d,
                       "--tmp", t, "-q", *peers)
            urls.append(f"http://127.0.0.1:{port}/")
        return urls


class Webtorrent(Contender):
    name = "webtorrent-cli"

    def launch(self, fixtures):
        urls = []
        for fx in fixtures:
            port = free_port()
            self.spawn("webtorrent", "download", fx["magnet"], "--port", str(port), "--out", self.scratch(),
                       "--quiet", "--keep-seeding")
            urls.append(f"http://127.0.0.1:{port}/webtorrent/{fx['hash']}/{fx['files'][0]['path']}")
        return urls


def plain_download_rate(fixture):
    """A plain python3-libtorrent download of the whole file over TCP: what
    the swarm can give."""
    d = tempfile.mkdtemp()
    code = f"""
import libtorrent as lt, time
s = lt.session(lt.session_params({{'listen_interfaces': '0.0.0.0:0', 'enable_dht': False, 'enable_lsd': False,
    'enable_upnp': False, 'enable_natpmp': False, 'enable_outgoing_utp': False, 'enable_incoming_utp': False,
    'alert_mask': 0}}))
atp = lt.parse_magnet_uri({fixture['magnet']!r}); atp.save_path = {d!r}
t0 = time.monotonic(); h = s.add_torrent(atp)
while not h.status().is_seeding: time.sleep(0.01)
print(time.monotonic() - t0)
"""
    try:
        out = subprocess.run(["/usr/bin/python3", "-c", code], capture_output=True, text=True, timeout=900)
        return fixture["files"][0]["size"] / MiB / float(out.stdout.strip())
    finally:
        shutil.rmtree(d, ignore_errors=True)


# ---------------------------------------------------------------- scenarios

def warm_page_cache(fixtures):
    """Reads the files once, so the seeders serve every contender from memory:
    seeks then measure the clients rather than the disk, and a later contender
    gains nothing from the pages an earlier one's seeks pulled in."""
    for fx in fixtures:
        for f in fx["files"]:
            with open(f["source"], "rb") as fh:
                while fh.read(8 * MiB):
                    pass


def pct(xs, q):
    xs = sorted(xs)
    return xs[min(len(xs) - 1, int(round(q * (len(xs) - 1))))]


class Bench:
    def __init__(self, profile, seeks, resumes, scenarios="first,seeks,resumes,four"):
        self.p, self.seeks, self.resumes = profile, seeks, resumes
        self.scenarios = set(scenarios.split(","))

    def run(self, contender, fixtures, fn, **bad):
        swarm = self.p.start_swarm(fixtures, **bad)
        try:
            fxs = [swarm.fixture(n) for n in fixtures]
            warm_page_cache(fxs)
            t0 = time.monotonic()
            urls = contender.launch(fxs)
            return fn(urls, fxs, t0, swarm)
        finally:
            contender.stop()
            swarm.stop()

    def first_and_sequential(self, c):
        def fn(urls, fxs, t0, _):
            first = wait_first_bytes(urls[0], t0)
            size = fxs[0]["files"][0]["size"]
            sampler = RssSampler(c)
            r = read_exact(urls[0], 0, size)
            sampler.stop()
            return {"first_byte_s": first, "rate_mib_s": size / MiB / r.last_s}
        return self.run(c, [self.p.seq], fn)

    def seek_times(self, c):
        def fn(urls, fxs, t0, _):
            url, size = urls[0], fxs[0]["files"][0]["size"]
            wait_first_bytes(url, t0)
            read_exact(url, 0, 4 * MiB)
            rnd = random.Random(7)
            out = []
            for _ in range(self.seeks):
                off = rnd.randrange(size // 8, size - 2 * MiB) // (64 * KiB) * (64 * KiB)
                if os.environ.get("LANTO_BENCH_LOG"):
                    log(f"seek to byte {off} (piece {off // fxs[0]['piece_length']}), {time.monotonic():.3f}")
                r = read_exact(url, off, 2 * MiB)
                out.append(r.first_s)
            return out
        return self.run(c, [self.p.jumps], fn)

    def resume(self, c, seed):
        def fn(urls, fxs, t0, _):
            url, size = urls[0], fxs[0]["files"][0]["size"]
            wait_first_bytes(url, t0)
            read_exact(url, size - MiB, MiB)
            # A saved position: 60 %, give or take, never fetched before.
            at = int(size * (0.55 + 0.1 * random.Random(seed).random())) // (64 * KiB) * (64 * KiB)
            if os.environ.get("LANTO_BENCH_LOG"):
                log(f"resume at byte {at} (piece {at // fxs[0]['piece_length']}), {time.monotonic():.3f}")
            r = read_exact(url, at, MiB)
            return r.first_s, r.last_s
        return self.run(c, [self.p.jumps], fn)

    def first_mib(self, c, seed):
        def fn(urls, fxs, t0, _):
            url, size = urls[0], fxs[0]["files"][0]["size"]
            wait_open(url, t0)
            at = random.Random(seed).randrange(0, size - MiB) // (64 * KiB) * (64 * KiB)
            if os.environ.get("LANTO_BENCH_LOG"):
                log(f"first MiB at byte {at} (piece {at // fxs[0]['piece_length']}), {time.monotonic():.3f}")
            return read_exact(url, at, MiB).last_s
        return self.run(c, [self.p.seq], fn)

    def four_streams(self, c):
        def fn(urls, fxs, t0, _):
            for u in urls:
                wait_first_bytes(u, t0)
            n = self.p.four_bytes
            times = [None] * len(urls)

            def one(i):
                times[i] = read_exact(urls[i], 0, n).last_s
            ts = [threading.Thread(target=one, args=(i,)) for i in range(len(urls))]
            start = time.monotonic()
            for t in ts:
                t.start()
            for t in ts:
                t.join()
            total = time.monotonic() - start
            if None in times:
                raise RuntimeError("a stream failed")
            return {"total_mib_s": len(urls) * n / MiB / total, "slowest_mib_s": n / MiB / max(times)}
        return self.run(c, self.p.four, fn)

    def measure(self, c):
        out = {}
        steps = [("first", "first byte and sequential", lambda: out.update(self.first_and_sequential(c))),
                 ("seeks", "seeks", lambda: out.update(seeks=self.seek_times(c))),
                 ("resumes", "resumes",
                  lambda: out.update(resumes=[self.resume(c, i) for i in range(self.resumes)])),
                 ("four", "four streams", lambda: out.update(self.four_streams(c))),
                 ("opens", "the first MiB after opening",
                  lambda: out.update(opens=[self.first_mib(c, i) for i in range(self.resumes)]))]
        for key, name, step in steps:
            if key not in self.scenarios:
                continue
            log(f"  {c.name}: {name} ...")
            try:
                step()
            except Exception as e:  # one scenario failing must not lose the others' figures
                log(f"  {c.name}: {name} failed: {e}")
        out["peak_rss_mib"] = c.peak_rss
        return out


class RssSampler:
    """Samples a contender's peak RSS while a read runs (node's VmHWM is
    per process, and the processes end with the launch)."""

    def __init__(self, c):
        self.c, self.done = c, threading.Event()
        self.t = threading.Thread(target=self.loop, daemon=True)
        self.t.start()

    def loop(self):
        while not self.done.wait(0.5):
            self.c.note_rss()

    def stop(self):
        self.done.set()
        self.t.join()


# ------------------------------------------------------------------ reports

def fmt_ms(x):
    return "-" if x is None else f"{x * 1000:.0f} ms"


def report(profile, results, plain):
    log("")
    print(f"profile: {profile.name}, {os.environ.get('LANTO_SWARM_KIND', 'hybrid')} torrents" + (f" (5 seeders at {SEED_RATE // MiB} MiB/s each)" if profile.swarm else "")
          + (f", TCP only, {LATENCY_MS} ms each way" if profile.latency else ""))
    hdr = (f"{'client':15} {'first byte':>10} {'seq MiB/s':>9} {'seek p50':>9} {'seek p90':>9} "
           f"{'resume 1st':>10} {'resume last':>11} {'4×: total':>9} {'slowest':>8} {'peak RSS':>9}")
    print(hdr)
    for name, r in results.items():
        seeks = r.get("seeks") or []
        res = r.get("resumes") or []
        print(f"{name:15} {fmt_ms(r.get('first_byte_s')):>10} {r.get('rate_mib_s', 0):9.1f} "
              f"{fmt_ms(statistics.median(seeks) if seeks else None):>9} "
              f"{fmt_ms(pct(seeks, 0.9) if seeks else None):>9} "
              f"{fmt_ms(statistics.median(x[0] for x in res) if res else None):>10} "
              f"{fmt_ms(statistics.median(x[1] for x in res) if res else None):>11} "
              f"{r.get('total_mib_s', 0):9.1f} {r.get('slowest_mib_s', 0):8.1f} {r.get('peak_rss_mib', 0):6.0f} MiB")
        if seeks:
            print(f"{'':15} seeks (ms): {' '.join(f'{s * 1000:.0f}' for s in seeks)}")
        if res:
            print(f"{'':15} resumes first/last (ms): {' '.join(f'{a * 1000:.0f}/{b * 1000:.0f}' for a, b in res)}")
        opens = r.get("opens") or []
        if opens:
            print(f"{'':15} first MiB after opening: median {fmt_ms(statistics.median(opens))}, "
                  f"p90 {fmt_ms(pct(opens, 0.9))} ({' '.join(f'{x * 1000:.0f}' for x in opens)} ms)")
    if plain:
        print(f"{'plain download':15} {'':>10} {plain:9.1f}")
    lanto = results.get("lanto")
    peers = {k: v for k, v in results.items() if k != "lanto"}
    if not lanto or not peers:
        return

    def best(key, fn=min):
        vals = [v[key] for v in peers.values() if v.get(key)]
        return fn(vals) if vals else None

    def ratio(label, mine, theirs, goal):
        if mine and theirs:
            print(f"{label}: {mine / theirs:.2f} ({goal})")

    ratio("first byte / best peer", lanto.get("first_byte_s"), best("first_byte_s"), "goal <= 0.5")
    med = lambda r, i=None: statistics.median(r) if i is None else statistics.median(x[i] for x in r)  # noqa: E731
    peer_seek = [med(v["seeks"]) for v in peers.values() if v.get("seeks")]
    if lanto.get("seeks") and peer_seek:
        ratio("seek median / best peer's", med(lanto["seeks"]), min(peer_seek), "goal <= 0.5")
        ratio("seek p90 / best peer's median", pct(lanto["seeks"], 0.9), min(peer_seek), "goal <= 1")
    peer_res = [med(v["resumes"], 0) for v in peers.values() if v.get("resumes")]
    if lanto.get("resumes") and peer_res:
        ratio("resume first byte / best peer", med(lanto["resumes"], 0), min(peer_res), "goal <= 0.5")
    peer_open = [statistics.median(v["opens"]) for v in peers.values() if v.get("opens")]
    if lanto.get("opens") and peer_open:
        ratio("first MiB after opening / best peer", statistics.median(lanto["opens"]), min(peer_open),
              "goal <= 0.5")
    ratio("sequential / best peer", lanto.get("rate_mib_s"), best("rate_mib_s", max), "goal >= 1")
    ratio("sequential / plain download", lanto.get("rate_mib_s"), plain, "goal >= 0.9")
    if plain and lanto.get("slowest_mib_s"):
        ratio("four streams: slowest / (plain / 4)", lanto["slowest_mib_s"], plain / 4, "goal >= 0.8")
    print(f"lanto peak RSS: {lanto.get('peak_rss_mib', 0):.0f} MiB (goal <= 1024 + 64, the shipped cache)")


def bad_input(binary, profile):
    """Each case: the whole file through lanto, its SHA-256 against the
    source, and whether lanto still holds a connection to the bad peer."""
    def sha(path):
        h = hashlib.sha256()
        with open(path, "rb") as f:
            while chunk := f.read(8 * MiB):
                h.update(chunk)
        return h.hexdigest()

    def connected_to(addr):
        out = subprocess.run(["ss", "-Htn", "state", "established"], capture_output=True, text=True).stdout
        return sum(1 for line in out.splitlines() if f" {addr}:" in line)

    fx = profile.seq
    bench = Bench(profile, 0, 0)
    cases = [("a seeder leaves mid-stream", {}, SEED_ADDRS[0]),
             ("a seeder sends corrupt pieces", {"corrupt": 0}, SEED_ADDRS[0]),
             ("a peer never answers", {"silent": SILENT_ADDR}, SILENT_ADDR)]
    for name, bad, addr in cases:
        log(f"bad input: {name} ...")
        lanto = Lanto(binary)

        def fn(urls, fxs, t0, swarm, bad=bad, addr=addr):
            size = fxs[0]["files"][0]["size"]
            wait_first_bytes(urls[0], t0)
            if not bad:
                head = read_exact(urls[0], 0, 32 * MiB, digest=True)
                swarm.drop(0)
                rest = read_exact(urls[0], 32 * MiB, size - 32 * MiB)
                whole = Read(urls[0], 0, size, digest=True)
                elapsed = head.last_s + rest.last_s
            else:
                whole = Read(urls[0], 0, size, digest=True)
                elapsed = whole.last_s
            ok = whole.got == size and whole.digest == sha(fxs[0]["files"][0]["source"])
            return ok, size / MiB / elapsed, connected_to(addr)
        try:
            ok, rate, still = bench.run(lanto, [fx], fn, **bad)
            print(f"{name:32} sha256 {'matches' if ok else 'DIFFERS'}; {rate:.1f} MiB/s; "
                  f"connections to the bad peer at the end: {still}")
        except Exception as e:
            print(f"{name:32} FAILED: {e}")


def spread(xs, fmt):
    return f"{fmt(statistics.median(xs))} ({fmt(min(xs))}–{fmt(max(xs))})"


def memory_sizes(binary, profile, sizes, runs):
    """lanto's first byte and sequential rate at each memory size, `runs`
    fresh launches each, beside as many plain downloads of the same file."""
    bench = Bench(profile, 0, 0)
    figures = {}
    for mb in sizes:
        figures[mb] = []
        for i in range(runs):
            log(f"cache_mb {mb}, run {i + 1} ...")
            try:
                figures[mb].append(bench.first_and_sequential(Lanto(binary, mb)))
            except Exception as e:
                log(f"  failed: {e}")
    plain = []
    for i in range(runs):
        log(f"plain download, run {i + 1} ...")
        swarm = profile.start_swarm([profile.seq])
        try:
            plain.append(plain_download_rate(swarm.fixture(profile.seq)))
        finally:
            swarm.stop()
    log("")
    print(f"profile: {profile.name}, {profile.seq}, {runs} launches per memory size "
          f"(median, min–max)")
    print(f"{'cache_mb':>8} {'first byte':>22} {'seq MiB/s':>20}  runs (MiB/s)")
    for mb, rs in figures.items():
        if not rs:
            print(f"{mb:8} failed")
            continue
        print(f"{mb:8} {spread([r['first_byte_s'] for r in rs], fmt_ms):>22} "
              f"{spread([r['rate_mib_s'] for r in rs], lambda x: f'{x:.1f}'):>20}  "
              + " ".join(f"{r['rate_mib_s']:.1f}" for r in rs))
    if plain:
        print(f"{'plain':>8} {'':>22} {spread(plain, lambda x: f'{x:.1f}'):>20}  "
              + " ".join(f"{x:.1f}" for x in plain))
    small, large = figures.get(min(sizes)), figures.get(max(sizes))
    if small and large:
        a = [r["rate_mib_s"] for r in small]
        b = [r["rate_mib_s"] for r in large]
        ratios = [x / y for x in a for y in b]
        held = sum(1 for r in ratios if r >= 0.9)
        print(f"rate at {min(sizes)} / rate at {max(sizes)}: {statistics.median(a) / statistics.median(b):.2f} "
              f"of the medians (goal >= 0.9); {held} of {len(ratios)} run pairs hold it")


def inside(args):
    profile = Profile(args.swarm, args.latency)
    if args.bad:
        bad_input(args.lanto, profile)
        return
    if args.memory:
        memory_sizes(args.lanto, profile, [int(x) for x in args.memory.split(",")], args.runs)
        return
    bench = Bench(profile, args.seeks, args.resumes, args.scenarios)
    contenders = [Lanto(args.lanto)]
    skip = set(filter(None, args.skip.split(",")))
    if "peerflix" not in skip:
        contenders.append(Peerflix())
    if "webtorrent" not in skip:
        contenders.append(Webtorrent())
    results = {}
    for c in contenders:
        log(f"{c.name} ...")
        results[c.name] = bench.measure(c)
    plain = None
    if "plain" not in skip:
        log("plain download ...")
        swarm = profile.start_swarm([profile.seq])
        try:
            plain = plain_download_rate(swarm.fixture(profile.seq))
        finally:
            swarm.stop()
    report(profile, results, plain)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--lanto", default=os.path.join(ROOT, "build", "src", "lanto"))
    ap.add_argument("--swarm", action="store_true", help="five capped seeders on their own addresses")
    ap.add_argument("--latency", action="store_true",
                    help=f"the swarm profile's seeders TCP only, each behind a relay that delays each "
                         f"direction by {LATENCY_MS} ms; peers given in the magnet")
    ap.add_argument("--bad", action="store_true", help="bad peers in the swarm profile (lanto alone)")
    ap.add_argument("--skip", default="", help="comma-separated: peerflix, webtorrent, plain")
    ap.add_argument("--seeks", type=int, default=10, help="seeks per client")
    ap.add_argument("--resumes", type=int, default=5, help="resumes per client, each a fresh launch")
    ap.add_argument("--scenarios", default="first,seeks,resumes,four",
                    help="comma-separated: first (first byte and sequential), seeks, resumes, four, "
                         "opens (1 MiB at a random place once the client knows the file list; --resumes launches)")
    ap.add_argument("--memory", default="",
                    help="comma-separated cache_mb values: lanto's first byte and sequential rate at each, "
                         "beside the plain download (no peers)")
    ap.add_argument("--runs", type=int, default=3, help="launches per memory size with --memory")
    ap.add_argument("--kind", choices=("hybrid", "v1"), default="hybrid",
                    help="the swarm's torrents: hybrid v1+v2 with pad files (as current tools make "
                         "them) or v1-only")
    ap.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    args = ap.parse_args()
    # The swarm's launcher reads these, in this process and the one inside:
    # hybrid films come with a note after them, as releases do, so that the
    # film's last piece is padded.
    os.environ["LANTO_SWARM_KIND"] = args.kind
    os.environ["LANTO_SWARM_NFO"] = "1" if args.kind == "hybrid" else "0"
    if args.inside:
        inside(args)
        return
    if args.bad:
        args.swarm = True
    profile = Profile(args.swarm, args.latency)
    log("generating fixtures (once) ...")
    running.Swarm(",".join(profile.fixtures), CACHE).stop()
    make_namespaces(profile.swarm)
    try:
        # The benchmark itself runs in the clients' namespace: every client
        # it starts, and every HTTP request it makes, stays there.
        cmd = ["ip", "netns", "exec", CLIENT_NS, "/usr/bin/python3", os.path.abspath(__file__), "--inside"]
        cmd += [a for a in sys.argv[1:]]
        if args.swarm and not args.latency and "--swarm" not in cmd:
            cmd.append("--swarm")
        sys.exit(subprocess.run(cmd).returncode)
    finally:
        drop_namespaces()


if __name__ == "__main__":
    main()
