"""The catalog's TSV sources: read, changed in place, written back.

A source file keeps its comments and line order; a row that did not change is
written back byte for byte, so a diff shows only what enrichment or growth
touched. Rows have 9 columns, or 13 once they carry ids and image keys (see
data/catalog/FORMAT.md)."""
import dataclasses
import glob
import os
import re

KINDS = {"m": "movie", "t": "tv", "a": "anime"}
LETTERS = {v: k for k, v in KINDS.items()}
GENRES = [
    "боевик", "приключения", "мультфильм", "комедия", "криминал", "документальный", "драма", "семейный",
    "фэнтези", "история", "ужасы", "музыка", "детектив", "мелодрама", "фантастика", "триллер", "военный",
    "вестерн", "телевизионный фильм", "боевик и приключения", "нф и фэнтези", "война и политика", "детский",
]
BASE_COLUMNS = 9
ALL_COLUMNS = 13
# An id column holding this is a decision pinned by hand: the title is not on that site.
NOT_THERE = "-"


class SourceError(Exception):
    pass


@dataclasses.dataclass
class Row:
    id: str
    title: str
    original: str = ""
    year: int = 0
    genres: list = dataclasses.field(default_factory=list)
    rating: float = 0.0
    votes: int = 0
    pop: float = 0.0
    overview: str = ""
    tmdb: str = ""      # TMDB id, or "-"
    shiki: str = ""     # Shikimori id, or "-"
    poster: str = ""    # image key: "/file.jpg" or "shiki:/system/..."
    backdrop: str = ""
    where: str = ""     # file:line, for messages

    @property
    def kind(self):
        return KINDS[self.id[0]]

    def values(self):
        """Everything but the place: what decides whether a row changed."""
        d = dataclasses.asdict(self)
        d.pop("where")
        return d


def number_text(x, places):
    """A number as the sources write it: no trailing zeros, empty for 0."""
    if not x:
        return ""
    s = f"{x:.{places}f}".rstrip("0").rstrip(".")
    return s


def render(row):
    cols = [row.id, row.title, row.original, str(row.year) if row.year else "", ",".join(row.genres),
            number_text(row.rating, 1), str(row.votes) if row.votes else "", number_text(row.pop, 3),
            row.overview]
    extra = [row.tmdb, row.shiki, row.poster, row.backdrop]
    if any(extra):
        cols += extra
    for c in cols:
        if "\t" in c or "\n" in c:
            raise SourceError(f"{row.where or row.id}: a tab or line break in {c[:40]!r}")
    return "\t".join(cols)


def parse_row(line, where):
    cols = line.split("\t")
    if len(cols) not in (BASE_COLUMNS, ALL_COLUMNS):
        raise SourceError(f"{where}: {len(cols)} fields, want {BASE_COLUMNS} or {ALL_COLUMNS}")
    cols = [c.strip() for c in cols] + [""] * (ALL_COLUMNS - len(cols))
    tid, rus, orig, year, genres, rating, votes, pop, overview, tmdb, shiki, poster, backdrop = cols
    if not tid or tid[0] not in KINDS or not tid[1:].isdigit():
        raise SourceError(f"{where}: bad id {tid!r}")
    if not rus:
        raise SourceError(f"{where}: no title")
    gl = [g for g in genres.split(",") if g]
    for g in gl:
        if g not in GENRES:
            raise SourceError(f"{where}: unknown genre {g!r}")
    for name, v in (("tmdb", tmdb), ("shiki", shiki)):
        if v and v != NOT_THERE and not v.isdigit():
            raise SourceError(f"{where}: bad {name} id {v!r}")
    if poster and not (re.fullmatch(r"/[A-Za-z0-9_-]+\.(jpe?g|png|webp)", poster)
                       or re.fullmatch(r"shiki:/system/[A-Za-z0-9_/.-]+\.(jpe?g|png|webp)", poster)):
        raise SourceError(f"{where}: bad poster key {poster!r}")
    if backdrop and not re.fullmatch(r"/[A-Za-z0-9_-]+\.(jpe?g|png|webp)", backdrop):
        raise SourceError(f"{where}: bad backdrop key {backdrop!r}")
    try:
        return Row(id=tid, title=rus, original=orig if orig != rus else "", year=int(year) if year else 0,
                   genres=gl, rating=float(rating) if rating else 0.0, votes=int(votes) if votes else 0,
                   pop=float(pop) if pop else 0.0, overview=overview, tmdb=tmdb, shiki=shiki,
                   poster=poster, backdrop=backdrop, where=where)
    except ValueError as e:
        raise SourceError(f"{where}: {e}") from None


