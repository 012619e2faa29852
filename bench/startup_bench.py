#!/usr/bin/env python3
"""Benchmark: the shell's start-up against a minimal WebKitGTK window, side by
side in one run, and the IPC round trip.

  first paint  from the program's start (just before fork) to the first time
               the page colour shows in the window on the X server: sampled
               straight from the screen under Xvfb, the same way for both
  PSS          sum of Pss (/proc/<pid>/smaps_rollup) of the program and all
               its descendants (WebKit's web and network processes), taken
               SETTLE_S after the first paint; the backend server the shell
               starts is left out and shown on its own. USS (private pages) is
               shown too: unlike PSS it does not fall when other programs on
               the machine map the same libraries
  IPC          invoke("probe.echo") from a page of the framework's probe
               program to its answer, timed in the page; median of 1,000 (the
               page comes over HTTP from 127.0.0.1, cross-origin isolated, for
               a fine clock; the bridge and permission check are the same)

The shell shows its launch page; the minimal window (bench_minimal_window) a
page of the same background colour. The fixture server holds back its port
line, so that the shell stays on the launch page while it is measured. Runs
alternate between the two programs, each in a fresh sandbox (HOME, caches).

Needs a build with the shell, host_probe and bench_minimal_window, and Xvfb:
    TALVENIX_BUILD_DIR=build python3 bench/startup_bench.py [--runs N]
Exit status: 0 within every budget, 1 over one, 2 when it could not run.
"""

import argparse
import ctypes
import functools
import json
import os
import statistics
import sys
import threading
import time
import unittest
from http.server import SimpleHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "e2e"))
sys.path.insert(0, str(HERE.parent / "tests" / "e2e" / "probe"))

import harness  # noqa: E402
import run as probe_run  # noqa: E402

STARTUP_BUDGET = 1.10  # the shell may take 10 % more than the minimal window
IPC_BUDGET_MS = 0.5
SETTLE_S = 2.0
PAINT_TIMEOUT_S = 60.0

# The launch page's background, oklch(0.155 0.002 286), as Xvfb shows it.
PAGE_RGB = (12, 12, 13)
COLOUR_SLACK = 2
# Both windows open at the screen's top left, 1440 x 900 or a little more
# (the shell's frame). These points are page background in both: clear of the
# header bar at the top and of the launch icon at the centre.
PAINT_POINTS = ((360, 675), (1080, 675), (720, 810))

MINIMAL_PAGE = HERE / "first_paint_page" / "index.html"
IPC_PAGES = HERE / "ipc_page"


def minimal_binary():
    value = os.environ.get("TALVENIX_BENCH_MINIMAL")
    return Path(value) if value else harness.build_dir() / "bench_minimal_window"


# ---------------------------------------------------------------------------
# The screen


class Screen:
    """Single pixels of the X server's root window, read with Xlib directly:
    a screenshot program would take longer than what is being measured."""

    ZPIXMAP = 2
    ALL_PLANES = ctypes.c_ulong(~0 & 0xFFFFFFFFFFFFFFFF)

    def __init__(self, display):
        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XGetImage.restype = ctypes.c_void_p
        x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x11.XGetPixel.restype = ctypes.c_ulong
        x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        x11.XDestroyImage.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x11 = x11
        self.display = x11.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError("cannot open display %s" % display)
        self.root = x11.XDefaultRootWindow(self.display)

    def close(self):
        if self.display:
            self.x11.XCloseDisplay(self.display)
            self.display = None

    def pixel(self, x, y):
        image = self.x11.XGetImage(self.display, self.root, x, y, 1, 1, self.ALL_PLANES, self.ZPIXMAP)
        if not image:
            raise RuntimeError("XGetImage failed at %d,%d" % (x, y))
        try:
            value = self.x11.XGetPixel(image, 0, 0)
        finally:
            self.x11.XDestroyImage(image)
        return ((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF)

    def shows_page(self):
        return all(close_to(self.pixel(x, y), PAGE_RGB) for x, y in PAINT_POINTS)


def close_to(rgb, want):
    return all(abs(a - b) <= COLOUR_SLACK for a, b in zip(rgb, want))


def wait_paint(screen, started, timeout=PAINT_TIMEOUT_S):
    """monotonic() of the first sample that shows the page colour."""
    deadline = time.monotonic() + timeout
    while True:
        now = time.monotonic()
        if screen.shows_page():
            return now
        if not started.running():
            raise RuntimeError("%s ended before its first paint; stderr:\n%s"
                               % (started.proc.args[0], started.stderr()[-2000:]))
        if now > deadline:
            seen = [screen.pixel(x, y) for x, y in PAINT_POINTS]
            raise harness.Timeout("no page colour after %.0f s; the screen shows %s" % (timeout, seen))
        time.sleep(0.001)


# ---------------------------------------------------------------------------
# Memory


def memory_kb(pid):
    """(Pss, Uss) of one process; Uss is its private pages only."""
    fields = {}
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                name, _, rest = line.partition(":")
                if name in ("Pss", "Private_Clean", "Private_Dirty"):
                    fields[name] = int(rest.split()[0])
    except (FileNotFoundError, ProcessLookupError, PermissionError):
        pass
    return fields.get("Pss", 0), fields.get("Private_Clean", 0) + fields.get("Private_Dirty", 0)


def tree_memory_kb(root, leave_out=()):
    """(Pss, Uss) summed over root and its descendants."""
    pss = uss = 0
    for pid in harness.process_tree(root, leave_out):
        p, u = memory_kb(pid)
        pss, uss = pss + p, uss + u
    return pss, uss


def other_web_processes(ours):
    """WebKit processes on the machine outside ours. They share library pages
    with ours and so lower our PSS: with any running, PSS figures are low."""
    found = 0
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) in ours:
            continue
        try:
            with open("/proc/%s/comm" % entry) as f:
                if f.read().startswith("WebKit"):
                    found += 1
        except OSError:
            pass
    return found


