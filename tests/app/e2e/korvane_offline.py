#!/usr/bin/python3
"""A new user's first start without a network, driven through the accessibility
bus: run as root inside a network namespace of its own (unshare -n), with the
real freshclam.

1. No route at all: a fresh home whose engine has only a local signature file
   starts with no question, says "Definitions: local only", and scans and
   detects a file handed to it. Update asks about the missing network; "No"
   says why on the status line and every command stays usable.
2. A route that leads nowhere (a firewall, a captive portal): freshclam runs,
   the status line shows a percentage and a phrase, never its raw lines, and
   the failure in plain words; the console names the server.
3. An engine with no signature at all: the one question; "Not Now" leaves a
   working window that quits only when asked.

Arguments: the build folder. With KORVANE_PICTURES set to a folder (docs/), the
first start is also kept there as korvane-offline-first-start.png."""
import os
import plistlib
import subprocess
import sys
import tempfile
import time

import korvane_e2e as e2e
from korvane_e2e import application, end, find, named, press, status_text, wait_for

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import screenshot  # noqa: E402

BUILD = sys.argv[1]
PICTURES = os.environ.get("KORVANE_PICTURES")
FBDIR = tempfile.mkdtemp(prefix="korvane-screen-")
SIGNATURE = "Korvane.Test.Pattern"
RAW_PREFIXES = ("WARNING", "ERROR", "Trying", "ClamAV update", "Giving up", "Downloading", "Time:", "->")


def home_with_engine(*engine_options):
    home, env = e2e.private_home()
    engine = env["XDG_DATA_HOME"] + "/korvane/engine"
    downloads = home + "/Downloads"
    os.makedirs(downloads)
    subprocess.run([BUILD + "/tests/bin/app_e2e_engine", "--local-only", engine] + list(engine_options) +
                   ["--infected", downloads + "/invoice.pdf"], check=True)
    os.makedirs(env["XDG_CONFIG_HOME"] + "/korvane", mode=0o700)
    with open(env["XDG_CONFIG_HOME"] + "/korvane/org.korvane.Korvane.plist", "wb") as out:
        plistlib.dump({"build number": 999999, "PathToClamav": engine}, out)
    return home, env, downloads


def button(pid, name):
    return find(application(pid), named(name, e2e.pyatspi.ROLE_PUSH_BUTTON))


def enabled(node):
    return node is not None and node.getState().contains(e2e.pyatspi.STATE_ENABLED)


def console_text(pid):
    console = find(application(pid), named("Console", e2e.pyatspi.ROLE_TEXT))
    return console.queryText().getText(0, -1) if console else ""


def infected_rows(pid):
    table = find(application(pid), named("Infected files", e2e.pyatspi.ROLE_TABLE))
    if table is None:
        return None
    cells = table.queryTable()
    return [tuple(cells.getAccessibleAt(row, column).name for column in range(3)) for row in range(cells.nRows)]


def main_window(pid):
    app = application(pid)
    for i in range(app.childCount):
        child = app.getChildAtIndex(i)
        if child is not None and child.getRole() == e2e.pyatspi.ROLE_FRAME:
            return child
    return None


def quit_korvane(korvane):
    korvane.terminate()  # SIGTERM: saves and ends as the window's Quit does
    assert korvane.wait(timeout=e2e.TIMEOUT) == 0


def local_signatures_without_a_route():
    home, env, downloads = home_with_engine()
    korvane = subprocess.Popen(e2e.korvane(BUILD), env=env, cwd=home)
    try:
        pid = korvane.pid
        wait_for("korvane on the accessibility bus", lambda: application(pid))
        status = wait_for("the engine and its definitions", lambda: "Definitions: local only" in status_text(pid)
                          and status_text(pid))
        assert status.startswith("korvane v") and "ClamAV" in status, status
        assert button(pid, "Update Now") is None, "no question for an engine that has signatures"
        if PICTURES:
            time.sleep(0.5)
            extents = main_window(pid).queryComponent().getExtents(e2e.pyatspi.DESKTOP_COORDS)
            screenshot.save_png(FBDIR, os.path.join(PICTURES, "korvane-offline-first-start.png"),
                                (extents.x, extents.y, extents.width, extents.height))

        # A file handed over is scanned and detected with the local signature.
        subprocess.run(e2e.korvane(BUILD, downloads + "/invoice.pdf"), env=env, check=True, timeout=e2e.TIMEOUT)
        rows = wait_for("the detection", lambda: infected_rows(pid))
        assert rows[0][0].endswith("/Downloads/invoice.pdf") and rows[0][1].startswith(SIGNATURE), rows

        # Update without a route: the question, "No", and the reason stays on the status line.
        update = wait_for("Update enabled", lambda: enabled(button(pid, "Update")) and button(pid, "Update"))
        try:
            press(update)
        except Exception:  # the question is modal: the press is answered only once it is
            pass
        no = wait_for("the no-network question", lambda: button(pid, "No"))
        press(no)
        wait_for("the reason", lambda: status_text(pid) == "Update failed: no network connection")
        wait_for("Update usable again", lambda: enabled(button(pid, "Update")))
        wait_for("Start Scan usable", lambda: enabled(button(pid, "Start Scan")))
        quit_korvane(korvane)
    finally:
        end(korvane)


