#!/usr/bin/python3
"""The real korvane-sentry under a virtual X server with no tray, on the
private session bus this script runs in (dbus-run-session), with a stand-in
notification server: the monitor says once how to reach it without a tray; the
notification server restarts; an infected file written into a watched folder
is quarantined at once ("SentryQuarantineFiles") and announced; a click on the
notification opens the infected-items window, seen through the accessibility
bus. Then a tray appears (a stand-in StatusNotifierWatcher): the monitor waits
until its list is cleared, then restarts itself and shows its icon there.
Arguments: the build folder, the source folder."""
import json
import os
import plistlib
import signal
import subprocess
import sys
import time

BUILD, SOURCE = sys.argv[1], sys.argv[2]
sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))
import e2e  # noqa: E402
import keyboard  # noqa: E402

SERVER = os.path.join(SOURCE, "tests", "monitor", "e2e", "notification_server.py")
WATCHER = os.path.join(SOURCE, "tests", "monitor", "e2e", "status_notifier_watcher.py")
# The test signature's pattern (tests/support/TestEngine), split so that this script is no sample itself.
INFECTED = b"harmless test file: " + b"KORVANE-HARMLESS-" + b"TEST-PATTERN" + b"\n"


def records(log):
    if not os.path.exists(log):
        return []
    with open(log) as lines:
        return [json.loads(line) for line in lines if line.strip()]


notifications = records


def start_stand_in(script, log):
    server = subprocess.Popen(["/usr/bin/python3", script, log])
    e2e.wait_for("the stand-in " + os.path.basename(script), lambda: "ready" in records(log), 30)
    return server


def start_server(log):
    return start_stand_in(SERVER, log)


