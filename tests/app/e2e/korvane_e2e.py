"""What the end-to-end tests of korvane add to the shared helpers of
tests/support/e2e.py: a private home named for them, the command that starts
korvane, and the status line."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import e2e as _shared  # noqa: E402
from e2e import (TIMEOUT, application, end, find, named, press, run_with_window_manager,  # noqa: E402,F401
                 run_with_x_server, start_window_manager, start_x_server, wait_for)


def __getattr__(name):
    # pyatspi can be imported only once the X server has set DISPLAY.
    if name == "pyatspi":
        return _shared.accessibility()
    raise AttributeError(name)


def private_home():
    return _shared.private_home("korvane-e2e-")


def prepared_home(build, preferences):
    """A private home with the test engine set up and korvane's preferences written."""
    import plistlib
    home, env = private_home()
    subprocess.run([build + "/tests/bin/app_e2e_engine", env["XDG_DATA_HOME"] + "/korvane/engine",
                    "http://127.0.0.1:9/none.ndb"], check=True)
    os.makedirs(env["XDG_CONFIG_HOME"] + "/korvane", mode=0o700)
    with open(env["XDG_CONFIG_HOME"] + "/korvane/org.korvane.Korvane.plist", "wb") as out:
        plistlib.dump(preferences, out)
    return home, env


def korvane(prefix, *arguments):
    """The command line of prefix/bin/korvane (a build folder or an installed prefix).
    With KORVANE_E2E_TRACE=FILE set, every file the program and its children name
    is traced into FILE.<pid>; strace -D keeps the program's own process id."""
    command = [prefix + "/bin/korvane"] + list(arguments)
    trace = os.environ.get("KORVANE_E2E_TRACE")
    if trace:
        command = ["strace", "-D", "-ff", "-qq", "-e", "trace=%file", "-o", trace, "--"] + command
    return command


def status_text(pid):
    label = find(application(pid), named("Status", _shared.accessibility().ROLE_LABEL))
    return label.description if label else ""


# The disclaimer accepted, quarantine on into ~/Quarantine.
QUARANTINE_PREFERENCES = """<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>build number</key>
	<integer>999999</integer>
	<key>QuarantineInfected</key>
	<true/>
	<key>QuarantineFolder</key>
	<string>~/Quarantine</string>
</dict>
</plist>
"""
