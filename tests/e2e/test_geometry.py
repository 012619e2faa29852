"""The main window's placement and its saved geometry, with the real shell:
the record written at exit, the window put back at the next launch, a record
from a monitor that is gone fitted into the work area, a maximized record,
and files that must be ignored.

Every test that depends on how windows are placed runs twice: on a bare X
server, and under a real window manager (which decides placement, answers
moves and resizes later, and is the only one that can maximize)."""

import json
import re
import time
import unittest

from harness import SCREEN, ShellTestCase, fixture, wait_for

CONFIGURED = (1440, 900)  # the main window's inner size, logical pixels
MINIMUM = (1024, 700)  # the least size of the page
RECORD_KEYS = ["width", "height", "x", "y", "prev_x", "prev_y", "maximized", "visible", "decorated", "fullscreen"]
INTEGER_KEYS = RECORD_KEYS[:6]
FLAG_KEYS = RECORD_KEYS[6:]
PAGE_TOP_BAR = (16, 80, 48)  # the fixture page's own bar along its top


def close_to(rgb, want, tolerance=6):
    return all(abs(a - b) <= tolerance for a, b in zip(rgb, want))


def record(width, height, x, y, prev_x=None, prev_y=None, maximized=False):
    return {"width": width, "height": height, "x": x, "y": y,
            "prev_x": x if prev_x is None else prev_x, "prev_y": y if prev_y is None else prev_y,
            "maximized": maximized, "visible": True, "decorated": True, "fullscreen": False}


def inside(box, area):
    return (box["x"] >= area["x"] and box["y"] >= area["y"]
            and box["x"] + box["width"] <= area["x"] + area["width"]
            and box["y"] + box["height"] <= area["y"] + area["height"])


class GeometryTestCase(ShellTestCase):
    """Launching, quitting and measuring the main window; reading and writing
    the window-geometry file."""

    @property
    def state_file(self):
        return self.sandbox.config_dir / ".window-state.json"

    def write_state(self, content):
        self.state_file.parent.mkdir(parents=True, exist_ok=True)
        self.state_file.write_text(content if isinstance(content, str) else json.dumps(content))

    def read_state(self):
        """The record of `main`, after checking the whole file's format: one
        object of labels, keys in the record's order and of their types,
        two-space indentation and no newline after the closing brace."""
        text = self.state_file.read_text()
        pairs = json.loads(text, object_pairs_hook=lambda p: p)
        self.assertEqual([label for label, _ in pairs], ["main"], text)
        fields = pairs[0][1]
        self.assertEqual([key for key, _ in fields], RECORD_KEYS, text)
        values = dict(fields)
        for key in INTEGER_KEYS:
            self.assertIs(type(values[key]), int, "%s in %s" % (key, text))
        for key in FLAG_KEYS:
            self.assertIs(type(values[key]), bool, "%s in %s" % (key, text))
        self.assertEqual(text, json.dumps({"main": values}, indent=2), "the file's layout")
        leftovers = [p.name for p in self.state_file.parent.iterdir() if p.name != self.state_file.name]
        self.assertEqual(leftovers, [], "the save leaves no temporary file behind")
        return values

    def start_shell(self, env=None):
        shell = self.launch(env=env)
        wid = self.x.wait_window(pid=shell.pid, name="^talvenix$", timeout=60)
        # The web UI is up: setup, the restore and the keep-on-screen task are
        # long done; what follows is the window system catching up.
        self.sandbox.wait_report(lambda r: r["type"] == "loaded", timeout=60)
        return shell, wid

    def quit(self, shell, wid):
        self.x.key("ctrl+q", wid)
        self.assertEqual(shell.wait(30), 0, shell.stderr())
        self.assertNotIn("window position not restored", shell.stderr())

    def frame(self, wid):
        """The window as a user sees it, in root coordinates. Client-side
        decorations leave an invisible margin around the visible window;
        GTK publishes the visible part as the window's opaque region."""
        box = self.x.geometry(wid)
        out = self.x.run("xprop", "-id", str(wid), "_NET_WM_OPAQUE_REGION", check=False)
        match = re.search(r"=\s*(-?\d+),\s*(-?\d+),\s*(\d+),\s*(\d+)", out)
        if match:
            dx, dy, width, height = (int(v) for v in match.groups())
            box = {"x": box["x"] + dx, "y": box["y"] + dy, "width": width, "height": height}
        return box

    def wait_frame(self, wid, predicate, what):
        last = {}

        def check():
            last["frame"] = self.frame(wid)
            return predicate(last["frame"])
        wait_for(check, 20, message=lambda: "%s; the window is at %s" % (what, last.get("frame")))
        return last["frame"]

    def work_area(self):
        """The usable area of the only monitor: the window manager's, else the screen."""
        out = self.x.run("xprop", "-root", "_NET_WORKAREA", check=False)
        match = re.search(r"=\s*(-?\d+),\s*(-?\d+),\s*(\d+),\s*(\d+)", out)
        if match:
            return dict(zip(("x", "y", "width", "height"), (int(v) for v in match.groups())))
        return {"x": 0, "y": 0, "width": SCREEN[0], "height": SCREEN[1]}

    def assert_fitted(self, wid, width, height):
        """The window of a saved width x height, fitted into the work area."""
        area = self.work_area()
        fitted = (min(width, area["width"]), min(height, area["height"]))
        return self.wait_frame(
            wid, lambda f: (f["width"], f["height"]) == fitted and inside(f, area),
            "the window is not %dx%d within the work area %s" % (fitted + (area,)))

    def maximized(self, wid):
        out = self.x.run("xprop", "-id", str(wid), "_NET_WM_STATE", check=False)
        return "_NET_WM_STATE_MAXIMIZED_VERT" in out and "_NET_WM_STATE_MAXIMIZED_HORZ" in out

    def click_maximize_button(self, wid, scale=1):
        """The header bar's maximize button, left of the close button; it toggles."""
        box = self.frame(wid)
        self.x.click(box["x"] + box["width"] - 62 * scale, box["y"] + 22 * scale)

    def assert_record_matches(self, saved, frame):
        self.assertEqual((saved["x"], saved["y"], saved["width"], saved["height"]),
                         (frame["x"], frame["y"], frame["width"], frame["height"]),
                         "the record is the visible window, in physical pixels")


