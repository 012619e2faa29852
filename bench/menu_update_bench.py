#!/usr/bin/env python3
"""Benchmark: set_menu_state with 200 and 2,000 sessions, and an identical state
sent again, timed in the page from the call to the answer of a cheap call
(app.version) sent right after it, so that widget work queued on the main
loop counts. The shell runs twice in one run: as built (menus changed in
place) and, for reference, with TALVENIX_BENCH_MENU_REBUILD=full (the whole
menu bar rebuilt at every change, as before).

Budgets, for the shell as built: 200 sessions under 5 ms, 2,000 under 30 ms,
an identical state under 1 ms (the mean of its 200-session rounds).
Exit status 0 within budget, 1 over it, 2 when it could not run.

Needs a built shell (TALVENIX_BUILD_DIR, default build/) and Xvfb:
    TALVENIX_BUILD_DIR=build python3 bench/menu_update_bench.py
"""

import statistics
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

from menu_state_bench import run_page  # noqa: E402

BUDGETS_MS = {"200 sessions": 5.0, "2,000 sessions": 30.0, "identical, 200 sessions": 1.0}


def figures(case):
    times = case["times_ms"]
    return statistics.median(times), case["total_ms"] / len(times), max(times)


def main():
    runs = {}
    for name, env in (("in place", {}), ("full rebuild", {"TALVENIX_BENCH_MENU_REBUILD": "full"})):
        found = run_page(HERE / "menu_update_page", env)
        if found is None:
            return 2
        runs[name] = {case["name"]: case for case in found["cases"]}

    print("%-28s %-14s %9s %9s %9s %9s" % ("case", "shell", "median", "mean", "max", "budget"))
    ok = True
    for case in runs["in place"]:
        for name, cases in runs.items():
            median, mean, worst = figures(cases[case])
            budget = BUDGETS_MS.get(case) if name == "in place" else None
            mark = ""
            if budget is not None:
                within = mean < budget
                ok = ok and within
                mark = "%6.0f ms%s" % (budget, "" if within else "  OVER")
            print("%-28s %-14s %6.2f ms %6.2f ms %6.2f ms %s" % (case, name, median, mean, worst, mark))
    print("within budget" if ok else "OVER budget")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
