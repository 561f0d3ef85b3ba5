"""Which outside entry is a source row's title: decided when clear, written
down for a person when not. Nothing here guesses between candidates."""
import dataclasses
import difflib

from sources import normalize

# Names at least this alike (after normalising) count as the same name with a
# spelling difference: "Terminator 2 - Judgment Day" and "Terminator 2: Judgement Day".
SIMILAR = 0.85


@dataclasses.dataclass
class Decision:
    pick: object = None          # the matched candidate, when clear
    exact: bool = False          # same name and same year
    reason: str = ""             # why a person must decide
    candidates: list = dataclasses.field(default_factory=list)


def likeness(names, other):
    best = 0.0
    for a in names:
        na = normalize(a)
        for b in other:
            nb = normalize(b)
            if not na or not nb:
                continue
            best = max(best, 1.0 if na == nb else difflib.SequenceMatcher(None, na, nb).ratio())
    return best


def decide(names, year, candidates):
    """names: the row's names; candidates: objects with .names() and .year."""
    scored = [(likeness(names, c.names()), c) for c in candidates]
    alike = [(s, c) for s, c in scored if s >= SIMILAR]
    if not alike:
        return Decision(reason="no candidate" if not candidates else "no candidate with this name",
                        candidates=[c for _, c in scored[:5]])
    if not year:
        if len(alike) == 1:
            return Decision(pick=alike[0][1], exact=alike[0][0] == 1.0)
        return Decision(reason="the row has no year and several candidates", candidates=[c for _, c in alike])
    near = [(s, c) for s, c in alike if c.year and abs(c.year - year) <= 1]
    if len(near) == 1:
        s, c = near[0]
        return Decision(pick=c, exact=s == 1.0 and c.year == year)
    if len(near) > 1:
        exact = [c for s, c in near if s == 1.0 and c.year == year]
        if len(exact) == 1:
            return Decision(pick=exact[0], exact=True)
        return Decision(reason="several candidates", candidates=[c for _, c in near])
    off = min(abs(c.year - year) if c.year else 9999 for _, c in alike)
    reason = "the candidates have no year" if off == 9999 else f"year off by {off}"
    return Decision(reason=reason, candidates=[c for _, c in alike])
