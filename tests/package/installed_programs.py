#!/usr/bin/python3
"""The programs of an unpacked package, run from where they were unpacked:
`korvane --version`, `korvane-latest --json`, a scan of a folder with the real
engine and a schedule saved in the preferences (the end-to-end scripts of
tests/app/e2e, given the unpacked /usr as their prefix). Every file the
programs and their children name is traced (strace); none may lie in the source
or the build tree, and the string tables must come from the unpacked root.

    installed_programs.py SOURCE_DIR BUILD_DIR ROOT VERSION"""
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

SOURCE, BUILD, ROOT, VERSION = (os.path.realpath(sys.argv[1]), os.path.realpath(sys.argv[2]),
                                os.path.realpath(sys.argv[3]), sys.argv[4])
PREFIX = ROOT + "/usr"
E2E = SOURCE + "/tests/app/e2e"
TRACED = re.compile(r'"((?:[^"\\]|\\.)*)"')


def traced(trace, command, **options):
    """command under strace, its trace in trace.<pid> files."""
    return subprocess.run(["strace", "-D", "-ff", "-qq", "-e", "trace=%file", "-o", trace, "--"] + command,
                          capture_output=True, timeout=300, **options)


def private_environment(home):
    env = dict(os.environ)
    env.update({"HOME": home, "XDG_CONFIG_HOME": home + "/config", "XDG_STATE_HOME": home + "/state",
                "XDG_DATA_HOME": home + "/data", "LC_ALL": "C.UTF-8", "PWD": home})
    env.pop("KORVANE_RESOURCE_DIR", None)
    return env


def named_paths(trace_folder):
    """Every path a traced call named: (path, line) pairs; of an execve only its program."""
    for name in glob.glob(trace_folder + "/*"):
        with open(name, errors="replace") as trace:
            for line in trace:
                strings = TRACED.findall(line)
                if line.startswith("execve("):
                    strings = strings[:1]
                for path in strings:
                    yield path, line.strip()


def check_traces(trace_folder):
    inside = [(path, line) for path, line in named_paths(trace_folder)
              if any(path == tree or path.startswith(tree + "/") for tree in (SOURCE, BUILD))]
    assert not inside, "the installed programs named files of the source or build tree:\n" + "\n".join(
        line for _, line in inside[:20])
    tables = {path for path, _ in named_paths(trace_folder)
              if path.startswith(PREFIX + "/share/korvane/strings/")}
    assert tables, "no string table was read from " + PREFIX + "/share/korvane"


def main():
    work = tempfile.mkdtemp(prefix="korvane-installed-")
    try:
        traces = work + "/traces"
        os.makedirs(traces)
        home = work + "/home"
        os.makedirs(home)
        env = private_environment(home)

        version = traced(traces + "/version", [PREFIX + "/bin/korvane", "--version"], env=env, cwd=home)
        assert version.returncode == 0, version
        assert re.fullmatch(r"korvane %s \(build \d+\)\n" % re.escape(VERSION), version.stdout.decode()), version.stdout

        latest = traced(traces + "/latest", [PREFIX + "/bin/korvane-latest", "--json"], env=env, cwd=home)
        assert latest.returncode == 0, latest
        status = json.loads(latest.stdout)
        assert set(status) == {"defs", "schedule", "monitor", "malware"}, status
        # The rows' texts come from the installed string tables (a missing key is the empty text).
        assert status["defs"].startswith("Definitions updated: ") and status["monitor"].strip(), status
        assert status["schedule"] is None and status["malware"] is False, status

        # The end-to-end scripts, with the unpacked /usr as korvane's prefix, each on a
        # session bus of its own (the accessibility registry keeps the display it started on).
        for script in ("korvane_scan.py", "korvane_preferences.py"):
            # PWD too: a shell the programs start looks at the folder it names.
            run_env = dict(os.environ, KORVANE_E2E_TRACE=traces + "/" + script, LC_ALL="C.UTF-8", PWD=work)
            run_env.pop("KORVANE_RESOURCE_DIR", None)
            subprocess.run([SOURCE + "/tests/support/private-session.sh", "/usr/bin/python3", E2E + "/" + script,
                            BUILD, PREFIX], env=run_env, cwd=work,
                           check=True, timeout=600)

        check_traces(traces)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("installed programs: ok")


if __name__ == "__main__":
    main()
