"""The window's top frame through real WebKit: it shows only the origin the
program navigated it to, whatever its pages, their frames or the network do."""

import socket
import unittest
import urllib.parse

from probe.run import PageServer, ProbeTestCase, QuietHandler, capability

REFUSED = ["link", "mailto", "frame-sets-top", "launch-page", "redirect"]


class RedirectHandler(QuietHandler):
    """/redirect?to=URL answers 302 to URL; /broken hangs up without an answer."""

    def do_GET(self):
        parsed = urllib.parse.urlsplit(self.path)
        if parsed.path == "/broken":
            self.close_connection = True
            return
        if parsed.path == "/redirect":
            self.send_response(302)
            self.send_header("Location", urllib.parse.parse_qs(parsed.query)["to"][0])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        super().do_GET()


class TopFrame(ProbeTestCase):

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.app = PageServer(RedirectHandler)
        cls.other = PageServer()
        cls.addClassCleanup(cls.app.stop)
        cls.addClassCleanup(cls.other.stop)

    def tour(self, attempts):
        app, other = self.app, self.other
        # Every page may report, wherever it shows: a page that took the
        # window over says so instead of hanging the tour.
        caps = [capability("everywhere", local=True, remote=[app.origin(), other.origin()],
                           permissions=["allow-probe-report", "allow-probe-next"])]
        urls = [app.url("hostile.html?" + urllib.parse.urlencode({"try": a, "other": other.origin()}))
                for a in attempts]
        probe = self.start_probe(caps, urls)
        probe.wait_line("DONE", timeout=120)
        return probe

    def test_pages_frames_and_redirects_cannot_take_the_window_away(self):
        probe = self.tour(REFUSED)
        reports = probe.reports()
        self.assertEqual([r for r in reports if r["type"] in ("landed", "failure")], [])
        self.assertEqual([r["attempt"] for r in reports if r["type"] == "stayed"], REFUSED)
        # Nothing of the other origin or the local scheme was ever the
        # window's page, but the page the window opens on.
        shown = [line[len("finished "):] for line in probe.lines("LOAD") if line.startswith("finished ")]
        self.assertEqual([url for url in shown
                          if not url.startswith(self.app.origin() + "/") and url != "talvenix://localhost/index.html"],
                         [])

    def test_the_app_still_moves_within_its_origin_and_frames_within_themselves(self):
        probe = self.tour(["same-origin-link", "frame-moves-itself"])
        reports = probe.reports()
        landed = [r["page"] for r in reports if r["type"] == "landed"]
        self.assertEqual(landed, [self.app.url("landed.html?same-origin")])
        stayed = [r for r in reports if r["type"] == "stayed"]
        self.assertEqual([(r["attempt"], r["messages"]) for r in stayed], [("frame-moves-itself", ["moved"])])

    def test_the_programs_own_reload_goes_through_whatever_it_asked_for_before(self):
        # The window keeps its local page when the program's next address
        # does not load; the program's reload of that page still goes through.
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            closed = "http://127.0.0.1:%d/" % s.getsockname()[1]
        caps = [capability("local", local=True, permissions=["allow-probe-report", "allow-probe-next",
                                                            "allow-probe-reload"])]
        probe = self.start_probe(caps, ["talvenix://localhost/reload.html", closed])
        probe.wait_line("DONE", timeout=60)
        self.assertEqual(probe.lines("WINDOW"), ["load-failed " + closed])
        self.assertEqual(probe.reports(), [{"page": "talvenix://localhost/reload.html#again", "type": "reloaded"}])

    def test_a_load_that_fails_leaves_the_page_as_it_was(self):
        probe = self.tour(["broken-link"])
        self.assertEqual([r["type"] for r in probe.reports()], ["stayed"])
        self.assertEqual(probe.lines("WINDOW"), ["load-failed " + self.app.url("broken")])


if __name__ == "__main__":
    unittest.main()