class PlacementTests:
    """What must hold whether or not a window manager runs."""

    def test_first_launch_opens_at_the_configured_size_and_saves_it_at_exit(self):
        self.assertFalse(self.state_file.exists())
        shell, wid = self.start_shell()
        frame = self.wait_frame(wid, lambda f: (f["width"], f["height"]) == CONFIGURED,
                                "the window never showed at %dx%d" % CONFIGURED)
        self.assertTrue(inside(frame, self.work_area()), frame)
        self.quit(shell, wid)

        saved = self.read_state()
        self.assert_record_matches(saved, frame)
        self.assertEqual({k: saved[k] for k in FLAG_KEYS},
                         {"maximized": False, "visible": True, "decorated": True, "fullscreen": False})

    def test_a_moved_and_resized_window_comes_back_where_it_was(self):
        shell, wid = self.start_shell()
        self.wait_frame(wid, lambda f: (f["width"], f["height"]) == CONFIGURED, "the window never settled")
        # The X window, margin included; the visible window is what counts.
        self.x.run("xdotool", "windowsize", "--sync", str(wid), "1200", "800")
        self.x.run("xdotool", "windowmove", "--sync", str(wid), "300", "150")
        moved = self.wait_frame(wid, lambda f: f["x"] >= 300 and f["width"] <= 1200,
                                "xdotool could not move the window")
        self.quit(shell, wid)
        saved = self.read_state()
        self.assert_record_matches(saved, moved)
        self.assertFalse(saved["maximized"])

        # Twice: the geometry put back is the geometry saved again.
        for launch in range(2):
            with self.subTest(launch=launch):
                shell, wid = self.start_shell()
                back = self.wait_frame(wid, lambda f: f == moved, "the window did not come back to %s" % moved)
                self.quit(shell, wid)
                self.assert_record_matches(self.read_state(), back)

    def test_a_position_on_a_monitor_that_is_gone_keeps_the_size_and_is_fitted_into_the_work_area(self):
        area = self.work_area()
        cases = [
            # (saved x, y, width, height): a monitor far right and below; one
            # on the left, with a window larger than the present work area.
            (5000, 5000, 1200, 800),
            (-4000, 200, area["width"] + 480, area["height"] + 220),
        ]
        for x, y, width, height in cases:
            with self.subTest(x=x, y=y, width=width, height=height):
                self.write_state({"main": record(width, height, x, y)})
                shell, wid = self.start_shell()
                frame = self.assert_fitted(wid, width, height)
                if (frame["width"], frame["height"]) == (width, height):
                    # Placed by the system, not pushed into the corner nearest the saved position.
                    corner = (area["x"] + area["width"] - width, area["y"] + area["height"] - height)
                    self.assertNotEqual((frame["x"], frame["y"]), corner)
                self.quit(shell, wid)
                self.assert_record_matches(self.read_state(), frame)


