#!/usr/bin/python3
"""A new user's first run of korvane, driven through the accessibility bus:
accept the disclaimer, see the engine version in the status line, update the
definitions from a loopback server, quit. Run under dbus-run-session; it starts
a virtual X server of its own. Arguments: the build folder."""
import http.server
import os
import signal
import subprocess
import sys
import tempfile
import threading

import korvane_e2e as e2e
from korvane_e2e import TIMEOUT, application, find, named, press, status_text, wait_for

BUILD = sys.argv[1]


def main():
    e2e.run_with_x_server(run)


def run():
    pyatspi = e2e.pyatspi
    home, env = e2e.private_home()
    # The definitions the update fetches, from a loopback server.
    www = tempfile.mkdtemp(prefix="korvane-www-")
    with open(www + "/x.ndb", "w") as out:
        out.write("Korvane.Custom.Sig:0:*:4b4f5256414e452d435553544f4d\n")
    handler = lambda *a, **k: http.server.SimpleHTTPRequestHandler(*a, directory=www, **k)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    engine = env["XDG_DATA_HOME"] + "/korvane/engine"
    url = "http://127.0.0.1:%d/x.ndb" % server.server_address[1]
    # While this file exists the engine check waits: the update's result stays
    # on the status line (2 s, then the check replaces it) until it has been read.
    hold_version = home + "/hold-version-check"
    subprocess.run([BUILD + "/tests/bin/app_e2e_engine", engine, url, hold_version], check=True)

    korvane = subprocess.Popen([BUILD + "/bin/korvane"], env=env)
    try:
        pid = korvane.pid
        # Asked afresh each time: the tree fills in after the program registers.
        app = lambda: application(pid)
        wait_for("korvane on the accessibility bus", app)
        licence = wait_for("the disclaimer", lambda: find(app(), named("Licence")))
        press(wait_for("its OK button", lambda: find(licence, named("OK", pyatspi.ROLE_PUSH_BUTTON))))

        version = wait_for("the engine version", lambda: "ClamAV 1.4.6" in status_text(pid) and status_text(pid))
        assert version.startswith("korvane v"), version

        # A second start hands its URL to the running one and ends.
        second = subprocess.run([BUILD + "/bin/korvane", "korvane://update"], env=env, timeout=TIMEOUT)
        assert second.returncode == 0, second.returncode
        assert korvane.poll() is None

        update = wait_for("the Update button", lambda: find(app(), named("Update", pyatspi.ROLE_PUSH_BUTTON)))
        wait_for("Update enabled", lambda: update.getState().contains(pyatspi.STATE_ENABLED))
        open(hold_version, "w").close()
        press(update)
        wait_for("the update's result",
                 lambda: status_text(pid) == "The virus definitions have been updated.")
        os.unlink(hold_version)
        assert os.path.exists(engine + "/share/clamav/x.ndb")
        wait_for("the engine check after the update", lambda: "ClamAV 1.4.6" in status_text(pid))

        press(wait_for("the File menu", lambda: find(app(), named("File", pyatspi.ROLE_MENU_ITEM))))
        quit_item = wait_for("the Quit command", lambda: find(app(), named("Quit", pyatspi.ROLE_MENU_ITEM)))
        wait_for("the File menu open", lambda: quit_item.getState().contains(pyatspi.STATE_SHOWING))
        press(quit_item)
        assert korvane.wait(timeout=TIMEOUT) == 0
        with open(env["XDG_CONFIG_HOME"] + "/korvane/org.korvane.Korvane.plist") as prefs:
            text = prefs.read()
        assert "<key>build number</key>" in text and "MainWindowGeometry" in text, text
    finally:
        if korvane.poll() is None:
            korvane.send_signal(signal.SIGKILL)
            korvane.wait()
        server.shutdown()
    print("korvane first run: ok")


if __name__ == "__main__":
    main()
