#!/usr/bin/python3
"""A hostile device on the home network: `lanto serve` listens on 0.0.0.0 in
a network namespace of its own, under `ulimit -n 1024`, and a second
namespace on a veth pair plays the device (192.168.78.2). After each probe,
/api/ping answers within 1 s both to the TV's namespace and on loopback:
- a header of 64 KiB (431);
- 2,000 idle connections (past the caps: 503; the service never runs out
  of descriptors);
- 500 slow bodies, cut at the body deadline;
- 200 parallel streams of a torrent without peers;
- 800 .torrent uploads of 8,000 files each (RSS at most the cache plus
  256 MiB; 100 uploads, RSS unbounded, under a sanitizer);
- 300 oversized progress posts (refused, state.db under 1 MB);
- cross-site GETs that open nothing and change nothing, while Media
  Station X's origin is still served.
The service's descriptors and threads are printed before, during and after.
Needs root for the namespaces; exits 77 (skipped) with the reason otherwise.
Usage: hostile_devices.py <lanto>"""
import base64
import json
import os
import resource
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from access_from_hosts import make_namespaces, sh, tear_down  # noqa: E402

SKIP = 77
# The hostile device and, in the same namespace, the TV on another address.
SERVER, DEVICE, TV = "192.168.78.1", "192.168.78.2", "192.168.78.3"
PORT = 9200
CACHE_MB = 64
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)


# ------------------------------------------------------------ the device side
# These run inside the device's namespace (the script calls itself there).

def raw(payload, timeout=10.0, read=True):
    """Sends bytes on a new connection; returns what came back."""
    s = socket.create_connection((SERVER, PORT), timeout=timeout, source_address=(DEVICE, 0))
    try:
        s.sendall(payload)
        out = b""
        while read:
            chunk = s.recv(65536)
            if not chunk:
                break
            out += chunk
        return out
    except OSError:
        return b""
    finally:
        s.close()


def http(method, path, headers=(), body=b"", timeout=10.0):
    head = f"{method} {path} HTTP/1.1\r\nHost: {SERVER}:{PORT}\r\nConnection: close\r\n"
    for h in headers:
        head += h + "\r\n"
    if body:
        head += f"Content-Length: {len(body)}\r\n"
    answer = raw(head.encode() + b"\r\n" + body, timeout)
    status = int(answer.split(b" ", 2)[1]) if answer.startswith(b"HTTP/") else 0
    return status, answer.split(b"\r\n\r\n", 1)[-1]


def hold(n, payload):
    """Opens n connections that send `payload` and then nothing."""
    resource.setrlimit(resource.RLIMIT_NOFILE, (8192, 8192))
    socks = []
    for _ in range(n):
        try:
            s = socket.create_connection((SERVER, PORT), timeout=5, source_address=(DEVICE, 0))
            if payload:
                s.sendall(payload)
            socks.append(s)
        except OSError:
            pass
    return socks


