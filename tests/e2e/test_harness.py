"""The harness's own machinery: displays, screenshots, clean-up, waiting."""

import subprocess
import sys
import unittest
from pathlib import Path

from harness import (SCREEN, Sandbox, Timeout, X, Xvfb, fnv1a64, instance_files, pid_alive, stop_process, tagged_pids,
                     wait_for)


class Display(unittest.TestCase):
    def test_xvfb_screen_and_screenshot(self):
        with Xvfb() as xvfb:
            self.assertRegex(xvfb.display, r"^:\d+$")
            x = X(xvfb.display)
            sandbox = Sandbox()
            self.addCleanup(sandbox.cleanup)
            shot = x.screenshot(sandbox.work / "root.png")
            size = x.run("identify", "-format", "%w %h", str(shot))
            self.assertEqual(size, "%d %d" % SCREEN)
            self.assertEqual(len(x.pixel(10, 10)), 3)
            self.assertEqual(x.search(name="no window has this name"), [])
            proc = xvfb.proc
        self.assertIsNotNone(proc.poll(), "Xvfb outlived its context")


class CleanUp(unittest.TestCase):
    def test_every_tagged_process_ends_even_when_detached(self):
        sandbox = Sandbox()
        # A grandchild in a new session: no group kill of ours reaches it.
        script = "import os, time\nif os.fork() == 0:\n    os.setsid()\n    time.sleep(60)\n"
        subprocess.run([sys.executable, "-c", script], env=sandbox.env(), check=True)
        pids = wait_for(lambda: tagged_pids(sandbox.tag))
        lock, sock = instance_files(str(sandbox.home), "/tmp")
        lock.touch()
        sandbox.cleanup()
        for pid in pids:
            self.assertFalse(pid_alive(pid))
        self.assertFalse(lock.exists())
        self.assertFalse(sandbox.root.exists())


    def test_a_group_id_that_is_no_longer_ours_is_left_alone(self):
        # Under load, the number of a group whose processes have ended soon
        # leads another group: a server or shell of a test running beside us.
        stranger = subprocess.Popen([sys.executable, "-c", "import time; time.sleep(60)"],
                                    start_new_session=True)
        self.addCleanup(stop_process, stranger)
        sandbox = Sandbox()
        sandbox.groups.add(stranger.pid)
        sandbox.cleanup()
        # A child of ours that ended and was reaped, whose pid now leads that group.
        reaped = subprocess.Popen(["true"])
        reaped.wait()
        reaped.pid = stranger.pid
        stop_process(reaped, grace=0.1)
        self.assertIsNone(stranger.poll(), "a stranger's group was killed")


class Helpers(unittest.TestCase):
    def test_wait_for_returns_value_or_fails_with_message(self):
        values = iter([0, None, "ready"])
        self.assertEqual(wait_for(lambda: next(values), timeout=5, interval=0.01), "ready")
        with self.assertRaisesRegex(Timeout, "still nothing"):
            wait_for(lambda: False, timeout=0.1, message=lambda: "still nothing")

    def test_fnv1a64_known_values(self):
        # Reference values of 64-bit FNV-1a.
        for data, expected in ((b"", 0xCBF29CE484222325), (b"a", 0xAF63DC4C8601EC8C),
                               (b"foobar", 0x85944171F73967E8)):
            with self.subTest(data=data):
                self.assertEqual(fnv1a64(data), expected)
        self.assertEqual(instance_files("", "/run/user/7")[0], Path("/run/user/7/talvenix-cbf29ce484222325.lock"))


if __name__ == "__main__":
    unittest.main()
