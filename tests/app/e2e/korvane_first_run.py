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
import time

BUILD = sys.argv[1]
TIMEOUT = 120
last_error = [None]


def wait_for(what, predicate, timeout=TIMEOUT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            found = predicate()
        except Exception as error:  # the tree changes under us; ask again
            last_error[0] = error
            found = None
        if found:
            return found
        time.sleep(0.2)
    raise AssertionError("timed out waiting for %s (last error: %r)" % (what, last_error[0]))


def application(pid):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def find(root, predicate):
    return pyatspi.findDescendant(root, predicate, True)


def named(name, role=None):
    return lambda node: node is not None and node.name == name and (role is None or node.getRole() == role)


def press(node):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("Press", "press", "click", "Toggle"):
            action.doAction(i)
            return
    action.doAction(0)


def status_text(pid):
    label = find(application(pid), named("Status", pyatspi.ROLE_LABEL))
    return label.description if label else ""


def start_x_server():
    """Xvfb choosing a free display itself (-displayfd), so parallel tests never collide."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                              pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    with os.fdopen(read_end, "rb") as pipe:
        while not number.endswith(b"\n"):
            chunk = pipe.read(1)
            if not chunk:
                server.kill()
                raise AssertionError("Xvfb did not start")
            number += chunk
    os.environ["DISPLAY"] = ":" + number.decode().strip()
    return server


def main():
    x_server = start_x_server()
    try:
        run()
    finally:
        x_server.terminate()
        x_server.wait()


def run():
    global pyatspi
    import pyatspi  # after DISPLAY is set
    home = tempfile.mkdtemp(prefix="korvane-e2e-")
    env = dict(os.environ)
    env.update({
        "HOME": home,
        "XDG_CONFIG_HOME": home + "/config",
        "XDG_STATE_HOME": home + "/state",
        "XDG_DATA_HOME": home + "/data",
        "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        "QT_QPA_PLATFORM": "xcb",
        "LC_ALL": "C.UTF-8",
    })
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
        press(wait_for("its I Agree button", lambda: find(licence, named("I Agree", pyatspi.ROLE_PUSH_BUTTON))))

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
