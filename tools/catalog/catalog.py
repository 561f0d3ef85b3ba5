#!/usr/bin/env python3
"""Catalog tool: the snapshot built into the program, and the deltas users receive.

  catalog.py build <source folder> <out.json.gz>     snapshot from data/catalog/*.tsv
  catalog.py delta <old.json.gz> <new.json.gz> <out.json.gz> [version]
  catalog.py synth <out.json.gz> [version]            full-scale synthetic snapshot
  catalog.py stats <snapshot.json.gz>
  catalog.py enrich [options]                         ids, posters and ratings from TMDB and Shikimori
  catalog.py grow [options]                           the most popular titles up to the full counts
  catalog.py make-release-catalog [options]           enrich, grow, snapshot, deltas and index.json

TMDB needs TMDB_API_KEY (a v3 API key or a read-access token) in the environment.
Answers are kept in the cache folder, so a run can stop at any point and resume.
"""
import argparse
import os
import random
import sys
import time

import enrich
import grow
import release
from api import ApiError
from snapshot import SHELVES, build, delta, delta_text, read_gz, title_json, write_gz
from sources import GENRES, Sources, SourceError

ROOT = release.ROOT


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


def add_api_options(p):
    p.add_argument("--sources", default=os.path.join(ROOT, "data", "catalog"), help="the TSV source folder")
    p.add_argument("--cache", default=os.path.join(ROOT, ".cache", "catalog-api"),
                   help="where API answers are kept between runs")
    p.add_argument("--max-age", type=float, default=None, metavar="DAYS",
                   help="ask again for answers older than this (default: keep them)")
    p.add_argument("--only", type=lambda s: set(s.split(",")), default=None, metavar="ID,ID",
                   help="enrich only these rows")
    p.add_argument("--no-tmdb", action="store_true", help="leave films and series alone")
    p.add_argument("--no-shiki", action="store_true", help="leave anime alone")
    p.add_argument("--target", action="append", default=[], metavar="KIND=N",
                   help="grow this kind to N titles (default: %s)" % ", ".join(
                       f"{k}={v}" for k, v in grow.TARGETS.items()))


def targets(a):
    out = dict(grow.TARGETS)
    for t in a.target:
        kind, _, n = t.partition("=")
        if kind not in out or not n.isdigit():
            raise SourceError(f"bad --target {t!r} (want movie=N, tv=N or anime=N)")
        out[kind] = int(n)
    return out


def run_enrich(a):
    began = time.monotonic()
    sources = Sources(a.sources)
    apis = release.open_apis(a.cache, a.max_age, not a.no_tmdb, not a.no_shiki)
    report = enrich.Report()
    review = os.path.join(a.sources, "review.txt")
    enrich.enrich(sources, apis, report, only=a.only, review_path=review)
    print(release.summary(sources, report, None, apis, release.shown_path(review),
                          time.monotonic() - began).lstrip("\n"))


def run_grow(a):
    sources = Sources(a.sources)
    apis = release.open_apis(a.cache, a.max_age, not a.no_tmdb, not a.no_shiki)
    report = enrich.Report()
    grow.grow(sources, apis, report, targets(a))
    for kind in enrich.KIND_ORDER:
        print(f"{kind}: {report.count[kind]['added']} added")


def main(argv):
    simple = {"build": (2, lambda a: print("catalog %s: %d titles, %d bytes of JSON -> %s" % (*build(*a), a[1]))),
              "delta": (3, lambda a: print(delta_text(delta(*a)))),
              "synth": (1, lambda a: synth(*a)),
              "stats": (1, lambda a: stats(*a))}
    if argv and argv[0] in simple:
        want, fn = simple[argv[0]]
        if len(argv) - 1 < want:
            sys.stderr.write(__doc__)
            return 2
        fn(argv[1:])
        return 0
    ap = argparse.ArgumentParser(prog="catalog.py", description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = ap.add_subparsers(dest="cmd", required=True)
    e = sub.add_parser("enrich")
    add_api_options(e)
    e.set_defaults(fn=run_enrich)
    g = sub.add_parser("grow")
    add_api_options(g)
    g.set_defaults(fn=run_grow)
    r = sub.add_parser("make-release-catalog")
    add_api_options(r)
    r.add_argument("--out", default=os.path.join(ROOT, "dist", "catalog"),
                   help="the download site's catalog folder, as it will be published")
    r.add_argument("--base", help="the snapshot users have now (default: built from --base-ref)")
    r.add_argument("--base-ref", default="HEAD", help="the git commit of the release users have")
    r.add_argument("--version", help="the new catalog version (default: now, UTC)")
    r.add_argument("--no-grow", action="store_true", help="enrich only")
    r.add_argument("--dry-run", action="store_true", help="work on copies and write nothing")
    r.set_defaults(fn=release.make_release_catalog)
    a = ap.parse_args(argv)
    a.targets = targets(a)
    a.fn(a)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except (SourceError, ApiError, OSError) as e:
        sys.stderr.write(f"catalog: {e}\n")
        sys.exit(1)
    except KeyboardInterrupt:
        sys.stderr.write("catalog: stopped; the next run resumes from the cache\n")
        sys.exit(130)
