#!/usr/bin/python3
"""lanto where the trackers are blocked: `lanto serve` runs in a network
namespace whose only way out is a proxy host, which reaches a third
namespace with the far sites (fake RuTor, NNM-Club, image host and download
site) and a BitTorrent swarm. Debian's dante (SOCKS5) and tinyproxy (HTTP,
with a password) run on the proxy host; nothing forwards between the
namespaces, so whatever arrives came through a proxy.

- A search finds the release through dante, then (the proxy changed live,
  no restart) through tinyproxy with its password.
- With the proxy emptied, the same search names both trackers as failed.
- The catalog delta (at start) and a poster arrive through the proxy.
- With peer_proxy, a file of a swarm reachable only through dante streams
  whole (SHA-256 equal).
- The proxy's password is in no log line and no answer; config.toml is 0600.
- A settings write to a read-only configuration folder fails clearly and
  leaves the file as it was.
Needs root for the namespaces; exits 77 (skipped) otherwise.
Usage: through_proxy.py <lanto> <swarm fixture cache>"""
import gzip
import hashlib
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tools", "swarm"))

SKIP = 77
SERVER, PROXY_NEAR = "10.77.1.1", "10.77.1.2"  # lanto's namespace and the proxy host
PROXY_FAR, FAR = "10.77.2.1", "10.77.2.2"     # the proxy host and the far sites
PORT, SITES = 9200, 8000
SOCKS = f"socks5h://{PROXY_NEAR}:1080"
PASSWORD = "hunter2-secret"
HTTP_PROXY = f"http://viewer:{PASSWORD}@{PROXY_NEAR}:3128"
FAR_BASE = f"http://{FAR}:{SITES}"
NEW_VERSION = "2099-01-01T00:00"
NEW_TITLE = "Фильм через прокси"
# A 1x1 PNG.
PNG = bytes.fromhex("89504e470d0a1a0a0000000d4948445200000001000000010806000000"
                    "1f15c4890000000d49444154789c6360000002000154a24f5d0000000049454e44ae426082")


def sh(*args, check=True):
    return subprocess.run(list(args), check=check, capture_output=True, text=True)


def make_namespaces(tag):
    s, p, t = (f"ltpx{tag}{x}" for x in "spt")
    for ns in (s, p, t):
        sh("ip", "netns", "add", ns)
        sh("ip", "-n", ns, "link", "set", "lo", "up")
    for a, b, a_ip, b_ip in ((s, p, SERVER, PROXY_NEAR), (p, t, PROXY_FAR, FAR)):
        sh("ip", "link", "add", a + "v", "type", "veth", "peer", "name", b + "w")
        sh("ip", "link", "set", a + "v", "netns", a)
        sh("ip", "link", "set", b + "w", "netns", b)
        for ns, dev, addr in ((a, a + "v", a_ip), (b, b + "w", b_ip)):
            sh("ip", "-n", ns, "addr", "add", addr + "/24", "dev", dev)
            sh("ip", "-n", ns, "link", "set", dev, "up")
    return s, p, t


# ---- the far sites (run inside their namespace as a child) -------------------

