#!/usr/bin/python3
"""The real window driven by keys alone, as on a TV remote, with the focus
read back through the accessibility bus (run inside dbus-run-session):
  1. Tab walks from the window's start to the first card: every stop is a
     shown control with a spoken name, none is invisible;
  2. Right moves along the shelf, Down moves to the next shelf at the same
     column;
  3. Enter opens the focused card's title; Escape goes back to the home
     page with the same card focused again.
"""
import sys

import pyatspi

from session import Session, find_all, labels, showing, wait_for


def focused(app):
    """The one accessible that holds the keyboard focus, or None. Only shown
    branches are walked: a hidden page cannot hold it."""
    stack = [app]
    while stack:
        acc = stack.pop()
        try:
            state = acc.getState()
            if state.contains(pyatspi.STATE_FOCUSED) and acc is not app:
                return acc
            if acc is not app and not state.contains(pyatspi.STATE_SHOWING):
                continue
            stack.extend(c for c in (acc.getChildAtIndex(i) for i in range(acc.childCount))
                         if c is not None)
        except Exception:
            continue
    return None


def where(acc):
    e = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return e.x + e.width // 2, e.y + e.height // 2, e.width


def is_card(acc):
    return acc.getRoleName() == "push button" and acc.name.endswith(", фильм")


def focus_moves(s, app, key, before):
    """Presses the key and waits for the focus to leave `before`."""
    s.key(key)
    return wait_for("the focus to move on " + key,
                    lambda: (lambda f: f if f is not None and f.name != before else None)(
                        focused(app)), limit=5)


def walk_to_first_card(s, app):
    """Tabs from the window's start until a card has the focus; every stop on
    the way must be a shown control with a name."""
    s.focus_window()
    seen = []
    for _ in range(30):
        s.key("Tab")
        acc = wait_for("a focused control after Tab", lambda: focused(app), limit=5)
        state = acc.getState()
        if not (state.contains(pyatspi.STATE_SHOWING) and state.contains(pyatspi.STATE_VISIBLE)):
            raise AssertionError("the focus is on a control not shown: %s %r" % (
                acc.getRoleName(), acc.name))
        if not acc.name.strip():
            raise AssertionError("a tab stop without a spoken name: " + acc.getRoleName())
        seen.append("%s %r" % (acc.getRoleName(), acc.name))
        if is_card(acc):
            print("ok: tab order to the first card: " + "; ".join(seen))
            return acc
    raise AssertionError("no card after 30 tabs: " + "; ".join(seen))


def main(lanto):
    with Session(lanto) as s:
        app = s.open_window()
        wait_for("the home page's cards", lambda: find_all(
            app, lambda a: is_card(a) and showing(a)))
        first = walk_to_first_card(s, app)
        x0, y0, width = where(first)

        second = focus_moves(s, app, "Right", first.name)
        third = focus_moves(s, app, "Right", second.name)
        x2, y2, _ = where(third)
        if not (y2 == y0 and x2 > x0 + width):
            raise AssertionError("Right left the shelf: %r -> %r" % ((x0, y0), (x2, y2)))
        below = focus_moves(s, app, "Down", third.name)
        x3, y3, _ = where(below)
        if not (y3 > y2 and abs(x3 - x2) < width // 2):
            raise AssertionError("Down did not keep the column: %r -> %r" % ((x2, y2), (x3, y3)))
        print("ok: Right along the shelf, Down to the next shelf at the same column")

        name = below.name
        title = name.split(", ")[0]
        s.key("Return")
        wait_for("the title's page after Enter", lambda: title in labels(app))
        s.key("Escape")
        back = wait_for("the same card focused again after Escape", lambda: (
            lambda f: f if f is not None and f.name == name else None)(focused(app)))
        if not showing(back):
            raise AssertionError("the card focused after Escape is not shown")
        print("ok: Enter opened %r, Escape went back to its card" % title)


if __name__ == "__main__":
    main(sys.argv[1])
