"""What the end-to-end tests of korvane share: a virtual X server of their
own, a private home, and finding and pressing things on the accessibility bus."""
import os
import subprocess
import tempfile
import time

TIMEOUT = 120
_last_error = [None]
pyatspi = None  # imported once DISPLAY is set (start_x_server)


def wait_for(what, predicate, timeout=TIMEOUT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            found = predicate()
        except Exception as error:  # the tree changes under us; ask again
            _last_error[0] = error
            found = None
        if found:
            return found
        time.sleep(0.2)
    raise AssertionError("timed out waiting for %s (last error: %r)" % (what, _last_error[0]))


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
    global pyatspi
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
    # The accessibility services the bus starts on demand need the display too
    # (the registry synthesises key presses on it).
    subprocess.run(["dbus-update-activation-environment", "DISPLAY=" + os.environ["DISPLAY"]], check=True)
    import pyatspi as module
    pyatspi = module
    return server


def private_home():
    """A home folder of the test's own and the environment korvane runs in."""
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
    return home, env
