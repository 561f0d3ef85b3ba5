"""Local fakes of the TMDB v3 and Shikimori APIs, answering in the shapes their
public documentation shows: the same field names, paging, error bodies, and
429 with Retry-After. Each fake logs what it was asked (credentials left out),
checks the client's credentials, and counts requests that broke a rate limit."""
import http.server
import json
import threading
import time
import urllib.parse


def norm(s):
    s = (s or "").casefold().replace("ё", "е")
    return " ".join("".join(c if c.isalnum() else " " for c in s).split())


class World:
    """What the fake sites know: TMDB films and series, Shikimori anime (details form)."""

    def __init__(self, movie=(), tv=(), anime=()):
        self.items = {"movie": list(movie), "tv": list(tv), "anime": list(anime)}
        self.by_id = {k: {e["id"]: e for e in v} for k, v in self.items.items()}
        self.words = {k: {} for k in self.items}  # word -> entries, for searches
        for kind, entries in self.items.items():
            for e in entries:
                for name in names(kind, e):
                    for w in set(norm(name).split()):
                        self.words[kind].setdefault(w, []).append(e)

    def search(self, kind, query):
        q = norm(query)
        if not q:
            return []
        first = q.split()[0]
        hits = [e for e in self.words[kind].get(first, ()) if any(q in norm(n) for n in names(kind, e))]
        seen, out = set(), []
        for e in sorted(hits, key=lambda e: -popularity(kind, e)):
            if e["id"] not in seen:
                seen.add(e["id"])
                out.append(e)
        return out


def names(kind, e):
    if kind == "movie":
        return [e.get("title"), e.get("original_title")]
    if kind == "tv":
        return [e.get("name"), e.get("original_name")]
    return [e.get("russian"), e.get("name")]


def popularity(kind, e):
    if kind == "anime":
        return sum(s["value"] for s in e.get("rates_statuses_stats", []))
    return e.get("popularity", 0)


TMDB_LIST_KEYS = {
    "movie": ["adult", "backdrop_path", "genre_ids", "id", "original_language", "original_title", "overview",
              "popularity", "poster_path", "release_date", "title", "video", "vote_average", "vote_count"],
    "tv": ["adult", "backdrop_path", "genre_ids", "id", "origin_country", "original_language", "original_name",
           "overview", "popularity", "poster_path", "first_air_date", "name", "vote_average", "vote_count"],
}
SHIKI_LIST_KEYS = ["id", "name", "russian", "image", "url", "kind", "score", "status", "episodes",
                   "episodes_aired", "aired_on", "released_on"]


def tmdb_list_form(kind, e):
    out = {k: e.get(k) for k in TMDB_LIST_KEYS[kind]}
    out["genre_ids"] = [g["id"] for g in e.get("genres", [])]
    return out


