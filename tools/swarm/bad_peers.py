"""Misbehaving seeders for the swarm: one that serves corrupt copies of the
files (every piece it sends fails its hash), and one that accepts requests and
never answers them."""
import http.client
import os
import shutil
import socket
import threading
import urllib.parse

MiB = 1 << 20


def corrupt_copies(workdir, torrents):
    """Copies of single-file fixtures with one byte flipped in every MiB;
    returns [(torrent_info, save_path)] that seed the copies."""
    out = []
    base = os.path.join(workdir, "corrupt")
    os.makedirs(base, exist_ok=True)
    for ti, save in torrents:
        fs = ti.files()
        if fs.num_files() != 1:
            continue
        src = os.path.join(save, fs.file_path(0))
        dst = os.path.join(base, fs.file_path(0))
        shutil.copyfile(src, dst)
        with open(dst, "r+b") as f:
            for off in range(MiB // 2, fs.file_size(0), MiB):
                f.seek(off)
                b = f.read(1)
                f.seek(off)
                f.write(bytes([b[0] ^ 0xFF]))
        out.append((ti, base))
    return out


def _silent_session(conn, torrents):
    """Handshakes, claims every piece, unchokes, then reads and ignores."""
    try:
        hs = b""
        while len(hs) < 68:
            chunk = conn.recv(68 - len(hs))
            if not chunk:
                return
            hs += chunk
        info_hash = hs[28:48]
        ti = torrents.get(info_hash)
        if ti is None:
            return
        conn.sendall(bytes([19]) + b"BitTorrent protocol" + bytes(8) + info_hash + b"-SI0001-silentsilent")
        n = ti.num_pieces()
        bits = bytearray((n + 7) // 8)
        for i in range(n):
            bits[i // 8] |= 0x80 >> (i % 8)
        conn.sendall((1 + len(bits)).to_bytes(4, "big") + b"\x05" + bytes(bits))
        conn.sendall(b"\x00\x00\x00\x01\x01")  # unchoke
        while conn.recv(65536):
            pass
    except OSError:
        pass
    finally:
        conn.close()


def start_silent_peer(host, torrents, announce):
    """A peer on host that every client finds in the tracker: it takes
    requests and never answers one. torrents: [torrent_info]."""
    by_hash = {ti.info_hash().to_bytes(): ti for ti in torrents}
    srv = socket.socket()
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind((host, 0))
    srv.listen(16)
    port = srv.getsockname()[1]

    def serve():
        while True:
            try:
                conn, _ = srv.accept()
            except OSError:
                return
            threading.Thread(target=_silent_session, args=(conn, by_hash), daemon=True).start()

    threading.Thread(target=serve, daemon=True).start()
    url = urllib.parse.urlsplit(announce)
    for h in by_hash:
        q = urllib.parse.urlencode({"info_hash": h, "peer_id": b"-SI0001-silentsilent", "port": port,
                                    "uploaded": 0, "downloaded": 0, "left": 0, "compact": 1,
                                    "event": "completed"})
        c = http.client.HTTPConnection(url.hostname, url.port, timeout=5, source_address=(host, 0))
        c.request("GET", f"{url.path}?{q}")
        c.getresponse().read()
        c.close()
    return srv
