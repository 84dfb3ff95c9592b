#!/usr/bin/python3
"""Scans over every core against bare clamscan -r.

Generates a tree of mixed files (text, pictures, binaries, zip and tar
archives; seven infected, two of them inside archives) and a signature set of
at least 300,000 signatures of its own (never /var/lib/clamav), starts a clamd
with clamscan's limits, and runs alternating pairs of bare "clamscan -r" and
KVScanner's scan through that clamd (bench_parallel_scan_driver):

  cold:  a freshly started daemon          goal: wall ratio <= 0.15
  warm:  the same daemon, tree unchanged   goal: wall ratio <= 0.06
  one file with the daemon running         goal: <= 20 ms

Prints min/median/max of each ratio beside its goal, the daemon's memory, and
compares the detections of the two scans. Exits 1 on a missed goal or on any
difference between the detection lists.

  parallel_scan_bench.py BUILD_DIR [--files N] [--megabytes M] [--signatures S] [--rounds R]
"""
import argparse
import io
import os
import random
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tarfile
import tempfile
import time
import zipfile

MARKER = b"KORVANE-BENCH-INFECTED-%d-"


def make_signatures(folder, count, infected):
    rng = random.Random(7)
    with open(os.path.join(folder, "bench.ndb"), "w") as out:
        for i in range(count):
            out.write("Bench.Noise.%d:0:*:%s\n" % (i, rng.randbytes(12).hex()))
        for i in range(infected):
            out.write("Bench.Infected.%d:0:*:%s\n" % (i, (MARKER % i).hex()))


