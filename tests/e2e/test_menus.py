"""Native menus driven by the fixture page's menu state, picked by keyboard."""

import json
import re
import subprocess
import time
import unittest

from harness import FIXTURE_PAGE_RGB, ShellTestCase, wait_for

SEVEN_AND_MINUS = {
    "canBack": True, "canForward": False,
    "sessions": [{"id": 7, "name": "Seven"}, {"id": -3, "name": "Minus"}],
    "openId": 7,
}
# The menu bar's menus from the left: app, Edit, View, Go, Sessions.
SESSIONS_MENU_INDEX = 4
# Where the open Sessions menu lies, with room to spare: the window's top-left
# corner, above the fixture page's growing report log.
MENU_AREA = "700x260+0+0"
# The menu bar's titles, in the header bar.
MENU_BAR_AREA = "420x48+0+0"


def numbered_sessions(first, count, round_):
    return [{"id": first + i, "name": "Session %d, round %d" % (first + i, round_)} for i in range(count)]


class MenuTestCase(ShellTestCase):
    """Starting the shell on the fixture page, picking menus by keyboard,
    and what the page received."""

    def start(self, menu_state=None):
        page = {} if menu_state is None else {"menu_state": menu_state}
        self.shell = self.launch({"TALVENIX_FIXTURE_PAGE": json.dumps(page)})
        if menu_state is None:
            self.sandbox.wait_report(lambda r: r.get("type") == "result" and r.get("cmd") == "update_status")
        else:
            answer = self.sandbox.wait_result("set_menu_state")
            self.assertTrue(answer["ok"], answer)
        self.wid = self.x.wait_window(pid=self.shell.pid, name="^talvenix$")
        self.x.focus(self.wid)

    def events(self, name):
        return [r["payload"] for r in self.sandbox.reports("event") if r["event"] == name]

    def results(self, cmd):
        return [r for r in self.sandbox.reports("result") if r["cmd"] == cmd]

    def send_state(self, state):
        before = len(self.results("set_menu_state"))
        self.sandbox.page_step({"menu_state": state})
        answer = wait_for(lambda: self.results("set_menu_state")[before:], 30.0,
                          message="the page never sent the state")[0]
        self.assertTrue(answer["ok"], answer)

    def open_sessions_menu(self, downs):
        """Opens the Sessions menu from the keyboard and moves down `downs` rows."""
        self.x.key("F10", self.wid)
        time.sleep(0.3)
        for key in ["Right"] * SESSIONS_MENU_INDEX + ["Down"] * downs:
            self.x.key(key)
            time.sleep(0.15)
        time.sleep(0.4)

    def close_menus(self):
        self.x.key("Escape")
        self.x.key("Escape")
        time.sleep(0.3)

    def shot(self, name, area):
        """A crop of the screen once it has stopped changing: on a busy
        machine a menu may still be drawing when a fixed pause is over."""
        path = self.sandbox.work / (name + ".png")
        crop = self.sandbox.work / (name + "-crop.png")
        last = self.sandbox.work / (name + "-last.png")

        def settled():
            self.x.screenshot(path)
            self.x.run("convert", str(path), "-crop", area, "+repage", str(crop))
            same = last.exists() and self.differing_pixels(last, crop) == 0
            crop.replace(last)
            return same
        wait_for(settled, 30.0, interval=0.2, message="the screen never stopped changing")
        return last

    def shot_of_menu(self, name):
        wait_for(self.popups, 15.0, message="no menu open")
        return self.shot(name + "-menu", MENU_AREA)

    def popups(self):
        """The open menus: mapped override-redirect windows of some size."""
        found = []
        for line in self.x.run("xwininfo", "-root", "-children").splitlines():
            match = re.match(r"\s+(0x[0-9a-f]+) \"", line)
            if not match:
                continue
            info = self.x.run("xwininfo", "-id", match.group(1), check=False)
            size = re.search(r"Width: (\d+)\s+Height: (\d+)", info)
            if ("IsViewable" in info and "Override Redirect State: yes" in info and size
                    and int(size.group(1)) > 20 and int(size.group(2)) > 20):
                found.append(int(match.group(1), 16))
        return found

    def differing_pixels(self, a, b):
        done = subprocess.run(["compare", "-metric", "AE", str(a), str(b), "null:"],
                              capture_output=True, text=True, timeout=30)
        return int(float(done.stderr.split()[0]))



