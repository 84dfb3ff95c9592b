#!/usr/bin/python3
"""The quarantine outlives the list, driven through the accessibility bus: a
scan quarantines an executable file, korvane quits and starts again with an
empty list, and Restore in the Quarantine window (Window > Open Quarantine)
shows the detection, asks, and brings the file back byte-exact with its mode
and times. Run under dbus-run-session; it starts a virtual X server of its own.
Arguments: the build folder."""
import os
import signal
import subprocess
import sys

import korvane_e2e as e2e
from korvane_e2e import TIMEOUT, application, find, named, press, status_text, wait_for

BUILD = sys.argv[1]
SIGNATURE = "Korvane.Test.Pattern"
PREFERENCES = e2e.QUARANTINE_PREFERENCES


def showing_alert(pid):
    pyatspi = e2e.pyatspi
    return find(application(pid), lambda node: node is not None and node.getRole() == pyatspi.ROLE_ALERT and
                node.getState().contains(pyatspi.STATE_SHOWING))


def held_rows(window):
    table = find(window, named("Held items", e2e.pyatspi.ROLE_TABLE))
    if table is None:
        return None
    cells = table.queryTable()
    return [tuple(cells.getAccessibleAt(row, column).name for column in range(2)) for row in range(cells.nRows)]


def stop(korvane):
    korvane.send_signal(signal.SIGTERM)
    assert korvane.wait(timeout=TIMEOUT) == 0


def main():
    e2e.run_with_x_server(run)


def run():
    pyatspi = e2e.pyatspi
    home, env = e2e.private_home()
    os.makedirs(env["XDG_CONFIG_HOME"] + "/korvane", mode=0o700)
    with open(env["XDG_CONFIG_HOME"] + "/korvane/org.korvane.Korvane.plist", "w") as out:
        out.write(PREFERENCES)
    os.makedirs(home + "/Quarantine")
    target = home + "/Downloads"
    os.makedirs(target)
    tool = target + "/tool.sh"
    engine = env["XDG_DATA_HOME"] + "/korvane/engine"
    subprocess.run([BUILD + "/tests/bin/app_e2e_engine", engine, "http://127.0.0.1:9/x.ndb", "--infected", tool],
                   check=True)
    os.chmod(tool, 0o4751)
    os.utime(tool, ns=(1600000000123456789, 1500000000987654321))
    with open(tool, "rb") as original:
        contents = original.read()

    korvane = subprocess.Popen(e2e.korvane(BUILD, target), env=env, cwd=home)
    try:
        wait_for("the end of the scan", lambda: status_text(korvane.pid) == "The scan is complete.")
        held = home + "/Quarantine/tool.sh"
        assert os.path.exists(held) and not os.path.exists(tool)
        assert os.stat(held).st_mode & 0o7777 == 0o400, oct(os.stat(held).st_mode)
        assert os.stat(home + "/Quarantine").st_mode & 0o777 == 0o700
        stop(korvane)

        # A new start: the infected list is empty, the quarantine still holds the file.
        korvane = subprocess.Popen(e2e.korvane(BUILD), env=env, cwd=home)
        app = lambda: application(korvane.pid)
        wait_for("korvane on the accessibility bus", app)
        press(wait_for("the Window menu", lambda: find(app(), named("Window", pyatspi.ROLE_MENU_ITEM))))
        item = wait_for("Open Quarantine", lambda: find(app(), named("Open Quarantine", pyatspi.ROLE_MENU_ITEM)))
        wait_for("the Window menu open", lambda: item.getState().contains(pyatspi.STATE_SHOWING))
        press(item)
        roles = (pyatspi.ROLE_FRAME, pyatspi.ROLE_WINDOW, pyatspi.ROLE_DIALOG)
        window = wait_for("the Quarantine window", lambda: korvane.poll() is None and next(
            (child for child in app() if child is not None and child.name == "Quarantine" and child.getRole() in roles),
            None))
        rows = wait_for("the held file listed", lambda: (lambda r: r if r else None)(held_rows(window)))
        assert rows == [(tool, SIGNATURE)], rows
        for name in ("Restore", "Restore To…", "Delete", "Check Again"):
            assert find(window, named(name, pyatspi.ROLE_PUSH_BUTTON)) is not None, name

        table = find(window, named("Held items", pyatspi.ROLE_TABLE))
        table.queryTable().addRowSelection(0)
        restore = find(window, named("Restore", pyatspi.ROLE_PUSH_BUTTON))
        wait_for("Restore enabled", lambda: restore.getState().contains(pyatspi.STATE_ENABLED))
        press(restore)
        alert = wait_for("the detection shown before restoring", lambda: showing_alert(korvane.pid))
        assert find(alert, lambda node: node is not None and SIGNATURE in (node.name or "")) is not None
        press(find(alert, named("Restore", pyatspi.ROLE_PUSH_BUTTON)))

        wait_for("the file back where it was found", lambda: os.path.exists(tool))
        wait_for("the window empty", lambda: held_rows(window) == [])
        with open(tool, "rb") as restored:
            assert restored.read() == contents
        facts = os.stat(tool)
        assert facts.st_mode & 0o7777 == 0o4751, oct(facts.st_mode)
        assert facts.st_mtime_ns == 1500000000987654321, facts.st_mtime_ns
        assert not os.listdir(home + "/Quarantine/.quarantineinfo")
        stop(korvane)
    finally:
        if korvane.poll() is None:
            korvane.send_signal(signal.SIGKILL)
            korvane.wait()
    print("korvane quarantine window: ok")


if __name__ == "__main__":
    main()