class BareDisplay(PlacementTests, GeometryTestCase):
    """No window manager: the X server applies every request as it is."""

    def test_unreadable_files_are_ignored_and_a_complete_array_record_is_used(self):
        saved = record(1100, 750, 300, 150)
        values = [saved[k] for k in RECORD_KEYS]
        without_fullscreen = {k: v for k, v in saved.items() if k != "fullscreen"}
        duplicated = json.dumps(saved)[:-1] + ', "x": 300}'
        cases = [
            ("record of main without fullscreen", {"main": without_fullscreen}, False),
            ("a repeated key", '{"main": %s}' % duplicated, False),
            ("a flag that is not a boolean", {"main": dict(saved, maximized="no")}, False),
            ("a width out of range", {"main": dict(saved, width=-1100)}, False),
            ("the array form with all ten values", {"main": values}, True),
            ("unknown keys beside a complete record", {"main": dict(saved, opacity=1)}, True),
        ]
        for name, content, used in cases:
            with self.subTest(name):
                self.write_state(content)
                shell, wid = self.start_shell()
                if used:
                    frame = self.wait_frame(wid, lambda f: (f["x"], f["y"], f["width"], f["height"]) == (300, 150, 1100, 750),
                                            "the saved geometry was not restored")
                else:
                    frame = self.wait_frame(wid, lambda f: (f["width"], f["height"]) == CONFIGURED,
                                            "the window did not open at the configured size")
                    self.assertNotEqual((frame["x"], frame["y"]), (300, 150), "nothing of the file was used")
                self.quit(shell, wid)
                # Either way, exit replaces the file with a complete record.
                self.assert_record_matches(self.read_state(), frame)


