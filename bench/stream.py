#!/usr/bin/python3
"""Streaming benchmark: lanto beside peerflix, webtorrent-cli and a plain
python3-libtorrent download, each against a fresh local swarm in the same run.

Figures: time from the magnet link to the first 64 KiB of the HTTP stream,
sequential read rate of a 1 GiB file, median time to the first 64 KiB after 10
random seeks into regions nobody fetched yet (a 2 GiB file), and lanto's peak RSS while
streaming 2 GiB with cache_mb = 256. Every HTTP figure is taken with curl.

LANTO_BENCH_LOG=1 keeps lanto's standard error on the terminal.

The seeder's files are read into the page cache before each contender, so
no contender's figures depend on what the disk still holds from the one before.

Transport: lanto runs as users run it, with its shipped settings (uTP, DHT,
local discovery and port mapping on), inside a network namespace that has only
a loopback interface, with its own swarm (seeders with uTP on): nothing leaves
the machine, and nothing is switched off for the benchmark. webtorrent-cli,
which cannot switch DHT off, runs the same way. peerflix (--no-dht) and the
plain download talk TCP to a seeder on the host's loopback.
"""
import argparse, json, os, random, shutil, statistics, subprocess, sys, tempfile, time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SWARM = os.path.join(ROOT, "tools", "swarm", "swarm.py")
CACHE = os.path.join(ROOT, ".cache", "swarm")
PEERS = os.path.join(ROOT, ".cache", "bench-peers", "node_modules", ".bin")
MiB = 1 << 20
SEEKS = 10
SEEK_BYTES = 64 * 1024


def log(*a):
    print(*a, file=sys.stderr, flush=True)


sys.path.insert(0, os.path.dirname(SWARM))
import running  # noqa: E402  (the swarm tool's launcher)
from swarm import free_port  # noqa: E402  (the swarm tool's helper)


class Swarm(running.Swarm):
    def __init__(self, fixtures, netns=None, utp=False):
        super().__init__(fixtures, CACHE, netns=netns, utp=utp)


def curl(url, rng=None, netns=None, max_time=120):
    """(http code, seconds to first byte, bytes, seconds total) of one GET."""
    cmd = ["curl", "-s", "-o", "/dev/null", "--max-time", str(max_time),
           "-w", "%{http_code} %{time_starttransfer} %{size_download} %{time_total}", url]
    if rng:
        cmd[1:1] = ["-r", rng]
    if netns:
        cmd = ["ip", "netns", "exec", netns] + cmd
    out = subprocess.run(cmd, capture_output=True, text=True).stdout.split()
    if len(out) != 4:
        return 0, 0.0, 0, 0.0
    return int(out[0]), float(out[1]), int(out[2]), float(out[3])


def first_byte(url, t0, netns=None, timeout=120):
    """Seconds from t0 until the first 64 KiB of the file have arrived (a
    server may send its headers long before any data)."""
    while time.monotonic() - t0 < timeout:
        start = time.monotonic()
        code, _, size, total = curl(url, f"0-{SEEK_BYTES - 1}", netns, max_time=30)
        if code in (200, 206) and size > 0:
            return start + total - t0
        time.sleep(0.02)
    raise RuntimeError(f"no first byte from {url}")


