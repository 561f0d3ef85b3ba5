#!/usr/bin/env python3
"""Catalog snapshot tool.

  catalog.py build <source folder> <out.json.gz>   snapshot from data/catalog/*.tsv
  catalog.py delta <old.json.gz> <new.json.gz> <out.json.gz> [version]
  catalog.py synth <out.json.gz> [version]          full-scale synthetic snapshot
  catalog.py stats <snapshot.json.gz>

Snapshots and deltas are one JSON document in a gzip stream whose header names
the file "catalog.json"; output is byte-for-byte reproducible (mtime 0).
"""
import glob
import gzip
import io
import json
import os
import random
import sys

KINDS = {"m": "movie", "t": "tv", "a": "anime"}
GENRES = [
    "боевик", "приключения", "мультфильм", "комедия", "криминал", "документальный", "драма", "семейный",
    "фэнтези", "история", "ужасы", "музыка", "детектив", "мелодрама", "фантастика", "триллер", "военный",
    "вестерн", "телевизионный фильм", "боевик и приключения", "нф и фэнтези", "война и политика", "детский",
]
SHELVES = [
    ("trending", "В тренде"), ("now_playing", "Сейчас в кино"), ("popular_movies", "Популярные фильмы"),
    ("popular_tv", "Популярные сериалы"), ("on_air", "Новые серии"), ("top_movies", "Лучшие фильмы"),
    ("top_tv", "Лучшие сериалы"), ("anime_ongoing", "Аниме: онгоинги"), ("anime_top", "Аниме: лучшее"),
]


def die(msg):
    sys.stderr.write("catalog: " + msg + "\n")
    sys.exit(1)


def title_json(t):
    """A title with empty fields left out, keys in the program's order."""
    out = {"id": t["id"], "k": t["k"], "t": t["t"]}
    for key in ("o", "y", "p", "b", "r", "v", "g", "pop", "d"):
        v = t.get(key)
        if v:
            out[key] = v
    return out


def same_work_key(t):
    """Two lines describe one work when kind, year and a name agree."""
    name = (t["o"] or t["t"]).casefold().replace("ё", "е")
    return (t["k"], t["y"], " ".join(name.split()))


def read_sources(folder):
    titles, seen, works = [], {}, {}
    for path in sorted(glob.glob(os.path.join(folder, "*.tsv"))):
        name = os.path.basename(path)
        with open(path, encoding="utf-8") as f:
            for n, line in enumerate(f, 1):
                line = line.rstrip("\n")
                if not line.strip() or line.startswith("#"):
                    continue
                cols = line.split("\t")
                where = "%s:%d" % (name, n)
                if len(cols) != 9:
                    die("%s: %d fields, want 9" % (where, len(cols)))
                tid, rus, orig, year, genres, rating, votes, pop, overview = (c.strip() for c in cols)
                if not tid or tid[0] not in KINDS or not tid[1:].isdigit():
                    die("%s: bad id %r" % (where, tid))
                if tid in seen:
                    die("%s: id %s already used at %s" % (where, tid, seen[tid]))
                seen[tid] = where
                if not rus:
                    die("%s: no title" % where)
                gl = [g for g in genres.split(",") if g] if genres else []
                for g in gl:
                    if g not in GENRES:
                        die("%s: unknown genre %r" % (where, g))
                try:
                    t = {
                        "id": tid, "k": KINDS[tid[0]], "t": rus, "o": orig if orig != rus else "",
                        "y": int(year) if year else 0, "r": float(rating) if rating else 0,
                        "v": int(votes) if votes else 0, "g": gl, "pop": float(pop) if pop else 0,
                        "d": overview,
                    }
                except ValueError as e:
                    die("%s: %s" % (where, e))
                if t["k"] == "anime":
                    t["v"], t["g"] = 0, []
                key = same_work_key(t)
                if key in works:
                    die("%s: %s (%d) is already listed at %s" % (where, t["o"] or t["t"], t["y"], works[key]))
                works[key] = where
                titles.append(t)
    return titles


def pick(titles, pred, key, n):
    return [t["id"] for t in sorted((t for t in titles if pred(t)), key=key)[:n]]


def shelves_for(titles):
    """The nine home shelves, chosen from the titles' years, popularity and ratings."""
    years = [t["y"] for t in titles if t["y"]]
    newest = max(years) if years else 0
    pop = lambda t: (-t["pop"], t["id"])
    rating = lambda t: (-t["r"], -t["v"], t["id"])
    kind = lambda k: (lambda t: t["k"] == k)
    lists = {
        "trending": pick(titles, lambda t: t["y"] >= newest - 2 and t["k"] != "anime", pop, 40),
        "now_playing": pick(titles, lambda t: t["k"] == "movie" and t["y"] >= newest - 1, pop, 30),
        "popular_movies": pick(titles, kind("movie"), pop, 60),
        "popular_tv": pick(titles, kind("tv"), pop, 60),
        "on_air": pick(titles, lambda t: t["k"] == "tv" and t["y"] >= newest - 3, pop, 30),
        "top_movies": pick(titles, lambda t: t["k"] == "movie" and t["v"] >= 1000, rating, 60),
        "top_tv": pick(titles, lambda t: t["k"] == "tv" and t["v"] >= 300, rating, 60),
        "anime_ongoing": pick(titles, lambda t: t["k"] == "anime" and t["y"] >= newest - 2, pop, 30),
        "anime_top": pick(titles, kind("anime"), rating, 60),
    }
    # A shelf with too few recent titles is topped up with the next most popular of its kind.
    fill = {"trending": None, "now_playing": "movie", "on_air": "tv", "anime_ongoing": "anime"}
    for sid, k in fill.items():
        ids = lists[sid]
        if len(ids) < 21:
            more = pick(titles, lambda t: (k is None or t["k"] == k) and t["id"] not in ids, pop, 21 - len(ids))
            lists[sid] = ids + more
    return [{"id": sid, "name": name, "ids": lists[sid]} for sid, name in SHELVES]


