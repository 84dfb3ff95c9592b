#!/usr/bin/python3
"""A user sets a schedule in korvane's preferences window, driven through the
accessibility bus: the monitor asks korvane to open its preferences (the
signal Korvane Sentry sends), the user picks the Schedules pane, a daily
update and a Sunday scan of the place chosen earlier, and saves. The timers
are then in the user's unit folder, systemctl (a stand-in on PATH that records
its arguments) was asked to load them, and the monitor was told to restart.
Run under dbus-run-session; it starts a virtual X server of its own.
Arguments: the build folder, and the prefix whose bin/korvane runs (the build
folder unless given); the scan service names that prefix's runner."""
import os
import plistlib
import shutil
import signal
import subprocess
import sys

import korvane_e2e as e2e
from korvane_e2e import TIMEOUT, find, named, press, status_text, wait_for

BUILD = sys.argv[1]
PREFIX = sys.argv[2] if len(sys.argv) > 2 else BUILD

SYSTEMCTL = """#!/bin/sh
printf '%s\\n' "$*" >> "{calls}"
if [ "$*" = "--user is-system-running" ]; then echo running; fi
exit 0
"""


def stand_in_systemctl(home):
    tools = home + "/tools"
    os.makedirs(tools)
    calls = home + "/systemctl.calls"
    with open(tools + "/systemctl", "w") as out:
        out.write(SYSTEMCTL.format(calls=calls))
    os.chmod(tools + "/systemctl", 0o755)
    return tools, calls


def labelled(root, label_text):
    """The control a label names (its buddy), as a screen reader finds it."""
    pyatspi = e2e.pyatspi
    label = find(root, named(label_text, pyatspi.ROLE_LABEL))
    for relation in label.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABEL_FOR:
            return relation.getTarget(0)
    return None


def key(symbol):
    e2e.pyatspi.Registry.generateKeyboardEvent(symbol, None, e2e.pyatspi.KEY_SYM)


def choose(combo, text):
    """Picks an item of a combo box as a keyboard user does: open its list, Home, Down to it, Return."""
    pyatspi = e2e.pyatspi
    items = combo.getChildAtIndex(0)
    names = [items.getChildAtIndex(i).name for i in range(items.childCount)]
    action = combo.queryAction()
    action.doAction([action.getName(i) for i in range(action.nActions)].index("ShowMenu"))
    wait_for("the list of %r open" % combo.name, lambda: items.getState().contains(pyatspi.STATE_SHOWING))
    key(0xff50)  # Home
    for _ in range(names.index(text)):
        key(0xff54)  # Down
    key(0xff0d)  # Return
    wait_for("%r chosen" % text, lambda: combo.name == text)


def read(path):
    with open(path) as text:
        return text.read()