class SourceFile:
    def __init__(self, path):
        self.path = path
        self.name = os.path.basename(path)
        self.lines = []  # text (comment or blank) or [Row, original text, original values]
        with open(path, encoding="utf-8") as f:
            for n, line in enumerate(f, 1):
                line = line.rstrip("\n")
                if not line.strip() or line.startswith("#"):
                    self.lines.append(line)
                    continue
                row = parse_row(line, f"{self.name}:{n}")
                self.lines.append([row, line, row.values()])

    def rows(self):
        return [entry[0] for entry in self.lines if isinstance(entry, list)]

    def add(self, row):
        row.where = f"{self.name}:{len(self.lines) + 1}"
        self.lines.append([row, None, None])

    def changed(self):
        return any(entry[0].values() != entry[2] for entry in self.lines if isinstance(entry, list))

    def text(self):
        out = []
        for entry in self.lines:
            if isinstance(entry, str):
                out.append(entry)
            else:
                row, original, before = entry
                out.append(original if before == row.values() else render(row))
        return "\n".join(out) + "\n"

    def save(self):
        """Written whole to a temporary file, then moved over the old one."""
        tmp = self.path + ".tmp"
        with open(tmp, "w", encoding="utf-8") as f:
            f.write(self.text())
        os.replace(tmp, self.path)


class Sources:
    """Every *.tsv file of a folder, with the checks that span files."""

    def __init__(self, folder):
        self.folder = folder
        self.files = [SourceFile(p) for p in sorted(glob.glob(os.path.join(folder, "*.tsv")))]
        seen, works = {}, {}
        for row in self.rows():
            if row.id in seen:
                raise SourceError(f"{row.where}: id {row.id} already used at {seen[row.id]}")
            seen[row.id] = row.where
            key = work_key(row.kind, row.year, row.original or row.title)
            if key in works:
                raise SourceError(f"{row.where}: {row.original or row.title} ({row.year}) is already "
                                  f"listed at {works[key]}")
            works[key] = row.where
        self._last = {}  # the highest number in use per kind letter
        for r in self.rows():
            self._last[r.id[0]] = max(self._last.get(r.id[0], 0), int(r.id[1:]))

    def rows(self):
        return [r for f in self.files for r in f.rows()]

    def save(self):
        for f in self.files:
            if f.changed() or any(isinstance(e, list) and e[1] is None for e in f.lines):
                f.save()

    def add(self, kind, row):
        """A new row of the kind: the next free id, in the file for its kind and year."""
        letter = LETTERS[kind]
        self._last[letter] = self._last.get(letter, 0) + 1
        row.id = f"{letter}{self._last[letter]}"
        self.file_for(kind, row.year).add(row)
        return row

    def file_for(self, kind, year):
        """Where a new row goes: the kind's file, films by the year range in the name."""
        if kind == "tv":
            return self._named("series.tsv")
        if kind == "anime":
            return self._named("anime.tsv")
        ranges = []
        for f in self.files:
            m = re.fullmatch(r"films_(?:to_(\d{4})|(\d{4})_(\d{4}))\.tsv", f.name)
            if m:
                lo, hi = (0, int(m.group(1))) if m.group(1) else (int(m.group(2)), int(m.group(3)))
                ranges.append((lo, hi, f))
        if not ranges:
            return self._named("films.tsv")
        for lo, hi, f in ranges:
            if lo <= year <= hi:
                return f
        return max(ranges, key=lambda r: r[1])[2]  # years past every range: the newest file

    def _named(self, name):
        for f in self.files:
            if f.name == name:
                return f
        path = os.path.join(self.folder, name)
        with open(path, "w", encoding="utf-8") as out:
            out.write("# See FORMAT.md.\n")
        f = SourceFile(path)
        self.files.append(f)
        return f


def normalize(name):
    """Lower case, ё as е, letters and digits kept, anything else one space."""
    s = name.casefold().replace("ё", "е")
    return " ".join("".join(c if c.isalnum() else " " for c in s).split())


def work_key(kind, year, name):
    """Two rows describe one work when kind, year and normalised name agree."""
    return (kind, year, normalize(name))