# ---------------------------------------------------------------------------
# One start-up


class Sample:
    def __init__(self, paint_ms, pss_kb, uss_kb, processes, server_pss_kb, others):
        self.paint_ms = paint_ms
        self.pss_kb = pss_kb
        self.uss_kb = uss_kb
        self.processes = processes
        self.server_pss_kb = server_pss_kb
        self.others = others


def launch(kind, sandbox, display):
    if kind == "shell":
        bundle = harness.Bundle(sandbox.root / "bundle")
        # The port line comes late, so the launch page stays up; the server
        # itself starts at once, as it always does.
        env = sandbox.env(display, harness.fixture(PORT_DELAY_MS=120000))
        return [bundle.executable], env
    return [minimal_binary(), MINIMAL_PAGE.as_uri()], sandbox.env(display, minimal_rendering())


def minimal_rendering():
    """The minimal window takes the rendering path the shell picks for itself:
    WebKit's defaults where a render node can be opened, else the software path."""
    if any(os.access(node, os.R_OK | os.W_OK) for node in Path("/dev/dri").glob("renderD*")):
        return {}
    return {"WEBKIT_DISABLE_DMABUF_RENDERER": "1"}


def one_start(kind, screen, display):
    sandbox = harness.Sandbox()
    try:
        # The previous run's window must be gone from the screen.
        harness.wait_for(lambda: not screen.shows_page(), 10.0, message="the screen still shows a page")
        argv, env = launch(kind, sandbox, display)
        began = time.monotonic()
        started = harness.Started(sandbox, argv, env, kind)
        painted = wait_paint(screen, started)
        time.sleep(SETTLE_S)
        leave_out, server_kb = (), 0
        if kind == "shell":
            server = sandbox.record.start(wait=10.0)["pid"]
            leave_out, server_kb = (server,), tree_memory_kb(server)[0]
        ours = harness.process_tree(started.pid, leave_out)
        pss, uss = tree_memory_kb(started.pid, leave_out)
        return Sample((painted - began) * 1000.0, pss, uss, len(ours), server_kb,
                      other_web_processes(set(ours)))
    finally:
        sandbox.cleanup()


# ---------------------------------------------------------------------------
# IPC


class _IsolatedPages(SimpleHTTPRequestHandler):
    """The IPC page, cross-origin isolated: only then does WebKit give the
    page a clock fine enough (20 us rather than 1 ms) to time single calls."""

    def end_headers(self):
        self.send_header("Cross-Origin-Opener-Policy", "same-origin")
        self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
        super().end_headers()

    def log_message(self, *args):
        pass


def ipc_round_trip(display):
    """The page's report: per-call times, the whole block and the clock's tick."""
    httpd = ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(_IsolatedPages, directory=str(IPC_PAGES)))
    threading.Thread(target=httpd.serve_forever, daemon=True).start()
    origin = "http://127.0.0.1:%d" % httpd.server_address[1]
    sandbox = harness.Sandbox()
    try:
        caps = [probe_run.capability("bench", remote=[origin],
                                     permissions=["allow-probe-echo", "allow-probe-report", "allow-probe-next"])]
        env = sandbox.env(display, {"TALVENIX_PROBE_CAPS": json.dumps(caps),
                                    "TALVENIX_PROBE_URLS": json.dumps([origin + "/ipc.html"])})
        probe = probe_run.Probe(sandbox, [probe_run.probe_binary()], env, "probe")
        probe.wait_line("DONE", timeout=120.0)
        reports = probe.reports()
    finally:
        sandbox.cleanup()
        httpd.shutdown()
        httpd.server_close()
    if not reports:
        raise RuntimeError("the IPC page reported nothing")
    if reports[0].get("type") != "ipc":
        raise RuntimeError("the IPC page failed: %s" % reports[0].get("message"))
    return reports[0]


