#!/usr/bin/python3
"""The catalog pipeline (tools/catalog) against local fakes of TMDB and Shikimori:
matching, the review list, growth, resuming after a kill, 429, and the key."""
import glob
import gzip
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
TOOL = os.path.join(ROOT, "tools", "catalog", "catalog.py")
sys.path.insert(0, HERE)
from fake_apis import Fake, World, anime, movie, series  # noqa: E402

KEY = "k3y-0f-the-maintainer-5f1e2d"
TOKEN = "eyJhbGciOiJIUzI1NiJ9." + "a" * 80 + ".s1gnature-of-the-token"
HEADER = "# test rows\n"

SOURCES = {
    "films_to_1994.tsv": [
        "m1\tТерминатор 2: Судный день\tTerminator 2: Judgement Day\t1991\tбоевик\t8\t9000\t50\tНаше описание.",
        "m2\tДюна\tDune\t1984\tфантастика\t6.3\t2000\t20\t",
        "m3\tСолярис\tSolaris\t1975\tдрама\t7.7\t900\t8\t",
        "m4\tБрат\t\t1997\tкриминал\t8.1\t1500\t9\t",
    ],
    "films_1995_2009.tsv": [
        "m5\tМатрица\tThe Matrix\t1999\tфантастика\t8.2\t20000\t80\tНео узнаёт правду.",
        "m6\tНесуществующий фильм\tNo Such Film\t2003\tдрама\t5\t10\t1\t",
        "m12\tМатрица\tThe Matrix\t2000\tфантастика\t8\t100\t2\t",
    ],
    "films_2010_2026.tsv": [
        "m7\tПиноккио\tPinocchio\t2022\tсемейный\t6\t800\t30\t",
        "m8\tДюна\tDune\t2021\tфантастика\t7.8\t9000\t300\t",
        "m9\tПриглашённый\tThe Invited\t2020\tдрама\t6\t100\t3\t\t-\t\t\t",
        "m10\tДругой фильм\tAnother Film\t2011\tдрама\t6\t100\t3\t\t700\t\t\t",
    ],
    "series.tsv": [
        "t1\tВо все тяжкие\tBreaking Bad\t2008\tдрама\t8.9\t12000\t200\t",
    ],
    "anime.tsv": [
        "a1\tСтальной алхимик: Братство\tFullmetal Alchemist: Brotherhood\t2009\t\t9.1\t\t150\t",
        "a2\tТетрадь смерти\tDeath Note\t2006\t\t8.6\t\t120\tТетрадь, которая убивает.",
    ],
}

WORLD = dict(
    movie=[
        movie(280, "Терминатор 2: Судный день", "Terminator 2: Judgment Day", "1991-07-03", pop=60.5,
              rating=8.119, votes=12000, genres=(28, 878, 53), overview="Описание TMDB."),
        movie(841, "Дюна", "Dune", "1984-12-14", pop=25.0, rating=6.3, votes=2500, genres=(878,)),
        movie(438631, "Дюна", "Dune", "2021-09-15", pop=310.2, rating=7.8, votes=11000, genres=(878, 12)),
        movie(593, "Солярис", "Солярис", "1972-03-20", pop=9.0, language="ru"),
        movie(11000, "Брат", "Брат", "1997-05-17", pop=12.0, rating=8.0, votes=1700, genres=(80, 18),
              overview="Данила приезжает в Петербург.", language="ru"),
        movie(603, "Матрица", "The Matrix", "1999-03-30", pop=85.0, rating=8.2, votes=25000, genres=(28, 878)),
        movie(604, "Матрица: Перезагрузка", "The Matrix Reloaded", "2003-05-15", pop=40.0),
        movie(1300, "Пиноккио", "Pinocchio", "2022-09-07", pop=30.0),
        movie(1301, "Пиноккио", "Pinocchio", "2022-12-09", pop=35.0),
        movie(700, "Другой фильм", "Another Film", "2011-01-01", pop=4.5, rating=6.6, votes=321),
    ],
    tv=[series(1396, "Во все тяжкие", "Breaking Bad", "2008-01-20", pop=250.0, rating=8.9, votes=14000,
               genres=(18, 80, 10763))],
    anime=[
        anime(5114, "Стальной алхимик: Братство", "Fullmetal Alchemist: Brotherhood", "2009-04-05",
              score="9.1", users=300000),
        anime(1535, "Тетрадь смерти", "Death Note", "2006-10-04", score="8.62", users=400000,
              description="[character=80]Лайт Ягами[/character] находит [[тетрадь]]. [source]wiki[/source]"),
    ],
)