def run():
    pyatspi = e2e.pyatspi
    home, env = e2e.private_home()
    tools, calls = stand_in_systemctl(home)
    env["PATH"] = tools + ":/usr/bin:/bin"
    env["TZ"] = "UTC"
    env["XDG_RUNTIME_DIR"] = home + "/runtime"
    os.makedirs(home + "/runtime/systemd", mode=0o700)
    os.makedirs(home + "/Documents")
    subprocess.run([BUILD + "/tests/bin/app_e2e_engine", env["XDG_DATA_HOME"] + "/korvane/engine",
                    "http://127.0.0.1:9/unused.ndb"], check=True)
    # A place the user chose for scheduled scans earlier.
    os.makedirs(env["XDG_CONFIG_HOME"] + "/korvane", mode=0o700)
    with open(env["XDG_CONFIG_HOME"] + "/korvane/org.korvane.Korvane.plist", "wb") as out:
        plistlib.dump({"ScheduledScans": [{"schedulePaths": "~/Documents"}]}, out)

    korvane = subprocess.Popen(e2e.korvane(PREFIX), env=env, cwd=home)
    monitor = None
    try:
        pid = korvane.pid
        app = lambda: e2e.application(pid)
        wait_for("korvane on the accessibility bus", app)
        licence = wait_for("the disclaimer", lambda: find(app(), named("Licence")))
        press(wait_for("its OK button", lambda: find(licence, named("OK", pyatspi.ROLE_PUSH_BUTTON))))
        wait_for("the engine version", lambda: "ClamAV 1.4.6" in status_text(pid))

        # What Korvane Sentry's "add or remove folders" sends.
        subprocess.run(["dbus-send", "--session", "--type=signal", "/org/korvane/Korvane/DistributedNotifications",
                        "org.korvane.Korvane.DistributedNotification.KorvaneShouldOpenPrefs",
                        "string:KorvaneSentry"], env=env, check=True)
        prefs = wait_for("the preferences window", lambda: find(app(), named("Preferences", pyatspi.ROLE_DIALOG)))
        wait_for("the monitor's pane", lambda: find(prefs, named("Watched folders", pyatspi.ROLE_TABLE))
                 .getState().contains(pyatspi.STATE_SHOWING))

        press(wait_for("the Schedules item", lambda: find(prefs, named("Schedules"))))
        choose(wait_for("the update days", lambda: labelled(prefs, "Update definitions")), "Every day")
        choose(wait_for("the scan days", lambda: labelled(prefs, "Scan")), "Every Sunday")

        wait_for("the place set up before", lambda: find(prefs, named("~/Documents")))

        # What reaches the monitor over the session bus from here on.
        bus_log = open(home + "/bus.log", "w")
        monitor = subprocess.Popen(["dbus-monitor", "--session",
                                    "type='signal',interface='org.korvane.Korvane.DistributedNotification'"],
                                   env=env, stdout=bus_log, stderr=subprocess.DEVNULL)
        wait_for("the bus watched", lambda: "NameAcquired" in read(home + "/bus.log"), timeout=30)
        press(find(prefs, named("Save", pyatspi.ROLE_PUSH_BUTTON)))
        units = env["XDG_CONFIG_HOME"] + "/systemd/user/"
        wanted = ["--user enable --now org.korvane.Korvane.freshclam.timer",
                  "--user enable --now org.korvane.Korvane.clamscan.timer"]
        wait_for("both timers loaded", lambda: all(line in read(calls).splitlines() for line in wanted))
        lines = read(calls).splitlines()
        assert lines[0] == "--user is-system-running", lines
        # The update job first, each read in again before it is enabled.
        assert lines.index(wanted[0]) < lines.index(wanted[1]), lines
        assert lines[lines.index(wanted[0]) - 1] == "--user daemon-reload", lines
        assert lines[lines.index(wanted[1]) - 1] == "--user daemon-reload", lines
        update_timer = read(units + "org.korvane.Korvane.freshclam.timer")
        scan_timer = read(units + "org.korvane.Korvane.clamscan.timer")
        assert "OnCalendar=*-*-* 15:45:00\n" in update_timer, update_timer
        assert "OnCalendar=Sun *-*-* 15:45:00\n" in scan_timer, scan_timer
        runner = os.path.realpath(PREFIX) + "/libexec/korvane/tickrun"
        service = read(units + "org.korvane.Korvane.clamscan.service")
        assert 'ExecStart="%s" "scan"\n' % runner in service, service
        with open(env["XDG_CONFIG_HOME"] + "/korvane/org.korvane.Korvane.plist", "rb") as domain:
            saved = plistlib.load(domain)
        assert saved["ScheduledUpdateDays"] == 3 and saved["ScheduledScanDays"] == 11, saved
        wait_for("the window closed", lambda: not find(app(), named("Preferences", pyatspi.ROLE_DIALOG)) or
                 not find(app(), named("Preferences", pyatspi.ROLE_DIALOG)).getState().contains(pyatspi.STATE_SHOWING))

        wait_for("the monitor told to restart", lambda: "member=KorvaneSentryShouldRestart" in read(home + "/bus.log"))
        assert 'string "KorvaneMainApp"' in read(home + "/bus.log"), read(home + "/bus.log")

        korvane.send_signal(signal.SIGTERM)
        assert korvane.wait(timeout=TIMEOUT) == 0
    finally:
        if monitor is not None:
            monitor.terminate()
            monitor.wait()
            bus_log.close()
        if korvane.poll() is None:
            korvane.send_signal(signal.SIGKILL)
            korvane.wait()
        shutil.rmtree(home, ignore_errors=True)
    print("korvane preferences: ok")


def main():
    e2e.run_with_x_server(run)


if __name__ == "__main__":
    main()
