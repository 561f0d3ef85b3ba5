"""TMDB API v3 for films and series, in Russian (language=ru-RU)."""
import os

from api import Api, ApiError

BASE = "https://api.themoviedb.org"
# TMDB asks clients to stay under about 40 requests a second; we keep to half.
LIMITS = [(20, 1.0)]

# TMDB's genre ids to the catalog's 23 Russian names (ids absent here, such as
# news or talk shows, have no name in the catalog and are dropped).
MOVIE_GENRES = {
    28: "боевик", 12: "приключения", 16: "мультфильм", 35: "комедия", 80: "криминал",
    99: "документальный", 18: "драма", 10751: "семейный", 14: "фэнтези", 36: "история", 27: "ужасы",
    10402: "музыка", 9648: "детектив", 10749: "мелодрама", 878: "фантастика", 53: "триллер",
    10752: "военный", 37: "вестерн", 10770: "телевизионный фильм",
}
TV_GENRES = {
    10759: "боевик и приключения", 16: "мультфильм", 35: "комедия", 80: "криминал", 99: "документальный",
    18: "драма", 10751: "семейный", 10762: "детский", 9648: "детектив", 10765: "нф и фэнтези",
    10768: "война и политика", 37: "вестерн",
}
ANIMATION = 16


def client(cache_dir, max_age_days=None):
    """The client for TMDB_API_KEY (a v3 key, or a read-access token)."""
    key = os.environ.get("TMDB_API_KEY", "").strip()
    if not key:
        raise ApiError("TMDB_API_KEY is not set (a v3 API key or a read-access token)")
    base = os.environ.get("LANTO_TMDB_API_URL", BASE)
    if key.count(".") == 2 and len(key) > 64:  # a read-access token (a JWT) travels as a header
        return Api("tmdb", base, LIMITS, cache_dir, headers={"Authorization": "Bearer " + key},
                   secrets=[key], max_age_days=max_age_days)
    return Api("tmdb", base, LIMITS, cache_dir, params={"api_key": key}, secrets=[key],
               max_age_days=max_age_days)


def year_of(date):
    return int(date[:4]) if date and date[:4].isdigit() else 0


class Item:
    """One film or series as TMDB describes it (a search, discover or details answer)."""

    def __init__(self, kind, j):
        self.kind = kind
        self.id = j["id"]
        self.title = j.get("title" if kind == "movie" else "name") or ""
        self.original = j.get("original_title" if kind == "movie" else "original_name") or ""
        self.year = year_of(j.get("release_date" if kind == "movie" else "first_air_date"))
        self.poster = j.get("poster_path") or ""
        self.backdrop = j.get("backdrop_path") or ""
        self.rating = float(j.get("vote_average") or 0)
        self.votes = int(j.get("vote_count") or 0)
        self.pop = float(j.get("popularity") or 0)
        self.overview = j.get("overview") or ""
        self.language = j.get("original_language") or ""
        ids = j.get("genre_ids")
        if ids is None:
            ids = [g["id"] for g in j.get("genres") or []]
        self.genre_ids = ids
        table = MOVIE_GENRES if kind == "movie" else TV_GENRES
        self.genres = [table[g] for g in ids if g in table]

    def names(self):
        return [n for n in (self.title, self.original) if n]

    def is_anime(self):
        """Japanese animation: the catalog takes it from Shikimori as anime."""
        return self.language == "ja" and ANIMATION in self.genre_ids

    def describe(self):
        name = self.title if not self.original or self.original == self.title else f"{self.title} / {self.original}"
        return f"tmdb:{self.id} {name} ({self.year or '?'}) pop {self.pop:.1f}"


def search(api, kind, query):
    """The first page of a title search, most relevant first."""
    status, body = api.get(f"/3/search/{kind}", query=query, language="ru-RU", include_adult="false", page=1)
    if status != 200:
        return []
    return [Item(kind, j) for j in body.get("results") or []]


def details(api, kind, tmdb_id):
    status, body = api.get(f"/3/{kind}/{tmdb_id}", language="ru-RU")
    return Item(kind, body) if status == 200 else None


def discover(api, kind, page, **filters):
    """(items, total_pages) of the most popular titles; TMDB serves pages 1 to 500."""
    status, body = api.get(f"/3/discover/{kind}", language="ru-RU", sort_by="popularity.desc",
                           include_adult="false", page=page, **filters)
    if status != 200:
        return [], 0
    return [Item(kind, j) for j in body.get("results") or []], int(body.get("total_pages") or 0)
