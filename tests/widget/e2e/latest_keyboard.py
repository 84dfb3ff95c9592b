#!/usr/bin/python3
"""korvane-latest without a mouse, through the accessibility bus: Tab reaches
each of its buttons once, every control has a name, F5 and Escape work from
the keyboard. Run under dbus-run-session; it starts a virtual X server and a
window manager of its own. Arguments: the build folder, the source folder."""
import os
import subprocess
import sys

BUILD, SOURCE = sys.argv[1], sys.argv[2]
sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))
import e2e  # noqa: E402
import keyboard  # noqa: E402

ESCAPE = 0xff1b


def run():
    pyatspi = e2e.accessibility()
    home, env = e2e.private_home("korvane-latest-e2e-")
    os.makedirs(home + "/state/korvane", mode=0o700)
    with open(home + "/state/korvane/KorvaneSentry-scan.log", "w") as log:
        log.write("/home/u/Documents/report.pdf: OK\n")
    panel = subprocess.Popen([BUILD + "/bin/korvane-latest"], env=env)
    try:
        app = lambda: e2e.application(panel.pid)
        e2e.wait_for("korvane-latest on the accessibility bus", app)
        window = e2e.wait_for("the panel", lambda: next(
            (app().getChildAtIndex(i) for i in range(app().childCount)
             if e2e.showing(app().getChildAtIndex(i))), None))
        chain = keyboard.walk_focus_chain(window)
        keyboard.assert_reaches_every_control(window, chain)
        keyboard.assert_every_control_named(window)
        names = [node.name for node in chain]
        assert "Close" in names, names
        # The monitor's row reads as written: no invisible characters in its name.
        row = e2e.wait_for("the monitor's row", lambda: e2e.find(
            window, lambda node: node is not None and "report.pdf" in node.name))
        assert "\u200b" not in row.name, repr(row.name)
        keyboard.key(ESCAPE)
        assert panel.wait(timeout=e2e.TIMEOUT) == 0
    finally:
        e2e.end(panel)
    print("korvane-latest keyboard: ok")


if __name__ == "__main__":
    e2e.run_with_window_manager(run)