def seek_times(url, size, netns=None, seed=7):
    rnd = random.Random(seed)
    out = []
    for _ in range(SEEKS):
        off = rnd.randrange(size // 8, size - SEEK_BYTES)
        code, _, got, total = curl(url, f"{off}-{off + SEEK_BYTES - 1}", netns)
        if code != 206 or got != SEEK_BYTES:
            raise RuntimeError(f"seek to {off}: {code} {got}")
        out.append(total)  # until the 64 KiB arrived, not just the headers
    return statistics.median(out)


def seq_rate(url, size, netns=None):
    code, _, got, total = curl(url, None, netns, max_time=600)
    if got != size:
        raise RuntimeError(f"sequential read got {got} of {size} bytes ({code})")
    return size / MiB / total


# ---------------------------------------------------------------- contenders

class Lanto:
    name = "lanto"

    def __init__(self, binary, netns, cache_mb=1024):
        self.netns = netns
        self.home = tempfile.mkdtemp(prefix="lanto-bench-home-")
        self.port = free_port()
        os.makedirs(os.path.join(self.home, "lanto"))
        with open(os.path.join(self.home, "lanto", "config.toml"), "w") as f:
            f.write(f'listen = "127.0.0.1:{self.port}"\ncache_mb = {cache_mb}\nextra_trackers = []\n'
                    f'update_url = ""\nconfig_version = 1\n')
        # A user's environment, not the caller's: nothing else reaches lanto.
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.home, "LANG": "C.UTF-8",
               "XDG_CONFIG_HOME": self.home, "XDG_CACHE_HOME": os.path.join(self.home, "cache")}
        # ip netns exec runs the program in place: the process is lanto itself.
        self.proc = subprocess.Popen(["ip", "netns", "exec", netns, binary, "serve"], env=env,
                                     stderr=None if os.environ.get("LANTO_BENCH_LOG") else subprocess.DEVNULL)
        self.base = f"http://127.0.0.1:{self.port}"
        for _ in range(400):
            if self.call("GET", "/api/ping") == "lanto":
                break
            time.sleep(0.05)

    def call(self, method, path, body=None):
        """The answer's body, through curl inside the namespace ("" on failure)."""
        cmd = ["ip", "netns", "exec", self.netns, "curl", "-sf", "--max-time", "120", "-X", method,
               "-H", "X-Lanto: 1", self.base + path]
        if body is not None:
            cmd[-1:-1] = ["--data-binary", json.dumps(body)]
        return subprocess.run(cmd, capture_output=True, text=True).stdout

    def start(self, magnet, fixture):
        info = json.loads(self.call("POST", "/api/open", {"kind": "magnet", "value": magnet}))
        return f"{self.base}/stream/{info['hash']}/0"

    def peak_rss_mib(self):
        with open(f"/proc/{self.proc.pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024
        return 0

    def stop(self):
        self.proc.kill()
        self.proc.wait()
        shutil.rmtree(self.home, ignore_errors=True)


class Spawned:
    """A contender that runs as child processes with scratch folders."""

    def __init__(self):
        self.procs = []
        self.dirs = []

    def stop(self):
        for p in self.procs:
            p.kill()
            p.wait()
        for d in self.dirs:
            shutil.rmtree(d, ignore_errors=True)


class Peerflix(Spawned):
    name = "peerflix"

    def start(self, magnet, fixture):
        port = free_port()
        d, t = tempfile.mkdtemp(), tempfile.mkdtemp()
        self.dirs += [d, t]
        self.procs.append(subprocess.Popen(
            [os.path.join(PEERS, "peerflix"), magnet, "--no-dht", "-h", "127.0.0.1", "-p", str(port),
             "-f", d, "--tmp", t, "-q"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        return f"http://127.0.0.1:{port}/"


class Webtorrent(Spawned):
    name = "webtorrent-cli"

    def __init__(self, netns):
        super().__init__()
        self.netns = netns

    def start(self, magnet, fixture):
        port = free_port()
        d = tempfile.mkdtemp()
        self.dirs.append(d)
        self.procs.append(subprocess.Popen(
            ["ip", "netns", "exec", self.netns, os.path.join(PEERS, "webtorrent"), "download", magnet,
             "--port", str(port), "--out", d, "--quiet", "--keep-seeding"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        return f"http://127.0.0.1:{port}/webtorrent/{fixture['hash']}/{fixture['name']}"


def plain_download_rate(fixture):
    """A plain python3-libtorrent download of the whole file: our practical limit."""
    d = tempfile.mkdtemp()
    code = f"""
import libtorrent as lt, time
s = lt.session(lt.session_params({{'listen_interfaces': '127.0.0.1:0', 'enable_dht': False, 'enable_lsd': False,
    'enable_upnp': False, 'enable_natpmp': False, 'enable_outgoing_utp': False, 'enable_incoming_utp': False,
    'allow_multiple_connections_per_ip': True, 'alert_mask': 0}}))
atp = lt.parse_magnet_uri({fixture['magnet']!r}); atp.save_path = {d!r}
t0 = time.monotonic(); h = s.add_torrent(atp)
while not h.status().is_seeding: time.sleep(0.01)
print(time.monotonic() - t0)
"""
    out = subprocess.run(["/usr/bin/python3", "-c", code], capture_output=True, text=True, timeout=600)
    shutil.rmtree(d, ignore_errors=True)
    secs = float(out.stdout.strip())
    return fixture["files"][0]["size"] / MiB / secs


def warm_page_cache(swarm):
    """Reads every fixture file once, so the seeder serves each contender from
    memory: seeks then measure the clients rather than the disk, and a later
    contender gains nothing from the pages an earlier one's seeks pulled in."""
    for fx in swarm.desc["fixtures"].values():
        for f in fx["files"]:
            with open(f["source"], "rb") as fh:
                while fh.read(8 * MiB):
                    pass


def measure(contender, netns=None, utp=False):
    swarm = Swarm("big1g,big2g", netns=netns, utp=utp)
    try:
        warm_page_cache(swarm)
        one, two = swarm.fixture("big1g"), swarm.fixture("big2g")
        t0 = time.monotonic()
        url1 = contender.start(one["magnet"], one)
        ttfb = first_byte(url1, t0, netns)
        url2 = contender.start(two["magnet"], two)
        first_byte(url2, time.monotonic(), netns)  # metadata in, before seeking
        seek = seek_times(url2, two["files"][0]["size"], netns)
        rate = seq_rate(url1, one["files"][0]["size"], netns)
        return {"first_byte_s": ttfb, "seek_first_byte_s": seek, "rate_mib_s": rate}
    finally:
        contender.stop()
        swarm.stop()


def lanto_peak_rss(binary, netns):
    swarm = Swarm("big2g", netns=netns, utp=True)
    lanto = Lanto(binary, netns, cache_mb=256)
    try:
        two = swarm.fixture("big2g")
        url = lanto.start(two["magnet"], two)
        seq_rate(url, two["files"][0]["size"], netns)
        return lanto.peak_rss_mib()
    finally:
        lanto.stop()
        swarm.stop()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--lanto", default=os.path.join(ROOT, "build", "src", "lanto"))
    ap.add_argument("--skip", default="", help="comma-separated: peerflix, webtorrent, plain")
    ap.add_argument("--seeks", type=int, default=SEEKS, help="random seeks per client (median reported)")
    args = ap.parse_args()
    globals()["SEEKS"] = max(1, args.seeks)
    skip = set(filter(None, args.skip.split(",")))
    results = {}

    log("generating fixtures (once) ...")
    Swarm("big1g,big2g").stop()

    def attempt(name, fn):
        log(name, "...")
        try:
            results[name] = fn()
        except Exception as e:  # one contender failing must not lose the others' figures
            log(f"{name} failed: {e}")

    ns = "lantobench"
    subprocess.run(["ip", "netns", "add", ns], stderr=subprocess.DEVNULL)
    subprocess.run(["ip", "-n", ns, "link", "set", "lo", "up"], check=True)
    try:
        attempt("lanto", lambda: measure(Lanto(args.lanto, ns), netns=ns, utp=True))
        if "peerflix" not in skip:
            attempt("peerflix", lambda: measure(Peerflix()))
        if "webtorrent" not in skip:
            attempt("webtorrent-cli", lambda: measure(Webtorrent(ns), netns=ns, utp=True))
        plain = None
        if "plain" not in skip:
            log("plain python3-libtorrent download ...")
            sw = Swarm("big1g")
            try:
                plain = plain_download_rate(sw.fixture("big1g"))
            finally:
                sw.stop()
        log("lanto peak RSS, 2 GiB with cache_mb = 256 ...")
        rss = lanto_peak_rss(args.lanto, ns)
    finally:
        subprocess.run(["ip", "netns", "del", ns])

    print(f"{'client':16} {'first byte':>12} {'seek 1st byte':>14} {'seq rate':>14}")
    for name, r in results.items():
        print(f"{name:16} {r['first_byte_s'] * 1000:9.0f} ms {r['seek_first_byte_s'] * 1000:11.0f} ms "
              f"{r['rate_mib_s']:9.1f} MiB/s")
    if plain:
        print(f"{'plain download':16} {'':>12} {'':>14} {plain:9.1f} MiB/s")
    print(f"lanto peak RSS streaming 2 GiB with cache_mb=256: {rss:.0f} MiB (goal <= {256 + 64} MiB)")
    peers = {k: v for k, v in results.items() if k != "lanto"}
    if peers and "lanto" in results:
        l = results["lanto"]
        best_fb = min(p["first_byte_s"] for p in peers.values())
        best_seek = min(p["seek_first_byte_s"] for p in peers.values())
        best_rate = max(p["rate_mib_s"] for p in peers.values())
        print(f"first byte: lanto / best peer = {l['first_byte_s'] / best_fb:.2f} (goal <= 0.5)")
        print(f"seek first byte: lanto / best peer = {l['seek_first_byte_s'] / best_seek:.2f} (goal <= 0.5)")
        print(f"rate: lanto / best peer = {l['rate_mib_s'] / best_rate:.2f} (goal >= 2)")
    if plain and "lanto" in results:
        print(f"rate: lanto / plain download = {results['lanto']['rate_mib_s'] / plain:.2f} (goal >= 0.7)")


if __name__ == "__main__":
    main()