def probe(name, arg):
    """One probe; prints its findings as JSON."""
    out = {}
    if name == "big-header":
        out["status"] = http("GET", "/api/ping", [f"X-Big: {'a' * 65536}"])[0]
    elif name == "idle":
        socks = hold(int(arg), b"")
        out["held"] = len(socks)
        print(json.dumps({"holding": len(socks)}), flush=True)
        sys.stdin.readline()  # held until told
        # What the held ones see now: served, 503 or closed.
        for s in socks:
            s.close()
    elif name == "slow-bodies":
        body = b"POST /api/progress HTTP/1.1\r\nHost: x\r\nX-Lanto: 1\r\nContent-Length: 1000\r\n\r\nx"
        socks = hold(int(arg), body)
        out["held"] = len(socks)
        began = time.monotonic()
        open_ = list(socks)
        while open_ and time.monotonic() - began < 60:
            for s in list(open_):
                s.settimeout(0.05)
                try:
                    if s.recv(65536) == b"":
                        open_.remove(s)
                except socket.timeout:
                    pass
                except OSError:
                    open_.remove(s)
        out["still_held_after_s"] = round(time.monotonic() - began, 1)
        out["still_held"] = len(open_)
        for s in socks:
            s.close()
    elif name == "streams":
        socks = hold(int(arg.split(",")[1]),
                     f"GET /stream/{arg.split(',')[0]}/0 HTTP/1.1\r\nHost: {SERVER}:{PORT}\r\n\r\n".encode())
        out["held"] = len(socks)
        print(json.dumps({"holding": len(socks)}), flush=True)
        sys.stdin.readline()
        for s in socks:
            s.close()
    elif name == "uploads":
        import libtorrent as lt
        statuses = {}
        for i in range(int(arg)):
            fs = lt.file_storage()
            for f in range(8000):
                fs.add_file(f"Upload.{i}/f{f:05d}.bin", 1000 + f)
            ct = lt.create_torrent(fs, 1 << 20, flags=lt.create_torrent.v1_only)
            for p in range(fs.num_pieces()):
                ct.set_hash(p, b"0" * 20)
            body = json.dumps({"kind": "torrent",
                               "value": base64.b64encode(lt.bencode(ct.generate())).decode()})
            st = http("POST", "/api/open", ["X-Lanto: 1", "Content-Type: application/json"],
                      body.encode(), timeout=60)[0]
            statuses[st] = statuses.get(st, 0) + 1
        out["statuses"] = statuses
    elif name == "progress":
        statuses = {}
        for i in range(int(arg)):
            body = json.dumps({"title_id": "t" * 500000, "position": 5, "duration": 10}).encode()
            st = http("POST", "/api/progress", ["X-Lanto: 1"], body)[0]
            statuses[st] = statuses.get(st, 0) + 1
        out["statuses"] = statuses
    elif name == "get":
        headers = json.loads(arg)
        st, body = http("GET", headers.pop("path"), [f"{k}: {v}" for k, v in headers.items()])
        out = {"status": st, "body": body.decode(errors="replace")[:300]}
    print(json.dumps(out), flush=True)


# ------------------------------------------------------------ the test side