class Menus(MenuTestCase):
    def test_a_picked_session_reaches_the_page_and_the_mark_stays_with_the_state(self):
        self.start(SEVEN_AND_MINUS)
        # Rows: View All Sessions, (separator), Seven, Minus.
        self.open_sessions_menu(downs=2)
        marked_seven = self.shot_of_menu("seven")
        self.x.key("Down")
        self.x.key("Return")
        wait_for(lambda: self.events("open-session"), 15.0, message="no open-session event")
        self.assertEqual(self.events("open-session"), [-3])

        # The pick flipped Minus's mark; the stored state put it back on Seven.
        self.open_sessions_menu(downs=2)
        after_pick = self.shot_of_menu("after-pick")
        self.close_menus()
        self.assertEqual(self.differing_pixels(marked_seven, after_pick), 0,
                         "the Sessions menu changed after the pick")

        # It moves only when the page says so.
        self.send_state(dict(SEVEN_AND_MINUS, openId=-3))
        self.open_sessions_menu(downs=2)
        marked_minus = self.shot_of_menu("minus")
        self.close_menus()
        self.assertGreater(self.differing_pixels(marked_seven, marked_minus), 0,
                           "a new openId did not move the mark")

    def test_session_items_carry_their_ids(self):
        self.start({"canBack": False, "canForward": False,
                    "sessions": [{"id": 1, "name": "One"}, {"id": -9007199254740991, "name": "Max"}],
                    "actions": [{"id": "a:b c", "label": "Act & go"}]})
        # Rows: View All Sessions, (separator), One, Max, (separator), Act & go.
        self.open_sessions_menu(downs=3)
        self.x.key("Return")
        wait_for(lambda: self.events("open-session"), 15.0, message="no open-session event")
        self.open_sessions_menu(downs=4)
        self.x.key("Return")
        wait_for(lambda: self.events("session-action"), 15.0, message="no session-action event")
        self.open_sessions_menu(downs=1)
        self.x.key("Return")
        wait_for(lambda: self.events("open-sessions"), 15.0, message="no open-sessions event")
        self.assertEqual(self.events("open-session"), [-9007199254740991])
        self.assertEqual(self.events("session-action"), ["a:b c"])
        self.assertEqual(self.events("open-sessions"), [None])

    def test_back_is_not_pickable_until_a_state_enables_it(self):
        self.start()
        self.x.key("ctrl+bracketleft", self.wid)
        self.x.key("ctrl+bracketright", self.wid)
        # The zoom shortcut shows that the keys arrive at all.
        self.x.key("ctrl+0", self.wid)
        wait_for(lambda: self.events("app-zoom"), 15.0, message="no app-zoom event")
        self.assertEqual(self.events("nav-back"), [])
        self.assertEqual(self.events("nav-forward"), [])

        self.send_state({"canBack": True, "canForward": False, "sessions": []})
        self.x.key("ctrl+bracketleft", self.wid)
        self.x.key("ctrl+bracketright", self.wid)
        self.x.key("ctrl+equal", self.wid)
        wait_for(lambda: len(self.events("app-zoom")) == 2, 15.0, message="no second app-zoom event")
        self.assertEqual(self.events("nav-back"), [None])
        self.assertEqual(self.events("nav-forward"), [])
        self.assertEqual(self.events("app-zoom"), ["reset", "in"])

    def test_an_open_menu_stays_open_and_usable_while_the_page_sends_states(self):
        first = {"canBack": False, "canForward": False, "sessions": numbered_sessions(1, 3, 0), "openId": 1}
        self.start(first)
        # Rows: View All Sessions, (separator), Session 1, 2, 3.
        self.open_sessions_menu(downs=2)
        open_menus = self.popups()
        self.assertEqual(len(open_menus), 1, "the Sessions menu did not open")

        # A chatty page: states that change Back, the marks, the names and
        # the number of sessions, and the same state twice.
        before = len(self.results("set_menu_state"))
        states = []
        for round_ in range(1, 9):
            states.append({"canBack": round_ % 2 == 1, "canForward": False,
                           "sessions": numbered_sessions(10 * round_, 2 + round_ % 3, round_),
                           "openId": 10 * round_ + 1})
        states.append(states[-1])
        for state in states:
            self.sandbox.page_step({"menu_state": state})
        answers = wait_for(lambda: self.results("set_menu_state")[before:] if len(
            self.results("set_menu_state")) - before == len(states) else None, 30.0,
            message="the page did not send every state")
        self.assertTrue(all(a["ok"] for a in answers), answers)
        time.sleep(0.5)

        self.assertEqual(self.popups(), open_menus, "the open menu closed")
        # The row below the selected one is the last state's second session.
        self.x.key("Down")
        self.x.key("Return")
        wait_for(lambda: self.events("open-session"), 15.0, message="no open-session event")
        self.assertEqual(self.events("open-session"), [states[-1]["sessions"][1]["id"]])

    def test_the_desktops_keys_and_the_mouse_side_buttons_answer_beside_the_shown_shortcuts(self):
        self.start()
        box = self.x.geometry(self.wid)
        # A point of the page, clear of its report log.
        page = (box["x"] + box["width"] - 60, box["y"] + box["height"] - 60)

        def act(step):
            if isinstance(step, int):
                self.x.click(*page, button=step)
            else:
                self.x.key(step, self.wid)

        def zoom(step, word):
            before = len(self.events("app-zoom"))
            act(step)
            wait_for(lambda: self.events("app-zoom")[before:], 15.0, message="%s sent no app-zoom" % step)
            self.assertEqual(self.events("app-zoom")[before:], [word], step)

        navigation = [("alt+Left", "nav-back"), ("alt+Right", "nav-forward"), (8, "nav-back"), (9, "nav-forward")]
        # Disabled, Back and Forward answer nothing, and the web view does
        # not go through its own history instead.
        for step, _ in navigation:
            act(step)
        zoom("ctrl+0", "reset")  # the keys before it have arrived too
        self.assertEqual(self.events("nav-back") + self.events("nav-forward"), [])
        self.assertEqual(self.x.pixel(*page), FIXTURE_PAGE_RGB, "the page was left")

        self.send_state({"canBack": True, "canForward": True, "sessions": []})
        for step, event in navigation:
            with self.subTest(step=step):
                before = len(self.events(event))
                act(step)
                wait_for(lambda: len(self.events(event)) > before, 15.0, message="%s sent no %s" % (step, event))
        self.assertEqual(self.events("nav-back"), [None, None])
        self.assertEqual(self.events("nav-forward"), [None, None])
        self.assertEqual(len(self.sandbox.reports("loaded")), 1, "the web view went through its history")

        for step, word in [("ctrl+plus", "in"), ("ctrl+KP_Add", "in"), ("ctrl+KP_Subtract", "out"),
                           ("ctrl+KP_0", "reset"), ("ctrl+equal", "in")]:
            with self.subTest(step=step):
                zoom(step, word)
        self.x.key("F5", self.wid)
        wait_for(lambda: len(self.sandbox.reports("loaded")) == 2, 30.0, message="F5 did not reload the page")

    def test_alt_and_a_letter_open_a_menu_and_alt_shows_the_letters(self):
        self.start()
        plain = self.shot("bar", MENU_BAR_AREA)
        self.x.run("xdotool", "keydown", "alt")
        wait_for(lambda: self.differing_pixels(plain, self.shot("bar-alt", MENU_BAR_AREA)) > 0, 15.0,
                 message="holding Alt underlined nothing")
        self.x.run("xdotool", "keyup", "alt")

        # Alt+H opens Help on its first row, User Guide.
        self.x.key("alt+h", self.wid)
        time.sleep(0.4)
        self.x.key("Return")
        wait_for(lambda: self.events("open-guide"), 15.0, message="Alt+H did not open Help")

    def test_about_picked_twice_shows_one_about_dialog(self):
        self.start()
        for _ in range(2):
            # F10 opens the first menu, the app menu; its first row is About.
            self.x.key("F10", self.wid)
            time.sleep(0.3)
            self.x.key("Down")
            self.x.key("Return")
            wait_for(lambda: self.x.search(name="^About talvenix$"), 15.0, message="no About dialog")
            time.sleep(0.5)
        self.assertEqual(len(self.x.search(name="^About talvenix$")), 1)

    def test_ctrl_r_reloads_the_page(self):
        self.start()
        self.assertEqual(len(self.sandbox.reports("loaded")), 1)
        self.x.key("ctrl+r", self.wid)
        wait_for(lambda: len(self.sandbox.reports("loaded")) == 2, 30.0, message="the page did not load again")