def stop(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def write_preferences(home):
    folder = home + "/config/korvane"
    os.makedirs(folder, mode=0o700)
    with open(folder + "/org.korvane.Korvane.plist", "wb") as out:
        plistlib.dump({
            "SentryFolderArray": [{"pathName": home + "/watched", "WatchSubdirs": True}],
            "UpdateDefsOnLaunch": False,
            "SentryQuarantineFiles": True,
            "QuarantineFolder": home + "/Quarantine",
        }, out)


def main():
    # The window manager gives the window the click opens the keyboard.
    e2e.run_with_window_manager(run)


def run():
    home, env = e2e.private_home("korvane-sentry-e2e-")
    for folder in ("watched/inbox", "Quarantine", "runtime"):
        os.makedirs(home + "/" + folder, mode=0o700)
    env.update({
        "XDG_RUNTIME_DIR": home + "/runtime",
        "XDG_CURRENT_DESKTOP": "",
        "KORVANE_SYSLOG_CAPTURE": home + "/syslog",
    })
    engine = home + "/data/korvane/engine"
    subprocess.run([BUILD + "/tests/bin/app_e2e_engine", engine, "http://127.0.0.1:9/unused.ndb"], check=True)
    write_preferences(home)
    syslog = lambda: open(home + "/syslog").read() if os.path.exists(home + "/syslog") else ""

    first_log, second_log = home + "/notifications-1", home + "/notifications-2"
    server = start_server(first_log)
    watcher = relaunched = None
    sentry = subprocess.Popen([BUILD + "/bin/korvane-sentry"], env=env)
    try:
        # No tray here: said once, in a notification.
        no_tray = e2e.wait_for("the no-tray notification",
                               lambda: [n for n in notifications(first_log)
                                        if isinstance(n, dict) and "no system tray" in n["body"]])
        assert len(no_tray) == 1, no_tray

        # The notification server goes away and another takes its place.
        stop(server)
        server = start_server(second_log)

        e2e.wait_for("watching", lambda: "Watching " in syslog())
        original = home + "/watched/inbox/invoice.pdf.exe"
        with open(original, "wb") as out:
            out.write(INFECTED)

        found = e2e.wait_for("the detection's notification",
                             lambda: [n for n in notifications(second_log)
                                      if isinstance(n, dict) and n["summary"] == "Infection Found!"], 90)
        assert found[0]["body"].startswith("invoice.pdf.exe infected with Korvane.Test.Pattern"), found
        assert "default" in found[0]["actions"], found
        quarantined = home + "/Quarantine/invoice.pdf.exe"
        e2e.wait_for("the file in the quarantine folder", lambda: os.path.exists(quarantined), 30)
        assert not os.path.exists(original)

        pyatspi = e2e.accessibility()
        app = lambda: e2e.application(sentry.pid)
        e2e.wait_for("korvane-sentry on the accessibility bus", app)
        window = e2e.find(app(), e2e.named("Korvane Sentry: Infected Items", pyatspi.ROLE_FRAME))
        assert window is None or not e2e.showing(window), "the window opened before the click"

        server.send_signal(signal.SIGUSR1)  # the user clicks the notification
        window = e2e.wait_for("the infected-items window",
                              lambda: e2e.showing(e2e.find(app(), e2e.named("Korvane Sentry: Infected Items",
                                                                             pyatspi.ROLE_FRAME)))
                              and e2e.find(app(), e2e.named("Korvane Sentry: Infected Items", pyatspi.ROLE_FRAME)))
        table = e2e.wait_for("its table", lambda: e2e.find(window, e2e.named("Infected items", pyatspi.ROLE_TABLE)))
        e2e.wait_for("the file's row", lambda: e2e.find(table, e2e.named("invoice.pdf.exe")))
        e2e.wait_for("its status", lambda: e2e.find(table, e2e.named("Quarantined")))
        for name in ("Show in Folder", "Quarantine", "Move to Trash", "Clear List"):
            e2e.wait_for("the toolbar item " + name, lambda: e2e.find(window, e2e.named(name)))
        # Without a mouse: Tab reaches every control once and leaves the table; all are named.
        chain = keyboard.walk_focus_chain(window)
        keyboard.assert_reaches_every_control(window, chain)
        keyboard.assert_every_control_named(window)

        # A tray appears. The list holds a row, which a restart would lose: the monitor waits.
        watcher = start_stand_in(WATCHER, home + "/tray")
        e2e.wait_for("the wait for the list to be cleared", lambda: "once the infected list is cleared" in syslog(), 30)
        assert sentry.poll() is None
        e2e.press(e2e.wait_for("Clear List", lambda: e2e.find(window, e2e.named("Clear List", pyatspi.ROLE_PUSH_BUTTON))))
        assert sentry.wait(timeout=60) == 0, "the monitor restarts to use the tray"
        item = e2e.wait_for("the restarted monitor's icon in the tray",
                            lambda: [r for r in records(home + "/tray") if isinstance(r, dict)], 90)[0]
        relaunched = item["pid"]
        assert relaunched != sentry.pid
        assert e2e.executable_of(relaunched) == os.path.realpath(BUILD + "/bin/korvane-sentry"), item
        e2e.wait_for("the restarted monitor watching", lambda: syslog().count("Watching ") >= 2, 90)
        # Started again (as the main application does after saving its preferences): with a
        # tray that is only a hand-shake, no window comes up.
        again = subprocess.run([BUILD + "/bin/korvane-sentry"], env=env, timeout=60)
        assert again.returncode == 0, again.returncode
        # No wait for the hand-over: the running monitor queued its activation before it
        # answered, and it reads each accessibility request after what it had queued, so
        # the look at its windows below comes after the activation was handled.
        restarted = e2e.wait_for("the restarted monitor on the accessibility bus", lambda: e2e.application(relaunched))
        frame = e2e.find(restarted, e2e.named("Korvane Sentry: Infected Items", pyatspi.ROLE_FRAME))
        assert frame is None or not e2e.showing(frame), "a second start with a tray opened the window"
        os.kill(relaunched, signal.SIGTERM)
        e2e.wait_for("the restarted monitor's end", lambda: e2e.gone(relaunched), 60)
        relaunched = None
    except AssertionError:
        sys.stderr.write("system log:\n" + syslog())
        raise
    finally:
        stop(sentry)
        if relaunched:
            os.kill(relaunched, signal.SIGKILL)
        stop(server)
        if watcher:
            stop(watcher)
        stop_clamd(engine)
    print("korvane-sentry detection: ok")


def stop_clamd(engine):
    """Our clamd, should the monitor have left it: only the pid its pid file names, if it is that clamd."""
    try:
        pid = int(open(engine + "/run/clamd.pid").read().split()[0])
        if engine.encode() in open("/proc/%d/cmdline" % pid, "rb").read():
            os.kill(pid, signal.SIGKILL)
    except (OSError, ValueError, IndexError):
        pass


if __name__ == "__main__":
    main()
