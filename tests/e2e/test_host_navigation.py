"""Pages across navigations through real WebKit: calls are judged by the
document that sent them, and listeners live as long as their document."""

import json
import time
import unittest

from probe.run import PageServer, ProbeTestCase, QuietHandler, capability

SLOW_SECONDS = 1.5


class SlowHandler(QuietHandler):
    """Pages under /slow/ answer late, so that a navigation stays pending;
    /no-content answers 204."""

    def do_GET(self):
        if self.path == "/no-content":
            self.send_response(204)
            self.end_headers()
            return
        if self.path.startswith("/slow/"):
            time.sleep(SLOW_SECONDS)
            self.path = self.path[len("/slow"):]
        super().do_GET()


class Navigation(ProbeTestCase):

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.old = PageServer(SlowHandler)
        cls.new = PageServer(SlowHandler)
        cls.addClassCleanup(cls.old.stop)
        cls.addClassCleanup(cls.new.stop)

    def test_calls_during_a_navigation_are_judged_by_the_page_that_sent_them(self):
        old, new = self.old, self.new
        caps = [
            capability("old", remote=[old.origin()],
                       permissions=["allow-probe-report", "allow-probe-next", "allow-probe-echo"]),
            capability("new", remote=[new.origin()],
                       permissions=["allow-probe-report", "allow-probe-next", "allow-probe-count"]),
        ]
        destination = new.url("slow/arrive.html")
        probe = self.start_probe(caps, [old.url("race.html"), destination])
        probe.wait_line("DONE", timeout=90)
        reports = probe.reports()
        self.assertEqual([r for r in reports if r.get("type") in ("wrong", "failure")], [])
        self.assertEqual([r["type"] for r in reports if r.get("type") in ("leaving", "arrived")],
                         ["leaving", "arrived"])
        # probe.count ran for the page that holds it only.
        self.assertEqual([json.loads(c) for c in probe.lines("COUNT")], [{"from": "new"}])

        # The race was run: the old page's calls went on while the shell
        # was loading the destination.
        lines = probe.stdout().splitlines()
        start = lines.index("LOAD started " + destination)
        during = [line for line in lines[start:] if line.startswith("ECHO ")]
        self.assertGreater(len(during), 20, "too few calls during the navigation to show anything")

    def test_a_load_that_leaves_the_page_keeps_its_listeners(self):
        page = self.old.url("stay.html")
        caps = [capability("stay", remote=[self.old.origin()],
                           permissions=["allow-probe-report", "allow-probe-next", "allow-probe-emit",
                                        "core:event:allow-listen", "core:event:allow-unlisten"])]
        probe = self.start_probe(caps, [page, self.old.url("no-content")])
        probe.wait_line("DONE", timeout=60)
        self.assertIn("started " + self.old.url("no-content"), probe.lines("LOAD"))
        kept = [r for r in probe.reports() if r.get("type") in ("kept", "failure")]
        self.assertEqual(kept, [{"page": page, "type": "kept", "seen": [1]}])

    def test_a_page_shown_again_by_back_still_hears_events(self):
        page = self.old.url("come-back.html")
        caps = [capability("back", remote=[self.old.origin()],
                           permissions=["allow-probe-report", "allow-probe-next", "allow-probe-emit",
                                        "core:event:allow-listen"])]
        probe = self.start_probe(caps, [page])
        probe.wait_line("DONE", timeout=60)
        back = [r for r in probe.reports() if r.get("type") in ("back", "failure")]
        self.assertEqual(len(back), 1, back)
        self.assertEqual(back[0]["seen"], ["again"], back)


if __name__ == "__main__":
    unittest.main()
