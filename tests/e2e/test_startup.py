"""Start-up of the real shell: how it starts the server, one instance per HOME,
and the server log's rotation."""

import os
import socket
import time
import unittest

from harness import ShellTestCase, fixture, instance_files, kill_our_group, pid_alive, wait_for

LIMIT = 5_242_880


def real(path):
    return os.path.realpath(str(path))


class ServerStart(ShellTestCase):
    def test_server_gets_two_arguments_its_streams_environment_and_group(self):
        shell = self.launch(env={"TALVENIX_DATA_DIR": "/must/not/pass",
                                 "TALVENIX_SHELL_CRASH_DIR": "/wrong/one",
                                 **fixture(STDOUT_AFTER_PORT="second line\\r\\nthird line\\n",
                                           STDERR="server stderr line\\n")})
        start = self.sandbox.record.start(wait=30)
        self.assertEqual(len(start["argv"]), 3)
        self.assertEqual(real(start["argv"][0]), real(self.bundle.server))
        self.assertEqual(start["argv"][1], "--frontend-dist")
        self.assertEqual(real(start["argv"][2]), real(self.bundle.dist))
        self.assertNotIn("TALVENIX_DATA_DIR", start["env"])
        self.assertEqual(start["env"]["TALVENIX_SHELL_CRASH_DIR"], str(self.sandbox.crash_dir))
        self.assertTrue(start["stdin_null"])
        self.assertEqual(start["pgid"], start["pid"])
        self.assertNotEqual(start["pgid"], os.getpgid(shell.pid))

        # The first line is the port; the later ones reach the shell's stderr.
        shell.wait_stderr("second line")
        lines = shell.stderr_lines()
        self.assertIn("second line", lines)
        self.assertIn("third line", lines)
        self.assertNotIn("second line\r", lines)
        wait_for(lambda: "server stderr line" in self.sandbox.server_log.read_text(), 10,
                 message="the server's stderr is not in server.log")
        self.assertNotIn("server stderr line", shell.stderr())
        self.assertTrue(shell.running())


    def test_a_read_only_home_says_which_folder_could_not_be_made(self):
        self.sandbox.home.chmod(0o555)
        shell = self.launch()
        self.assertEqual(shell.wait_stderr("talvenix: no server log: "),
                         "talvenix: no server log: cannot create %s: Permission denied (os error 13)"
                         % (self.sandbox.home / ".local"))
        self.sandbox.record.start(wait=30)
        self.assertTrue(shell.running())


