"""What the shell inherits from whatever starts it: closed standard
descriptors, signal dispositions and masks, open descriptors; and stray
signals sent to it later."""

import os
import signal
import time
import unittest

from harness import ShellTestCase, fixture, pid_alive, wait_for

LATER_LINE = "a later server line"
SIGCHLD, SIGTERM = int(signal.SIGCHLD), int(signal.SIGTERM)


def closing(*fds):
    def preexec():
        for fd in fds:
            os.close(fd)
    return preexec


def ignoring(sig):
    return lambda: signal.signal(sig, signal.SIG_IGN)


def blocking(sig):
    return lambda: signal.pthread_sigmask(signal.SIG_BLOCK, {sig})


class Inherited(ShellTestCase):
    def wait_web_ui(self):
        self.sandbox.wait_report(lambda r: r["type"] == "loaded", timeout=60)

    def fresh_records(self):
        for path in (self.sandbox.report_path, self.sandbox.record.path):
            path.unlink(missing_ok=True)

    def test_closed_standard_descriptors_are_the_null_device_and_no_file_gets_the_diagnostics(self):
        for closed in ((2,), (0, 1, 2)):
            with self.subTest(closed=closed):
                self.fresh_records()
                shell = self.launch(env=fixture(STDOUT_AFTER_PORT=LATER_LINE + "\\n"), preexec=closing(*closed))
                self.wait_web_ui()
                for fd in closed:
                    self.assertEqual(os.readlink("/proc/%d/fd/%d" % (shell.pid, fd)), "/dev/null", fd)
                opened = [os.readlink("/proc/%d/fd/%s" % (shell.pid, fd)) for fd in os.listdir("/proc/%d/fd" % shell.pid)]
                lock = next(p for p in opened if p.endswith(".lock"))
                self.assertEqual(os.path.getsize(lock), 0, "the instance lock got the shell's diagnostics")
                shell.signal(signal.SIGTERM)
                self.assertEqual(shell.wait(30), 128 + SIGTERM)

    def test_an_ignored_sigchld_neither_hides_the_servers_end_nor_reaches_the_server(self):
        shell = self.launch(env=fixture(EXIT_AFTER_PORT=5, EXIT_AFTER_LOADED=1, EXIT_AFTER_PORT_MS=200),
                            preexec=ignoring(signal.SIGCHLD))
        self.assertNotIn(SIGCHLD, self.sandbox.record.start(wait=30)["ignored"])
        self.assertEqual(shell.wait_stderr("talvenix: the server stopped", timeout=60),
                         "talvenix: the server stopped (exit status: 5)")

    def test_a_blocked_sigterm_still_ends_the_shell_and_its_server(self):
        shell = self.launch(preexec=blocking(signal.SIGTERM))
        self.wait_web_ui()
        server = self.sandbox.record.start()
        self.assertNotIn(SIGTERM, server["blocked"])
        shell.signal(signal.SIGTERM)
        self.assertEqual(shell.wait(30), 128 + SIGTERM)
        wait_for(lambda: not pid_alive(server["pid"]), 10, message="the server outlived the shell")

    def test_a_stop_signal_the_launcher_ignored_stays_ignored(self):
        # nohup ignores SIGHUP; a shell ignores SIGINT for a background job.
        for sig in (signal.SIGHUP, signal.SIGINT):
            with self.subTest(signal=sig.name):
                self.fresh_records()
                shell = self.launch(preexec=ignoring(sig))
                self.wait_web_ui()
                shell.signal(sig)
                # Handled, it would end the shell with 128 + its number well
                # within this time; the status below tells which one did.
                time.sleep(2)
                self.assertTrue(shell.running(), "%s ended the shell" % sig.name)
                shell.signal(signal.SIGTERM)
                self.assertEqual(shell.wait(30), 128 + SIGTERM)

    def test_the_server_gets_the_standard_descriptors_only(self):
        leaked = os.open(str(self.sandbox.work / "launcher-file"), os.O_WRONLY | os.O_CREAT, 0o600)
        self.addCleanup(os.close, leaked)
        self.launch(pass_fds=(leaked,))
        self.assertEqual(self.sandbox.record.start(wait=30)["open_fds"], [0, 1, 2])


class StraySignals(ShellTestCase):
    def test_sigusr1_is_dropped(self):
        shell = self.launch()
        self.sandbox.wait_report(lambda r: r["type"] == "loaded", timeout=60)
        shell.signal(signal.SIGUSR1)
        shell.signal(signal.SIGUSR1)
        shell.signal(signal.SIGTERM)
        self.assertEqual(shell.wait(30), 128 + SIGTERM)
        self.assertEqual(self.sandbox.crash_records(), [])


if __name__ == "__main__":
    unittest.main()
