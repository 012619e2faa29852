"""The quit guard with the real shell: Ctrl+Q and the close button ask the
server's activity first, show the confirmation dialog while it is busy, and
quit at once when it is idle or absent."""

import unittest

from harness import ShellTestCase, fixture, pid_alive, wait_for

DIALOG = "^Quit talvenix\\?$"
BUSY = [{"kind": "exporting", "session": "s1"}]


class Quit(ShellTestCase):
    def start_shell(self, activity=None, **kwargs):
        if activity is not None:
            self.sandbox.set_activity(activity)
        shell = self.launch(**kwargs)
        self.main = self.x.wait_window(pid=shell.pid, name="^talvenix$", timeout=60)
        return shell

    def wait_web_ui(self):
        self.sandbox.wait_report(lambda r: r["type"] == "loaded", timeout=60)

    def activity_queries(self):
        return len(self.sandbox.record.requests("/api/activity"))

    def dialog(self):
        return self.x.wait_window(name=DIALOG, timeout=10)

    def dialogs(self):
        return self.x.search(name=DIALOG)

    def click_button(self, dialog, right):
        """The dialog's two buttons share its bottom row: Cancel left, Quit right.

        Raised first: without a window manager nothing keeps a dialog above
        its parent once the parent is brought forward."""
        self.x.run("xdotool", "windowraise", str(dialog))
        box = self.x.geometry(dialog)
        x = box["x"] + box["width"] * (3 if right else 1) // 4
        self.x.click(x, box["y"] + box["height"] - 16)

    def click_close_button(self):
        box = self.x.geometry(self.main)
        self.x.click(box["x"] + box["width"] - 27, box["y"] + 27)

    def focused(self):
        return int(self.x.run("xdotool", "getwindowfocus").split()[0])

    def reddish(self, point):
        r, g, b = self.x.pixel(*point)
        return r > 150 and g < 90 and b < 90

    def test_ctrl_q_while_busy_asks_and_a_second_ctrl_q_presents_the_open_dialog(self):
        shell = self.start_shell(BUSY)
        self.wait_web_ui()
        self.x.key("ctrl+q", self.main)
        dialog = self.dialog()
        self.assertEqual(self.activity_queries(), 1)
        self.assertTrue(shell.running())
        self.assertEqual(self.sandbox.record.signals(), [])
        # Quit, on the right, is drawn as a destructive action; Cancel is not.
        box = self.x.geometry(dialog)
        row = box["y"] + box["height"] - 16
        self.assertTrue(self.reddish((box["x"] + box["width"] - 12, row)), "Quit is not drawn as destructive")
        self.assertFalse(self.reddish((box["x"] + 12, row)), "Cancel is drawn as destructive")

        # The main window has the keyboard when Ctrl+Q comes again: the
        # question comes forward with it.
        self.x.key("ctrl+q", self.main)
        wait_for(lambda: self.focused() == dialog, 10,
                 message=lambda: "the dialog was not presented; %d has the focus" % self.focused())
        self.assertEqual(len(self.dialogs()), 1, "no second dialog")
        self.assertEqual(self.activity_queries(), 1, "the server is not asked while the dialog is open")
        self.assertTrue(shell.running())

        server = self.sandbox.record.start()
        self.click_button(dialog, right=True)
        self.assertEqual(shell.wait(30), 0)
        self.assertEqual(self.sandbox.record.signals(), ["SIGTERM"], "the exit event stopped the server")
        self.assertFalse(pid_alive(server["pid"]))

    def test_quit_closes_the_dialog_before_the_exit_stops_the_server(self):
        # A server that ignores SIGTERM keeps the exit busy for its whole 5 s grace.
        shell = self.start_shell(BUSY, env=fixture(IGNORE_SIGTERM="1"))
        self.wait_web_ui()
        self.x.key("ctrl+q", self.main)
        self.click_button(self.dialog(), right=True)
        wait_for(lambda: self.sandbox.record.signals() == ["SIGTERM"], 20, message="the server got no SIGTERM")
        self.assertEqual(self.dialogs(), [], "the dialog is gone while the exit stops the server")
        self.assertTrue(shell.running(), "the exit is still waiting for the server")
        self.assertEqual(shell.wait(30), 0)
        self.assertEqual(self.sandbox.record.signals(), ["SIGTERM"])

    def test_cancel_then_closing_the_window_asks_the_server_again(self):
        shell = self.start_shell(BUSY)
        self.wait_web_ui()
        self.x.key("ctrl+q", self.main)
        self.click_button(self.dialog(), right=False)
        wait_for(lambda: not self.dialogs(), 10, message="the dialog stayed open after Cancel")
        self.assertTrue(shell.running())

        self.click_close_button()
        self.dialog()
        self.assertEqual(self.activity_queries(), 2)
        self.assertTrue(shell.running())

        # Once the server is idle again, the close goes ahead at once.
        self.click_button(self.dialog(), right=False)
        wait_for(lambda: not self.dialogs(), 10)
        self.sandbox.set_activity([])
        self.click_close_button()
        self.assertEqual(shell.wait(30), 0)
        self.assertEqual(self.sandbox.record.signals(), ["SIGTERM"])

    def test_an_idle_server_lets_the_close_button_quit_at_once(self):
        shell = self.start_shell([])
        self.wait_web_ui()
        self.click_close_button()
        self.assertEqual(shell.wait(30), 0)
        self.assertEqual(self.activity_queries(), 1)
        self.assertEqual(self.dialogs(), [])

    def test_a_hanging_server_does_not_keep_the_user_from_quitting(self):
        shell = self.start_shell("hang")
        self.wait_web_ui()
        self.x.key("ctrl+q", self.main)
        self.assertEqual(shell.wait(30), 0)
        self.assertEqual(self.activity_queries(), 1)

    def test_without_a_server_ctrl_q_quits_at_once(self):
        self.make_bundle(server=None)
        shell = self.start_shell()
        shell.wait_stderr("talvenix: could not start ")
        self.x.key("ctrl+q", self.main)
        self.assertEqual(shell.wait(30), 0)


if __name__ == "__main__":
    unittest.main()
