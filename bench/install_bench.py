#!/usr/bin/env python3
"""The updater's install of an update archive, side by side with `tar xzf` of
the same archive into the same file system, runs alternating, in one run:
an archive of 99,999 files of 1 to 200 bytes in 100 folders, and one of
300 MB (incompressible).

usage: TALVENIX_BUILD_DIR=build python3 bench/install_bench.py [--runs N] [--mb M] [--dir D]

Needs build/bench_update_install and tar. Budget: the install's median time
within 1.3x of tar's, and its peak resident memory (VmHWM) grows by under
30 MB. Exit 0 within budget, 1 over it, 2 when it could not run.
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import json
from pathlib import Path

GROWTH_BUDGET_KB = 30 * 1024
TIME_BUDGET = 1.3
SHELL = "talvenix.app/Contents/MacOS/talvenix"


def fail(text):
    print("install_bench: " + text, file=sys.stderr)
    sys.exit(2)


def make_archive(folder, name, files):
    """A tar.gz of `files` (path -> bytes) plus the bundle's shell, with file
    entries only, as `tar czf` writes them."""
    src = folder / (name + "-src")
    paths = [SHELL]
    (src / SHELL).parent.mkdir(parents=True)
    (src / SHELL).write_bytes(b"#!/bin/sh\n")
    (src / SHELL).chmod(0o755)
    for path, data in files:
        target = src / path
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(data)
        paths.append(path)
    listing = folder / (name + ".list")
    listing.write_text("\n".join(paths) + "\n")
    archive = folder / (name + ".tar.gz")
    subprocess.run(["tar", "-czf", archive, "-C", src, "--no-recursion", "-T", listing], check=True)
    shutil.rmtree(src)
    return archive, len(paths)


def small_files():
    rng = random.Random(7)
    for i in range(99_998):
        yield ("talvenix.app/Contents/Resources/dist/f%02d/file%05d" % (i % 100, i),
               rng.randbytes(rng.randint(1, 200)))


def large_files(mb):
    for i in range(mb // 10):
        yield ("talvenix.app/Contents/Resources/blob%02d" % i, os.urandom(10 << 20))


def time_tar(archive, work):
    dest = work / "tar-dest"
    dest.mkdir()
    os.sync()
    start = time.monotonic()
    subprocess.run(["tar", "-xzf", archive, "-C", dest], check=True)
    elapsed = (time.monotonic() - start) * 1000
    shutil.rmtree(dest)
    return elapsed


def time_install(program, archive, work):
    apps = work / "apps"
    (apps / "talvenix.app/Contents/MacOS").mkdir(parents=True)
    (apps / SHELL).write_bytes(b"old")
    os.sync()
    done = subprocess.run([program, archive, apps / "talvenix.app"], capture_output=True, text=True)
    if done.returncode != 0:
        fail("the install failed: " + done.stderr.strip())
    figures = json.loads(done.stdout)
    leftovers = sorted(p.name for p in apps.iterdir())
    if leftovers != ["talvenix.app"]:
        fail("the install left %s beside the bundle" % leftovers)
    shutil.rmtree(apps)
    return figures["install_ms"], figures["peak_growth_kb"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--mb", type=int, default=300)
    parser.add_argument("--dir", default=None, help="where the archives are unpacked (a file system to measure)")
    args = parser.parse_args()

    build = Path(os.environ.get("TALVENIX_BUILD_DIR", "build")).resolve()
    program = build / "bench_update_install"
    if not program.is_file():
        fail("%s is not built (cmake --build %s --target bench_update_install)" % (program, build))
    if not shutil.which("tar"):
        fail("needs tar")

    within = True
    with tempfile.TemporaryDirectory(prefix="talvenix-install-bench-", dir=args.dir) as tmp:
        work = Path(tmp)
        cases = [("99,999 small files", *make_archive(work, "small", small_files())),
                 ("%d MB" % args.mb, *make_archive(work, "large", large_files(args.mb)))]
        for label, archive, files in cases:
            tar_ms, install_ms, growth = [], [], []
            for _ in range(args.runs):
                tar_ms.append(time_tar(archive, work))
                ms, kb = time_install(program, archive, work)
                install_ms.append(ms)
                growth.append(kb)
            ratio = statistics.median(install_ms) / statistics.median(tar_ms)
            print("%s (%d files, archive %.1f MB), runs: %d" % (label, files, archive.stat().st_size / 1e6, args.runs))
            print("  tar xzf: median %.0f ms  (%s)" % (statistics.median(tar_ms), ", ".join("%.0f" % t for t in tar_ms)))
            print("  install: median %.0f ms  (%s)" % (statistics.median(install_ms),
                                                      ", ".join("%.0f" % t for t in install_ms)))
            print("  time relative to tar: %.2fx (budget %.1fx)" % (ratio, TIME_BUDGET))
            print("  install peak memory growth: max %.1f MB (%s) (budget %d MB)"
                  % (max(growth) / 1024, ", ".join("%.1f" % (g / 1024) for g in growth), GROWTH_BUDGET_KB // 1024))
            within = within and ratio <= TIME_BUDGET and max(growth) < GROWTH_BUDGET_KB
    return 0 if within else 1


if __name__ == "__main__":
    sys.exit(main())