def make_tree(root, files, megabytes, infected):
    rng = random.Random(11)
    words = [rng.randbytes(rng.randint(2, 8)).hex() for _ in range(2000)]
    average = max(1024, megabytes * 1024 * 1024 // max(files, 1))
    kinds = ["text", "text", "binary", "picture", "zip", "tar"]
    made = []
    for n in range(files):
        folder = os.path.join(root, "d%03d" % (n // 200), "s%02d" % (n % 200 // 20))
        os.makedirs(folder, exist_ok=True)
        kind = kinds[n % len(kinds)]
        size = rng.randint(average // 4, average * 7 // 4)
        if kind == "text":
            path = os.path.join(folder, "note%d.txt" % n)
            text = []
            while sum(len(w) + 1 for w in text) < size:
                text.append(rng.choice(words))
            data = " ".join(text).encode()
        elif kind == "picture":
            path = os.path.join(folder, "picture%d.png" % n)
            data = b"\x89PNG\r\n\x1a\n" + rng.randbytes(size)
        elif kind == "binary":
            path = os.path.join(folder, "blob%d.bin" % n)
            data = b"\x7fELF" + rng.randbytes(size)
        elif kind == "zip":
            path = os.path.join(folder, "bundle%d.zip" % n)
            buffer = io.BytesIO()
            with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as z:
                z.writestr("inside.txt", " ".join(rng.choice(words) for _ in range(size // 8)))
                z.writestr("inside.bin", rng.randbytes(size // 2))
            data = buffer.getvalue()
        else:
            path = os.path.join(folder, "bundle%d.tar" % n)
            buffer = io.BytesIO()
            with tarfile.open(fileobj=buffer, mode="w") as t:
                member = rng.randbytes(size)
                info = tarfile.TarInfo("inside.bin")
                info.size = len(member)
                t.addfile(info, io.BytesIO(member))
            data = buffer.getvalue()
        with open(path, "wb") as out:
            out.write(data)
        made.append(path)
    infected_paths = []
    for i in range(infected):
        content = b"harmless text around " + (MARKER % i) + b" and after\n"
        folder = os.path.dirname(made[(i * 7919) % len(made)])
        if i == 0:  # inside a zip
            path = os.path.join(folder, "infected%d.zip" % i)
            with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
                z.writestr("carrier.txt", content * 50)
        elif i == 1:  # inside a tar
            path = os.path.join(folder, "infected%d.tar" % i)
            with tarfile.open(path, "w") as t:
                info = tarfile.TarInfo("carrier.bin")
                info.size = len(content)
                t.addfile(info, io.BytesIO(content))
        else:
            path = os.path.join(folder, "infected%d.dat" % i)
            with open(path, "wb") as out:
                out.write(rng.randbytes(4096) + content + rng.randbytes(4096))
        infected_paths.append(path)
    return infected_paths


# clamscan's own defaults, written out (the per-user clamd.conf has the same).
LIMITS = """MaxScanSize 400M
MaxFileSize 100M
MaxRecursion 17
MaxFiles 10000
MaxScanTime 120000
"""


def write_clamd_config(path, database, sock, pid, log):
    with open(path, "w") as out:
        out.write("LocalSocket %s\nLocalSocketMode 600\nDatabaseDirectory %s\nPidFile %s\nLogFile %s\n"
                  "Foreground yes\nMaxThreads %d\nMaxQueue %d\n%s"
                  % (sock, database, pid, log, os.cpu_count(), 4 * os.cpu_count() + 20, LIMITS))


def answers_ping(sock):
    try:
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.settimeout(2)
            s.connect(sock)
            s.sendall(b"zPING\0")
            return s.recv(16).startswith(b"PONG")
    except OSError:
        return False


class Daemon:
    def __init__(self, config, sock):
        self.sock = sock
        if os.path.exists(sock):
            os.unlink(sock)
        self.process = subprocess.Popen(["/usr/sbin/clamd", "--config-file=" + config],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 600
        while not answers_ping(sock):
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise SystemExit("clamd did not start")
            time.sleep(0.1)

    def memory_mib(self):
        with open("/proc/%d/status" % self.process.pid) as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024
        return 0

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def bare_scan(database, tree):
    start = time.monotonic()
    done = subprocess.run(["/usr/bin/clamscan", "-r", "--infected", "--no-summary", "--database=" + database, tree],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    elapsed = time.monotonic() - start
    found = set()
    for line in done.stdout.decode("utf-8", "surrogateescape").splitlines():
        if line.endswith(" FOUND"):
            found.add(line.replace(".UNOFFICIAL FOUND", " FOUND"))
    return elapsed, found


def driven_scan(driver, engine, log, sock, items):
    start = time.monotonic()
    done = subprocess.run([driver, engine, log, sock] + items, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    elapsed = time.monotonic() - start
    found, seconds = set(), None
    for line in done.stdout.decode("utf-8", "surrogateescape").splitlines():
        if line.startswith("FOUND "):
            found.add(line[6:])
        elif line.startswith("SECONDS "):
            seconds = float(line.split()[1])
    if seconds is None:
        raise SystemExit("the driver failed: " + done.stderr.decode(errors="replace"))
    return elapsed, seconds, found


def summary(name, ratios, goal):
    low, mid, high = min(ratios), statistics.median(ratios), max(ratios)
    met = mid <= goal
    print("%-34s min %.3f  median %.3f  max %.3f   (goal median <= %.3f) %s"
          % (name, low, mid, high, goal, "MET" if met else "NOT MET"))
    return met


def main():
    sys.stdout.reconfigure(line_buffering=True)
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--files", type=int, default=20000)
    parser.add_argument("--megabytes", type=int, default=600)
    parser.add_argument("--signatures", type=int, default=300000)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--keep", action="store_true", help="leave the work folder behind")
    options = parser.parse_args()
    driver = os.path.join(options.build, "bench/bin/bench_parallel_scan_driver")
    if options.signatures < 300000:
        print("note: fewer than 300,000 signatures; the goals are set for at least that many")

    work = tempfile.mkdtemp(prefix="korvane-parallel-bench-")
    daemon = None
    try:
        engine = os.path.join(work, "engine")
        database = os.path.join(engine, "share/clamav")
        os.makedirs(database)
        os.makedirs(os.path.join(engine, "bin"))
        with open(os.path.join(engine, "bin/clamscan"), "w") as wrapper:
            wrapper.write("#!/bin/sh\nexec /usr/bin/clamscan --database=%s \"$@\"\n" % database)
        os.chmod(os.path.join(engine, "bin/clamscan"), 0o755)
        make_signatures(database, options.signatures, 7)
        tree = os.path.join(work, "tree")
        infected = make_tree(tree, options.files, options.megabytes, 7)
        config = os.path.join(work, "clamd.conf")
        sock = os.path.join(work, "clamd.sock")
        write_clamd_config(config, database, sock, os.path.join(work, "clamd.pid"), os.path.join(work, "clamd.log"))
        log = os.path.join(work, "scan.log")
        open(log, "w").close()
        print("%d files, %d MB, %d infected (2 in archives); %d signatures; %d cores"
              % (options.files, options.megabytes, len(infected), options.signatures + 7, os.cpu_count()))

        expected = {"%s: Bench.Infected.%d FOUND" % (path, i) for i, path in enumerate(infected)}
        cold, warm, one = [], [], []
        differences = []
        memory = 0
        for round_ in range(options.rounds):
            daemon = Daemon(config, sock)
            memory = max(memory, daemon.memory_mib())
            order = ["bare", "cold"] if round_ % 2 == 0 else ["cold", "bare"]
            results = {}
            for what in order:
                if what == "bare":
                    results[what] = bare_scan(database, tree)
                else:
                    elapsed, _, found = driven_scan(driver, engine, log, sock, [tree])
                    results[what] = (elapsed, found)
            warm_elapsed, _, warm_found = driven_scan(driver, engine, log, sock, [tree])
            bare_again = bare_scan(database, tree)
            for _ in range(5):
                one.append(driven_scan(driver, engine, log, sock, [infected[3]])[1])
            memory = max(memory, daemon.memory_mib())
            daemon.stop()
            daemon = None
            cold.append(results["cold"][0] / results["bare"][0])
            warm.append(warm_elapsed / bare_again[0])
            print("round %d: bare %.2f s, cold %.2f s, bare %.2f s, warm %.2f s"
                  % (round_, results["bare"][0], results["cold"][0], bare_again[0], warm_elapsed))
            # Each scan against the planted files, and ours against bare clamscan's of the same round.
            for name, found in (("bare", results["bare"][1]), ("cold", results["cold"][1]), ("warm", warm_found),
                                ("bare again", bare_again[1])):
                if found != expected:
                    differences.append((round_, name, "missed", sorted(expected - found), "extra",
                                        sorted(found - expected)))
            for name, found in (("cold", results["cold"][1]), ("warm", warm_found)):
                if found != results["bare"][1] and found != bare_again[1]:
                    differences.append((round_, name, "differs from both bare clamscan runs"))

        ok = summary("cold daemon / bare clamscan -r", cold, 0.15)
        ok = summary("warm daemon / bare clamscan -r", warm, 0.06) and ok
        median_one = statistics.median(one) * 1000
        print("%-34s min %.1f ms  median %.1f ms  max %.1f ms   (goal median <= 20 ms) %s"
              % ("one file, daemon running", min(one) * 1000, median_one, max(one) * 1000,
                 "MET" if median_one <= 20 else "NOT MET"))
        ok = median_one <= 20 and ok
        print("clamd memory (VmRSS): %.0f MiB" % memory)
        if differences:
            print("DETECTIONS DIFFER:")
            for difference in differences:
                print("  ", difference)
        else:
            print("detections: the same %d in every scan" % len(expected))
        return 0 if ok and not differences else 1
    finally:
        if daemon:
            daemon.stop()
        if not options.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
