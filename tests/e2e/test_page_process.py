"""The page's own web process with the real shell: a crash reloads the page
once and a second crash soon after shows the stopped look; whatever the page
is doing (an endless loop, an unload prompt, an open alert), the stopped look
still comes when the server dies."""

import json
import os
import signal
import unittest

from harness import ShellTestCase, fixture, pid_alive, wait_for, web_processes

LAUNCH_BACKGROUND = (14, 14, 16)


def close_to(rgb, want, tolerance=6):
    return all(abs(a - b) <= tolerance for a, b in zip(rgb, want))


class PageProcess(ShellTestCase):

    def window_box(self, shell):
        return self.x.geometry(self.x.wait_window(pid=shell.pid, name="^talvenix$"))

    def wait_launch_page(self, shell, timeout=30):
        def pixel():
            box = self.window_box(shell)
            return self.x.pixel(box["x"] + 40, box["y"] + box["height"] - 40)
        wait_for(lambda: close_to(pixel(), LAUNCH_BACKGROUND), timeout,
                 message=lambda: "the window does not show the launch page: %s" % (pixel(),))

    def loads(self):
        return len(self.sandbox.reports("loaded"))

    def crash_page(self, shell):
        pids = wait_for(lambda: web_processes(shell.pid), 30, message="the shell has no web process")
        for pid in pids:
            os.kill(pid, signal.SIGKILL)

    def test_a_crashed_page_is_reloaded_once_and_a_second_crash_soon_after_shows_the_stopped_look(self):
        shell = self.launch()
        wait_for(lambda: self.loads() == 1, 60, message="the web UI never loaded")
        self.crash_page(shell)
        self.assertEqual(shell.wait_stderr("talvenix: the page's process"),
                         "talvenix: the page's process crashed; reloading the page")
        wait_for(lambda: self.loads() == 2, 60, message="the page was not loaded again")

        self.crash_page(shell)
        self.assertEqual(shell.wait_stderr("again"), "talvenix: the page's process crashed again; "
                                                     "showing the stopped page")
        self.wait_launch_page(shell)
        self.assertTrue(shell.running())
        self.assertTrue(pid_alive(self.sandbox.record.start()["pid"]), "the server is not the page")
        self.assertEqual(self.loads(), 2)

    def check_stopped_look_comes(self, script):
        """The server dies while the page runs script: the stopped look comes
        all the same, and ending the page's process for it is no crash."""
        page = {"listen": [], "invoke": [{"script": script}]}
        shell = self.launch(env=fixture(PAGE=json.dumps(page)))
        self.sandbox.wait_report(lambda r: r["type"] == "script", timeout=60)
        box = self.window_box(shell)
        # The page has had the user's attention, which an unload prompt needs.
        self.x.click(box["x"] + box["width"] // 2, box["y"] + box["height"] // 2)
        os.kill(self.sandbox.record.start()["pid"], signal.SIGTERM)
        shell.wait_stderr("talvenix: the server stopped")
        self.wait_launch_page(shell)
        self.assertNotIn("talvenix: the page's process", shell.stderr())

    def test_the_stopped_look_comes_over_a_page_in_an_endless_loop(self):
        self.check_stopped_look_comes("for (;;) {}")

    def test_the_stopped_look_comes_over_a_page_that_asks_before_unloading(self):
        self.check_stopped_look_comes(
            "window.addEventListener('beforeunload', (e) => { e.preventDefault(); e.returnValue = 'stay'; });")

    def test_the_stopped_look_comes_over_an_open_alert(self):
        self.check_stopped_look_comes("setTimeout(() => alert('waiting for the user'), 0);")


if __name__ == "__main__":
    unittest.main()
