#!/usr/bin/python3
"""A scan from outside, driven and read through the accessibility bus: `korvane
DIR` on a folder with infected files and quarantine on scans it at once; the
scan log names the detections, the quarantine folder holds the files, and the
infected list shows them quarantined. A second `korvane FILE` hands its file to
the running one, which scans it. Run under dbus-run-session; it starts a virtual
X server of its own. Arguments: the build folder, and the prefix whose
bin/korvane runs (the build folder unless given)."""
import os
import signal
import subprocess
import sys

import korvane_e2e as e2e
from korvane_e2e import TIMEOUT, application, find, named, status_text, wait_for

BUILD = sys.argv[1]
PREFIX = sys.argv[2] if len(sys.argv) > 2 else BUILD
SIGNATURE = "Korvane.Test.Pattern"


def table_rows(pid):
    """The infected list as the accessibility bus shows it: (file, infection, status) per row."""
    table = find(application(pid), named("Infected files", e2e.pyatspi.ROLE_TABLE))
    if table is None:
        return None
    cells = table.queryTable()
    return [tuple(cells.getAccessibleAt(row, column).name for column in range(3)) for row in range(cells.nRows)]


def main():
    e2e.run_with_x_server(run)


def run():
    home, env = e2e.private_home()
    os.makedirs(env["XDG_CONFIG_HOME"] + "/korvane", mode=0o700)
    with open(env["XDG_CONFIG_HOME"] + "/korvane/org.korvane.Korvane.plist", "w") as out:
        out.write(e2e.QUARANTINE_PREFERENCES)
    os.makedirs(home + "/Quarantine")
    target = home + "/Downloads"
    os.makedirs(target + "/nested")
    with open(target + "/clean.txt", "w") as out:
        out.write("nothing to see\n")
    infected = [target + "/invoice.pdf", target + "/nested/invoice.pdf"]
    engine = env["XDG_DATA_HOME"] + "/korvane/engine"
    # The update source is never asked for in this test.
    subprocess.run([BUILD + "/tests/bin/app_e2e_engine", engine, "http://127.0.0.1:9/x.ndb", "--infected"] + infected, check=True)

    korvane = subprocess.Popen(e2e.korvane(PREFIX, target), env=env, cwd=home)
    try:
        pid = korvane.pid
        wait_for("korvane on the accessibility bus", lambda: application(pid))
        rows = wait_for("both files listed as quarantined",
                        lambda: (lambda r: r if r and len(r) == 2 and all(s == "Quarantined" for _, _, s in r)
                                 else None)(table_rows(pid)))
        wait_for("the end of the scan", lambda: status_text(pid) == "The scan is complete.")

        names = sorted(name for name in os.listdir(home + "/Quarantine") if name != ".quarantineinfo")
        # The second of the same name gets the time stamp: "invoice HH.MM.SS.pdf".
        assert len(names) == 2 and "invoice.pdf" in names, names
        stamped = [name for name in names if name != "invoice.pdf"][0]
        assert stamped.startswith("invoice ") and stamped.endswith(".pdf") and len(stamped) == len("invoice 00.00.00.pdf"), names
        for path in infected:
            assert not os.path.exists(path), path
        assert os.path.exists(target + "/clean.txt")
        listed = sorted(path for path, _, _ in rows)
        assert listed == sorted(home + "/Quarantine/" + name for name in names), (listed, names)
        assert all(name == SIGNATURE for _, name, _ in rows), rows

        with open(env["XDG_STATE_HOME"] + "/korvane/korvane-scan.log") as log:
            text = log.read()
        for path in infected:
            assert (path + ": " + SIGNATURE) in text, text

        # A second start hands its file to the running korvane, which scans it at once.
        again = home + "/Desktop/again.bin"
        os.makedirs(home + "/Desktop")
        subprocess.run([BUILD + "/tests/bin/app_e2e_engine", engine, "http://127.0.0.1:9/x.ndb", "--infected", again], check=True)
        second = subprocess.run(e2e.korvane(PREFIX, again), env=env, cwd=home, timeout=TIMEOUT)
        assert second.returncode == 0, second.returncode
        wait_for("the handed-over file listed",
                 lambda: table_rows(pid) == [(home + "/Quarantine/again.bin", SIGNATURE, "Quarantined")])
        assert korvane.poll() is None

        korvane.send_signal(signal.SIGTERM)
        assert korvane.wait(timeout=TIMEOUT) == 0
    finally:
        if korvane.poll() is None:
            korvane.send_signal(signal.SIGKILL)
            korvane.wait()
    print("korvane scan from outside: ok")


if __name__ == "__main__":
    main()
