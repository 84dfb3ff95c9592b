"""Helpers for the end-to-end scripts: a virtual X server of their own, waiting
for a condition, and finding a program's controls on the accessibility bus.

    x_server = e2e.start_x_server()      # sets DISPLAY
    pyatspi = e2e.accessibility()        # import after DISPLAY is set
    app = e2e.wait_for("the program", lambda: e2e.application(pid))
"""
import os
import subprocess
import tempfile
import time

TIMEOUT = 120
_last_error = [None]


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


def start_x_server(fbdir=None):
    """Xvfb choosing a free display itself (-displayfd), so parallel tests never collide.
    With fbdir, the screen is kept there as a file pictures are taken from.
    Without -noreset the server starts over whenever its last client leaves
    (a helper that looked at the display, say), and a program connecting just
    then is refused."""
    read_end, write_end = os.pipe()
    extra = ["-fbdir", fbdir] if fbdir else []
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                               "-noreset"]
                              + extra, pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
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
    return server


def start_window_manager():
    """A window manager on the display, as every desktop has: it gives a new
    window the keyboard focus. Returns once it manages the screen."""
    ready = tempfile.mktemp(prefix="korvane-wm-ready-")
    manager = subprocess.Popen(["openbox", "--sm-disable", "--startup", "touch " + ready],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for("the window manager", lambda: os.path.exists(ready) or manager.poll() is not None, timeout=30)
    if manager.poll() is not None:
        raise AssertionError("openbox did not start")
    os.unlink(ready)
    return manager


def run_with_window_manager(run, fbdir=None):
    """Runs run() with a virtual X server and a window manager of its own."""
    def managed():
        manager = start_window_manager()
        try:
            run()
        finally:
            manager.terminate()
            manager.wait()
    run_with_x_server(managed, fbdir)


def end(process):
    """A program the test started and that did not end by itself: killed, and waited for."""
    if process.poll() is None:
        process.kill()
        process.wait()


def run_with_x_server(run, fbdir=None):
    """Runs run() with a virtual X server of its own, ended afterwards."""
    x_server = start_x_server(fbdir)
    try:
        run()
    finally:
        x_server.terminate()
        x_server.wait()


def private_home(prefix):
    """A home folder of the test's own and the environment a program runs in there."""
    home = tempfile.mkdtemp(prefix=prefix)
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


def accessibility():
    import pyatspi  # after DISPLAY is set
    return pyatspi


def application(pid):
    pyatspi = accessibility()
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def find(root, predicate):
    return accessibility().findDescendant(root, predicate, True)


def named(name, role=None):
    return lambda node: node is not None and node.name == name and (role is None or node.getRole() == role)


def showing(node):
    return node is not None and node.getState().contains(accessibility().STATE_SHOWING)


def press(node):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("Press", "press", "click", "Toggle"):
            action.doAction(i)
            return
    action.doAction(0)


def executable_of(pid):
    try:
        return os.readlink("/proc/%d/exe" % pid)
    except OSError:
        return None


def gone(pid):
    """Ended, or a zombie waiting for its parent."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True
