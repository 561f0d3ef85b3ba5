#!/usr/bin/python3
"""A real player on lanto's playlist: `lanto serve` opens a three-episode
release of the local swarm, and `mpv --vo=null --ao=null` is given only the
URL of /m3u/{hash}. mpv plays the entries in order, and the service sees
episode 1's file asked for, then episode 2's, then episode 3's.
Usage: playlist_mpv.py <lanto> <swarm fixture cache>"""
import json
import os
import subprocess
import sys
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tools", "swarm"))
sys.path.insert(0, os.path.join(ROOT, "tools", "pylib"))
from ports import free_port  # noqa: E402
from running import Swarm  # noqa: E402


def call(base, method, path, body=None):
    req = urllib.request.Request(base + path, method=method, headers={"X-Lanto": "1"},
                                 data=None if body is None else json.dumps(body).encode())
    with urllib.request.urlopen(req, timeout=120) as r:
        return r.read().decode()


def served_files(log, hash_hex):
    """The files of the torrent the service streamed, in the order first asked."""
    order = []
    with open(log, errors="replace") as f:
        for line in f:
            if "msg=stream" in line and "hash=" + hash_hex in line:
                n = int(line.split(" file=", 1)[1].split()[0])
                if n not in order:
                    order.append(n)
    return order


def main(lanto, cache):
    home = tempfile.mkdtemp(prefix="lanto-m3u-")
    port = free_port()
    base = "http://127.0.0.1:%d" % port
    os.makedirs(os.path.join(home, "config", "lanto"))
    with open(os.path.join(home, "config", "lanto", "config.toml"), "w") as f:
        f.write('listen = "127.0.0.1:%d"\nupdate_url = ""\nextra_trackers = []\n' % port)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/config",
               XDG_CACHE_HOME=home + "/cache", LANTO_BT_LOCAL_ONLY="1",
               LANTO_TMDB_IMAGE_URL="http://127.0.0.1:9", LANTO_SHIKI_URL="http://127.0.0.1:9")
    log = os.path.join(home, "serve.log")
    swarm = Swarm("evening", cache)
    server = subprocess.Popen([lanto, "serve"], env=env, stderr=open(log, "w"))
    try:
        for _ in range(200):
            try:
                if call(base, "GET", "/api/ping").startswith("lanto"):
                    break
            except OSError:
                pass
            time.sleep(0.05)
        else:
            raise AssertionError("lanto serve did not answer within 10 s")
        fx = swarm.fixture("evening")
        info = json.loads(call(base, "POST", "/api/open", {"kind": "magnet", "value": fx["magnet"]}))
        ids = {f["path"].rsplit("/", 1)[-1]: f["id"] for f in info["files"]}
        want = [ids["Evening.S01E0%d.1080p.mkv" % e] for e in (1, 2, 3)]
        playlist = call(base, "GET", "/m3u/" + fx["hash"])
        print(playlist)
        mpv = subprocess.run(["mpv", "--vo=null", "--ao=null", "--no-config", "--really-quiet",
                              base + "/m3u/" + fx["hash"]], timeout=120, capture_output=True,
                             text=True)
        if mpv.returncode != 0:
            raise AssertionError("mpv: %d %s" % (mpv.returncode, mpv.stderr[-2000:]))
        got = served_files(log, fx["hash"])
        if got != want:
            raise AssertionError("the service served files %s, want %s in episode order" % (got, want))
        print("ok: mpv played the playlist's entries in order: files %s" % got)
        return 0
    except Exception:
        print(open(log, errors="replace").read()[-4000:])
        raise
    finally:
        server.terminate()
        try:
            server.wait(10)
        except subprocess.TimeoutExpired:
            server.kill()
        swarm.stop()
        subprocess.run(["rm", "-rf", home])


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
