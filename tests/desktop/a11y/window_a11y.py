#!/usr/bin/python3
"""The real window under a real X server, driven through the accessibility
bus the way a screen reader sees it (run inside dbus-run-session):
  1. types a query into the search field, finds the result card by its
     spoken name, presses it and sees the title's page open;
  2. presses a section button and sees its page;
  3. walks the whole tree and fails on any control or card without a name.
"""
import sys
import urllib.parse

import pyatspi

from session import (Session, find, find_all, labels, open_by_search, press, showing,
                     spoken_film, wait_for)

CONTROL_ROLES = ("push button", "toggle button", "combo box", "check box", "radio button", "text")
CONTAINERS = ("scroll bar", "scroll pane", "filler", "panel", "page tab list")


def unnamed_controls(app):
    out = []
    for acc in find_all(app, showing):
        role = acc.getRoleName()
        if role in CONTAINERS:
            continue
        control = acc.getState().contains(pyatspi.STATE_FOCUSABLE) or role in CONTROL_ROLES
        if control and not acc.name.strip():
            out.append(role)
    return out


def cards(app, suffix):
    return find_all(app, lambda a: a.getRoleName() == "push button" and a.name.endswith(suffix)
                    and showing(a))


def main(lanto):
    with Session(lanto) as s:
        app = s.open_window()
        wait_for("the home page's cards", lambda: cards(app, ", фильм"))

        query = "матрица"
        matrix = s.api("GET", "/api/catalog/search?q=" + urllib.parse.quote(query))[0]
        spoken = spoken_film(matrix)
        open_by_search(app, query, spoken)
        wait_for("the title opened",
                 lambda: 'msg="opening title" id=%s' % matrix["id"] in s.window_log())
        wait_for("the title's page", lambda: matrix["t"] in labels(app))
        print("ok: search, card %r pressed, title page shown" % spoken)
        missing = unnamed_controls(app)
        if missing:
            raise AssertionError("controls without a name on the title page: %s" % missing)

        press(wait_for("the films button", lambda: find(app, "push button", "Фильмы")))
        wait_for("the films page's sort select", lambda: find_all(
            app, lambda a: a.getRoleName() == "combo box" and a.description == "Сортировка"
            and a.name == "Популярные" and showing(a)))
        wait_for("the films page's cards", lambda: len(cards(app, ", фильм")) >= 60)
        print("ok: section button pressed, films page shown")

        missing = unnamed_controls(app)
        if missing:
            raise AssertionError("controls without a name: %s" % missing)
        press(wait_for("the TV button", lambda: find(app, "push button", "На телевизоре")))
        wait_for("the TV page", lambda: "Смотреть на телевизоре" in labels(app))
        missing = unnamed_controls(app)
        if missing:
            raise AssertionError("controls without a name on the TV page: %s" % missing)
        print("ok: every control and card has a name (home, title, films, TV)")


if __name__ == "__main__":
    main(sys.argv[1])
