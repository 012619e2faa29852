"""The host framework's GTK window through the probe: size, shortcuts of the
menu bar, quit and close requests, and a page changing its window."""

import re
import unittest

from harness import wait_for
from probe.run import ProbeTestCase, capability, probe_window


class WindowTest(ProbeTestCase):

    def open_window(self, **kwargs):
        probe = self.start_probe(**kwargs)
        probe.wait_line("READY")
        wid = probe_window(self.x, probe)
        self.x.focus(wid)
        return probe, wid

    def test_the_page_fills_the_configured_size_and_the_minimum_is_set(self):
        caps = [capability("harness", local=True, permissions=["allow-probe-report"])]
        probe, wid = self.open_window(caps=caps, urls=["talvenix://localhost/size.html"])
        size = wait_for(lambda: next((r for r in probe.reports() if r.get("type") == "size"), None),
                        message="no size report")
        # The header bar lies over the page: the page gets the whole inner size.
        self.assertEqual((size["width"], size["height"], size["ratio"]), (800, 600, 1))
        hints = self.x.run("xprop", "-id", str(wid), "WM_NORMAL_HINTS")
        minimum = re.search(r"minimum size: (\d+) by (\d+)", hints)
        self.assertIsNotNone(minimum, hints)
        for got, configured, default in ((int(minimum[1]), 400, 800), (int(minimum[2]), 300, 600)):
            self.assertGreaterEqual(got, configured)
            self.assertLess(got, default)

    def test_menu_shortcuts_pick_enabled_items_only(self):
        probe, wid = self.open_window()
        # The disabled item's shortcut first: the enabled one after it shows
        # that the keys were read in order.
        self.x.key("ctrl+j", wid)
        self.x.key("ctrl+k", wid)
        probe.wait_line("MENU probe-pick")
        self.assertEqual(probe.lines("MENU"), ["probe-pick"])

    def test_quit_shortcut_asks_the_termination_handler(self):
        cases = [("1", "QUIT refused", True), ("0", "QUIT allowed", False)]
        for refuse, line, still_running in cases:
            with self.subTest(refuse=refuse):
                probe, wid = self.open_window(env={"TALVENIX_PROBE_REFUSE_QUIT": refuse})
                self.x.key("ctrl+q", wid)
                probe.wait_line(line)
                if still_running:
                    # A refusal leaves it running: a later shortcut still works.
                    self.x.key("ctrl+k", wid)
                    probe.wait_line("MENU probe-pick")
                    self.assertTrue(probe.running())
                    probe.signal(15)
                else:
                    self.assertEqual(probe.wait(30), 0)
                    self.assertEqual(probe.lines("EXIT"), ["0"])

    def test_close_window_shortcut_closes_like_the_close_button(self):
        probe, wid = self.open_window()
        self.x.key("ctrl+w", wid)
        self.assertEqual(probe.wait(30), 0)
        self.assertEqual(probe.lines("WINDOW"), ["close-requested", "destroyed"])
        self.assertEqual(probe.lines("EXIT"), ["0"])

    def test_a_granted_page_sets_the_window_title(self):
        caps = [capability("harness", local=True, permissions=["allow-probe-report"]),
                capability("title", local=True,
                           permissions=["core:window:allow-set-title", "core:window:allow-set-progress-bar"])]
        probe, wid = self.open_window(caps=caps, urls=["talvenix://localhost/title.html"])
        probe.wait_line('REPORT {"page":"talvenix://localhost/title.html","type":"titled"}')
        results = {r["cmd"]: r for r in probe.reports() if r.get("type") == "result"}
        self.assertEqual({cmd: r["ok"] for cmd, r in results.items()},
                         {"window.set_title": True, "window.set_progress_bar": True})
        # Each control character stands as U+FFFD: none cuts the title short.
        wid = probe_window(self.x, probe, title="set.+by.+page.+!")
        self.assertEqual(self.x.name(wid), "set\ufffdby\ufffdpage" + "\ufffd" * 5 + "!")


    def test_a_drag_region_moves_the_window_after_the_page_rewrote_itself(self):
        caps = [capability("drag", local=True, permissions=["allow-probe-report", "core:window:allow-start-dragging"])]
        probe, wid = self.open_window(caps=caps, urls=["talvenix://localhost/drag.html"])
        probe.wait_line('REPORT {"page":"talvenix://localhost/drag.html","type":"written"}')
        start = self.x.geometry(wid)
        self.x.run("xdotool", "mousemove", "--sync", str(start["x"] + start["width"] // 2),
                   str(start["y"] + start["height"] // 2))
        self.x.run("xdotool", "mousedown", "1")
        for _ in range(8):
            self.x.run("xdotool", "mousemove_relative", "--sync", "10", "5")
        self.x.run("xdotool", "mouseup", "1")
        wait_for(lambda: self.x.geometry(wid)["x"] > start["x"] + 40, 20,
                 message=lambda: "the window stayed at %s" % self.x.geometry(wid))

if __name__ == "__main__":
    unittest.main()
