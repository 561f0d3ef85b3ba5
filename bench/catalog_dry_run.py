#!/usr/bin/python3
"""make-release-catalog --dry-run on the real sources against local fakes of
TMDB and Shikimori that know every source row and enough popular titles for
the grow step to reach the full 19,376 (11,891 films, 5,439 series, 2,046
anime). The tool runs as shipped: Shikimori's 5 a second and 90 a minute,
20 a second to TMDB, an empty cache. Prints the tool's summary and the time.
Usage: bench/catalog_dry_run.py [--cache DIR]"""
import argparse
import os
import random
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
TOOL = os.path.join(ROOT, "tools", "catalog", "catalog.py")
sys.path.insert(0, os.path.join(ROOT, "tests", "catalog_tools"))
sys.path.insert(0, os.path.join(ROOT, "tools", "catalog"))
from fake_apis import Fake, World, anime, movie, series  # noqa: E402
from sources import Sources  # noqa: E402

EXTRA = {"movie": 11000, "tv": 5600, "anime": 2000}  # more than the grow step needs after its filters


def world_for(rows, rnd):
    """Each source row as the sites know it (a few with a second candidate or none),
    then popular titles the sources do not have."""
    films, shows, animes = [], [], []
    next_id = 1
    for r in rows:
        fate = rnd.random()
        if fate < 0.03:
            continue  # not on the site: the review list
        names = (r.title, r.original or r.title)
        date = f"{r.year}-05-01"
        copies = 2 if fate < 0.05 else 1  # two candidates of one name and year: the review list
        for _ in range(copies):
            next_id += 1
            if r.kind == "movie":
                films.append(movie(next_id, *names, date, pop=rnd.uniform(1, 300), genres=(18, 35)))
            elif r.kind == "tv":
                shows.append(series(next_id, *names, date, pop=rnd.uniform(1, 300), genres=(18,)))
            else:
                animes.append(anime(next_id, *names, date, users=rnd.randint(1000, 900000)))
    for i in range(EXTRA["movie"]):
        next_id += 1
        films.append(movie(next_id, f"Фильм {i}", f"Film {i}", f"{rnd.randint(1930, 2026)}-01-01",
                           pop=rnd.uniform(1, 200), votes=rnd.randint(10, 30000),
                           overview="Описание фильма " * 8))
    for i in range(EXTRA["tv"]):
        next_id += 1
        shows.append(series(next_id, f"Сериал {i}", f"Show {i}", f"{rnd.randint(1960, 2026)}-01-01",
                            pop=rnd.uniform(1, 200), votes=rnd.randint(10, 9000), overview="Описание сериала " * 8))
    for i in range(EXTRA["anime"]):
        next_id += 1
        animes.append(anime(next_id, f"Аниме {i}", f"Anime {i}", f"{rnd.randint(1980, 2026)}-01-01",
                            users=rnd.randint(1000, 800000), description="Описание [i]аниме[/i] " * 8))
    return World(movie=films, tv=shows), World(anime=animes)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cache", help="the tool's answer cache (default: a new, empty one)")
    a = ap.parse_args()
    work = tempfile.mkdtemp()
    src = os.path.join(ROOT, "data", "catalog")
    rows = Sources(src).rows()
    films_world, anime_world = world_for(rows, random.Random(20261216))
    key = "bench-key"
    tmdb = Fake("tmdb", films_world, key=key)
    shiki = Fake("shiki", anime_world, limits=[(5, 1.0), (90, 60.0)])
    base = os.path.join(work, "base.json.gz")
    subprocess.run([sys.executable, TOOL, "build", src, base], check=True, capture_output=True)
    env = dict(os.environ, TMDB_API_KEY=key, LANTO_TMDB_API_URL=tmdb.url, LANTO_SHIKI_API_URL=shiki.url)
    print(f"catalog dry run: {len(rows)} source rows, fakes with {len(films_world.items['movie'])} films, "
          f"{len(films_world.items['tv'])} series, {len(anime_world.items['anime'])} anime", flush=True)
    began = time.monotonic()
    r = subprocess.run([sys.executable, TOOL, "make-release-catalog", "--dry-run", "--base", base,
                        "--cache", a.cache or os.path.join(work, "cache")], env=env, text=True,
                       stdout=subprocess.PIPE)
    took = time.monotonic() - began
    print(r.stdout)
    print(f"wall time: {took:.0f} s; requests seen: TMDB {len(tmdb.log)}, Shikimori {len(shiki.log)} "
          f"({shiki.over_limit} over Shikimori's limits)")
    return r.returncode


if __name__ == "__main__":
    sys.exit(main())