def route_to_nowhere():
    """A default route through an interface whose other end nobody answers on."""
    for command in (["ip", "link", "add", "korvane0", "type", "veth", "peer", "name", "korvane1"],
                    ["ip", "addr", "add", "10.99.0.1/24", "dev", "korvane0"],
                    ["ip", "link", "set", "korvane0", "up"], ["ip", "link", "set", "korvane1", "up"],
                    ["ip", "route", "add", "default", "via", "10.99.0.2"]):
        subprocess.run(command, check=True)


def an_update_that_cannot_reach_its_server():
    home, env, _ = home_with_engine()
    korvane = subprocess.Popen(e2e.korvane(BUILD), env=env, cwd=home)
    try:
        pid = korvane.pid
        wait_for("korvane on the accessibility bus", lambda: application(pid))
        wait_for("the definitions", lambda: "Definitions: local only" in status_text(pid))
        press(wait_for("Update enabled", lambda: enabled(button(pid, "Update")) and button(pid, "Update")))
        seen = []
        failed = None
        deadline = time.monotonic() + 300
        while time.monotonic() < deadline:
            text = status_text(pid)
            if text and (not seen or seen[-1] != text):
                seen.append(text)
            if text.startswith("Update failed: "):
                failed = text
                break
            time.sleep(0.1)
        assert failed == "Update failed: the update server's name was not resolved", seen
        for text in seen:
            assert not text.startswith(RAW_PREFIXES), ("a raw freshclam line on the status line", seen)
        assert any("%" in text for text in seen), ("no percentage shown", seen)
        console = wait_for("the reason in the console", lambda: "database.clamav.net" in console_text(pid)
                           and console_text(pid))
        assert "could not be looked up" in console, console
        # The check that follows keeps the reason in front of the engine's state.
        wait_for("the engine checked again", lambda: "Definitions: local only" in status_text(pid))
        assert status_text(pid).startswith("Update failed: "), status_text(pid)
        wait_for("Update usable again", lambda: enabled(button(pid, "Update")))
        quit_korvane(korvane)
    finally:
        end(korvane)


def no_signature_at_all():
    home, env, downloads = home_with_engine("--no-signatures")
    korvane = subprocess.Popen(e2e.korvane(BUILD, downloads + "/invoice.pdf"), env=env, cwd=home)
    try:
        pid = korvane.pid
        wait_for("korvane on the accessibility bus", lambda: application(pid))
        not_now = wait_for("the definitions question", lambda: button(pid, "Not Now"))
        assert button(pid, "Quit") is None, "the question offers no quitting"
        press(not_now)
        wait_for("the handed file dropped, said", lambda: "were not scanned" in console_text(pid))
        wait_for("Update usable", lambda: enabled(button(pid, "Update")))
        time.sleep(3)  # nothing comes back unasked
        assert korvane.poll() is None
        assert button(pid, "Not Now") is None
        assert not infected_rows(pid)
        quit_korvane(korvane)
    finally:
        end(korvane)


def run():
    local_signatures_without_a_route()
    no_signature_at_all()
    route_to_nowhere()
    an_update_that_cannot_reach_its_server()


def main():
    if os.geteuid() != 0:
        print("needs root inside a network namespace of its own (unshare -n)")
        sys.exit(77)
    e2e.run_with_window_manager(run, FBDIR)
    print("korvane offline first start: ok")


if __name__ == "__main__":
    main()