class Fake:
    """One fake site on 127.0.0.1; `api` is "tmdb" or "shiki"."""

    def __init__(self, api, world, *, key=None, token=None, limits=()):
        self.api, self.world = api, world
        self.key, self.token = key, token
        self.limits = limits          # (count, seconds) windows the site enforces
        self.log = []                 # (time, path, query without credentials, user agent)
        self.over_limit = 0           # requests that broke a limit (answered 429)
        self.throttle = []            # Retry-After values for the next requests, one each
        self.lock = threading.Lock()
        fake = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *a):
                pass

            def do_GET(self):
                fake.handle(self)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()

    def count(self, prefix=""):
        with self.lock:
            return sum(1 for _, p, _, _ in self.log if p.startswith(prefix))

    def reply(self, h, status, body, headers=()):
        data = json.dumps(body, ensure_ascii=False).encode()
        h.send_response(status)
        h.send_header("Content-Type", "application/json; charset=utf-8")
        h.send_header("Content-Length", str(len(data)))
        for k, v in headers:
            h.send_header(k, v)
        h.end_headers()
        h.wfile.write(data)

    def handle(self, h):
        u = urllib.parse.urlsplit(h.path)
        q = {k: v[0] for k, v in urllib.parse.parse_qs(u.query).items()}
        given_key = q.pop("api_key", None)
        now = time.monotonic()
        with self.lock:
            self.log.append((now, u.path, q, h.headers.get("User-Agent", "")))
            recent = [t for t, _, _, _ in self.log]
            # a little slack for the time between sending and arriving
            broke = any(sum(1 for t in recent if now - t < s * 0.95) > c for c, s in self.limits)
            throttled = self.throttle.pop(0) if self.throttle else None
            if broke:
                self.over_limit += 1
        if broke or throttled is not None:
            wait = str(throttled if throttled is not None else 1)
            if self.api == "tmdb":
                body = {"success": False, "status_code": 25,
                        "status_message": "Your request count (#) is over the allowed limit of (40)."}
            else:
                body = {"message": "Retry later", "code": 429}
            return self.reply(h, 429, body, [("Retry-After", wait)])
        if self.api == "tmdb":
            return self.tmdb(h, u.path, q, given_key)
        return self.shiki(h, u.path, q)

    def tmdb(self, h, path, q, given_key):
        auth = h.headers.get("Authorization", "")
        if not ((self.key and given_key == self.key) or (self.token and auth == "Bearer " + self.token)):
            return self.reply(h, 401, {"status_code": 7, "status_message":
                                       "Invalid API key: You must be granted a valid key.", "success": False})
        parts = path.strip("/").split("/")
        not_found = {"success": False, "status_code": 34,
                     "status_message": "The resource you requested could not be found."}
        if len(parts) == 3 and parts[0] == "3" and parts[1] == "search" and parts[2] in ("movie", "tv"):
            hits = self.world.search(parts[2], q.get("query", ""))
            return self.reply(h, 200, self.page(q, [tmdb_list_form(parts[2], e) for e in hits], 20))
        if len(parts) == 3 and parts[0] == "3" and parts[1] == "discover" and parts[2] in ("movie", "tv"):
            kind = parts[2]
            if int(q.get("page", "1")) > 500:
                return self.reply(h, 400, {"errors": ["page must be less than or equal to 500"]})
            field = "release_date" if kind == "movie" else "first_air_date"
            prefix = "primary_release_date" if kind == "movie" else "first_air_date"
            lo, hi = q.get(prefix + ".gte", ""), q.get(prefix + ".lte", "9999")
            least = int(q.get("vote_count.gte", "0"))
            hits = [e for e in self.world.items[kind]
                    if lo <= (e.get(field) or "") <= hi and e.get("vote_count", 0) >= least]
            hits.sort(key=lambda e: -e.get("popularity", 0))
            return self.reply(h, 200, self.page(q, [tmdb_list_form(kind, e) for e in hits], 20))
        if len(parts) == 3 and parts[0] == "3" and parts[1] in ("movie", "tv") and parts[2].isdigit():
            e = self.world.by_id[parts[1]].get(int(parts[2]))
            return self.reply(h, 200, e) if e else self.reply(h, 404, not_found)
        return self.reply(h, 404, not_found)

    def page(self, q, results, per):
        page = max(1, int(q.get("page", "1")))
        total = len(results)
        return {"page": page, "results": results[(page - 1) * per: page * per],
                "total_pages": (total + per - 1) // per, "total_results": total}

    def shiki(self, h, path, q):
        parts = path.strip("/").split("/")
        if not h.headers.get("User-Agent") or h.headers["User-Agent"].startswith("Python-urllib"):
            return self.reply(h, 403, {"message": "Add a User-Agent naming your application", "code": 403})
        if parts == ["api", "animes"]:
            limit = min(50, int(q.get("limit", "1")))
            page = max(1, int(q.get("page", "1")))
            if "search" in q:
                hits = self.world.search("anime", q["search"])
            else:
                hits = sorted(self.world.items["anime"], key=lambda e: -popularity("anime", e))
            chosen = hits[(page - 1) * limit: page * limit]
            return self.reply(h, 200, [{k: e.get(k) for k in SHIKI_LIST_KEYS} for e in chosen])
        if len(parts) == 3 and parts[:2] == ["api", "animes"] and parts[2].isdigit():
            e = self.world.by_id["anime"].get(int(parts[2]))
            if e:
                return self.reply(h, 200, e)
        return self.reply(h, 404, {"message": "Страница не найдена", "code": 404})


def movie(id, title, original, date, *, pop=10.0, poster=True, backdrop=True, rating=7.0, votes=1000,
          genres=(18,), overview="", language="en"):
    return {"adult": False, "id": id, "title": title, "original_title": original, "release_date": date,
            "popularity": pop, "poster_path": f"/m{id}p.jpg" if poster else None,
            "backdrop_path": f"/m{id}b.jpg" if backdrop else None, "vote_average": rating, "vote_count": votes,
            "genres": [{"id": g, "name": str(g)} for g in genres], "overview": overview,
            "original_language": language, "video": False}


def series(id, name, original, date, *, pop=10.0, rating=8.0, votes=500, genres=(18,), overview="",
           language="en"):
    return {"adult": False, "id": id, "name": name, "original_name": original, "first_air_date": date,
            "popularity": pop, "poster_path": f"/t{id}p.jpg", "backdrop_path": f"/t{id}b.jpg",
            "vote_average": rating, "vote_count": votes, "genres": [{"id": g, "name": str(g)} for g in genres],
            "overview": overview, "original_language": language, "origin_country": ["US"]}


def anime(id, russian, name, date, *, score="8.1", kind="tv", users=10000, description=""):
    return {"id": id, "name": name, "russian": russian, "kind": kind, "score": score, "status": "released",
            "episodes": 12, "episodes_aired": 12, "aired_on": date, "released_on": None,
            "url": f"/animes/{id}", "image": {"original": f"/system/animes/original/{id}.jpg?1674378220",
                                               "preview": f"/system/animes/preview/{id}.jpg?1674378220",
                                               "x96": f"/system/animes/x96/{id}.jpg?1674378220",
                                               "x48": f"/system/animes/x48/{id}.jpg?1674378220"},
            "description": description, "description_html": "", "genres": [],
            "rates_statuses_stats": [{"name": "Запланировано", "value": users // 2},
                                     {"name": "Просмотрено", "value": users - users // 2}]}
