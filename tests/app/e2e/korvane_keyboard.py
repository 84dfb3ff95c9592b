#!/usr/bin/python3
"""korvane without a mouse, as a keyboard user and a screen reader meet it,
through the accessibility bus: Tab walks every control of the main window and
of the preferences window once and leaves every table; Alt+digit, Ctrl+Tab
and each pane button's screen-reader action show every preferences pane, and
a field edited on each pane is saved; no control is left without a name.
Run under dbus-run-session; it starts a virtual X server of its own.
Arguments: the build folder."""
import os
import plistlib
import signal
import subprocess
import sys
import tempfile
import time

import korvane_e2e as e2e
from korvane_e2e import TIMEOUT, application, find, named, status_text, wait_for

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import keyboard  # noqa: E402
import screenshot  # noqa: E402

BUILD = sys.argv[1]
# Set to a folder (docs/), the run also keeps pictures of the windows with the focus shown.
PICTURES = os.environ.get("KORVANE_PICTURES")
FBDIR = tempfile.mkdtemp(prefix="korvane-screen-") if PICTURES else None
PREFS = "/korvane/org.korvane.Korvane.plist"
from keyboard import ALT, CONTROL, SHIFT  # noqa: E402
SPACE, TAB = 0x20, 0xff09

# Each pane: its button, its title, the control edited there.
PANES = [("General", "General", "Update the virus definitions when Korvane starts"),
         ("Quarantine", "Quarantine", None),
         ("Exclusions", "Exclusions", None),
         ("Logs", "Logs", "Keep a log of scans"),
         ("Schedules", "Schedules", "Open the scan log after a scheduled scan"),
         ("Sentry", "Korvane Sentry", "Offer to scan newly mounted drives"),
         ("Advanced", "Advanced", "Extra engine options")]


def showing(node):
    return node is not None and node.getState().contains(e2e.pyatspi.STATE_SHOWING)


def frame_of(app, role, name=None):
    for i in range(app.childCount):
        child = app.getChildAtIndex(i)
        if child is not None and child.getRole() == role and showing(child) and (name is None or child.name == name):
            return child
    return None


def pane_shown(prefs, title):
    pyatspi = e2e.pyatspi
    containers = (pyatspi.ROLE_PANEL, pyatspi.ROLE_FILLER, pyatspi.ROLE_GROUPING)
    return showing(find(prefs, lambda node: node is not None and node.name == title and
                        node.getRole() in containers and showing(node)))


def pane_button(prefs, label):
    pyatspi = e2e.pyatspi
    toolbar = find(prefs, lambda node: node is not None and node.getRole() == pyatspi.ROLE_TOOL_BAR)
    return find(toolbar, lambda node: node is not None and node.name == label and
                node.getRole() in (pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_CHECK_BOX))


def focus_on(prefs, label):
    """Tabs to the control named label, as a user would."""
    for _ in range(60):
        node = keyboard.focused(prefs)
        if node is not None and node.name == label:
            return node
        keyboard.key(TAB)
        wait_for("the focus to move", lambda: keyboard.focused(prefs) is not None, timeout=10)
    raise AssertionError("Tab never reaches %r" % label)


def picture(window, name):
    """The window as it looks now, into PICTURES (when set)."""
    if not PICTURES:
        return
    time.sleep(0.5)  # the focus frame drawn
    extents = window.queryComponent().getExtents(e2e.pyatspi.DESKTOP_COORDS)
    screenshot.save_png(FBDIR, os.path.join(PICTURES, name),
                        (extents.x, extents.y, extents.width, extents.height))


def do_action(node, *names):
    action = node.queryAction()
    offered = [action.getName(i) for i in range(action.nActions)]
    for name in names:
        if name in offered:
            action.doAction(offered.index(name))
            return name
    raise AssertionError("%s offers none of %s (only %s)" % (keyboard.describe(node), names, offered))


