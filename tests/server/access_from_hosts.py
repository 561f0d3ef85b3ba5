#!/usr/bin/python3
"""The access rule seen from other hosts: `lanto serve` listens on 0.0.0.0 in
a network namespace of its own, joined by a veth pair to a second one that
plays the other devices:
- a TV on the home network (192.168.77.2) is let in on the TV pages, the
  image route and the stream route;
- a host with a public address (198.51.100.2) is refused everywhere;
- a Host header naming a DNS name is refused (DNS rebinding);
- a state-changing POST without the X-Lanto header is refused;
- POST /api/quit from the home network is refused;
- the settings routes and the hand-over of `lanto open` answer 403 to the
  home network, X-Lanto or not;
- a playlist asked for from the home network names its streams on the
  address the TV reached;
- the home network may open a .torrent's bytes but not have the service
  fetch a URL.
Needs root for the namespaces; exits 77 (skipped) with the reason otherwise.
Usage: access_from_hosts.py <lanto>"""
import base64
import json
import os
import subprocess
import sys
import tempfile
import time

SKIP = 77
LAN_SERVER, LAN_TV = "192.168.77.1", "192.168.77.2"
PUBLIC_SERVER, PUBLIC_HOST = "198.51.100.1", "198.51.100.2"
PORT = 9200
HASH = "0123456789abcdef0123456789abcdef01234567"


def sh(*args, check=True):
    return subprocess.run(list(args), check=check, capture_output=True, text=True)


def make_namespaces(srv, cli, srv_addrs=(LAN_SERVER, PUBLIC_SERVER), cli_addrs=(LAN_TV, PUBLIC_HOST)):
    """Two namespaces joined by a veth pair, with these addresses (/24) on each end."""
    sh("ip", "netns", "add", srv)
    sh("ip", "netns", "add", cli)
    sh("ip", "link", "add", srv + "v", "type", "veth", "peer", "name", cli + "v")
    sh("ip", "link", "set", srv + "v", "netns", srv)
    sh("ip", "link", "set", cli + "v", "netns", cli)
    for ns, dev, addrs in ((srv, srv + "v", srv_addrs), (cli, cli + "v", cli_addrs)):
        for a in addrs:
            sh("ip", "-n", ns, "addr", "add", a + "/24", "dev", dev)
        sh("ip", "-n", ns, "link", "set", dev, "up")
        sh("ip", "-n", ns, "link", "set", "lo", "up")


def request(cli, source, server, path, method="GET", headers=(), body=None):
    """(status, body) of one request from `source` in the client namespace."""
    args = ["ip", "netns", "exec", cli, "curl", "-s", "-o", "-", "-w", "\n%{http_code}",
            "--max-time", "10", "--interface", source, "-X", method]
    for h in headers:
        args += ["-H", h]
    if body is not None:
        args += ["--data-binary", body]
    out = sh(*args, f"http://{server}:{PORT}{path}", check=False).stdout
    text, _, code = out.rpartition("\n")
    return int(code or 0), text


def series_torrent(folder):
    """A .torrent of two episodes (its metadata is all a playlist needs)."""
    import libtorrent as lt
    show = os.path.join(folder, "Show.S01.720p")
    os.makedirs(show)
    for e in (1, 2):
        with open(os.path.join(show, f"Show.S01E0{e}.720p.mkv"), "wb") as f:
            f.write(os.urandom(40000 + e))
    fs = lt.file_storage()
    lt.add_files(fs, show)
    ct = lt.create_torrent(fs, 16384, flags=lt.create_torrent.v1_only)
    lt.set_piece_hashes(ct, folder)
    return lt.bencode(ct.generate())


