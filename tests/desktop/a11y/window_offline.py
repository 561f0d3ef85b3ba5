#!/usr/bin/python3
"""The window opened before its service (run inside dbus-run-session):
  1. at once it says it is connecting, with a spinner;
  2. after the first failed tries it says there is no connection and offers
     "Повторить";
  3. the service starts 5 s after the window: the home page's cards come
     without any press.
"""
import sys
import time

from session import Session, find, find_all, labels, showing, wait_for


def main(lanto):
    with Session(lanto, serve=False) as s:
        opened = time.monotonic()
        app = s.open_window()
        wait_for("the connecting text", lambda: "Подключаемся к lanto…" in labels(app), limit=5)
        wait_for("the spinner", lambda: find(app, "progress bar", "Загрузка"), limit=5)
        print("ok: connecting shown at once (%.1f s)" % (time.monotonic() - opened))
        wait_for("the failure and its retry button",
                 lambda: find(app, "push button", "Повторить") and
                 "Нет связи с lanto" in labels(app), limit=15)
        print("ok: no connection said, «Повторить» offered (%.1f s)" % (time.monotonic() - opened))

        time.sleep(max(0.0, 5.0 - (time.monotonic() - opened)))
        s.start([lanto, "serve"], "serve.log")
        started = time.monotonic()
        wait_for("the home page's cards without a press", lambda: find_all(
            app, lambda a: a.getRoleName() == "push button" and a.name.endswith(", фильм")
            and showing(a)), limit=40)
        if "service answered" not in s.window_log():
            raise AssertionError("the window log does not say the service answered")
        print("ok: the service came up 5 s late, home shown %.1f s later, no click" %
              (time.monotonic() - started))


if __name__ == "__main__":
    main(sys.argv[1])
