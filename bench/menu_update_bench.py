#!/usr/bin/env python3
"""Benchmark: set_menu_state with 200 and 2,000 sessions, and an identical state
sent again, timed in the page from the call to the answer of a cheap call
(app.version) sent right after it, so that widget work queued on the main
loop counts. The shell runs twice in one run: as built (menus changed in
place) and, for reference, as bench_menu_rebuild_shell (the same shell with the
whole menu bar rebuilt at every change, as before).

The page is served cross-origin isolated: only then does WebKit's
performance.now() tick in 20 µs rather than whole milliseconds, which would
turn every round under a few milliseconds into 0, 1 or 2.

Budgets, for the shell as built, on the median: 200 sessions under 5 ms,
2,000 under 30 ms, an identical state under 1 ms. The mean and the 90th
percentile are printed beside it; on a busy machine a few rounds that wait
for the processor raise the mean far above what most rounds take.
Exit status 0 within budget, 1 over it, 2 when it could not run.

Needs a built shell and bench_menu_rebuild_shell (TALVENIX_BUILD_DIR, default
build/) and Xvfb:
    cmake --build build --target talvenix bench_menu_rebuild_shell
    TALVENIX_BUILD_DIR=build python3 bench/menu_update_bench.py
"""

import math
import statistics
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

from menu_state_bench import harness, run_page  # noqa: E402

BUDGETS_MS = {"200 sessions": 5.0, "2,000 sessions": 30.0, "identical, 200 sessions": 1.0}

# The fixture server, with the headers that make its pages cross-origin isolated.
ISOLATED_SERVER = """#!/usr/bin/env python3
import http.server
import runpy

plain_end_headers = http.server.BaseHTTPRequestHandler.end_headers


def end_headers(self):
    self.send_header("Cross-Origin-Opener-Policy", "same-origin")
    self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
    plain_end_headers(self)


http.server.BaseHTTPRequestHandler.end_headers = end_headers
runpy.run_path(%r, run_name="__main__")
""" % str(harness.FIXTURE_SERVER)


def figures(case):
    times = sorted(case["times_ms"])
    p90 = times[min(len(times) - 1, math.ceil(0.9 * len(times)) - 1)]
    return statistics.median(times), case["total_ms"] / len(times), p90, times[-1]


def main():
    runs = {}
    shells = (("in place", None), ("full rebuild", harness.build_dir() / "bench_menu_rebuild_shell"))
    for name, binary in shells:
        found = run_page(HERE / "menu_update_page", server=ISOLATED_SERVER, binary=binary)
        if found is None:
            return 2
        if not found.get("isolated"):
            print("the page is not cross-origin isolated: its clock ticks in whole milliseconds", file=sys.stderr)
            return 2
        runs[name] = {case["name"]: case for case in found["cases"]}

    print("%-28s %-14s %6s %9s %9s %9s %9s %9s" % ("case", "shell", "rounds", "median", "mean", "p90", "max",
                                                   "budget"))
    ok = True
    for case in runs["in place"]:
        for name, cases in runs.items():
            median, mean, p90, worst = figures(cases[case])
            budget = BUDGETS_MS.get(case) if name == "in place" else None
            mark = ""
            if budget is not None:
                within = median < budget
                ok = ok and within
                mark = "%6.0f ms%s" % (budget, "" if within else "  OVER")
            print("%-28s %-14s %6d %6.2f ms %6.2f ms %6.2f ms %6.2f ms %s"
                  % (case, name, len(cases[case]["times_ms"]), median, mean, p90, worst, mark))
    print("within budget" if ok else "OVER budget")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