class UnderWindowManager(PlacementTests, GeometryTestCase):
    """A window manager places the window, answers moves and resizes later
    than the shell asks for them, and maximizes."""

    window_manager = True

    def fullscreen(self, wid):
        out = self.x.run("xprop", "-id", str(wid), "_NET_WM_STATE", check=False)
        return "_NET_WM_STATE_FULLSCREEN" in out

    def test_a_maximized_record_restores_maximized_and_un_maximizes_to_its_saved_rectangle(self):
        normal = {"x": 300, "y": 150, "width": 1100, "height": 750}
        self.write_state({"main": record(1100, 750, 40, 30, prev_x=300, prev_y=150, maximized=True)})
        area = self.work_area()
        # Relaunches that keep the record maximized must not wear it down.
        for launch in range(3):
            with self.subTest(launch=launch):
                shell, wid = self.start_shell()
                wait_for(lambda: self.maximized(wid), 20, message="the window was not maximized")
                self.wait_frame(wid, lambda f: f == area, "the maximized window does not cover the work area")
                self.quit(shell, wid)
                saved = self.read_state()
                self.assertTrue(saved["maximized"])
                self.assertEqual((saved["prev_x"], saved["prev_y"], saved["width"], saved["height"]),
                                 (300, 150, 1100, 750), "the rectangle to return to is kept")

        shell, wid = self.start_shell()
        wait_for(lambda: self.maximized(wid), 20, message="the window was not maximized")
        self.wait_frame(wid, lambda f: f == area, "the maximized window does not cover the work area")
        for cycle in range(2):
            with self.subTest(cycle=cycle):
                self.click_maximize_button(wid)
                self.wait_frame(wid, lambda f: f == normal and not self.maximized(wid),
                                "un-maximizing did not return to the saved rectangle %s" % normal)
                self.click_maximize_button(wid)
                self.wait_frame(wid, lambda f: f == area and self.maximized(wid), "the window did not maximize again")
        self.click_maximize_button(wid)
        self.wait_frame(wid, lambda f: f == normal and not self.maximized(wid), "un-maximizing failed")
        self.quit(shell, wid)
        saved = self.read_state()
        self.assertFalse(saved["maximized"])
        self.assert_record_matches(saved, normal)

    def test_a_window_too_large_for_the_work_area_is_fitted_even_when_the_window_manager_takes_it_late(self):
        # Every request of the shell reaches the X server before the window
        # manager takes the window and places it by its own rules.
        area = self.work_area()
        width, height = area["width"] + 480, area["height"] + 220
        self.write_state({"main": record(width, height, -4000, 200)})
        with self.wm.paused():
            shell = self.launch()
            self.sandbox.wait_report(lambda r: r["type"] == "loaded", timeout=60)
        wid = self.x.wait_window(pid=shell.pid, name="^talvenix$", timeout=60)
        frame = self.assert_fitted(wid, width, height)
        self.quit(shell, wid)
        self.assert_record_matches(self.read_state(), frame)

    def test_the_page_never_gets_smaller_than_the_minimum(self):
        shell, wid = self.start_shell(env=fixture(PAGE=json.dumps({"report_size": True})))
        self.sandbox.wait_report(lambda r: r["type"] == "size" and (r["width"], r["height"]) == CONFIGURED)
        # The window manager enforces what the window asks for; the frame GTK
        # draws around the page without a compositor must come on top.
        self.x.run("xdotool", "windowsize", "--sync", str(wid), "600", "400")
        self.sandbox.wait_report(lambda r: r["type"] == "size" and (r["width"], r["height"]) == MINIMUM)
        self.x.run("xdotool", "windowsize", "--sync", str(wid), "1300", "300")
        self.sandbox.wait_report(lambda r: r["type"] == "size" and r["width"] > MINIMUM[0])
        self.quit(shell, wid)
        sizes = [(r["width"], r["height"]) for r in self.sandbox.reports("size")]
        self.assertEqual([s for s in sizes if s[0] < MINIMUM[0] or s[1] < MINIMUM[1]], [], sizes)

    def test_the_header_bar_moves_the_window_on_a_drag_and_double_clicks_toggle_maximize(self):
        shell, wid = self.start_shell()
        start = self.wait_frame(wid, lambda f: (f["width"], f["height"]) == CONFIGURED, "the window never settled")
        # An empty part of the header bar, between the menus and the buttons.
        grip = (start["x"] + start["width"] // 2, start["y"] + 20)
        self.x.run("xdotool", "mousemove", "--sync", str(grip[0]), str(grip[1]))
        # A press with a jitter below the drag threshold is no move.
        self.x.run("xdotool", "mousedown", "1")
        self.x.run("xdotool", "mousemove_relative", "--sync", "3", "2")
        self.x.run("xdotool", "mouseup", "1")
        time.sleep(0.5)
        self.assertEqual(self.frame(wid), start, "a press moved the window")
        # A drag is.
        self.x.run("xdotool", "mousedown", "1")
        for _ in range(8):
            self.x.run("xdotool", "mousemove_relative", "--sync", "10", "5")
        self.x.run("xdotool", "mouseup", "1")
        moved = self.wait_frame(wid, lambda f: f["x"] > start["x"] + 40 and f["y"] > start["y"] + 20,
                                "dragging the header bar did not move the window")
        self.assertEqual((moved["width"], moved["height"]), CONFIGURED)

        for cycle in range(2):
            with self.subTest(cycle=cycle):
                bar = self.frame(wid)
                self.x.run("xdotool", "mousemove", "--sync", str(bar["x"] + bar["width"] // 2), str(bar["y"] + 20),
                           "click", "--repeat", "2", "--delay", "80", "1")
                wait_for(lambda: self.maximized(wid), 20, message="a double-click did not maximize")
                self.wait_frame(wid, lambda f: f == self.work_area(), "the maximized window does not cover the work area")
                bar = self.frame(wid)
                self.x.run("xdotool", "mousemove", "--sync", str(bar["x"] + bar["width"] // 2), str(bar["y"] + 20),
                           "click", "--repeat", "2", "--delay", "80", "1")
                self.wait_frame(wid, lambda f: f == moved and not self.maximized(wid),
                                "a double-click did not return the window to %s" % moved)
        self.quit(shell, wid)

    def check_full_screen(self, way):
        """Full screen shows the page alone and keeps the placement from
        before it, when the shell quits in it; way: "F11" (the View menu's
        shortcut) or "page" (requestFullscreen() when the page is clicked)."""
        placement = {"x": 355, "y": 245, "width": 1250, "height": 710}
        screen = {"x": 0, "y": 0, "width": SCREEN[0], "height": SCREEN[1]}
        on_click = "document.addEventListener('click', () => document.documentElement.requestFullscreen());"
        self.write_state({"main": record(1250, 710, 355, 245)})
        shell, wid = self.start_shell(env=fixture(PAGE=json.dumps({"invoke": [{"script": on_click}]})))
        self.wait_frame(wid, lambda f: f == placement, "the window did not open at %s" % placement)
        # Where the menu bar lies over the page's own top bar.
        menu_bar = (placement["x"] + 30, placement["y"] + 20)
        self.assertFalse(close_to(self.x.pixel(*menu_bar), PAGE_TOP_BAR), "the header bar shows")
        if way == "F11":
            self.x.key("F11", wid)
        else:
            self.sandbox.wait_report(lambda r: r["type"] == "script", timeout=30)
            self.x.click(placement["x"] + placement["width"] // 2, placement["y"] + placement["height"] // 2)
        wait_for(lambda: self.fullscreen(wid), 20, message="the window did not go full screen")
        self.wait_frame(wid, lambda f: f == screen, "the full-screen window does not cover the screen")
        wait_for(lambda: close_to(self.x.pixel(30, 20), PAGE_TOP_BAR), 20,
                 message="the header bar still lies over the page in full screen")
        if way == "F11":
            # Out and back in: the header bar returns with the window's place.
            self.x.key("F11", wid)
            self.wait_frame(wid, lambda f: f == placement and not self.fullscreen(wid),
                            "leaving full screen did not return to %s" % placement)
            wait_for(lambda: not close_to(self.x.pixel(*menu_bar), PAGE_TOP_BAR), 20,
                     message="the header bar did not come back")
            self.x.key("F11", wid)
            wait_for(lambda: self.fullscreen(wid), 20, message="the window did not go full screen again")
            self.wait_frame(wid, lambda f: f == screen, "the full-screen window does not cover the screen")
        self.quit(shell, wid)
        saved = self.read_state()
        self.assert_record_matches(saved, placement)
        self.assertEqual((saved["maximized"], saved["fullscreen"]), (False, False))

        shell, wid = self.start_shell()
        self.wait_frame(wid, lambda f: f == placement, "the next launch is not at %s" % placement)
        self.assertFalse(self.fullscreen(wid))
        self.quit(shell, wid)

    def test_full_screen_by_the_view_menu_shows_only_the_page_and_quitting_in_it_keeps_the_placement(self):
        self.check_full_screen("F11")

    def test_full_screen_by_the_page_shows_only_the_page_and_quitting_in_it_keeps_the_placement(self):
        self.check_full_screen("page")

    def test_maximizing_is_saved_with_the_size_from_before(self):
        shell, wid = self.start_shell()
        self.wait_frame(wid, lambda f: (f["width"], f["height"]) == CONFIGURED, "the window never settled")
        self.click_maximize_button(wid)
        wait_for(lambda: self.maximized(wid), 20, message="the maximize button did not maximize")
        self.wait_frame(wid, lambda f: f == self.work_area(), "the maximized window does not cover the work area")
        self.quit(shell, wid)

        saved = self.read_state()
        self.assertTrue(saved["maximized"])
        self.assertEqual((saved["width"], saved["height"]), CONFIGURED)

        shell, wid = self.start_shell()
        wait_for(lambda: self.maximized(wid), 20, message="the next launch did not maximize")
        self.quit(shell, wid)


class SmallScreen(GeometryTestCase):
    """A screen whose work area is smaller than the page's minimum: 1280x720
    with a 32-pixel top bar. The minimum shrinks to fit, so that the whole
    window is on screen, normally and maximized."""

    screen = (1280, 720)
    window_manager = True
    panel = 32
    scale = 1

    def test_the_window_fits_the_work_area_normally_and_maximized(self):
        env = fixture(PAGE=json.dumps({"report_size": True}))
        if self.scale != 1:
            env["GDK_SCALE"] = str(self.scale)
        shell, wid = self.start_shell(env=env)
        area = self.work_area()
        self.assertEqual(area["height"], self.screen[1] - self.panel)
        self.wait_frame(wid, lambda f: inside(f, area) and f["height"] == area["height"],
                        "the window is not as tall as the work area %s and within it" % area)
        self.click_maximize_button(wid, self.scale)
        wait_for(lambda: self.maximized(wid), 20, message="the window was not maximized")
        self.wait_frame(wid, lambda f: f == area, "the maximized window is not the work area %s" % area)
        # The page, in logical pixels, fills it.
        page = (area["width"] // self.scale, area["height"] // self.scale)
        self.sandbox.wait_report(lambda r: r["type"] == "size" and (r["width"], r["height"]) == page)
        self.quit(shell, wid)


class SmallScreenAtScale2(SmallScreen):
    """The same at scale 2: 2560x1440 with a top bar of 64 pixels, 1280x720
    and 32 to GTK. Fractional scaling on X11 (1920x1080 at 150 %) reaches
    GTK in this form too: scale 2 on a larger screen that the display
    server shrinks."""

    screen = (2560, 1440)
    panel = 64
    scale = 2


if __name__ == "__main__":
    unittest.main()