def far_sites(port, state_file):
    """Serves RuTor, NNM-Club, the image host and the download site; the
    release row's magnet is read from state_file at each request."""
    base_version = open(os.path.join(ROOT, "data", "catalog", "version.txt")).read().strip()
    delta = {"base": base_version, "version": NEW_VERSION,
             "upsert": [{"id": "m990001", "k": "movie", "t": NEW_TITLE, "y": 2026}],
             "remove": [], "shelves": []}
    delta_gz = gzip.compress(json.dumps(delta, ensure_ascii=False).encode())
    index = json.dumps({"latest": NEW_VERSION, "deltas": {base_version: "d.json.gz"}}).encode()

    class Handler(http.server.BaseHTTPRequestHandler):
        def answer(self, body, ctype="text/html; charset=utf-8"):
            self.send_response(200)
            self.send_header("Content-Type", ctype)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            with open(state_file + ".log", "a") as f:
                f.write(f"{self.client_address[0]} {self.command} {self.path}\n")

        def do_GET(self):
            if self.path.startswith("/search/"):
                magnet = open(state_file).read().strip().replace("&", "&amp;")
                row = ('<tr class="gai"><td><a href="%s">m</a><a href="/torrent/1/x">'
                       'Матрица (1999) BDRip 1080p | Дубляж</a></td><td>1.5 GB</td><td>'
                       '<span class="green">10</span><span class="red">0</span></td></tr>' % magnet)
                section = self.path.split("/")[3]
                rows = row if section == "1" else ""
                return self.answer(f'<html><body><div id="index"><table>{rows}</table></div>'
                                   '</body></html>'.encode())
            if self.path.startswith("/t/p/"):
                return self.answer(PNG, "image/png")
            if self.path == "/catalog/index.json":
                return self.answer(index, "application/json")
            if self.path == "/catalog/d.json.gz":
                return self.answer(delta_gz, "application/gzip")
            self.send_error(404)

        def do_POST(self):
            self.rfile.read(int(self.headers.get("Content-Length", "0")))
            self.answer(b'<html><body><table class="forumline tablesorter"></table></body></html>',
                        "text/html; charset=windows-1251")

        def log_message(self, *_):
            pass

    srv = http.server.ThreadingHTTPServer((FAR, port), Handler)
    print("READY", flush=True)
    srv.serve_forever()


# ---- the proxies -------------------------------------------------------------

def start_proxies(ns, work):
    danted = os.path.join(work, "danted.conf")
    with open(danted, "w") as f:
        f.write(f"""logoutput: {work}/danted.log
internal: {PROXY_NEAR} port = 1080
external: {PROXY_FAR}
clientmethod: none
socksmethod: none
user.privileged: root
user.unprivileged: nobody
client pass {{ from: 0.0.0.0/0 to: 0.0.0.0/0 }}
socks pass {{ from: 0.0.0.0/0 to: 0.0.0.0/0 command: connect bind bindreply udpassociate udpreply }}
""")
    tiny = os.path.join(work, "tinyproxy.conf")
    with open(tiny, "w") as f:
        f.write(f"""User nobody
Group nogroup
Port 3128
Listen {PROXY_NEAR}
Bind {PROXY_FAR}
Timeout 30
MaxClients 50
Allow {SERVER}
BasicAuth viewer {PASSWORD}
DisableViaHeader Yes
LogLevel Warning
""")
    procs = [subprocess.Popen(["ip", "netns", "exec", ns, "/usr/sbin/danted", "-f", danted],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL),
             subprocess.Popen(["ip", "netns", "exec", ns, "/usr/bin/tinyproxy", "-d", "-c", tiny],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)]
    for port in (1080, 3128):
        for _ in range(100):
            if sh("ip", "netns", "exec", ns, "bash", "-c",
                  f"exec 3<>/dev/tcp/{PROXY_NEAR}/{port}", check=False).returncode == 0:
                break
            time.sleep(0.1)
        else:
            raise RuntimeError(f"the proxy on port {port} did not start")
    return procs


# ---- lanto -------------------------------------------------------------------