def main():
    lanto = sys.argv[1]
    if os.geteuid() != 0:
        print("SKIP: network namespaces need root")
        return SKIP
    tag = str(os.getpid())
    srv, cli = "ltacc" + tag + "s", "ltacc" + tag + "c"
    try:
        make_namespaces(srv, cli)
    except subprocess.CalledProcessError as e:
        print("SKIP: this machine cannot make network namespaces:", e.stderr.strip())
        for ns in (srv, cli):
            sh("ip", "netns", "del", ns, check=False)
        return SKIP
    home = tempfile.mkdtemp()
    server = None
    try:
        os.makedirs(os.path.join(home, "cfg", "lanto"))
        cfg_file = os.path.join(home, "cfg", "lanto", "config.toml")
        with open(cfg_file, "w") as f:
            f.write(f'listen = "0.0.0.0:{PORT}"\nupdate_url = ""\n')
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/cfg", XDG_CACHE_HOME=home + "/cache",
                   LANTO_TMDB_IMAGE_URL="http://127.0.0.1:1", LANTO_SHIKI_URL="http://127.0.0.1:1")
        log = open(os.path.join(home, "serve.log"), "w")
        server = subprocess.Popen(["ip", "netns", "exec", srv, lanto, "serve"], env=env, stderr=log)
        for _ in range(200):
            if request(cli, LAN_TV, LAN_SERVER, "/msx/start.json")[0]:
                break
            time.sleep(0.1)

        failures = []

        def expect(what, got, want, body_has=None):
            status, text = got
            ok = status == want and (body_has is None or body_has in text)
            print(f"{'ok  ' if ok else 'FAIL'} {what}: {status}" + ("" if ok else f" (want {want}) {text[:200]!r}"))
            if not ok:
                failures.append(what)

        lan = lambda path, **kw: request(cli, LAN_TV, LAN_SERVER, path, **kw)  # noqa: E731
        public = lambda path, **kw: request(cli, PUBLIC_HOST, PUBLIC_SERVER, path, **kw)  # noqa: E731

        # The TV on the home network.
        expect("LAN: TV start page", lan("/msx/start.json"), 200, f"menu:http://{LAN_SERVER}:{PORT}/msx/menu.json")
        expect("LAN: TV browse page", lan("/msx/browse/movie"), 200)
        expect("LAN: ping", lan("/api/ping"), 200, "lanto")
        # Past the rule: the route itself answers (no torrent is open here).
        expect("LAN: stream route", lan(f"/stream/{HASH}/0"), 404, "torrent is not open")
        expect("LAN: cross-origin pre-flight on /msx/", lan("/msx/start.json", method="OPTIONS"), 204)
        # A public address: refused on every kind of route.
        for path in ("/api/ping", "/msx/start.json", f"/stream/{HASH}/0", "/img/w185/x.jpg"):
            expect(f"public address: {path}", public(path), 403, "forbidden")
        # DNS rebinding: a page on evil.example points its name at this host.
        for host in ("evil.example", "evil.example:9200", "lanto.local"):
            expect(f"Host {host}", lan("/api/ping", headers=[f"Host: {host}"]), 403, "forbidden")
        expect("Host with the address", lan("/api/ping", headers=[f"Host: {LAN_SERVER}:{PORT}"]), 200)
        # State-changing requests need the window's header.
        progress = '{"title_id":"m1","position":5,"duration":100}'
        expect("POST progress without X-Lanto", lan("/api/progress", method="POST", body=progress),
               403, "forbidden")
        expect("POST prefs without X-Lanto", lan("/api/title/m1/prefs", method="POST", body="{}"),
               403, "forbidden")
        expect("POST progress with X-Lanto (reaches the route)",
               lan("/api/progress", method="POST", body=progress, headers=["X-Lanto: 1"]), 204)
        # Quit only from this computer, header or not.
        expect("POST quit from the LAN", lan("/api/quit", method="POST", headers=["X-Lanto: 1"]), 403,
               "forbidden")
        expect("service still answers", lan("/api/ping"), 200, "lanto")
        # The settings: this computer's window only, whatever the header.
        for method, path, body in (("GET", "/api/settings", None),
                                   ("POST", "/api/settings", '{"tv_allowed": false}'),
                                   ("POST", "/api/settings/check", "{}"),
                                   ("POST", "/api/restart", "{}")):
            for headers in ([], ["X-Lanto: 1"]):
                expect(f"{method} {path} from the LAN {headers}",
                       lan(path, method=method, body=body, headers=headers), 403, "forbidden")
        expect("the settings file is as it was", (0, open(cfg_file).read()), 0,
               f'listen = "0.0.0.0:{PORT}"')
        hand = '{"kind": "magnet", "value": "magnet:?xt=urn:btih:' + HASH + '"}'
        for path in ("/api/opening", "/api/opening/take"):
            for headers in ([], ["X-Lanto: 1"]):
                expect(f"POST {path} from the LAN {headers}",
                       lan(path, method="POST", body=hand, headers=headers), 403, "forbidden")
        # A playlist for the TV's own player: its streams on the TV's address.
        body = json.dumps({"kind": "torrent",
                           "value": base64.b64encode(series_torrent(home + "/t")).decode()})
        opened = lan("/api/open", method="POST", body=body, headers=["X-Lanto: 1"])
        expect("POST open of .torrent bytes from the LAN", opened, 200, "Show.S01.720p")
        if opened[0] == 200:
            info = json.loads(opened[1])
            h = info["hash"]
            ids = {f["path"].rsplit("/", 1)[-1]: f["id"] for f in info["files"]}
            got = lan(f"/m3u/{h}")
            expect("LAN: playlist", got, 200, "#EXTM3U")
            lines = [l for l in got[1].splitlines() if l.startswith("http")]
            want = [f"http://{LAN_SERVER}:{PORT}/stream/{h}/{ids[n]}/{n}"
                    for n in ("Show.S01E01.720p.mkv", "Show.S01E02.720p.mkv")]
            expect("LAN: playlist streams on the LAN address", (0 if lines == want else 1, str(lines)), 0)
            expect("public address: playlist", public(f"/m3u/{h}"), 403, "forbidden")
        # The service fetches a .torrent's URL for this computer's window alone.
        url = json.dumps({"kind": "url", "value": "http://127.0.0.1:631/x.torrent"})
        expect("POST open of a URL from the LAN",
               lan("/api/open", method="POST", body=url, headers=["X-Lanto: 1"]), 403, "forbidden")
        if failures:
            print(f"{len(failures)} case(s) failed; lanto's log:")
            log.flush()
            print(open(os.path.join(home, "serve.log")).read()[-2000:])
            return 1
        print("access from other hosts: ok")
        return 0
    finally:
        tear_down(server, (srv, cli), home)


def tear_down(server, namespaces, home):
    """Stops the service, drops the namespaces and the home folder."""
    if server:
        server.terminate()
        try:
            server.wait(10)
        except subprocess.TimeoutExpired:
            server.kill()
    for ns in namespaces:
        sh("ip", "netns", "del", ns, check=False)
    subprocess.run(["rm", "-rf", home])


if __name__ == "__main__":
    sys.exit(main())
