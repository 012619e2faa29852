"""The harness's own machinery: displays, screenshots, clean-up, waiting."""

import json
import os
import re
import subprocess
import sys
import unittest
from pathlib import Path

from harness import (SCREEN, SOURCE_DIR, Sandbox, Started, Timeout, X, Xvfb, build_dir, fnv1a64, instance_files,
                     pid_alive, shell_binary, stop_process, tagged_pids, test_account, wait_for)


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


# What a program started by a test meets when it reaches out: the lookup of a
# name (the release site's), a connection to an outside address, and one to
# a server on loopback.
REACH_OUT = r"""
import errno, json, socket, sys
result = {}
try:
    socket.getaddrinfo(sys.argv[1], 443)
    result["lookup"] = "resolved"
except socket.gaierror as e:
    names = {socket.EAI_AGAIN: "no name server reached", socket.EAI_NONAME: "a name server said no"}
    result["lookup"] = names.get(e.errno, str(e))
outside = socket.socket()
outside.settimeout(20)
try:
    outside.connect(("192.0.2.1", 443))
    result["outside"] = "connected"
except socket.timeout:
    result["outside"] = "timed out"
except OSError as e:
    result["outside"] = errno.errorcode.get(e.errno, str(e.errno))
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen()
socket.create_connection(server.getsockname(), timeout=5).close()
result["loopback"] = "connected"
print(json.dumps(result))
"""


class StaysOnThisMachine(unittest.TestCase):
    def test_outside_names_and_addresses_fail_at_once_where_the_shells_run_and_loopback_works(self):
        sandbox = Sandbox()
        self.addCleanup(sandbox.cleanup)
        product = (SOURCE_DIR / "config" / "product.h").read_text()
        release_host = re.search(r'release_host = "([^"]+)"', product).group(1)
        account = test_account()
        sandbox.give_to(account)
        # As a shell runs: the test account, the sandbox's environment.
        probe = Started(sandbox, ["/usr/bin/python3", "-c", REACH_OUT, release_host], sandbox.env(), "reach-out",
                        account=account)
        self.assertEqual(probe.wait(60), 0, probe.stderr())
        # No route: the connection fails at once rather than waiting, and so
        # does the lookup, whose name server is out of reach the same way.
        self.assertEqual(json.loads(probe.stdout()),
                         {"lookup": "no name server reached", "outside": "ENETUNREACH", "loopback": "connected"})


class Helpers(unittest.TestCase):
    def test_wait_for_returns_value_or_fails_with_message(self):
        values = iter([0, None, "ready"])
        self.assertEqual(wait_for(lambda: next(values), timeout=5, interval=0.01), "ready")
        with self.assertRaisesRegex(Timeout, "still nothing"):
            wait_for(lambda: False, timeout=0.1, message=lambda: "still nothing")

    def test_a_relative_build_folder_is_taken_from_the_current_folder(self):
        # As bench/README.md runs them: TALVENIX_BUILD_DIR=build, from the
        # source tree, while programs start in their sandbox's folder.
        saved = os.environ.get("TALVENIX_BUILD_DIR")
        self.addCleanup(lambda: os.environ.__setitem__("TALVENIX_BUILD_DIR", saved) if saved is not None
                        else os.environ.pop("TALVENIX_BUILD_DIR", None))
        os.environ["TALVENIX_BUILD_DIR"] = "build"
        self.assertEqual(build_dir(), Path.cwd() / "build")
        self.assertTrue(shell_binary().is_absolute())

    def test_fnv1a64_known_values(self):
        # Reference values of 64-bit FNV-1a.
        for data, expected in ((b"", 0xCBF29CE484222325), (b"a", 0xAF63DC4C8601EC8C),
                               (b"foobar", 0x85944171F73967E8)):
            with self.subTest(data=data):
                self.assertEqual(fnv1a64(data), expected)
        self.assertEqual(instance_files("", "/run/user/7")[0], Path("/run/user/7/talvenix-cbf29ce484222325.lock"))


if __name__ == "__main__":
    unittest.main()