def write_sources(folder, sources=SOURCES, version="2026-12-15T12:00"):
    os.makedirs(folder, exist_ok=True)
    for name, rows in sources.items():
        with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
            f.write(HEADER + "\n".join(rows) + "\n")
    with open(os.path.join(folder, "version.txt"), "w") as f:
        f.write(version + "\n")


def read_rows(folder):
    rows = {}
    for path in glob.glob(os.path.join(folder, "*.tsv")):
        with open(path, encoding="utf-8") as f:
            for line in f:
                if line.strip() and not line.startswith("#"):
                    cols = line.rstrip("\n").split("\t")
                    cols += [""] * (13 - len(cols))
                    rows[cols[0]] = dict(zip(["id", "title", "original", "year", "genres", "rating", "votes",
                                              "pop", "overview", "tmdb", "shiki", "poster", "backdrop"], cols),
                                         file=os.path.basename(path), line=line.rstrip("\n"))
    return rows


class Pipeline(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.src = os.path.join(self.dir, "catalog")
        self.cache = os.path.join(self.dir, "cache")
        write_sources(self.src)
        self.tmdb = Fake("tmdb", World(**{k: v for k, v in WORLD.items() if k != "anime"}), key=KEY, token=TOKEN)
        self.shiki = Fake("shiki", World(anime=WORLD["anime"]), limits=[(5, 1.0), (90, 60.0)])

    def tearDown(self):
        self.tmdb.close()
        self.shiki.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def env(self, key=KEY):
        env = dict(os.environ, LANTO_TMDB_API_URL=self.tmdb.url, LANTO_SHIKI_API_URL=self.shiki.url,
                   TMDB_API_KEY=key)
        return env

    def run_tool(self, *args, key=KEY, check=True):
        r = subprocess.run([sys.executable, TOOL, *args, "--sources", self.src, "--cache", self.cache],
                           env=self.env(key), capture_output=True, text=True, timeout=300)
        if check and r.returncode != 0:
            self.fail(f"catalog.py {' '.join(args)} failed:\n{r.stdout}\n{r.stderr}")
        return r

    def test_enrich_matches_clear_rows_and_lists_the_rest_for_review(self):
        before = read_rows(self.src)
        self.run_tool("enrich")
        rows = read_rows(self.src)

        # A spelling difference and a year within one: matched; our title and description stay.
        m1 = rows["m1"]
        self.assertEqual((m1["tmdb"], m1["poster"], m1["backdrop"]), ("280", "/m280p.jpg", "/m280b.jpg"))
        self.assertEqual((m1["title"], m1["overview"]), ("Терминатор 2: Судный день", "Наше описание."))
        self.assertEqual((m1["rating"], m1["votes"], m1["pop"]), ("8.1", "12000", "60.5"))
        self.assertEqual(m1["genres"], "боевик,фантастика,триллер")
        # A remake with the same title: each row gets the film of its own year.
        self.assertEqual(rows["m2"]["tmdb"], "841")
        self.assertEqual(rows["m8"]["tmdb"], "438631")
        # A Russian-only title is found by its Russian name; an empty description is filled.
        self.assertEqual(rows["m4"]["tmdb"], "11000")
        self.assertEqual(rows["m4"]["overview"], "Данила приезжает в Петербург.")
        self.assertEqual(rows["m5"]["tmdb"], "603")
        # Series through TMDB's tv search; a genre without a catalog name (news) is dropped.
        self.assertEqual((rows["t1"]["tmdb"], rows["t1"]["genres"]), ("1396", "драма,криминал"))
        # Anime through Shikimori only: poster without its query, score, description without markup.
        a1, a2 = rows["a1"], rows["a2"]
        self.assertEqual((a1["shiki"], a1["poster"], a1["tmdb"], a1["pop"]),
                         ("5114", "shiki:/system/animes/original/5114.jpg", "", "300"))
        self.assertEqual((a2["rating"], a2["overview"]), ("8.6", "Тетрадь, которая убивает."))
        self.assertFalse(any("anime" in p or "Fullmetal" in json.dumps(q) for _, p, q, _ in self.tmdb.log))
        # A pinned id is taken as given (no search); "-" asks nothing at all.
        searched = [q.get("query") for _, p, q, _ in self.tmdb.log if "/search/" in p]
        self.assertNotIn("Another Film", searched)
        self.assertNotIn("The Invited", searched)
        self.assertEqual((rows["m10"]["rating"], rows["m10"]["votes"], rows["m10"]["poster"]),
                         ("6.6", "321", "/m700p.jpg"))
        self.assertEqual(rows["m9"]["line"], before["m9"]["line"])

        # Unclear rows keep their values, byte for byte, and are listed with their candidates.
        for rid in ("m3", "m6", "m7", "m12"):
            self.assertEqual(rows[rid]["line"], before[rid]["line"])
        with open(os.path.join(self.src, "review.txt"), encoding="utf-8") as f:
            review = {line.split("\t")[0]: line.rstrip("\n").split("\t") for line in f if not line.startswith("#")}
        self.assertEqual(set(review), {"m3", "m6", "m7", "m12"})
        self.assertEqual(review["m12"][3], "the same title as row m5")  # one work listed twice
        self.assertEqual(review["m3"][3], "year off by 3")
        self.assertIn("tmdb:593", review["m3"][4])
        self.assertEqual(review["m6"][3], "no candidate")
        self.assertEqual(review["m7"][3], "several candidates")
        self.assertIn("tmdb:1300", review["m7"][4])
        self.assertIn("tmdb:1301", review["m7"][4])
        self.assertEqual(review["m7"][1], "films_2010_2026.tsv:2")

        # The sources still build, and the snapshot carries the keys.
        snap = os.path.join(self.dir, "s.json.gz")
        subprocess.run([sys.executable, TOOL, "build", self.src, snap], check=True, capture_output=True)
        with gzip.open(snap) as f:
            titles = {t["id"]: t for t in json.load(f)["titles"]}
        self.assertEqual(titles["m5"]["p"], "/m603p.jpg")
        self.assertEqual(titles["a1"]["p"], "shiki:/system/animes/original/5114.jpg")
        self.assertNotIn("p", titles["m6"])

        # A second run asks neither site anything and changes nothing.
        n_tmdb, n_shiki = len(self.tmdb.log), len(self.shiki.log)
        self.run_tool("enrich")
        self.assertEqual((len(self.tmdb.log), len(self.shiki.log)), (n_tmdb, n_shiki))
        self.assertEqual(read_rows(self.src), rows)

    def test_a_pinned_decision_ends_the_review(self):
        self.run_tool("enrich")
        path = os.path.join(self.src, "films_2010_2026.tsv")
        with open(path, encoding="utf-8") as f:
            text = f.read()
        with open(path, "w", encoding="utf-8") as f:
            f.write(text.replace("\tсемейный\t6\t800\t30\t\n", "\tсемейный\t6\t800\t30\t\t1301\t\t\t\n"))
        self.run_tool("enrich")
        self.assertEqual(read_rows(self.src)["m7"]["poster"], "/m1301p.jpg")
        with open(os.path.join(self.src, "review.txt"), encoding="utf-8") as f:
            self.assertNotIn("m7\t", f.read())

    def test_429_is_honoured_and_the_documented_limits_kept(self):
        self.tmdb.throttle = [2, 1]
        self.shiki.throttle = [1]
        self.run_tool("enrich")
        log = self.tmdb.log
        # The request after each 429 waits out its Retry-After.
        self.assertGreaterEqual(log[1][0] - log[0][0], 1.9)
        self.assertGreaterEqual(log[2][0] - log[1][0], 0.9)
        self.assertGreaterEqual(self.shiki.log[1][0] - self.shiki.log[0][0], 0.9)
        self.assertEqual(read_rows(self.src)["m1"]["tmdb"], "280")
        self.assertEqual(read_rows(self.src)["a1"]["shiki"], "5114")
        # Shikimori's 5 a second and 90 a minute were never broken by the tool itself.
        self.assertEqual(self.shiki.over_limit, 0)
        # Shikimori sees an application's name in User-Agent.
        self.assertTrue(all(ua.startswith("lanto") for _, _, _, ua in self.shiki.log))

    def test_the_key_never_reaches_a_file_or_the_output(self):
        for key in (KEY, TOKEN):
            shutil.rmtree(self.cache, ignore_errors=True)
            write_sources(self.src)
            out = os.path.join(self.dir, "site")
            base = os.path.join(self.dir, "base.json.gz")
            subprocess.run([sys.executable, TOOL, "build", self.src, base], check=True, capture_output=True)
            r1 = self.run_tool("enrich", key=key)
            r2 = self.run_tool("make-release-catalog", "--base", base, "--out", out, "--no-grow",
                               "--version", "2026-12-20T10:00", key=key)
            self.assertEqual(read_rows(self.src)["m5"]["tmdb"], "603")  # the key was used
            texts = [r1.stdout, r1.stderr, r2.stdout, r2.stderr]
            for path in glob.glob(os.path.join(self.dir, "**"), recursive=True):
                if os.path.isfile(path):
                    with open(path, "rb") as f:
                        data = f.read()
                    texts.append(gzip.decompress(data).decode() if path.endswith(".gz") else data.decode("utf-8", "replace"))
            self.assertFalse([t for t in texts if key in t], f"the key {key[:8]}… was written somewhere")
        # A wrong key: a clear error that does not repeat it.
        shutil.rmtree(self.cache)
        r = self.run_tool("enrich", key="wrong-" + KEY, check=False)
        self.assertEqual(r.returncode, 1)
        self.assertIn("401", r.stderr)
        self.assertNotIn(KEY, r.stderr + r.stdout)

    def test_grow_takes_the_most_popular_new_titles_once(self):
        extra = [movie(9000 + i, f"Новый фильм {i}", f"New Film {i}", f"20{10 + i % 10}-05-01", pop=500 - i)
                 for i in range(8)]
        extra += [movie(8000, "Матрица", "The Matrix", "1999-03-30", pop=999),          # same work, other id
                  movie(8001, "Без постера", "No Poster", "2015-01-01", pop=998, poster=False),
                  movie(8002, "Аниме-фильм", "Anime Film", "2016-01-01", pop=997, genres=(16,), language="ja"),
                  movie(8003, "Старый фильм", "Old Film", "1980-01-01", pop=996)]
        self.tmdb.world = World(movie=WORLD["movie"] + extra, tv=WORLD["tv"])
        self.shiki.world = World(anime=WORLD["anime"] + [
            anime(30, "Новое аниме", "New Anime", "2020-01-10", users=900000, description="Описание [i]аниме[/i]."),
            anime(31, "Клип", "Music Clip", "2020-01-10", kind="music", users=800000)])
        self.run_tool("enrich")
        r = self.run_tool("grow", "--target", "movie=15", "--target", "tv=1", "--target", "anime=3")
        rows = read_rows(self.src)
        movies = [v for v in rows.values() if v["id"].startswith("m")]
        self.assertEqual(len(movies), 15, r.stdout)
        by_tmdb = {v["tmdb"]: v for v in movies}
        self.assertIn("8003", by_tmdb)
        self.assertEqual(by_tmdb["8003"]["file"], "films_to_1994.tsv")
        self.assertEqual(by_tmdb["9000"]["file"], "films_2010_2026.tsv")
        self.assertEqual((by_tmdb["8003"]["id"], by_tmdb["9000"]["id"]), ("m13", "m14"))  # most popular first
        for absent in ("8000", "8001", "8002", "9004", "9005"):  # a duplicate, no poster, anime; then full
            self.assertNotIn(absent, by_tmdb)
        new = [v for v in rows.values() if v["shiki"] == "30"]
        self.assertEqual(len(new), 1)
        self.assertEqual((new[0]["title"], new[0]["original"], new[0]["overview"], new[0]["poster"], new[0]["pop"]),
                         ("Новое аниме", "New Anime", "Описание аниме.", "shiki:/system/animes/original/30.jpg", "900"))
        self.assertFalse(any(v["shiki"] == "31" for v in rows.values()))
        # The grown sources still build.
        subprocess.run([sys.executable, TOOL, "build", self.src, os.path.join(self.dir, "g.json.gz")], check=True,
                       capture_output=True)

    def test_a_killed_run_resumes_without_asking_again(self):
        rows = {"films_2010_2026.tsv": [f"m{i}\tФильм {i}\tFilm Number {i}\t2015\tдрама\t6\t100\t3\t"
                                        for i in range(1, 121)],
                "anime.tsv": [], "series.tsv": []}
        world = World(movie=[movie(5000 + i, f"Фильм {i}", f"Film Number {i}", "2015-02-02", pop=i)
                             for i in range(1, 121)])
        self.tmdb.world = world
        shutil.rmtree(self.src)
        write_sources(self.src, rows)
        clean_src = shutil.copytree(self.src, os.path.join(self.dir, "clean"))

        p = subprocess.Popen([sys.executable, TOOL, "enrich", "--sources", self.src, "--cache", self.cache],
                             env=self.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 60
        while self.tmdb.count() < 90 and time.monotonic() < deadline:
            time.sleep(0.01)
        p.send_signal(signal.SIGKILL)
        p.wait()
        first = self.tmdb.count()
        self.assertLess(first, 240, "the run ended before it could be killed")
        self.run_tool("enrich")
        resumed = self.tmdb.count()

        # A clean run of the same rows, on its own cache.
        self.tmdb.log.clear()
        subprocess.run([sys.executable, TOOL, "enrich", "--sources", clean_src, "--cache",
                        os.path.join(self.dir, "cache2")], env=self.env(), check=True, capture_output=True)
        # Only the request the kill cut off, whose answer never arrived, may be asked twice.
        self.assertLessEqual(resumed, self.tmdb.count() + 1, "the resumed run asked again what it had asked")
        self.assertEqual({k: v["line"] for k, v in read_rows(self.src).items()},
                         {k: v["line"] for k, v in read_rows(clean_src).items()})

    def test_release_writes_the_index_the_delta_and_a_summary(self):
        base = os.path.join(self.dir, "base.json.gz")
        subprocess.run([sys.executable, TOOL, "build", self.src, base], check=True, capture_output=True)
        out = os.path.join(self.dir, "site")
        dry = self.run_tool("make-release-catalog", "--base", base, "--out", out, "--no-grow", "--dry-run",
                            "--version", "2026-12-20T10:00")
        self.assertIn("dry run", dry.stdout)
        self.assertFalse(os.path.exists(out))
        self.assertEqual(read_rows(self.src)["m5"]["tmdb"], "")
        r = self.run_tool("make-release-catalog", "--base", base, "--out", out, "--no-grow",
                          "--version", "2026-12-20T10:00")
        with open(os.path.join(out, "index.json")) as f:
            index = json.load(f)
        self.assertEqual(index, {"latest": "2026-12-20T10:00",
                                 "deltas": {"2026-12-15T12:00": "delta-20261215T1200.json.gz"}})
        with gzip.open(os.path.join(out, index["deltas"]["2026-12-15T12:00"])) as f:
            d = json.load(f)
        self.assertEqual((d["base"], d["version"]), ("2026-12-15T12:00", "2026-12-20T10:00"))
        upserts = {t["id"]: t for t in d["upsert"]}
        self.assertEqual(upserts["m5"]["p"], "/m603p.jpg")
        self.assertNotIn("m6", upserts)  # unchanged rows stay out of the delta
        lines = r.stdout.splitlines()
        # m9 is pinned as not on TMDB: neither matched nor unmatched.
        self.assertIn("movie      11        6          4        6      0", lines)
        self.assertIn("anime       2        2          0        2      0", lines)
        self.assertTrue(any(line.startswith("delta 2026-12-15T12:00 -> 2026-12-20T10:00: 9 upserted")
                            for line in lines), r.stdout)
        with open(os.path.join(self.src, "version.txt")) as f:
            self.assertEqual(f.read().strip(), "2026-12-20T10:00")


if __name__ == "__main__":
    unittest.main()
