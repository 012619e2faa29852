"""Files dragged from a file manager onto the window, through real WebKit and
X drag and drop: a page may take them, and a drop never navigates the window."""

import base64
import json
import sys
import time
import unittest
from pathlib import Path

from harness import Sandbox, Started, wait_for
from probe.run import ProbeTestCase, capability, probe_window

DRAG_SOURCE = Path(__file__).resolve().parent / "probe" / "drag_source.py"
# A 1x1 PNG, as a photo from a file manager.
PNG = base64.b64decode("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==")
SOURCE_AT = (1300, 200)  # clear of the probe's window
LOCAL = "talvenix://localhost/"


class Drop(ProbeTestCase):

    def drop_photo(self, page, until):
        """Runs the probe with page as the window's first page and drags a
        photo onto it, again until until(probe) holds or four drags are done:
        WebKit takes some drags without a drop. Gives the probe once it is done."""
        sandbox = Sandbox()
        self.addCleanup(sandbox.cleanup)
        photo = sandbox.work / "photo.png"
        photo.write_bytes(PNG)
        source = Started(sandbox, [sys.executable, DRAG_SOURCE, photo, *SOURCE_AT],
                         sandbox.env(self.xvfb.display), "drag-source")
        wait_for(lambda: "READY" in source.stdout(), 30, message=lambda: "no drag source: " + source.stderr())
        # The window's start page: WebKit itself keeps a page it loaded from
        # a URL from opening a dropped file, but not the page the window
        # opens on, which is handed over as it is.
        caps = [capability("drop", local=True, permissions=["allow-probe-report", "allow-probe-next"])]
        probe = self.start_probe(caps, env={"TALVENIX_PROBE_START": page})
        wait_for(lambda: any(r["type"] == "ready" for r in probe.reports()), 60,
                 message=lambda: probe.stdout() + probe.stderr())
        box = self.x.geometry(probe_window(self.x, probe))
        start = (SOURCE_AT[0] + 60, SOURCE_AT[1] + 60)
        end = (box["x"] + box["width"] // 2, box["y"] + box["height"] // 2)
        for _ in range(4):
            if until(probe):
                break
            self.x.run("xdotool", "mousemove", "--sync", str(start[0]), str(start[1]))
            self.x.run("xdotool", "mousedown", "1")
            # Moved in steps, as a hand would: the drag starts past a
            # threshold and the target hears each motion.
            for i in range(1, 21):
                self.x.run("xdotool", "mousemove", str(start[0] + (end[0] - start[0]) * i // 20),
                           str(start[1] + (end[1] - start[1]) * i // 20))
                time.sleep(0.05)
            time.sleep(0.5)
            self.x.run("xdotool", "mouseup", "1")
            time.sleep(1)
        probe.wait_line("DONE", timeout=60)
        return probe

    def test_a_dropped_file_never_navigates_the_window(self):
        probe = self.drop_photo("drop.html", until=lambda probe: False)
        self.assertEqual([r["type"] for r in probe.reports()], ["ready", "stayed"])
        self.assertEqual([line for line in probe.lines("LOAD") if "file:" in line], [])

    def test_a_page_that_takes_the_drop_gets_it(self):
        probe = self.drop_photo("drop.html?take",
                                until=lambda probe: any(r["type"] == "dropped" for r in probe.reports()))
        dropped = [r for r in probe.reports() if r["type"] != "ready"]
        self.assertEqual([(r["type"], r["page"]) for r in dropped], [("dropped", LOCAL + "drop.html?take")],
                         json.dumps(dropped))
        # WebKitGTK 2.50 hands a file manager's drop to the page as its URI
        # list; it makes no File objects of it (a bare web view neither).
        self.assertIn("text/uri-list", dropped[0]["types"])
        self.assertEqual([line for line in probe.lines("LOAD") if "file:" in line], [])


if __name__ == "__main__":
    unittest.main()
