"""First smoke test of the built shell: it starts the server as agreed, shows
the server's page with shell access, and a keyboard quit stops the server's
whole group."""

import os
import signal
import unittest

from harness import FIXTURE_PAGE_RGB, ShellTestCase, fixture, pid_alive, wait_for

ACTIVITY_REQUEST = "GET /api/activity HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n"


def real(path):
    return os.path.realpath(str(path))


class Smoke(ShellTestCase):
    def test_start_runs_the_server_and_shows_its_page(self):
        shell = self.launch(env={"TALVENIX_DATA_DIR": "/must/not/reach/the/server",
                                 **fixture(STDERR="server says hi\\n")})
        start = self.sandbox.record.start(wait=30)

        self.assertEqual([real(start["argv"][0])] + start["argv"][1:2] + [real(start["argv"][2])],
                         [real(self.bundle.server), "--frontend-dist", real(self.bundle.dist)])
        self.assertTrue(start["stdin_null"])
        self.assertEqual(start["pgid"], start["pid"], "the server leads its own group")
        self.assertNotEqual(start["pgid"], shell.pid)
        self.assertNotIn("TALVENIX_DATA_DIR", start["env"])
        self.assertEqual(start["env"]["TALVENIX_SHELL_CRASH_DIR"], str(self.sandbox.crash_dir))
        self.assertEqual(real(start["fds"]["2"]), real(self.sandbox.server_log))

        port = self.sandbox.record.port()
        loaded = self.sandbox.wait_report(lambda r: r["type"] == "loaded", timeout=60)
        self.assertRegex(loaded["href"], r"^http://127\.0\.0\.1:%d/\?since_launch=\d+$" % port)
        self.assertTrue(loaded["bridge"])
        ready = self.sandbox.wait_result("update_ready")
        self.assertEqual((ready["ok"], ready["value"]), (True, False))

        wid = self.x.wait_window(pid=shell.pid)
        box = self.x.geometry(wid)
        centre = (box["x"] + box["width"] // 2, box["y"] + box["height"] // 2)
        wait_for(lambda: self.x.pixel(*centre) == FIXTURE_PAGE_RGB, 20,
                 message="the window does not show the fixture page")

        self.assertIn("server says hi", self.sandbox.server_log.read_text())
        # The release host does not exist here, so only the update check may complain.
        self.assertEqual([l for l in shell.stderr_lines()
                          if l.startswith("talvenix: ") and not l.startswith("talvenix: update check failed: ")], [])

    def test_ctrl_q_when_idle_stops_the_server_group(self):
        shell = self.launch(env=fixture(CHILD=1))
        self.sandbox.wait_report(lambda r: r["type"] == "loaded", timeout=60)
        server = self.sandbox.record.start()
        child = wait_for(lambda: next(iter(self.sandbox.record.children()), None))
        self.assertEqual(child["pgid"], server["pid"])

        self.x.key("ctrl+q", self.x.wait_window(pid=shell.pid))

        self.assertEqual(shell.wait(30), 0)
        self.assertEqual(self.sandbox.record.signals(), ["SIGTERM"])
        self.assertFalse(pid_alive(server["pid"]))
        wait_for(lambda: not pid_alive(child["pid"]), 5, message="a process of the server's group outlived the shell")
        self.assertEqual([r["raw"] for r in self.sandbox.record.requests("/api/activity")], [ACTIVITY_REQUEST])

    def test_sigterm_to_the_shell_still_stops_the_server_group(self):
        shell = self.launch(env=fixture(CHILD=1))
        self.sandbox.wait_report(lambda r: r["type"] == "loaded", timeout=60)
        server = self.sandbox.record.start()
        child = wait_for(lambda: next(iter(self.sandbox.record.children()), None))

        shell.signal(signal.SIGTERM)

        self.assertEqual(shell.wait(30), 128 + signal.SIGTERM)
        self.assertEqual(self.sandbox.record.signals(), ["SIGTERM"])
        self.assertFalse(pid_alive(server["pid"]))
        wait_for(lambda: not pid_alive(child["pid"]), 5, message="a process of the server's group outlived the shell")


if __name__ == "__main__":
    unittest.main()
