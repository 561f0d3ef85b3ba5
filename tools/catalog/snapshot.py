"""Snapshots and deltas: built from the sources, compared, written as gzip.

Snapshots and deltas are one JSON document in a gzip stream whose header names
the file "catalog.json"; output is byte-for-byte reproducible (mtime 0)."""
import gzip
import json
import os

from sources import Sources, SourceError

SHELVES = [
    ("trending", "В тренде"), ("now_playing", "Сейчас в кино"), ("popular_movies", "Популярные фильмы"),
    ("popular_tv", "Популярные сериалы"), ("on_air", "Новые серии"), ("top_movies", "Лучшие фильмы"),
    ("top_tv", "Лучшие сериалы"), ("anime_ongoing", "Аниме: онгоинги"), ("anime_top", "Аниме: лучшее"),
]


def read_sources(folder):
    """The rows of every source file as snapshot titles (anime carry no votes)."""
    titles = []
    for r in Sources(folder).rows():
        anime = r.kind == "anime"
        titles.append({"id": r.id, "k": r.kind, "t": r.title, "o": r.original, "y": r.year,
                       "p": r.poster, "b": r.backdrop, "r": r.rating, "v": 0 if anime else r.votes,
                       "g": r.genres, "pop": r.pop, "d": r.overview})
    return titles


def title_json(t):
    """A title with empty fields left out, keys in the program's order."""
    out = {"id": t["id"], "k": t["k"], "t": t["t"]}
    for key in ("o", "y", "p", "b", "r", "v", "g", "pop", "d"):
        v = t.get(key)
        if v:
            out[key] = v
    return out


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
    """Writes the snapshot of a source folder; returns (version, titles, bytes of JSON)."""
    with open(os.path.join(folder, "version.txt"), encoding="utf-8") as f:
        version = f.read().strip()
    titles = read_sources(folder)
    if not titles:
        raise SourceError("no titles under " + folder)
    snap = {"version": version, "titles": [title_json(t) for t in titles], "shelves": shelves_for(titles)}
    return version, len(titles), write_gz(out, snap)


def delta(old_path, new_path, out, version=None):
    """Writes the delta that takes the old snapshot to the new one, and returns it."""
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
    return d


def delta_text(d):
    return "delta %s -> %s: %d upserted, %d removed, shelves %s" % (
        d["base"], d["version"], len(d["upsert"]), len(d["remove"]), "replaced" if d["shelves"] else "kept")
