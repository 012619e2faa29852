"""Native menus driven by the fixture page's menu state, picked by keyboard."""

import json
import subprocess
import time
import unittest

from harness import ShellTestCase, wait_for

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


class Menus(ShellTestCase):
    def start(self, menu_state=None):
        page = {} if menu_state is None else {"menu_state": menu_state}
        self.shell = self.launch({"TALVENIX_FIXTURE_PAGE": json.dumps(page)})
        if menu_state is None:
            self.sandbox.wait_report(lambda r: r.get("type") == "result" and r.get("cmd") == "update_status")
        else:
            answer = self.sandbox.wait_result("set_menu_state")
            self.assertTrue(answer["ok"], answer)
        self.wid = self.x.wait_window(pid=self.shell.pid)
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

    def shot_of_menu(self, name):
        path = self.sandbox.work / (name + ".png")
        self.x.screenshot(path)
        crop = self.sandbox.work / (name + "-menu.png")
        self.x.run("convert", str(path), "-crop", MENU_AREA, "+repage", str(crop))
        return crop

    def differing_pixels(self, a, b):
        done = subprocess.run(["compare", "-metric", "AE", str(a), str(b), "null:"],
                              capture_output=True, text=True, timeout=30)
        return int(float(done.stderr.split()[0]))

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

    def test_ctrl_r_reloads_the_page(self):
        self.start()
        self.assertEqual(len(self.sandbox.reports("loaded")), 1)
        self.x.key("ctrl+r", self.wid)
        wait_for(lambda: len(self.sandbox.reports("loaded")) == 2, 30.0, message="the page did not load again")


if __name__ == "__main__":
    unittest.main()
