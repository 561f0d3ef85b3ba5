#!/usr/bin/python3
"""POST /api/restart on a real `lanto serve`:
- the new port is taken by another program: the service goes on, in the same
  process, on its old port, logs why, and the settings still ask for a
  restart;
- the new port is free: the same process answers there, the old port is
  closed, and nothing is left to restart for.
Usage: settings_restart.py <lanto>"""
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                                "pylib"))
from ports import free_port  # noqa: E402


def call(port, path, body=None):
    req = urllib.request.Request(f"http://127.0.0.1:{port}{path}", method="GET" if body is None
                                 else "POST", headers={"X-Lanto": "1"},
                                 data=None if body is None else json.dumps(body).encode())
    with urllib.request.urlopen(req, timeout=10) as r:
        text = r.read().decode()
        return r.status, (json.loads(text) if text.strip() else None)


def answers(port):
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/api/ping", timeout=5) as r:
            return r.read() == b"lanto"
    except (urllib.error.URLError, OSError):
        return False


def wait_for(what, pred, limit=30):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if pred():
            return
        time.sleep(0.1)
    raise AssertionError("timed out waiting for " + what)


def main(lanto):
    home = tempfile.mkdtemp(prefix="lanto-restart-")
    old, taken, new = free_port(), free_port(), free_port()
    os.makedirs(os.path.join(home, "cfg", "lanto"))
    with open(os.path.join(home, "cfg", "lanto", "config.toml"), "w") as f:
        f.write(f'listen = "127.0.0.1:{old}"\nextra_trackers = []\nupdate_url = ""\n'
                'cache_mb = 64\nconfig_version = 2\n')
    nowhere = "http://127.0.0.1:9"
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/cfg", XDG_CACHE_HOME=home + "/cache",
               LANTO_TMDB_IMAGE_URL=nowhere, LANTO_SHIKI_URL=nowhere, LANTO_RUTOR_URL=nowhere,
               LANTO_NNM_URL=nowhere)
    log_path = os.path.join(home, "serve.log")
    serve = subprocess.Popen([lanto, "serve"], env=env, stderr=open(log_path, "w"))
    blocker = socket.socket()
    try:
        wait_for("the service", lambda: answers(old))
        blocker.bind(("127.0.0.1", taken))
        blocker.listen()

        # 1. A port another program holds: the service stays where it was.
        status, shown = call(old, "/api/settings", {"port": taken, "cache_mb": 96})
        assert status == 200 and shown["restart_needed"], shown
        assert call(old, "/api/restart", {})[0] == 202
        wait_for("the failed restart in the log", lambda: "msg=restart " in open(log_path).read())
        wait_for("the service on its old port", lambda: answers(old))
        _, shown = call(old, "/api/settings")
        assert shown["running_port"] == old and shown["restart_needed"], shown
        assert serve.poll() is None, "the service ended"
        print(f"ok: port {taken} taken, the service went on at {old}")

        # 2. A free port: the same process moves there.
        blocker.close()
        status, shown = call(old, "/api/settings", {"port": new})
        assert status == 200 and shown["restart_needed"], shown
        assert call(old, "/api/restart", {})[0] == 202
        wait_for("the service on its new port", lambda: answers(new))
        _, shown = call(new, "/api/settings")
        assert shown["running_port"] == new and not shown["restart_needed"], shown
        assert not answers(old), "the old port still answers"
        assert serve.poll() is None, "the service ended"
        assert open(log_path).read().count("msg=restarting") == 2
        print(f"ok: restarted in the same process at {new}; {old} closed")
    except BaseException:
        print(open(log_path).read()[-3000:])
        raise
    finally:
        blocker.close()
        serve.terminate()
        try:
            serve.wait(10)
        except subprocess.TimeoutExpired:
            serve.kill()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main(sys.argv[1])