class GermanKeyboard(MenuTestCase):
    """Shortcuts go by what a key types, so they work on every layout: here
    "+" has a key of its own and "=" needs Shift."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.x.run("setxkbmap", "-layout", "de")

    def test_zoom_keys_follow_the_layout(self):
        self.start()
        for combo, word in [("ctrl+plus", "in"), ("ctrl+minus", "out"), ("ctrl+0", "reset"),
                            ("ctrl+KP_Add", "in")]:
            with self.subTest(combo=combo):
                before = len(self.events("app-zoom"))
                self.x.key(combo, self.wid)
                wait_for(lambda: self.events("app-zoom")[before:], 15.0, message="%s sent no app-zoom" % combo)
                self.assertEqual(self.events("app-zoom")[before:], [word])


class MenusUnderWindowManager(MenuTestCase):
    """What needs a window manager to be seen: minimizing."""

    window_manager = True

    def window_state(self):
        return self.x.run("xprop", "-id", str(self.wid), "WM_STATE", "_NET_WM_STATE", check=False)

    def test_the_app_menu_has_no_dead_items_and_hide_minimizes_the_window(self):
        self.start()
        self.assertNotIn("Iconic", self.window_state())
        # The app menu's rows that can be picked: About, Check for Updates…,
        # Settings…, Hide talvenix, Quit talvenix. An item the toolkit greys
        # out is passed over, so the fourth is Hide only when it can be picked.
        self.x.key("F10", self.wid)
        time.sleep(0.3)
        for _ in range(4):
            self.x.key("Down")
            time.sleep(0.15)
        self.x.key("Return")
        wait_for(lambda: "Iconic" in self.window_state(), 15.0,
                 message=lambda: "the window was not minimized: %s" % self.window_state())
        self.assertIn("_NET_WM_STATE_HIDDEN", self.window_state())
        self.assertTrue(self.shell.running(), "the pick quit the shell")


if __name__ == "__main__":
    unittest.main()
