"""A running local swarm (swarm.py in a child process) for Python tests and
benchmarks: started on construction, stopped with stop()."""
import json
import os
import shutil
import subprocess
import tempfile

SWARM = os.path.join(os.path.dirname(os.path.abspath(__file__)), "swarm.py")


class Swarm:
    """fixtures: comma-separated names; cache: where the fixtures are kept
    between runs; netns: a network namespace to run in; utp: the seeder also
    speaks uTP; upload_rate: the seeder's cap in bytes per second (0: none);
    seeders: the seeders' addresses (one seeder on each); corrupt: the index of
    a seeder that serves corrupt pieces; silent: an address for a peer that
    never answers a request; relay_delay_ms: the seeders sit behind relays
    on their addresses that delay each direction (the magnets then name the
    relays as peers, without a tracker); kind: "hybrid" (with pad files) or
    "v1" torrents (default: LANTO_SWARM_KIND, else hybrid)."""

    def __init__(self, fixtures, cache, netns=None, utp=False, upload_rate=0, seeders=None,
                 corrupt=-1, silent="", relay_delay_ms=0, kind=None):
        self.dir = tempfile.mkdtemp(prefix="lanto-swarm-")
        cmd = ["/usr/bin/python3", SWARM, "--dir", self.dir, "--cache", cache, "--fixtures",
               fixtures]
        if utp:
            cmd.append("--utp")
        if upload_rate:
            cmd += ["--upload-rate", str(upload_rate)]
        if seeders:
            cmd += ["--seeders", ",".join(seeders)]
        if corrupt >= 0:
            cmd += ["--corrupt", str(corrupt)]
        if silent:
            cmd += ["--silent", silent]
        if relay_delay_ms:
            cmd += ["--relay-delay-ms", str(relay_delay_ms)]
        if kind:
            cmd += ["--kind", kind]
        if netns:
            cmd = ["ip", "netns", "exec", netns] + cmd
        self.proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        if not line.startswith("READY "):
            self.proc.kill()
            raise RuntimeError("the swarm did not start")
        with open(line.split(" ", 1)[1].strip()) as f:
            self.desc = json.load(f)

    def fixture(self, name):
        return self.desc["fixtures"][name]

    def drop(self, i):
        """Stops the i-th seeder, as if its owner went away."""
        self.proc.stdin.write(f"drop {i}\n")
        self.proc.stdin.flush()
        self.proc.stdout.readline()

    def restart(self, i):
        """Brings the i-th seeder back on its address and port."""
        self.proc.stdin.write(f"restart {i}\n")
        self.proc.stdin.flush()
        self.proc.stdout.readline()

    def stop(self):
        self.proc.stdin.close()
        self.proc.terminate()
        self.proc.wait(10)
        shutil.rmtree(self.dir, ignore_errors=True)