class Device:
    """The script run as a probe inside the device's namespace."""

    def __init__(self, ns):
        self.ns = ns

    def run(self, name, arg=""):
        out = sh("ip", "netns", "exec", self.ns, "/usr/bin/python3", os.path.abspath(__file__),
                 "--probe", name, str(arg), check=False).stdout.strip().splitlines()
        return json.loads(out[-1]) if out else {}

    def start(self, name, arg=""):
        """A probe that holds what it opened until told to let go."""
        p = subprocess.Popen(["ip", "netns", "exec", self.ns, "/usr/bin/python3",
                              os.path.abspath(__file__), "--probe", name, str(arg)],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        first = json.loads(p.stdout.readline() or "{}")
        return p, first

    def get(self, path, **headers):
        return self.run("get", json.dumps({"path": path, **headers}))


def ping_within(srv, device, what):
    """/api/ping from the device's namespace and on loopback, each within 1 s."""
    for where, cmd in (("the TV", ["ip", "netns", "exec", device.ns, "curl", "--interface", TV]),
                       ("loopback", ["ip", "netns", "exec", srv, "curl"])):
        host = SERVER if where != "loopback" else "127.0.0.1"
        began = time.monotonic()
        r = sh(*cmd, "-s", "--max-time", "1", f"http://{host}:{PORT}/api/ping", check=False)
        took = time.monotonic() - began
        check(r.stdout == "lanto", f"{what}: ping from {where} ({took:.2f} s)")


def usage(pid):
    fds = len(os.listdir(f"/proc/{pid}/fd"))
    threads = rss = 0
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("Threads:"):
                threads = int(line.split()[1])
            elif line.startswith("VmRSS:"):
                rss = int(line.split()[1]) // 1024
    return {"fds": fds, "threads": threads, "rss_mib": rss}


def service_pid(proc):
    """The lanto process under `ip netns exec … sh -c …`."""
    for _ in range(100):
        out = sh("pgrep", "-P", str(proc.pid), check=False).stdout.split()
        for pid in out:
            if os.readlink(f"/proc/{pid}/exe").endswith("lanto"):
                return int(pid)
            deeper = sh("pgrep", "-P", pid, check=False).stdout.split()
            if deeper:
                return int(deeper[0])
        if os.path.exists(f"/proc/{proc.pid}/exe") and os.readlink(f"/proc/{proc.pid}/exe").endswith("lanto"):
            return proc.pid
        time.sleep(0.05)
    return proc.pid


def main():
    if os.geteuid() != 0:
        print("SKIP: network namespaces need root")
        return SKIP
    lanto = sys.argv[1]
    tag = str(os.getpid())
    srv, cli = "lthst" + tag + "s", "lthst" + tag + "c"
    try:
        make_namespaces(srv, cli, [SERVER], [DEVICE, TV])
    except subprocess.CalledProcessError as e:
        print("SKIP: this machine cannot make network namespaces:", e.stderr.strip())
        for ns in (srv, cli):
            sh("ip", "netns", "del", ns, check=False)
        return SKIP
    home = tempfile.mkdtemp()
    server = None
    device = Device(cli)
    try:
        os.makedirs(os.path.join(home, "cfg", "lanto"))
        with open(os.path.join(home, "cfg", "lanto", "config.toml"), "w") as f:
            f.write(f'listen = "0.0.0.0:{PORT}"\ncache_mb = {CACHE_MB}\nupdate_url = ""\n')
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/cfg", XDG_CACHE_HOME=home + "/cache",
                   LANTO_TMDB_IMAGE_URL="http://127.0.0.1:1", LANTO_SHIKI_URL="http://127.0.0.1:1",
                   LANTO_RUTOR_URL="http://127.0.0.1:1", LANTO_NNM_URL="http://127.0.0.1:1")
        log = open(os.path.join(home, "serve.log"), "w")
        server = subprocess.Popen(["ip", "netns", "exec", srv, "sh", "-c",
                                   f'ulimit -n 1024 && exec "{lanto}" serve'], env=env, stderr=log)
        for _ in range(300):
            if sh("ip", "netns", "exec", srv, "curl", "-s", f"http://127.0.0.1:{PORT}/api/ping",
                  check=False).stdout == "lanto":
                break
            time.sleep(0.1)
        pid = service_pid(server)
        print("before:", usage(pid), flush=True)

        got = device.run("big-header")
        check(got.get("status") == 431, f"a header of 64 KiB: {got}")
        ping_within(srv, device, "after a 64 KiB header")

        p, first = device.start("idle", 2000)
        print("during 2,000 idle connections:", usage(pid), first, flush=True)
        ping_within(srv, device, "while 2,000 idle connections are held")
        p.stdin.write("\n")
        p.stdin.flush()
        p.wait(60)
        ping_within(srv, device, "after 2,000 idle connections")

        got = device.run("slow-bodies", 500)
        check(got.get("still_held") == 0 and got.get("still_held_after_s", 99) <= 45,
              f"500 slow bodies are cut at the body deadline: {got}")
        ping_within(srv, device, "after 500 slow bodies")

        # A torrent nobody seeds: its streams wait for pieces that never come.
        import libtorrent as lt
        fs = lt.file_storage()
        fs.add_file("Nobody/Nobody.mkv", 50 << 20)
        ct = lt.create_torrent(fs, 1 << 20, flags=lt.create_torrent.v1_only)
        for i in range(fs.num_pieces()):
            ct.set_hash(i, b"1" * 20)
        meta = base64.b64encode(lt.bencode(ct.generate())).decode()
        opened = device.run("get", json.dumps({"path": "/api/ping"}))  # the route is up
        r = sh("ip", "netns", "exec", cli, "curl", "-s", "--interface", DEVICE, "-H", "X-Lanto: 1",
               "--data-binary", json.dumps({"kind": "torrent", "value": meta}),
               f"http://{SERVER}:{PORT}/api/open", check=False)
        h = json.loads(r.stdout or "{}").get("hash", "")
        check(len(h) == 40, f"a torrent without peers opens from the device ({opened}, {r.stdout[:80]})")
        p, first = device.start("streams", f"{h},200")
        time.sleep(0.5)  # the streams reach their readers
        print("during 200 waiting streams:", usage(pid), first, flush=True)
        ping_within(srv, device, "while 200 streams wait for pieces")
        p.stdin.write("\n")
        p.stdin.flush()
        p.wait(60)
        ping_within(srv, device, "after 200 waiting streams")

        # Under a sanitizer each upload takes seconds: fewer, past the cap of
        # torrents kept all the same.
        uploads = 100 if os.environ.get("LANTO_SANITIZED") else 800
        got = device.run("uploads", uploads)
        use = usage(pid)
        print(f"after {uploads} uploads:", use, got, flush=True)
        check(got.get("statuses") == {"200": uploads}, f"{uploads} uploads are opened: {got}")
        if os.environ.get("LANTO_SANITIZED"):
            print(f"{uploads} uploads of 8,000 files: RSS {use['rss_mib']} MiB (a sanitizer's: not bounded)")
        else:
            check(use["rss_mib"] <= CACHE_MB + 256, f"800 uploads of 8,000 files: RSS {use['rss_mib']} MiB")
        ping_within(srv, device, "after 800 uploads")

        db = os.path.join(home, "cfg", "lanto", "state.db")

        def db_size():
            return sum(os.path.getsize(db + ext) for ext in ("", "-wal") if os.path.exists(db + ext))

        # (The uploads' .torrent files are kept there, the newest hundred.)
        before_posts = db_size()
        got = device.run("progress", 300)
        grew = db_size() - before_posts
        check(got.get("statuses") == {"400": 300} and grew < 1 << 20,
              f"300 oversized progress posts: {got}, state.db grew by {grew} bytes")
        ping_within(srv, device, "after oversized progress")

        # Another site's page in a browser of the home: nothing opens or changes.
        title = "m1"
        before = json.loads(sh("ip", "netns", "exec", srv, "curl", "-s",
                               f"http://127.0.0.1:{PORT}/api/status").stdout)["torrents"]
        for path, headers in (
                (f"/msx/title/{title}?voice=Evil", {"Sec-Fetch-Site": "cross-site", "Sec-Fetch-Dest": "image"}),
                (f"/api/title/{title}/files", {"Origin": "https://evil.example", "Sec-Fetch-Site": "cross-site"}),
                (f"/m3u/title/{title}", {"Sec-Fetch-Site": "cross-site", "Sec-Fetch-Dest": "image",
                                         "Referer": "https://evil.example/"}),
                ("/msx/home.json", {"Origin": "https://evil.example", "Sec-Fetch-Site": "cross-site"})):
            got = device.get(path, **headers)
            check(got.get("status") == 403, f"cross-site {path}: refused ({got.get('status')})")
        after = json.loads(sh("ip", "netns", "exec", srv, "curl", "-s",
                              f"http://127.0.0.1:{PORT}/api/status").stdout)["torrents"]
        check(len(after) == len(before), "cross-site requests opened nothing")
        got = device.get("/msx/start.json", Origin="http://msx.benzac.de", **{"Sec-Fetch-Site": "cross-site"})
        check(got.get("status") == 200, f"Media Station X's origin is still served ({got.get('status')})")
        ping_within(srv, device, "after cross-site requests")

        time.sleep(1)
        print("after:", usage(pid), flush=True)
        if failures:
            log.flush()
            print(open(os.path.join(home, "serve.log")).read()[-3000:])
            print(f"{len(failures)} failed:", *failures, sep="\n  ")
            return 1
        return 0
    finally:
        tear_down(server, (srv, cli), home)


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--probe":
        probe(sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else "")
    else:
        sys.exit(main())
