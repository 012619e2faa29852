#!/usr/bin/env python3
"""The shell's cost of copying the server's stdout after the port line.

A stand-in server prints its port line, waits for a go, then writes either
200 MB of 80-byte lines or one 64 MB line. The shell (under its own Xvfb,
its standard error into /dev/null) copies them; its CPU time per MB and the
growth of its resident memory are printed side by side with `cat` copying
the same bytes from a pipe into /dev/null.

Budget: within 3x of cat's CPU per MB, memory growth under 2 MB, and the
long line no dearer per MB than the short ones (linear).

    TALVENIX_BUILD_DIR=build python3 bench/server_lines_bench.py
"""

import os
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "e2e"))

import harness  # noqa: E402

MB = 1_000_000
CASES = (("200 MB of 80-byte lines", 200 * MB, 80), ("one 64 MB line", 64 * MB, None))

PRODUCER = r'''
import os, sys
total, width = int(sys.argv[1]), int(sys.argv[2])
if width:
    line = b"x" * (width - 1) + b"\n"
    block = line * (65536 // width)
else:
    block = b"y" * 65536
sent = 0
while sent < total:
    part = block[: total - sent]
    os.write(1, part)
    sent += len(part)
if not width:
    os.write(1, b"\n")
'''

SERVER = r'''#!/usr/bin/env python3
import os, subprocess, sys, time
go, done, total, width = (os.environ["BENCH_" + k] for k in ("GO", "DONE", "TOTAL", "WIDTH"))
os.write(1, b"65000\n")
while not os.path.exists(go):
    time.sleep(0.02)
subprocess.run([sys.executable, "-c", os.environ["BENCH_PRODUCER"], total, width], stdout=1)
open(done, "w").close()
while True:
    time.sleep(3600)
'''


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def wait_path(path, timeout):
    harness.wait_for(lambda: Path(path).exists(), timeout, message="no %s" % path)


def shell_run(xvfb, total, width):
    sandbox = harness.Sandbox()
    try:
        bundle = harness.Bundle(sandbox.root / "bundle", server=SERVER)
        go, done = sandbox.work / "go", sandbox.work / "done"
        env = sandbox.env(xvfb.display, {"BENCH_GO": go, "BENCH_DONE": done, "BENCH_TOTAL": total,
                                         "BENCH_WIDTH": width or 0, "BENCH_PRODUCER": PRODUCER})
        shell = subprocess.Popen([str(bundle.executable)], env=env, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        sandbox.processes.append(shell)
        time.sleep(6)  # start-up, the web view and the navigation settle
        cpu0, rss0 = cpu_seconds(shell.pid), rss_kb(shell.pid)
        go.touch()
        wait_path(done, 300)
        time.sleep(1.0)  # the last bytes leave the pipe
        cpu1, rss1 = cpu_seconds(shell.pid), rss_kb(shell.pid)
        # The same second of idling, measured on its own, is taken off.
        time.sleep(1.0)
        idle = cpu_seconds(shell.pid) - cpu1
        return max(cpu1 - cpu0 - idle, 0.0), (rss1 - rss0) / 1024
    finally:
        sandbox.cleanup()


def cat_run(total, width):
    producer = subprocess.Popen([sys.executable, "-c", PRODUCER, str(total), str(width or 0)],
                                stdout=subprocess.PIPE)
    with open(os.devnull, "wb") as null:
        cat = subprocess.Popen(["cat"], stdin=producer.stdout, stdout=null)
    producer.stdout.close()
    producer.wait()
    _, _, usage = os.wait4(cat.pid, 0)
    return usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024


def main():
    if not harness.shell_binary().is_file():
        print("the shell is not built: %s" % harness.shell_binary())
        return 2
    results = []
    with harness.Xvfb() as xvfb:
        for name, total, width in CASES:
            shell_cpu, shell_mem = shell_run(xvfb, total, width)
            cat_cpu, cat_peak = cat_run(total, width)
            mb = total / MB
            results.append((name, shell_cpu / mb * 1000, cat_cpu / mb * 1000, shell_mem, cat_peak))
    print("%-26s %16s %14s %8s %18s %14s" % ("", "shell ms CPU/MB", "cat ms CPU/MB", "ratio",
                                             "shell RSS growth", "cat peak RSS"))
    ok = True
    for name, shell_ms, cat_ms, growth, cat_peak in results:
        ratio = shell_ms / max(cat_ms, 1e-6)
        print("%-26s %16.3f %14.3f %7.1fx %15.2f MB %11.2f MB" % (name, shell_ms, cat_ms, ratio, growth, cat_peak))
        ok = ok and ratio <= 3.0 and growth < 2.0
    linear = results[1][1] <= 2 * results[0][1] + 0.05
    print("budget: within 3x of cat, RSS growth under 2 MB, the long line no dearer per MB: %s"
          % ("met" if ok and linear else "NOT met"))
    return 0 if ok and linear else 1


if __name__ == "__main__":
    sys.exit(main())
