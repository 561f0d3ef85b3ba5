"""The grow step: the most popular films, series and anime not yet in the
sources, taken from TMDB's discover lists and Shikimori's popularity order
until each kind has its target count. A new row's every value comes from the
API; a title without a year or a poster is passed over."""
import shiki
import tmdb
from enrich import clean, log
from sources import Row, work_key

TARGETS = {"movie": 11891, "tv": 5439, "anime": 2046}
LAST_PAGE = 500  # TMDB's discover serves no page past this
MIN_VOTES = 10   # below this TMDB's rating says little and the entry is often a stub


class Known:
    """What the sources already hold: ids and (kind, year, name) keys."""

    def __init__(self, sources, kind):
        rows = [r for r in sources.rows() if r.kind == kind]
        self.count = len(rows)
        col = "shiki" if kind == "anime" else "tmdb"
        self.ids = {getattr(r, col) for r in rows if getattr(r, col).isdigit()}
        self.keys = set()
        for r in rows:
            for name in (r.title, r.original):
                if name:
                    self.keys.add(work_key(kind, r.year, name))

    def has(self, kind, ext_id, year, names):
        return str(ext_id) in self.ids or any(work_key(kind, year, n) in self.keys for n in names if n)

    def add(self, kind, ext_id, year, names):
        self.ids.add(str(ext_id))
        self.count += 1
        for n in names:
            if n:
                self.keys.add(work_key(kind, year, n))


def decades(kind):
    """Date filters that reach past the 10,000 titles one discover list gives."""
    field = "primary_release_date" if kind == "movie" else "first_air_date"
    for start in range(2020, 1899, -10):
        yield {f"{field}.gte": f"{start}-01-01", f"{field}.lte": f"{start + 9}-12-31"}


def grow_tmdb(sources, api, kind, target, report):
    known = Known(sources, kind)
    for filters in [{}, *decades(kind)]:
        page, total = 1, 1
        while known.count < target and page <= min(total, LAST_PAGE):
            items, total = tmdb.discover(api, kind, page, **{"vote_count.gte": MIN_VOTES, **filters})
            for it in items:
                if known.count >= target:
                    break
                if it.is_anime() or not it.year or not it.poster or not it.title:
                    continue
                if known.has(kind, it.id, it.year, it.names()):
                    continue
                original = it.original if it.original != it.title else ""
                row = Row(id="", title=clean(it.title), original=clean(original),
                          year=it.year, genres=it.genres, rating=round(it.rating, 1), votes=it.votes,
                          pop=round(it.pop, 3), overview=clean(it.overview), tmdb=str(it.id),
                          poster=it.poster, backdrop=it.backdrop)
                sources.add(kind, row)
                known.add(kind, it.id, it.year, it.names())
                report.add(kind, "added")
            page += 1
        if known.count >= target:
            break
    return known.count


def grow_shiki(sources, api, target, report):
    known = Known(sources, "anime")
    page = 1
    while known.count < target:
        batch = shiki.ranked(api, page)
        if not batch:
            break
        for a in batch:
            if known.count >= target:
                break
            if a.kind not in shiki.KINDS or not a.year or not a.poster:
                continue
            if known.has("anime", a.id, a.year, a.names()):
                continue
            full = shiki.details(api, a.id) or a
            title = a.russian or a.name
            row = Row(id="", title=clean(title),
                      original=clean(a.name) if a.name != title else "", year=a.year,
                      rating=round(a.score, 1), pop=round(full.users / 1000, 3),
                      overview=full.description and clean(full.description), shiki=str(a.id), poster=a.poster)
            sources.add("anime", row)
            known.add("anime", a.id, a.year, a.names())
            report.add("anime", "added")
        page += 1
        if page % 10 == 0:
            sources.save()
            log(f"grow: anime {known.count}/{target}")
    return known.count


def grow(sources, apis, report, targets=TARGETS):
    for kind in ("movie", "tv"):
        if "tmdb" in apis and targets.get(kind):
            n = grow_tmdb(sources, apis["tmdb"], kind, targets[kind], report)
            sources.save()
            log(f"grow: {kind} {n}/{targets[kind]}")
    if "shiki" in apis and targets.get("anime"):
        n = grow_shiki(sources, apis["shiki"], targets["anime"], report)
        sources.save()
        log(f"grow: anime {n}/{targets['anime']}")