def run():
    pyatspi = e2e.pyatspi
    _, env = e2e.prepared_home(BUILD, {"build number": 999999})  # the disclaimer accepted earlier

    korvane = subprocess.Popen([BUILD + "/bin/korvane"], env=env)
    try:
        app = lambda: application(korvane.pid)
        wait_for("korvane on the accessibility bus", app)
        wait_for("the engine version", lambda: "ClamAV 1.4.6" in status_text(korvane.pid))
        window = wait_for("the main window", lambda: frame_of(app(), pyatspi.ROLE_FRAME))

        # The main window: Tab visits every control once and leaves the lists.
        chain = keyboard.walk_focus_chain(window)
        keyboard.assert_reaches_every_control(window, chain)
        keyboard.assert_every_control_named(window)
        names = [node.name for node in chain]
        assert "Infected files" in names and "Console" in names, names
        picture(window, "korvane-main-window-keyboard.png")

        # The add dialog from its button, by keyboard: its own focus chain, and a
        # typed path that is added as it was typed.
        home = env["HOME"]
        os.makedirs(home + "/Typed place")
        focus_on(window, "Add Places…")
        keyboard.key(SPACE)
        dialog = wait_for("the add dialog", lambda: frame_of(app(), pyatspi.ROLE_DIALOG, "Add Places to Scan"))
        chain = keyboard.walk_focus_chain(dialog)
        keyboard.assert_reaches_every_control(dialog, chain)
        keyboard.assert_every_control_named(dialog)
        location = focus_on(dialog, "Location")
        location.queryEditableText().setTextContents("")
        for character in "~/Typed place":
            keyboard.key(ord(character))
        wait_for("the typed path", lambda: location.queryText().getText(0, -1) == "~/Typed place")
        keyboard.key(0xff0d)  # Return: the dialog's default button, Add
        places = find(window, named("Places to scan", pyatspi.ROLE_LIST))
        try:
            wait_for("the typed place in the list", lambda: find(places, lambda node: node is not None and
                                                                  node.name.endswith("Typed place")), timeout=20)
        except AssertionError:
            rows = [places.getChildAtIndex(i).name for i in range(places.childCount)]
            dialogs = [child.name for child in [app().getChildAtIndex(i) for i in range(app().childCount)]]
            raise AssertionError("the list holds %s; windows %s" % (rows, dialogs))

        # Ctrl+, opens the preferences.
        keyboard.key(0x2c, CONTROL)
        prefs = wait_for("the preferences window", lambda: frame_of(app(), pyatspi.ROLE_DIALOG, "Preferences"))
        wait_for("the General pane", lambda: pane_shown(prefs, "General"))

        # Every pane by Alt+digit, by Ctrl+Tab and by its button's action; a
        # walk of each pane's focus chain; one edit on each that has a control.
        for index, (_, title, edited) in enumerate(PANES):
            keyboard.key(0x31 + index, ALT)
            wait_for("the %s pane after Alt+%d" % (title, index + 1), lambda: pane_shown(prefs, title))
            chain = keyboard.walk_focus_chain(prefs)
            keyboard.assert_reaches_every_control(prefs, chain)
            keyboard.assert_every_control_named(prefs)
            if edited is None:
                continue
            control = focus_on(prefs, edited)
            if title == "Schedules":
                picture(prefs, "korvane-preferences-keyboard.png")
            if control.getRole() == pyatspi.ROLE_CHECK_BOX:
                was = control.getState().contains(pyatspi.STATE_CHECKED)
                keyboard.key(SPACE)
                wait_for("%r changed" % edited, lambda: control.getState().contains(pyatspi.STATE_CHECKED) != was)
            else:
                control.queryEditableText().setTextContents("--max-filesize=20M")
                wait_for("the extra options set", lambda: control.queryText().getText(0, -1) == "--max-filesize=20M")

        keyboard.key(TAB, CONTROL)  # from the last pane round to the first
        wait_for("the General pane after Ctrl+Tab", lambda: pane_shown(prefs, "General"))
        keyboard.key(TAB, CONTROL | SHIFT)
        wait_for("the Advanced pane after Ctrl+Shift+Tab", lambda: pane_shown(prefs, "Advanced"))
        for label, title, _ in PANES:
            do_action(pane_button(prefs, label), "Toggle", "Press")
            wait_for("the %s pane by its button's action" % title, lambda: pane_shown(prefs, title))

        save = find(prefs, named("Save", pyatspi.ROLE_PUSH_BUTTON))
        do_action(save, "Press")
        wait_for("the preferences saved and closed", lambda: frame_of(app(), pyatspi.ROLE_DIALOG, "Preferences") is None)
        with open(env["XDG_CONFIG_HOME"] + PREFS, "rb") as stored:
            saved = plistlib.load(stored)
        assert saved.get("AdditionalCmdLineArgs") == "--max-filesize=20M", saved
        for key in ("UpdateDefsOnLaunch", "LogScans", "AutoOpenScanLog", "SentryScanVolumes"):
            assert key in saved, (key, saved)

        korvane.send_signal(signal.SIGTERM)
        assert korvane.wait(timeout=TIMEOUT) == 0
    finally:
        e2e.end(korvane)
    print("korvane keyboard: ok")


def main():
    e2e.run_with_window_manager(run, FBDIR)


if __name__ == "__main__":
    main()
