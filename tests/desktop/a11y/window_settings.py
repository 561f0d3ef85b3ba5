#!/usr/bin/python3
"""The settings page, driven through accessibility (run inside
dbus-run-session), against a real `lanto serve` and its config.toml:
  1. memory and a mirror changed and saved: config.toml holds them, and the
     key lanto does not know is still there; the restart is put off;
  2. memory out of range: a Russian message, and the file is unchanged;
  3. "Проверить" against a dead mirror says so within 10 s;
  4. the TV page's "Разрешить телевизору подключаться", with the restart
     accepted, leaves the service listening on every address;
  5. a proxy with a password: saved to a file only its owner may read, and
     the password is in no text on the screen, no answer and no log line.
"""
import json
import os
import stat
import sys
import time
import urllib.request

from session import Session, find, find_all, labels, press, showing, wait_for

UNKNOWN = 'newer_key = "kept"\n'


def listening_everywhere(port):
    """Whether a socket listens on 0.0.0.0:port (from /proc/net/tcp)."""
    want = "00000000:%04X" % port
    with open("/proc/net/tcp") as f:
        for line in f.readlines()[1:]:
            fields = line.split()
            if fields[1] == want and fields[3] == "0A":
                return True
    return False


def text_field(app, name):
    return wait_for("the field " + name, lambda: find(app, "text", name) or
                    find(app, "password text", name))


def set_text(app, name, value):
    text_field(app, name).queryEditableText().setTextContents(value)


def label_with(app, part, limit=20):
    return wait_for("a label with " + repr(part),
                    lambda: next((t for t in labels(app) if part in t), None), limit=limit)


def main(lanto):
    with Session(lanto, config_extra='update_url = ""\n' + UNKNOWN) as s:
        cfg = os.path.join(s.config_dir, "config.toml")
        app = s.open_window()
        press(wait_for("the settings section", lambda: find(app, "push button", "Настройки")))
        text_field(app, "Память для видео, МБ")
        print("ok: the settings page is open")

        # 1. Memory and a mirror; the restart is put off.
        set_text(app, "Память для видео, МБ", "512")
        set_text(app, "Адрес RuTor", "https://rutor.mirror.example")
        press(find(app, "push button", "Сохранить"))
        press(wait_for("the restart question", lambda: find(app, "push button", "Позже")))
        label_with(app, "Сохранено")
        text = open(cfg).read()
        for want in ("cache_mb = 512\n", 'rutor_url = "https://rutor.mirror.example"\n', UNKNOWN):
            if want not in text:
                raise AssertionError("config.toml lacks %r:\n%s" % (want, text))
        print("ok: memory and mirror saved, the unknown key kept")

        # 2. Out of range: refused in Russian, the file as it was.
        before = open(cfg).read()
        set_text(app, "Память для видео, МБ", "99999999")
        press(find(app, "push button", "Сохранить"))
        said = label_with(app, "Память для видео: от 64 до ")
        if open(cfg).read() != before:
            raise AssertionError("a refused value changed config.toml")
        print("ok: refused: " + said)

        # 3. A dead mirror, checked now.
        set_text(app, "Память для видео, МБ", "512")
        set_text(app, "Адрес RuTor", "http://127.0.0.1:9")
        set_text(app, "Адрес NNM-Club", "http://127.0.0.1:9")
        asked = time.monotonic()
        press(find(app, "push button", "Проверить прокси и зеркала"))
        said = label_with(app, "RuTor не отвечает", limit=10)
        print("ok: the dead mirror said within %.1f s: %r" % (time.monotonic() - asked, said))
        if "rutor_url = \"http://127.0.0.1:9\"" in open(cfg).read():
            raise AssertionError("a check saved the mirror")

        # 4. The TV page opens lanto to the home network, with a restart.
        if listening_everywhere(s.port):
            raise AssertionError("the service listens on every address before it was allowed")
        press(find(app, "push button", "На телевизоре"))
        press(wait_for("the allow button",
                       lambda: find(app, "push button", "Разрешить телевизору подключаться")))
        press(wait_for("the restart question", lambda: find(app, "push button", "Перезапустить")))
        wait_for("the service on every address", lambda: listening_everywhere(s.port), limit=30)
        text = open(cfg).read()
        if 'listen = "0.0.0.0:%d"' % s.port not in text:
            raise AssertionError("config.toml does not let the TV in:\n" + text)
        # The page comes back with the address (or, on a machine without a
        # home network, says so) and without the button.
        wait_for("the TV page after the restart", lambda: any(
            "Введите этот адрес" in t or "не подключён к домашней сети" in t
            for t in labels(app)), limit=30)
        if find_all(app, lambda a: a.name == "Разрешить телевизору подключаться" and showing(a)):
            raise AssertionError("the allow button is still there")
        if "restarting" not in open(s.log("serve.log")).read():
            raise AssertionError("the service log does not say it restarted")
        print("ok: the TV allowed, the service restarted on every address")

        # 5. A proxy with a password.
        secret = "s3cret-pw-77"
        press(wait_for("the settings section", lambda: find(app, "push button", "Настройки")))
        set_text(app, "Прокси", "http://viewer@127.0.0.1:3128")
        set_text(app, "Пароль прокси", secret)
        press(find(app, "push button", "Сохранить"))
        wait_for("the save", lambda: find(app, "push button", "Позже")
                 or any("Сохранено" in t for t in labels(app)), limit=20)
        later = find(app, "push button", "Позже")
        if later:
            press(later)
        label_with(app, "Сохранено")
        if secret not in open(cfg).read():
            raise AssertionError("config.toml does not hold the proxy's password")
        mode = stat.S_IMODE(os.stat(cfg).st_mode)
        if mode != 0o600:
            raise AssertionError("config.toml with a password has mode %o" % mode)
        shown = [a.name for a in find_all(app, lambda a: showing(a))]
        for a in find_all(app, lambda a: a.getRoleName() in ("text", "password text")):
            try:
                shown.append(a.queryText().getText(0, -1))
            except Exception:
                pass
        if any(secret in (t or "") for t in shown):
            raise AssertionError("the password is on the screen")
        req = urllib.request.Request(s.base + "/api/settings", headers={"X-Lanto": "1"})
        with urllib.request.urlopen(req, timeout=10) as r:
            answer = r.read().decode()
        if secret in answer or "viewer@127.0.0.1" not in json.dumps(json.loads(answer)):
            raise AssertionError("the settings answer: " + answer)
        for log in (s.log("serve.log"), os.path.join(s.config_dir, "window.log")):
            if secret in open(log, errors="replace").read():
                raise AssertionError("the password is in " + log)
        print("ok: the proxy's password is in config.toml (mode 600) alone")


if __name__ == "__main__":
    main(sys.argv[1])
