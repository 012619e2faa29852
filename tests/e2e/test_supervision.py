"""Server supervision with the real shell and the fixture server: the port
line, the app URL, the stopped states, crash records, and stopping the
server's process group at exit."""

import json
import os
import re
import signal
import socket
import subprocess
import time
import unittest

from harness import (FIXTURE_PAGE_RGB, LAUNCH_BACKGROUND, Freezer, ShellTestCase, Started, X, Xvfb, fixture,
                     pid_alive, tagged_pids, test_account, wait_for, wait_launch_icon, wait_stopped_look)

APP_URL = re.compile(r"^http://127\.0\.0\.1:(\d+)/\?since_launch=(\d+)$")
ALL_COMMANDS = ["set_menu_state", "update_ready", "update_status", "check_for_updates",
                "restart_to_update", "retry_update", "open_download_page"]


def close_to(rgb, want, tolerance=6):
    return all(abs(a - b) <= tolerance for a, b in zip(rgb, want))


class Supervision(ShellTestCase):
    def content_pixel(self, shell):
        """A pixel of the page near the window's bottom-left corner: page
        background on both the launch page and the fixture page."""
        box = self.x.geometry(self.x.wait_window(pid=shell.pid, name="^talvenix$"))
        return self.x.pixel(box["x"] + 40, box["y"] + box["height"] - 40)

    def wait_launch_page(self, shell, timeout=30):
        wait_for(lambda: close_to(self.content_pixel(shell), LAUNCH_BACKGROUND), timeout,
                 message=lambda: "the window does not show the launch page: %s" % (self.content_pixel(shell),))

    def crash_messages(self):
        return [json.loads(p.read_text()) for p in self.sandbox.crash_records()]

    def diagnostic_lines(self, shell):
        """The shell's diagnostic lines, without the updater's: its checks
        cannot reach a release host from the test machine."""
        return [l for l in shell.stderr_lines()
                if l.startswith("talvenix: ") and not l.startswith("talvenix: update ")]

    # --- With a port

    def test_port_line_variants_open_the_web_ui_at_the_app_url(self):
        for line in (" {port}\\r", "+00{port}"):
            with self.subTest(line=line):
                self.sandbox.report_path.unlink(missing_ok=True)
                shell = self.launch(env=fixture(PORT_LINE=line))
                loaded = self.sandbox.wait_report(lambda r: r["type"] == "loaded", timeout=60)
                match = APP_URL.match(loaded["href"])
                self.assertIsNotNone(match, loaded["href"])
                self.assertEqual(int(match.group(1)), self.sandbox.record.port())
                self.assertTrue(loaded["bridge"])
                seen = [r["path"] for r in self.sandbox.record.requests("/?since_launch=")]
                self.assertIn(loaded["href"][len("http://127.0.0.1:%s" % match.group(1)):], seen)
                shell.signal(15)
                shell.wait(30)
                self.sandbox.record.path.unlink(missing_ok=True)

    def test_since_launch_counts_from_the_first_page_load_not_from_the_servers_start(self):
        # The port comes once the launch page shows its icon, which it does
        # half a second after it loaded: however slow the machine, the first
        # page load lies between the server's start and the port.
        gate = self.sandbox.work / "port-gate"
        shell = self.launch(env=fixture(PORT_AFTER_FILE=str(gate)))
        server = self.sandbox.record.start(wait=30)
        box = self.x.geometry(self.x.wait_window(pid=shell.pid, name="^talvenix$"))
        wait_launch_icon(self.x, (box["x"] + box["width"] // 2, box["y"] + box["height"] // 2))
        gate.touch()
        loaded = self.sandbox.wait_report(lambda r: r["type"] == "loaded", timeout=60)
        since_launch = int(APP_URL.match(loaded["href"]).group(2))
        port_at = self.sandbox.record.entries("port")[0]["t"]
        self.assertGreaterEqual(since_launch, 500)
        self.assertLess(since_launch, (port_at - server["t"]) * 1000)

    def test_the_web_ui_may_call_only_its_five_commands(self):
        self.launch(env=fixture(PAGE=json.dumps({"invoke": ALL_COMMANDS, "listen": []})))
        results = {cmd: self.sandbox.wait_result(cmd, timeout=60) for cmd in ALL_COMMANDS}
        for cmd in ("retry_update", "open_download_page"):
            self.assertEqual((results[cmd]["ok"], results[cmd]["error"]),
                             (False, "Command %s not allowed by ACL" % cmd))
        for cmd in ("update_ready", "update_status", "check_for_updates", "restart_to_update"):
            self.assertNotIn("not allowed by ACL", results[cmd].get("error", ""), cmd)
        self.assertEqual(results["update_ready"]["value"], False)
        self.assertEqual(results["set_menu_state"]["error"],
                         "invalid args `state` for command `set_menu_state`: "
                         "command set_menu_state missing required key state")

    def test_a_server_that_dies_after_its_port_is_reported_and_the_launch_page_returns(self):
        # Dies once the page is up, however long that takes on a busy machine.
        shell = self.launch(env=fixture(EXIT_AFTER_PORT=5, EXIT_AFTER_LOADED=1, EXIT_AFTER_PORT_MS=200))
        self.sandbox.wait_report(lambda r: r["type"] == "loaded", timeout=60)
        line = shell.wait_stderr("talvenix: the server stopped", timeout=30)
        self.assertEqual(line, "talvenix: the server stopped (exit status: 5)")
        record = wait_for(self.crash_messages, 10)[0]
        self.assertEqual((record["kind"], record["message"]), ("server_exit", "the server stopped (exit status: 5)"))
        self.wait_launch_page(shell)
        self.assertTrue(shell.running())

    def test_a_first_load_of_the_web_ui_that_fails_shows_the_start_failure(self):
        # The port line names a port where nothing listens.
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            closed = s.getsockname()[1]
        shell = self.launch(env=fixture(PORT_LINE=str(closed)))
        box = self.x.geometry(self.x.wait_window(pid=shell.pid, name="^talvenix$"))
        wait_stopped_look(self.x, box, timeout=60)
        self.assertTrue(shell.running())

    def test_a_server_killed_by_a_signal_names_it(self):
        shell = self.launch(env=fixture(EXIT_AFTER_PORT="SIGTERM", EXIT_AFTER_PORT_MS=2000))
        line = shell.wait_stderr("talvenix: the server stopped", timeout=30)
        self.assertEqual(line, "talvenix: the server stopped (signal: 15 (SIGTERM))")

    # --- Without a port

    def assert_never_came_up(self, shell, timeout=30):
        record = wait_for(self.crash_messages, timeout, message="no crash record")[0]
        self.assertEqual((record["kind"], record["message"]), ("server_exit", "the server never reported a port"))
        self.assertFalse(pid_alive(self.sandbox.record.start()["pid"]))
        self.assertNotIn("SIGTERM", self.sandbox.record.signals(), "the group is killed, not asked")
        self.assertEqual(self.diagnostic_lines(shell), [])
        self.wait_launch_page(shell)
        self.assertTrue(shell.running())

    def test_a_garbage_first_line_kills_the_group_at_once(self):
        shell = self.launch(env=fixture(PORT_LINE="listening on {port}", CHILD=1))
        spawned = wait_for(lambda: next(iter(self.sandbox.record.entries("spawned")), None), 30)
        self.assert_never_came_up(shell)
        wait_for(lambda: not pid_alive(spawned["child"]), 5, message="the server's child survived the kill")

    def test_a_closed_stdout_without_a_line_kills_the_group(self):
        shell = self.launch(env=fixture(NO_PORT="close"))
        self.assert_never_came_up(shell)

    def test_exit_code_3_before_a_port_is_no_crash(self):
        shell = self.launch(env=fixture(EXIT_BEFORE_PORT=3))
        start = self.sandbox.record.start(wait=30)
        wait_for(lambda: not pid_alive(start["pid"]), 10)
        time.sleep(3)  # past the watcher's grace, so anything it writes is there
        self.assertEqual(self.sandbox.crash_records(), [])
        self.assertEqual(self.diagnostic_lines(shell), [])
        self.assertTrue(shell.running())

    def test_no_port_within_sixty_seconds_kills_the_group(self):
        shell = self.launch(env=fixture(NO_PORT=1))
        self.sandbox.record.start(wait=30)
        time.sleep(45)
        self.assertEqual(self.sandbox.crash_records(), [], "still waiting")
        self.assert_never_came_up(shell, timeout=45)

    # --- At exit

    def test_exit_stops_a_server_that_ignores_sigterm_and_its_child(self):
        shell = self.launch(env=fixture(IGNORE_SIGTERM=1, CHILD=1))
        self.sandbox.wait_report(lambda r: r["type"] == "loaded", timeout=60)
        server = self.sandbox.record.start()
        child = wait_for(lambda: next(iter(self.sandbox.record.children()), None), 10)
        asked = time.monotonic()
        self.x.key("ctrl+q", self.x.wait_window(pid=shell.pid, name="^talvenix$"))
        self.assertEqual(shell.wait(30), 0)
        took = time.monotonic() - asked
        self.assertEqual(self.sandbox.record.signals(), ["SIGTERM"])
        self.assertGreater(took, 4.0, "the server is given its grace before SIGKILL")
        self.assertFalse(pid_alive(server["pid"]))
        wait_for(lambda: not pid_alive(child["pid"]), 5, message="the server's child outlived the shell")

    def test_exit_stops_a_server_that_left_its_group(self):
        shell = self.launch(env=fixture(LEAVE_GROUP=1))
        self.sandbox.wait_report(lambda r: r["type"] == "loaded", timeout=60)
        server = self.sandbox.record.start()
        wait_for(lambda: self.sandbox.record.entries("left_group"), 10, message="the server stayed in its group")
        self.x.key("ctrl+q", self.x.wait_window(pid=shell.pid, name="^talvenix$"))
        self.assertEqual(shell.wait(30), 0)
        self.assertEqual(self.sandbox.record.signals(), ["SIGTERM"])
        self.assertFalse(pid_alive(server["pid"]))

    def test_a_server_that_cannot_end_holds_neither_the_exit_nor_the_next_launch(self):
        freezer = Freezer(self.sandbox.tag)
        self.addCleanup(freezer.thaw)
        shell = self.launch()
        self.sandbox.wait_report(lambda r: r["type"] == "loaded", timeout=60)
        server = self.sandbox.record.start()
        freezer.freeze(server["pid"])
        self.x.key("ctrl+q", self.x.wait_window(pid=shell.pid, name="^talvenix$"))
        self.assertEqual(shell.wait(30), 0)
        self.assertEqual(self.diagnostic_lines(shell),
                         ["talvenix: the server (pid %d) did not end within 3 s of SIGKILL; exiting without it"
                          % server["pid"]])
        freezer.thaw()
        self.assertFalse(pid_alive(server["pid"]))

        again = self.launch()
        wait_for(lambda: len(self.sandbox.record.starts()) == 2, 30, message="the next launch started no server")
        self.assertTrue(again.running())

    def test_quitting_while_the_watcher_waits_writes_nothing(self):
        shell = self.launch(env=fixture(NO_PORT=1))
        server = self.sandbox.record.start(wait=30)
        self.x.key("ctrl+q", self.x.wait_window(pid=shell.pid, name="^talvenix$"))
        self.assertEqual(shell.wait(30), 0)
        self.assertEqual(self.sandbox.record.signals(), ["SIGTERM"])
        self.assertFalse(pid_alive(server["pid"]))
        self.assertEqual(self.sandbox.crash_records(), [])
        self.assertEqual(self.diagnostic_lines(shell), [])


def left_behind(tag):
    """The server, its children and the shell's guard, while any runs (the
    D-Bus and WebKit helpers the session starts are not the server's)."""
    left = []
    for pid in tagged_pids(tag):
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                argv = f.read().split(b"\0")
        except OSError:
            continue
        if any(b"talvenix-server" in a for a in argv) or argv[0].endswith(b"/MacOS/talvenix"):
            left.append(pid)
    return left


class ShellEnds(ShellTestCase):
    """However the shell ends after the early start, the server's group goes
    with it: SIGTERM first, SIGKILL after the grace."""

    def assert_nothing_left(self):
        wait_for(lambda: not left_behind(self.sandbox.tag), 15,
                 message=lambda: "left running: %s" % left_behind(self.sandbox.tag))

    def assert_server_stopped(self, server, child=None):
        wait_for(lambda: not pid_alive(server["pid"]), 15, message="the server outlived the shell")
        self.assertEqual(self.sandbox.record.signals()[:1], ["SIGTERM"],
                         [(e["event"], e["role"], e.get("signal")) for e in self.sandbox.record.entries(role=None)])
        if child is not None:
            wait_for(lambda: not pid_alive(child["pid"]), 15, message="the server's child outlived the shell")
        self.assert_nothing_left()

    def test_a_signal_to_the_shell_stops_the_server_and_its_group(self):
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                self.sandbox.record.path.unlink(missing_ok=True)
                shell = self.launch(env=fixture(CHILD="ignore-term"))
                self.sandbox.wait_report(lambda r: r["type"] == "loaded", timeout=60)
                server = self.sandbox.record.start()
                child = wait_for(lambda: next(iter(self.sandbox.record.children()), None), 10)
                shell.signal(sig)
                shell.wait(30)
                self.assert_server_stopped(server, child)
                self.sandbox.report_path.unlink(missing_ok=True)

    def test_killing_the_shell_by_name_leaves_the_guard_to_stop_the_server(self):
        # pkill -x matches the process name as killall does; -s keeps it to
        # this test's session, away from other shells on the machine.
        shell = self.launch(env=fixture(CHILD="ignore-term"))
        self.sandbox.wait_report(lambda r: r["type"] == "loaded", timeout=60)
        server = self.sandbox.record.start()
        child = wait_for(lambda: next(iter(self.sandbox.record.children()), None), 10)
        subprocess.run(["pkill", "-9", "-x", "-s", str(os.getsid(shell.pid)), "talvenix"], check=True)
        self.assertEqual(shell.wait(30), -signal.SIGKILL)
        self.assert_server_stopped(server, child)

    def test_a_panic_after_the_early_start_stops_the_server(self):
        # No display to open: GTK cannot start, after the server has.
        shell = self.launch(env={"DISPLAY": ":31999"})
        self.assertEqual(shell.wait(30), 101)
        # The server may be stopped before it could record its start: no
        # process of this test may be left at all.
        self.assert_nothing_left()
        record = wait_for(self.sandbox.crash_records, 10)[0]
        location = json.loads(record.read_text())["location"]
        self.assertRegex(location, r"^src/host/gtk/gtk_backend\.cpp:\d+:\d+$")

    def test_a_lost_display_stops_the_server(self):
        own = Xvfb().start()
        try:
            shell = Started(self.sandbox, [self.make_bundle().executable],
                            self.sandbox.env(own.display), "shell-lost-display", account=self.account())
            X(own.display).wait_window(pid=shell.pid, name="^talvenix$")
            server = self.sandbox.record.start(wait=30)
        finally:
            own.stop()
        shell.wait(30)
        self.assert_server_stopped(server)

    def account(self):
        account = test_account()
        self.sandbox.give_to(account)
        return account


if __name__ == "__main__":
    unittest.main()
