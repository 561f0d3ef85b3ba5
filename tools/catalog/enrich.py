"""The enrich step: each source row matched to TMDB (films, series) or
Shikimori (anime), and given its ids, image keys, rating, votes, popularity
and genres from there. Our own Russian title and description stay; empty ones
are filled. Rows the matcher cannot decide go to the review list unchanged."""
import collections
import os
import sys

import match
import shiki
import tmdb
from sources import NOT_THERE

KIND_ORDER = ("movie", "tv", "anime")
SAVE_EVERY = 100  # rows between two saves of the sources, so a killed run loses little


class Report:
    def __init__(self):
        self.count = {k: collections.Counter() for k in KIND_ORDER}
        self.review = []  # (row, reason, candidates)

    def add(self, kind, what):
        self.count[kind][what] += 1

    def unmatched(self, row, reason, candidates):
        """A row a person must decide: listed for review, counted as unmatched."""
        self.review.append((row, reason, candidates))
        self.add(row.kind, "unmatched")


def log(msg):
    sys.stderr.write(msg + "\n")
    sys.stderr.flush()


def candidates(search, row):
    """Search by the original title, then by the Russian one when that decides nothing."""
    queries = [q for q in (row.original, row.title) if q]
    seen, found = set(), []
    for i, q in enumerate(queries):
        for item in search(q):
            if item.id not in seen:
                seen.add(item.id)
                found.append(item)
        if i == 0 and len(queries) > 1 and match.decide([row.title, row.original], row.year, found).pick:
            break
    return found


def take_tmdb(row, item):
    row.tmdb = str(item.id)
    row.poster = item.poster or row.poster
    row.backdrop = item.backdrop or row.backdrop
    if item.votes:
        row.rating, row.votes = round(item.rating, 1), item.votes
    if item.pop:
        row.pop = round(item.pop, 3)
    if item.genres:
        row.genres = item.genres
    if not row.original and item.original and item.original != row.title:
        row.original = clean(item.original)
    if not row.overview and item.overview:
        row.overview = clean(item.overview)


def take_shiki(row, anime):
    row.shiki = str(anime.id)
    row.poster = anime.poster or row.poster
    if anime.score:
        row.rating = round(anime.score, 1)
    if anime.users:  # the users who listed it, in thousands: one scale for every anime row
        row.pop = round(anime.users / 1000, 3)
    if not row.original and anime.name and anime.name != row.title:
        row.original = clean(anime.name)
    if not row.overview and anime.description:
        row.overview = clean(anime.description)


def clean(text):
    """Text from an outside answer made fit for one TSV field: one line, no tabs."""
    return " ".join(text.replace("\t", " ").split())


def enrich_row(row, apis, report, taken):
    films = row.kind != "anime"
    api = apis["tmdb"] if films else apis["shiki"]
    pinned = row.tmdb if films else row.shiki
    if pinned == NOT_THERE:
        report.add(row.kind, "pinned out")
        return
    if pinned:
        item = tmdb.details(api, row.kind, pinned) if films else shiki.details(api, pinned)
        if item is None:
            report.unmatched(row, f"{'tmdb' if films else 'shiki'} id {pinned} is gone", [])
            return
        report.add(row.kind, "matched")
    else:
        if films:
            found = candidates(lambda q: tmdb.search(api, row.kind, q), row)
        else:
            found = candidates(lambda q: shiki.search(api, q), row)
        d = match.decide([row.title, row.original], row.year, found)
        if not d.pick:
            report.unmatched(row, d.reason, d.candidates)
            return
        owner = taken.get((films, d.pick.id))
        if owner and owner != row.id:
            report.unmatched(row, f"the same title as row {owner}", [d.pick])
            return
        taken[(films, d.pick.id)] = row.id
        report.add(row.kind, "matched")
        report.add(row.kind, "exact" if d.exact else "fuzzy")
        item = (tmdb.details(api, row.kind, d.pick.id) if films else shiki.details(api, d.pick.id)) or d.pick
    (take_tmdb if films else take_shiki)(row, item)


def enrich(sources, apis, report, only=None, review_path=None):
    """Every row (or those in `only`) in source order; saved as it goes."""
    rows = [r for r in sources.rows() if not only or r.id in only]
    # Ids other rows hold already: a second row matching one is the same work twice.
    taken = {}
    for r in sources.rows():
        ext = r.shiki if r.kind == "anime" else r.tmdb
        if ext.isdigit():
            taken[(r.kind != "anime", int(ext))] = r.id
    for i, row in enumerate(rows, 1):
        if ("shiki" if row.kind == "anime" else "tmdb") not in apis:
            continue
        before = row.values()
        enrich_row(row, apis, report, taken)
        if row.values() != before:
            report.add(row.kind, "changed")
        if i % SAVE_EVERY == 0:
            sources.save()
            log(f"enrich: {i}/{len(rows)} rows; " + requests_text(apis))
    sources.save()
    if review_path:
        write_review(review_path, report.review)
    return report


def requests_text(apis):
    return ", ".join(f"{name} {a.stats.requests} requests ({a.stats.cached} answered from the cache, "
                     f"{a.stats.throttled} told to wait)" for name, a in apis.items())


def write_review(path, entries):
    """The review list: one line per row a person must decide, with its candidates."""
    lines = [
        "# Rows the enrich step could not match on its own. Each keeps its values until decided.",
        "# To decide, put the right id in the row's tmdb or shiki column (or - when the title",
        "# is not on that site); the next run takes it as given.",
        "# id\twhere\trow\treason\tcandidates",
    ]
    for row, reason, cands in entries:
        name = row.title + (f" / {row.original}" if row.original else "")
        lines.append("\t".join([row.id, row.where, f"{name} ({row.year or '?'})", reason,
                                "; ".join(c.describe() for c in cands) or "-"]))
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(tmp, path)
