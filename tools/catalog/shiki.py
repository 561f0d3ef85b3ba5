"""The Shikimori API for anime."""
import os
import re

from api import Api

BASE = "https://shikimori.one"
# Shikimori's documented limits: 5 requests a second and 90 a minute.
LIMITS = [(5, 1.0), (90, 60.0)]
# Shikimori asks every client to name itself in User-Agent.
USER_AGENT = "lanto catalog tool (https://lanto.app)"
# Kinds that are shows or films; music videos, trailers and adverts are not.
KINDS = {"tv", "movie", "ova", "ona", "special", "tv_special"}


def client(cache_dir, max_age_days=None):
    base = os.environ.get("LANTO_SHIKI_API_URL", BASE)
    return Api("shiki", base, LIMITS, cache_dir, headers={"User-Agent": USER_AGENT},
               max_age_days=max_age_days)


def poster_key(image):
    """"shiki:" and the original image's path, without its cache-busting query;
    empty for Shikimori's placeholder."""
    path = ((image or {}).get("original") or "").split("?")[0]
    if not re.fullmatch(r"/system/[A-Za-z0-9_/.-]+\.(jpe?g|png|webp)", path):
        return ""
    return "shiki:" + path


def plain_text(description):
    """A description without Shikimori's markup: [character=1]Имя[/character] keeps
    its text, [[Имя]] too, and a trailing [source]…[/source] goes."""
    s = re.sub(r"\[source\].*?\[/source\]", "", description or "", flags=re.S)
    s = re.sub(r"\[\[([^\]]*)\]\]", r"\1", s)
    s = re.sub(r"\[/?[a-z_]+(?:=[^\]]*)?\]", "", s)
    return " ".join(s.split())


class Anime:
    def __init__(self, j):
        self.id = j["id"]
        self.name = j.get("name") or ""
        self.russian = j.get("russian") or ""
        self.kind = j.get("kind") or ""
        aired = j.get("aired_on") or ""
        self.year = int(aired[:4]) if aired[:4].isdigit() else 0
        self.poster = poster_key(j.get("image"))
        try:
            self.score = float(j.get("score") or 0)
        except ValueError:
            self.score = 0.0
        self.description = plain_text(j.get("description"))
        stats = j.get("rates_statuses_stats") or []
        self.users = sum(int(s.get("value") or 0) for s in stats)

    def names(self):
        return [n for n in (self.russian, self.name) if n]

    def describe(self):
        name = f"{self.russian} / {self.name}" if self.russian else self.name
        return f"shiki:{self.id} {name} ({self.year or '?'}) {self.kind}"


def search(api, query):
    status, body = api.get("/api/animes", search=query, limit=20)
    if status != 200:
        return []
    return [Anime(j) for j in body if (j.get("kind") or "") in KINDS]


def details(api, shiki_id):
    status, body = api.get(f"/api/animes/{shiki_id}")
    return Anime(body) if status == 200 else None


def ranked(api, page):
    """One page of 50 anime, most popular first; an empty list past the end."""
    status, body = api.get("/api/animes", order="popularity", limit=50, page=page)
    if status != 200:
        return []
    return [Anime(j) for j in body]