class SingleInstance(ShellTestCase):
    def first_instance(self, **env):
        shell = self.launch(env=env)
        self.sandbox.record.start(wait=30)
        # By name: a bare pid search also matches the root window.
        wid = self.x.wait_window(pid=shell.pid, name="^talvenix$")
        return shell, wid

    def test_second_launch_exits_at_once_and_brings_the_first_forward(self):
        first, wid = self.first_instance()
        log_before = os.stat(self.sandbox.server_log)
        # Without a window manager, unmapping stands in for minimizing: either
        # way the window is out of sight until the shell brings it forward.
        self.x.run("xdotool", "windowunmap", "--sync", str(wid))
        wait_for(lambda: wid not in self.x.search(pid=first.pid, name="^talvenix$"), 10, message="the window did not go away")

        second = self.launch()
        self.assertEqual(second.wait(20), 0)
        self.assertEqual((second.stdout(), second.stderr()), ("", ""))
        wait_for(lambda: wid in self.x.search(pid=first.pid, name="^talvenix$"), 15, message="the first window did not come forward")

        self.assertEqual(len(self.sandbox.record.starts()), 1, "the second launch started a server")
        log_after = os.stat(self.sandbox.server_log)
        self.assertEqual((log_after.st_ino, log_after.st_size, log_after.st_mtime_ns),
                         (log_before.st_ino, log_before.st_size, log_before.st_mtime_ns))
        self.assertEqual(self.sandbox.crash_records(), [])
        self.assertTrue(first.running())

    def test_different_homes_run_side_by_side(self):
        first, _ = self.first_instance()
        other_home = self.sandbox.root / "other-home"
        other_home.mkdir()
        second = self.launch(env={"HOME": str(other_home)})
        wait_for(lambda: len(self.sandbox.record.starts()) == 2, 30, message="the second shell started no server")
        self.assertTrue(first.running())
        self.assertTrue(second.running())

    def test_stale_socket_of_a_killed_instance_does_not_stop_the_next_launch(self):
        first, _ = self.first_instance()
        server = self.sandbox.record.start()
        first.signal(9)
        first.wait(10)
        # Its guard may have stopped it already, and then the group id is free
        # for another test's processes.
        kill_our_group(server["pgid"], self.sandbox.tag)
        _, sock = instance_files(str(self.sandbox.home), self.sandbox.runtime)
        self.assertTrue(sock.exists(), "a killed instance leaves its socket file")

        again = self.launch()
        wait_for(lambda: len(self.sandbox.record.starts()) == 2, 30, message="the next launch started no server")
        self.assertTrue(again.running())
        # The socket is live again: a knock connects.
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.connect(str(sock))

    def test_the_lock_and_socket_are_in_the_private_runtime_folder_else_in_tmp(self):
        for runtime in (True, False):
            with self.subTest(runtime=runtime):
                self.sandbox.record.path.unlink(missing_ok=True)
                env = {} if runtime else {"XDG_RUNTIME_DIR": None}
                first, _ = self.first_instance(**env)
                home = str(self.sandbox.home)
                here, elsewhere = (self.sandbox.runtime, "/tmp") if runtime else ("/tmp", self.sandbox.runtime)
                lock, sock = instance_files(home, here)
                wait_for(sock.exists, 10, message="no socket in %s" % here)
                self.assertTrue(lock.is_file())
                self.assertFalse(any(p.exists() for p in instance_files(home, elsewhere)))
                self.assertEqual(self.launch(env=env).wait(20), 0, "the second launch knocked and ended")
                first.signal(15)
                self.assertEqual(first.wait(30), 128 + 15)
                self.assertFalse(sock.exists(), "the socket is removed at exit")
                lock.unlink()

    def test_a_runtime_folder_others_may_enter_is_not_used(self):
        self.sandbox.runtime.chmod(0o755)
        shell = self.launch()
        line = shell.wait_stderr("talvenix: no single-instance lock: ")
        self.assertEqual(line, "talvenix: no single-instance lock: the runtime folder %s is not private to this user"
                         % self.sandbox.runtime)
        self.sandbox.record.start(wait=30)
        self.assertTrue(shell.running())
        self.assertEqual(list(self.sandbox.runtime.glob("talvenix-*")), [])

    def test_twenty_simultaneous_launches_leave_one_shell(self):
        shells = [self.launch() for _ in range(20)]
        wait_for(lambda: sum(1 for s in shells if not s.running()) >= 19, 60,
                 message=lambda: "still running: %d" % sum(1 for s in shells if s.running()))
        time.sleep(1.0)
        running = [s for s in shells if s.running()]
        self.assertEqual(len(running), 1)
        for s in shells:
            if s is not running[0]:
                self.assertEqual(s.wait(1), 0)
        self.sandbox.record.start(wait=30)
        time.sleep(0.5)
        self.assertEqual(len(self.sandbox.record.starts()), 1)


class ServerLogRotation(ShellTestCase):
    def prepare(self, size):
        self.sandbox.crash_dir.mkdir(parents=True)
        with open(self.sandbox.server_log, "wb") as f:
            f.write(b"o" * size)
        (self.sandbox.crash_dir / "server.log.1").write_bytes(b"older generation")

    def test_log_at_the_limit_is_rotated(self):
        self.prepare(LIMIT)
        self.launch(env=fixture(STDERR="fresh\\n"))
        self.sandbox.record.start(wait=30)
        wait_for(lambda: self.sandbox.server_log.exists() and b"fresh" in self.sandbox.server_log.read_bytes(), 10)
        self.assertEqual(os.path.getsize(self.sandbox.crash_dir / "server.log.1"), LIMIT)
        self.assertEqual(self.sandbox.server_log.read_bytes(), b"fresh\n")

    def test_log_one_byte_below_the_limit_is_appended_to(self):
        self.prepare(LIMIT - 1)
        self.launch(env=fixture(STDERR="fresh\\n"))
        self.sandbox.record.start(wait=30)
        wait_for(lambda: os.path.getsize(self.sandbox.server_log) > LIMIT - 1, 10)
        data = self.sandbox.server_log.read_bytes()
        self.assertEqual(data[:LIMIT - 1], b"o" * (LIMIT - 1))
        self.assertEqual(data[LIMIT - 1:], b"fresh\n")
        self.assertEqual((self.sandbox.crash_dir / "server.log.1").read_bytes(), b"older generation")


if __name__ == "__main__":
    unittest.main()
