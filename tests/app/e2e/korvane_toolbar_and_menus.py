#!/usr/bin/python3
"""The main window's toolbar and menus as a user meets them, through the
accessibility bus: the menus follow the state, the toolbar's Customize item
opens its dialog, an item added there appears on the toolbar, and the layout
is still there at the next start. Run under dbus-run-session; it starts a
virtual X server of its own. Arguments: the build folder."""
import os
import plistlib
import signal
import subprocess
import sys

import korvane_e2e as e2e
from korvane_e2e import TIMEOUT, application, find, named, press, status_text, wait_for

BUILD = sys.argv[1]
PREFS = "/korvane/org.korvane.Korvane.plist"


def start(env):
    korvane = subprocess.Popen([BUILD + "/bin/korvane"], env=env)
    wait_for("korvane on the accessibility bus", lambda: application(korvane.pid))
    return korvane


def stop(korvane):
    if korvane.poll() is None:
        korvane.send_signal(signal.SIGKILL)
        korvane.wait()


def atspi():
    return e2e.pyatspi


def enabled(node):
    return node.getState().contains(e2e.pyatspi.STATE_ENABLED)


def choose(app, menu, *items):
    """Opens a menu of the menu bar and answers the first of items found once it shows."""
    press(wait_for("the %s menu" % menu, lambda: find(app(), named(menu, atspi().ROLE_MENU_ITEM))))
    found = wait_for("the %s item" % items[0],
                     lambda: next(filter(None, (find(app(), named(item, atspi().ROLE_MENU_ITEM)) for item in items)),
                                  None))
    wait_for("the %s menu open" % menu, lambda: found.getState().contains(atspi().STATE_SHOWING))
    return found


def main():
    e2e.run_with_x_server(run)


def run():
    pyatspi = e2e.pyatspi
    _, env = e2e.private_home()
    subprocess.run([BUILD + "/tests/bin/app_e2e_engine", env["XDG_DATA_HOME"] + "/korvane/engine",
                    "http://127.0.0.1:9/none.ndb"], check=True)
    # The disclaimer accepted, and a layout the user made earlier: Start Scan and the Customize item.
    os.makedirs(env["XDG_CONFIG_HOME"] + "/korvane", mode=0o700)
    with open(env["XDG_CONFIG_HOME"] + PREFS, "wb") as out:
        plistlib.dump({"build number": 999999,
                       "MainToolbarItems": ["Start Scan Item Identifier", "No Such Item Identifier",
                                            "Customize Toolbar Item Identifier"]}, out)

    korvane = start(env)
    try:
        app = lambda: application(korvane.pid)
        wait_for("the engine version", lambda: "ClamAV 1.4.6" in status_text(korvane.pid))

        # The menus follow the state: idle, so Start Scan can be chosen and Stop cannot.
        start_scan = choose(app, "Scan", "Start Scan")
        assert enabled(start_scan)
        assert not enabled(find(app(), named("Stop", pyatspi.ROLE_MENU_ITEM)))
        press(find(app(), named("Scan", pyatspi.ROLE_MENU_ITEM)))  # closes it again
        # The monitor's item offers to start it, or to stop one that runs (another test's, on a shared machine).
        sentry = choose(app, "Window", "Start Korvane Sentry", "Stop Korvane Sentry")
        assert enabled(sentry)
        press(find(app(), named("Window", pyatspi.ROLE_MENU_ITEM)))

        # The unknown identifier gave no item; Customize opens the dialog.
        press(wait_for("the Customize button", lambda: find(app(), named("Customize", pyatspi.ROLE_PUSH_BUTTON))))
        dialog = wait_for("the customize dialog", lambda: find(app(), named("Customize Toolbar", pyatspi.ROLE_DIALOG)))
        available = wait_for("the available items", lambda: find(dialog, named("Available items", pyatspi.ROLE_LIST)))
        entries = [available.getChildAtIndex(i) for i in range(available.childCount)]
        names = [entry.name for entry in entries]
        assert "Clear Console" in names and "Start Scan" not in names, names
        press(entries[names.index("Clear Console")])  # its Toggle selects it
        add = find(dialog, named("Add →", pyatspi.ROLE_PUSH_BUTTON))
        wait_for("Add enabled", lambda: enabled(add))
        press(add)
        press(find(dialog, named("OK", pyatspi.ROLE_PUSH_BUTTON)))
        wait_for("Clear Console on the toolbar", lambda: find(app(), named("Clear Console", pyatspi.ROLE_PUSH_BUTTON)))

        press(choose(app, "File", "Quit"))
        assert korvane.wait(timeout=TIMEOUT) == 0
    finally:
        stop(korvane)
    with open(env["XDG_CONFIG_HOME"] + PREFS, "rb") as stored:
        items = plistlib.load(stored)["MainToolbarItems"]
    assert items == ["Start Scan Item Identifier", "Customize Toolbar Item Identifier",
                     "Clear Console Item Identifier"], items

    # The next start shows the same toolbar.
    korvane = start(env)
    try:
        app = lambda: application(korvane.pid)
        wait_for("Clear Console on the toolbar again",
                 lambda: find(app(), named("Clear Console", pyatspi.ROLE_PUSH_BUTTON)))
        assert find(app(), named("Update", pyatspi.ROLE_PUSH_BUTTON)) is None
        korvane.send_signal(signal.SIGTERM)
        assert korvane.wait(timeout=TIMEOUT) == 0
    finally:
        stop(korvane)
    print("korvane toolbar and menus: ok")


if __name__ == "__main__":
    main()