def write_gz(path, doc):
    data = json.dumps(doc, ensure_ascii=False, separators=(",", ":")).encode("utf-8")
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "wb") as raw:
        with gzip.GzipFile(filename="catalog.json", mode="wb", fileobj=raw, mtime=0, compresslevel=9) as gz:
            gz.write(data)
    os.replace(tmp, path)
    return len(data)


def read_gz(path):
    with gzip.open(path, "rb") as f:
        return json.loads(f.read().decode("utf-8"))


def build(folder, out):
    with open(os.path.join(folder, "version.txt"), encoding="utf-8") as f:
        version = f.read().strip()
    titles = read_sources(folder)
    if not titles:
        die("no titles under " + folder)
    snap = {"version": version, "titles": [title_json(t) for t in titles], "shelves": shelves_for(titles)}
    n = write_gz(out, snap)
    print("catalog %s: %d titles, %d bytes of JSON -> %s" % (version, len(titles), n, out))


def delta(old_path, new_path, out, version=None):
    old, new = read_gz(old_path), read_gz(new_path)
    before = {t["id"]: t for t in old["titles"]}
    after = {t["id"]: t for t in new["titles"]}
    d = {
        "base": old["version"],
        "version": version or new["version"],
        "upsert": [t for t in new["titles"] if before.get(t["id"]) != t],
        "remove": [tid for tid in before if tid not in after],
        "shelves": new["shelves"] if new["shelves"] != old["shelves"] else [],
    }
    write_gz(out, d)
    print("delta %s -> %s: %d upserted, %d removed, shelves %s" % (
        d["base"], d["version"], len(d["upsert"]), len(d["remove"]), "replaced" if d["shelves"] else "kept"))


SYLLABLES = ["ла", "ми", "ро", "ка", "ве", "ст", "но", "да", "ри", "ол", "ан", "те", "зо", "ёж", "пу", "лё"]
WORDS = ["тень", "город", "ночь", "путь", "берег", "сердце", "звезда", "зима", "огонь", "дом", "море", "сад"]
LATIN = ["shadow", "city", "night", "road", "shore", "heart", "star", "winter", "fire", "home", "sea", "garden"]


def synth(out, version="2026-10-15T21:01"):
    """19,376 titles in the real proportions, 23 genres, nine shelves of 21–60 ids."""
    rnd = random.Random(20261015)
    counts = [("movie", "m", 11891), ("tv", "t", 5439), ("anime", "a", 2046)]
    titles = []
    for kind, letter, n in counts:
        for i in range(n):
            w = rnd.sample(WORDS, 2)
            name = "%s %s %s" % (w[0].capitalize(), "".join(rnd.choice(SYLLABLES) for _ in range(3)), w[1])
            if rnd.random() < 0.2:
                name += " %d" % rnd.randint(2, 5)
            t = {
                "id": "%s%d" % (letter, 100000 + i), "k": kind, "t": name,
                "o": " ".join(rnd.choice(LATIN) for _ in range(2)).title(),
                "y": rnd.randint(1950, 2026), "r": round(rnd.uniform(3.0, 9.0), 3),
                "pop": round(rnd.uniform(0.5, 400.0), 3),
                "d": " ".join(rnd.choice(WORDS) for _ in range(rnd.randint(30, 95))).capitalize() + ".",
            }
            if kind == "anime":
                t["p"] = "shiki:/system/animes/original/%d.jpg" % (1000 + i)
            else:
                t["p"] = "/%016x.jpg" % rnd.getrandbits(64)
                t["b"] = "/%016x.jpg" % rnd.getrandbits(64)
                t["v"] = int(rnd.paretovariate(1.2) * 40)
                t["g"] = rnd.sample(GENRES, rnd.randint(1, 3))
            titles.append(title_json(t))
    shelves = []
    for sid, name in SHELVES:
        shelves.append({"id": sid, "name": name, "ids": [t["id"] for t in rnd.sample(titles, rnd.randint(21, 60))]})
    n = write_gz(out, {"version": version, "titles": titles, "shelves": shelves})
    print("synthetic catalog %s: %d titles, %d bytes of JSON -> %s" % (version, len(titles), n, out))


def stats(path):
    snap = read_gz(path)
    kinds = {}
    genres = set()
    for t in snap["titles"]:
        kinds[t["k"]] = kinds.get(t["k"], 0) + 1
        genres.update(t.get("g", []))
    print("version", snap["version"], "titles", len(snap["titles"]), kinds, "genres", len(genres))
    for s in snap["shelves"]:
        print("  %-15s %-22s %d" % (s["id"], s["name"], len(s["ids"])))


def main(argv):
    if len(argv) >= 3 and argv[0] == "build":
        build(argv[1], argv[2])
    elif len(argv) >= 4 and argv[0] == "delta":
        delta(argv[1], argv[2], argv[3], argv[4] if len(argv) > 4 else None)
    elif len(argv) >= 2 and argv[0] == "synth":
        synth(argv[1], *argv[2:3])
    elif len(argv) >= 2 and argv[0] == "stats":
        stats(argv[1])
    else:
        sys.stderr.write(__doc__)
        sys.exit(2)


if __name__ == "__main__":
    main(sys.argv[1:])
