#!/usr/bin/env python3
"""Benchmark: set_menu_state with 200 sessions and 50 action rows, timed in the
page from the call to its answer. Prints the median and whether it stays under
the 20 ms budget (exit status 1 when it does not).

Needs a built shell (TALVENIX_BUILD_DIR, default build/) and Xvfb:
    TALVENIX_BUILD_DIR=build python3 bench/menu_state_bench.py
"""

import statistics
import sys
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "e2e"))

import harness  # noqa: E402

BUDGET_MS = 20.0


def run_page(dist, env=None, server=harness.FIXTURE_SERVER, binary=None):
    """Runs the shell (the built one, or `binary`) on the web application
    `dist` under its own Xvfb and gives the page's "bench" report, or None
    (with the reason on standard error) when there is none. `server` as for
    harness.Bundle."""
    binary = binary or harness.shell_binary()
    if not binary.is_file():
        print("the shell is not built: %s" % binary, file=sys.stderr)
        return None
    sandbox = harness.Sandbox()
    try:
        with harness.Xvfb() as xvfb:
            bundle = harness.Bundle(sandbox.root / "bundle", binary=binary, server=server, dist=dist)
            shell = harness.Started(sandbox, [bundle.executable], sandbox.env(xvfb.display, env), "shell")
            found = sandbox.wait_report(lambda r: r.get("type") in ("bench", "error"), timeout=120.0)
            shell.signal(15)
    except (unittest.SkipTest, harness.Timeout, AssertionError) as e:
        print("bench did not run: %s" % e, file=sys.stderr)
        return None
    finally:
        sandbox.cleanup()
    if found["type"] == "error":
        print("bench failed in the page: %s" % found["message"], file=sys.stderr)
        return None
    return found


def main():
    found = run_page(HERE / "menu_state_page")
    if found is None:
        return 2
    times = found["times_ms"]
    median = statistics.median(times)
    print("set_menu_state, %d sessions, %d action rows, %d runs: median %.2f ms (min %.2f, max %.2f)"
          % (found["sessions"], found["actions"], len(times), median, min(times), max(times)))
    ok = median < BUDGET_MS
    print("%s: budget %.0f ms" % ("within" if ok else "OVER", BUDGET_MS))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