class Lanto:
    def __init__(self, lanto, ns, home, config):
        self.ns, self.home = ns, home
        self.cfg_dir = os.path.join(home, "cfg", "lanto")
        os.makedirs(self.cfg_dir, exist_ok=True)
        self.cfg_file = os.path.join(self.cfg_dir, "config.toml")
        with open(self.cfg_file, "w") as f:
            f.write(config)
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/cfg",
                   XDG_CACHE_HOME=home + "/cache", LANTO_TMDB_IMAGE_URL=FAR_BASE)
        for k in ("LANTO_RUTOR_URL", "LANTO_NNM_URL", "LANTO_BT_LOCAL_ONLY", "http_proxy",
                  "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"):
            env.pop(k, None)
        self.log_path = os.path.join(home, "serve.log")
        self.log = open(self.log_path, "w")
        self.proc = subprocess.Popen(["ip", "netns", "exec", ns, lanto, "serve"], env=env,
                                     stderr=self.log)
        for _ in range(300):
            if self.get("/api/ping")[0] == 200:
                return
            time.sleep(0.1)
        raise RuntimeError("lanto did not answer:\n" + self.logs())

    def request(self, path, method="GET", body=None, timeout=60, out=None):
        args = ["ip", "netns", "exec", self.ns, "curl", "-s", "-w", "\n%{http_code}",
                "--max-time", str(timeout), "-X", method, "-H", "X-Lanto: 1"]
        if out:
            args += ["-o", out]
        if body is not None:
            args += ["--data-binary", body]
        done = subprocess.run(args + [f"http://127.0.0.1:{PORT}{path}"], capture_output=True)
        text, _, code = done.stdout.decode(errors="replace").rpartition("\n")
        return int(code or 0), text

    def get(self, path, **kw):
        return self.request(path, **kw)

    def post(self, path, body, **kw):
        return self.request(path, method="POST", body=body, **kw)

    def logs(self):
        self.log.flush()
        return open(self.log_path, errors="replace").read()

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()


def search(lanto):
    status, body = lanto.get("/api/search?q=" + urllib.parse.quote("Матрица"))
    return json.loads(body) if status == 200 else {"status": status, "body": body}


