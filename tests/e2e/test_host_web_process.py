"""The page's web process with the real GTK backend: a page that loops, asks
before unloading or holds an alert never keeps the window from a navigation
or reload the application makes, and a crash of its process is reported."""

import json
import os
import signal
import unittest

from harness import wait_for, web_processes
from probe.run import PageServer, ProbeTestCase, QuietHandler, capability, dialog_window

LOCAL = "talvenix://localhost/"
PAGE_CALLS = ["allow-probe-report", "allow-probe-next", "allow-probe-later", "allow-probe-count"]


class NoContentHandler(QuietHandler):
    def do_GET(self):
        if self.path == "/no-content":
            self.send_response(204)
            self.end_headers()
            return
        super().do_GET()


class WebProcess(ProbeTestCase):

    def test_the_applications_navigations_and_reloads_are_never_held_by_the_page(self):
        caps = [capability("harness", local=True, permissions=PAGE_CALLS)]
        for hold in ("loop", "unload", "alert"):
            for action in ("next", "reload"):
                with self.subTest(hold=hold, action=action):
                    page = LOCAL + "busy.html?hold=%s&action=%s" % (hold, action)
                    probe = self.start_probe(caps, [page, LOCAL + "arrive.html"])
                    if hold == "unload":
                        probe.wait_line("LOAD finished " + page, timeout=30)
                        wid = wait_for(lambda: self.x.search(pid=probe.pid, name="^probe$"), 30)[0]
                        self.x.click(*self.centre(wid))
                    # A reloaded page reports and moves on to the next page
                    # by itself: both ways end on that page.
                    wait_for(lambda: any(r["type"] in ("arrived", "failure") for r in probe.reports()), 30,
                             message=lambda: "the page held the window; stdout:\n%s" % probe.stdout())
                    self.assertEqual([r["type"] for r in probe.reports() if r["type"] not in ("holding",)],
                                     ["reloaded", "arrived"] if action == "reload" else ["arrived"])
                    # Skipped, not asked: no prompt about leaving ever showed.
                    if hold != "alert":
                        self.assertEqual(probe.lines("DIALOG"), [])
                    # Ending a page's process for a navigation is no crash.
                    self.assertEqual(probe.lines("WINDOW"), [])
                    probe.signal(15)
                    probe.wait(30)

    def test_a_load_that_brings_no_new_page_leaves_the_page_its_dialogs(self):
        server = PageServer(NoContentHandler)
        self.addCleanup(server.stop)
        caps = [capability("page", remote=[server.origin()], permissions=PAGE_CALLS)]
        probe = self.start_probe(caps, [server.url("linger.html"), server.url("no-content")])
        wait_for(lambda: probe.lines("DIALOG"), 30, message=lambda: "no dialog; stdout:\n%s" % probe.stdout())
        self.assertEqual(json.loads(probe.lines("DIALOG")[0])["text"], "still here")
        self.x.focus(dialog_window(self.x, probe))
        self.x.run("xdotool", "key", "Return")
        probe.wait_line("DONE", timeout=30)
        self.assertEqual([r["type"] for r in probe.reports()], ["alerted"])

    def centre(self, wid):
        box = self.x.geometry(wid)
        return box["x"] + box["width"] // 2, box["y"] + box["height"] // 2

    def test_a_crash_of_the_pages_process_is_reported_to_the_application(self):
        probe = self.start_probe([], [LOCAL + "index.html"])
        probe.wait_line("LOAD finished %sindex.html" % LOCAL, timeout=30)
        pids = wait_for(lambda: web_processes(probe.pid), 30, message="no web process")
        for pid in pids:
            os.kill(pid, signal.SIGKILL)
        probe.wait_line("WINDOW page-crashed", timeout=30)
        self.assertTrue(probe.running())
        probe.signal(15)


if __name__ == "__main__":
    unittest.main()
