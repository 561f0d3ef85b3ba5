"""A polite JSON API client: rate limits, 429 with Retry-After, a disk cache.

Every answer (200 or 404) is kept on disk under a name made from the request
without its credentials, so a second run, or a run resumed after a kill,
asks nothing it has asked before. Credentials travel only in the request and
are never part of a cache file, a message or an error."""
import collections
import email.utils
import hashlib
import json
import os
import socket
import time
import urllib.error
import urllib.parse
import urllib.request


class ApiError(Exception):
    pass


class RateLimit:
    """At most `count` requests in any `seconds`, for each (count, seconds) window."""

    def __init__(self, windows, clock=time.monotonic, sleep=time.sleep):
        self.windows = windows
        self.clock, self.sleep = clock, sleep
        self.sent = collections.deque()
        self.longest = max((s for _, s in windows), default=0)

    def wait(self):
        while True:
            now = self.clock()
            while self.sent and now - self.sent[0] >= self.longest:
                self.sent.popleft()
            delay = 0.0
            for count, seconds in self.windows:
                recent = [t for t in self.sent if now - t < seconds]
                if len(recent) >= count:
                    delay = max(delay, recent[-count] + seconds - now)
            if delay <= 0:
                self.sent.append(now)
                return
            self.sleep(delay)

    def hold(self, seconds):
        """A server's Retry-After: nothing is sent before it passes."""
        self.sleep(seconds)


def retry_after(value, default):
    """Seconds to wait from a Retry-After header: a number or an HTTP date."""
    if not value:
        return default
    value = value.strip()
    if value.isdigit():
        return int(value)
    try:
        when = email.utils.parsedate_to_datetime(value)
        return max(0.0, when.timestamp() - time.time())
    except (TypeError, ValueError):
        return default


class Stats:
    def __init__(self):
        self.requests = 0
        self.cached = 0
        self.throttled = 0


class Api:
    def __init__(self, name, base, limits, cache_dir, *, params=None, headers=None, secrets=(),
                 max_age_days=None, timeout=30, tries=8):
        self.name = name
        self.base = base.rstrip("/")
        self.limit = RateLimit(limits)
        self.cache_dir = cache_dir
        self.params = dict(params or {})      # sent with every request, never cached or shown
        self.headers = dict(headers or {})
        self.secrets = [s for s in secrets if s]
        self.max_age = None if max_age_days is None else max_age_days * 86400
        self.timeout = timeout
        self.tries = tries
        self.stats = Stats()

    def redact(self, text):
        for s in self.secrets:
            text = text.replace(s, "***")
        return text

    def _cache_path(self, path, query):
        key = path + "?" + urllib.parse.urlencode(sorted(query.items()))
        digest = hashlib.sha256(f"{self.name} GET {key}".encode()).hexdigest()
        return key, os.path.join(self.cache_dir, self.name, digest[:2], digest + ".json")

    def get(self, path, **query):
        """(status, JSON value) for GET base+path; status is 200 or 404."""
        query = {k: str(v) for k, v in query.items() if v is not None}
        key, file = self._cache_path(path, query)
        hit = self._read_cache(file)
        if hit is not None:
            self.stats.cached += 1
            return hit["status"], hit["body"]
        status, body = self._fetch(path, query)
        self._write_cache(file, {"request": key, "fetched": int(time.time()), "status": status, "body": body})
        return status, body

    def _read_cache(self, file):
        try:
            with open(file, encoding="utf-8") as f:
                hit = json.load(f)
        except (OSError, ValueError):
            return None
        if self.max_age is not None and time.time() - hit.get("fetched", 0) > self.max_age:
            return None
        return hit

    def _write_cache(self, file, doc):
        os.makedirs(os.path.dirname(file), exist_ok=True)
        tmp = f"{file}.{os.getpid()}.tmp"
        with open(tmp, "w", encoding="utf-8") as f:
            json.dump(doc, f, ensure_ascii=False)
        os.replace(tmp, file)  # a kill leaves the old answer or the new one, never half of one

    def _fetch(self, path, query):
        url = self.base + path + "?" + urllib.parse.urlencode({**query, **self.params})
        shown = self.redact(f"{self.name} {path}")
        backoff = 1.0
        for attempt in range(1, self.tries + 1):
            self.limit.wait()
            self.stats.requests += 1
            req = urllib.request.Request(url, headers=self.headers)
            try:
                with urllib.request.urlopen(req, timeout=self.timeout) as r:
                    return 200, json.load(r)
            except urllib.error.HTTPError as e:
                if e.code == 404:
                    return 404, None
                if e.code == 429:
                    self.stats.throttled += 1
                    self.limit.hold(retry_after(e.headers.get("Retry-After"), backoff))
                    backoff = min(backoff * 2, 60)
                    continue
                if e.code in (401, 403):
                    raise ApiError(f"{shown}: {e.code} {e.reason} (is the key right?)") from None
                if e.code >= 500 and attempt < self.tries:
                    time.sleep(backoff)
                    backoff = min(backoff * 2, 60)
                    continue
                raise ApiError(f"{shown}: {e.code} {e.reason}") from None
            except (urllib.error.URLError, socket.timeout, ConnectionError, ValueError) as e:
                if attempt < self.tries:
                    time.sleep(backoff)
                    backoff = min(backoff * 2, 60)
                    continue
                reason = getattr(e, "reason", e)
                raise ApiError(self.redact(f"{shown}: {reason}")) from None
        raise ApiError(f"{shown}: still refused after {self.tries} tries")