# ---------------------------------------------------------------------------
# Output


def verdict(ok):
    return "ok" if ok else "OVER"


def print_startup(samples):
    shell, minimal = samples["shell"], samples["minimal"]
    for kind in ("shell", "minimal"):
        for i, s in enumerate(samples[kind]):
            extra = ", server %.1f MB left out" % (s.server_pss_kb / 1024) if kind == "shell" else ""
            crowd = ", %d other WebKit processes running" % s.others if s.others else ""
            print("  %-7s run %d: first paint %7.1f ms, PSS %6.1f MB (USS %6.1f MB) in %d processes%s%s"
                  % (kind, i + 1, s.paint_ms, s.pss_kb / 1024, s.uss_kb / 1024, s.processes, extra, crowd))
    print()
    print("%-26s %12s %16s %8s  %s" % ("median of %d runs" % len(shell), "shell", "minimal window", "ratio",
                                       "budget"))
    ok = True
    rows = (("first paint (ms)", lambda s: s.paint_ms), ("PSS of the tree (MB)", lambda s: s.pss_kb / 1024))
    for name, value in rows:
        a = statistics.median(value(s) for s in shell)
        b = statistics.median(value(s) for s in minimal)
        within = a <= b * STARTUP_BUDGET
        ok = ok and within
        print("%-26s %12.1f %16.1f %8.3f  <= %.2f %s" % (name, a, b, a / b, STARTUP_BUDGET, verdict(within)))
    a = statistics.median(s.uss_kb / 1024 for s in shell)
    b = statistics.median(s.uss_kb / 1024 for s in minimal)
    print("%-26s %12.1f %16.1f %8.3f  (no budget)" % ("USS of the tree (MB)", a, b, a / b))
    if any(s.others for s in shell + minimal):
        print("  note: other WebKit processes ran during the runs; they share pages with ours, so PSS reads low")
    return ok


def print_ipc(report):
    times = report["times_ms"]
    median = statistics.median(times)
    block_each = report["block_ms"] / len(times)
    fine_clock = report["tick_ms"] * 4 <= IPC_BUDGET_MS
    # With a coarse clock single calls read as 0 or 1 tick; the mean of the
    # back-to-back block is then the only honest figure.
    figure = median if fine_clock else block_each
    within = figure < IPC_BUDGET_MS
    print("%-26s %12.3f ms  < %.1f ms %s" % ("IPC round trip, median" if fine_clock else "IPC round trip, mean",
                                            figure, IPC_BUDGET_MS, verdict(within)))
    print("  %d calls one at a time: min %.3f, median %.3f, p90 %.3f, max %.3f ms; back to back %.3f ms each; "
          "page clock tick %.3f ms" % (len(times), min(times), median, statistics.quantiles(times, n=10)[-1],
                                       max(times), block_each, report["tick_ms"]))
    return within


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=5, help="start-ups of each program (at least 3)")
    args = parser.parse_args()
    if args.runs < 3:
        parser.error("--runs must be at least 3")
    needed = (harness.shell_binary(), minimal_binary(), probe_run.probe_binary())
    missing = [str(p) for p in needed if not p.is_file()]
    if missing:
        print("not built: %s (TALVENIX_BUILD_DIR=%s)" % (", ".join(missing), harness.build_dir()), file=sys.stderr)
        return 2
    samples = {"shell": [], "minimal": []}
    try:
        with harness.Xvfb() as xvfb:
            screen = Screen(xvfb.display)
            try:
                # Alternating, so that a slow patch of the machine hits both.
                for _ in range(args.runs):
                    for kind in ("shell", "minimal"):
                        samples[kind].append(one_start(kind, screen, xvfb.display))
            finally:
                screen.close()
            report = ipc_round_trip(xvfb.display)
    except (unittest.SkipTest, harness.Timeout, RuntimeError) as e:
        print("bench did not run: %s" % e, file=sys.stderr)
        return 2
    print("start-up: first paint of the local page and PSS %.0f s later (server left out)" % SETTLE_S)
    startup_ok = print_startup(samples)
    ipc_ok = print_ipc(report)
    return 0 if startup_ok and ipc_ok else 1


if __name__ == "__main__":
    sys.exit(main())