def main(lanto_bin, cache):
    if os.geteuid() != 0:
        print("SKIP: network namespaces need root")
        return SKIP
    for tool in ("/usr/sbin/danted", "/usr/bin/tinyproxy"):
        if not os.path.exists(tool):
            print("SKIP:", tool, "is not installed")
            return SKIP
    tag = str(os.getpid())
    try:
        s_ns, p_ns, t_ns = make_namespaces(tag)
    except subprocess.CalledProcessError as e:
        print("SKIP: this machine cannot make network namespaces:", e.stderr.strip())
        for x in "spt":
            sh("ip", "netns", "del", f"ltpx{tag}{x}", check=False)
        return SKIP

    work = tempfile.mkdtemp(prefix="lanto-proxy-")
    os.chmod(work, 0o755)  # the proxies run as nobody
    state = os.path.join(work, "magnet")
    procs, lanto, swarm = [], None, None
    failures = []

    def expect(what, ok, detail=""):
        print(("ok   " if ok else "FAIL ") + what + ("" if ok else f": {detail}"), flush=True)
        if not ok:
            failures.append(what)

    try:
        from running import Swarm
        swarm = Swarm("video_b", cache, netns=t_ns, seeders=[FAR])
        film = swarm.fixture("video_b")
        with open(state, "w") as f:
            f.write(film["magnet"])
        sites = subprocess.Popen(["ip", "netns", "exec", t_ns, sys.executable, __file__,
                                  "--far-sites", str(SITES), state], stdout=subprocess.PIPE, text=True)
        procs.append(sites)
        if sites.stdout.readline().strip() != "READY":
            raise RuntimeError("the far sites did not start")
        procs += start_proxies(p_ns, work)

        home = os.path.join(work, "home")
        lanto = Lanto(lanto_bin, s_ns, home, f"""listen = "127.0.0.1:{PORT}"
cache_mb = 128
extra_trackers = []
update_url = "{FAR_BASE}/catalog"
proxy = "{SOCKS}"
rutor_url = "{FAR_BASE}"
nnm_url = "{FAR_BASE}"
config_version = 2
""")
        # The catalog delta came at start, through dante.
        for _ in range(100):
            if "catalog updated" in lanto.logs():
                break
            time.sleep(0.1)
        expect("catalog delta through the proxy", f"version={NEW_VERSION}" in lanto.logs(),
               lanto.logs()[-1500:])
        found = lanto.get("/api/catalog/search?q=" + urllib.parse.quote(NEW_TITLE))
        expect("the delta's title is in the catalog", NEW_TITLE in found[1], found)

        got = search(lanto)
        expect("search through SOCKS5 (dante)",
               len(got.get("releases", [])) == 1 and not got.get("failed"), got)

        status, body = lanto.post("/api/settings", json.dumps({"proxy": HTTP_PROXY}))
        expect("the proxy changes without a restart", status == 200, body)
        got = search(lanto)
        expect("search through HTTP (tinyproxy, with a password)",
               len(got.get("releases", [])) == 1 and not got.get("failed"), got)
        status, body = lanto.get("/img/w342/poster.png", out=os.path.join(work, "poster.png"))
        poster = open(os.path.join(work, "poster.png"), "rb").read() if status == 200 else b""
        expect("a poster through the proxy", poster == PNG, (status, body[:200]))
        shown = lanto.get("/api/settings")
        expect("the settings show the proxy without its password",
               '"proxy":"http://viewer@10.77.1.2:3128"' in shown[1] and PASSWORD not in shown[1],
               shown)
        mode = os.stat(lanto.cfg_file).st_mode & 0o777
        expect("config.toml with a password is the owner's alone", mode == 0o600, oct(mode))

        status, body = lanto.post("/api/settings", json.dumps({"proxy": ""}))
        got = search(lanto)
        expect("without the proxy both trackers fail",
               not got.get("releases") and sorted(got.get("failed", [])) == ["NNM-Club", "RuTor"],
               got)

        # Every request the far sites saw came from the proxy host.
        seen = open(state + ".log").read().split("\n")
        sources = {line.split(" ")[0] for line in seen if line}
        expect("the far sites saw only the proxy host", sources == {PROXY_FAR}, sources)

        # BitTorrent through dante: the swarm is reachable no other way.
        status, body = lanto.post("/api/settings",
                                  json.dumps({"proxy": SOCKS, "peer_proxy": True}))
        expect("peer_proxy on", status == 200, body)
        status, body = lanto.post("/api/open", json.dumps({"kind": "magnet",
                                                            "value": film["magnet"]}), timeout=120)
        expect("the torrent opens through SOCKS5", status == 200, body[:300])
        want = hashlib.sha256(open(film["files"][0]["source"], "rb").read()).hexdigest()
        out = os.path.join(work, "stream.bin")
        status, _ = lanto.get(f"/stream/{film['hash']}/0", out=out, timeout=180)
        have = hashlib.sha256(open(out, "rb").read()).hexdigest() if os.path.exists(out) else ""
        expect("the stream through SOCKS5 is whole (SHA-256)", status == 200 and have == want,
               (status, have, want))

        # A read-only configuration folder: the write fails, the file stays.
        before = open(lanto.cfg_file).read()
        # (in lanto's own mount namespace, which `ip netns exec` made)
        inside = ["nsenter", "-t", str(lanto.proc.pid), "-m", "--"]
        sh(*inside, "mount", "--bind", lanto.cfg_dir, lanto.cfg_dir)
        sh(*inside, "mount", "-o", "remount,bind,ro", lanto.cfg_dir)
        try:
            status, body = lanto.post("/api/settings", json.dumps({"cache_mb": 256}))
        finally:
            sh(*inside, "umount", lanto.cfg_dir, check=False)
        expect("a read-only folder is a clear error",
               status == 500 and "saving the settings" in body and "Read-only" in body,
               (status, body))
        expect("the old file is untouched", open(lanto.cfg_file).read() == before)

        logs = lanto.logs()
        expect("the password is in no log line", PASSWORD not in logs, "")
        expect("the log names the proxy by host and port", f"{PROXY_NEAR}:3128" in logs, "")
    finally:
        if lanto:
            lanto.stop()
        for p in procs:
            p.terminate()
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()
        if swarm:
            swarm.stop()
        for x in "spt":
            sh("ip", "netns", "del", f"ltpx{tag}{x}", check=False)
        if failures and lanto:
            print("lanto's log:\n" + lanto.logs()[-3000:])
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    print("lanto through a proxy: ok")
    return 0


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--far-sites":
        far_sites(int(sys.argv[2]), sys.argv[3])
    else:
        sys.exit(main(sys.argv[1], sys.argv[2]))
