"""The fixture server on its own: the contract it plays and its fault modes.

The shell's tests lean on these behaviours, so a broken fixture shows up here
rather than as a puzzling shell failure."""

import json
import os
import signal
import socket
import subprocess
import time
import unittest

from harness import FIXTURE_DIST, FIXTURE_SERVER, FixtureServer, Sandbox, fixture, http, http_raw, pid_alive, wait_for


class FixtureCase(unittest.TestCase):
    def setUp(self):
        self.sandbox = Sandbox()
        self.addCleanup(self.sandbox.cleanup)

    def server(self, **env):
        return FixtureServer(self.sandbox, env=fixture(**env))


class StartAndServe(FixtureCase):
    def test_port_line_serves_page_and_records_start(self):
        server = self.server(STDERR="hello from the server\\n")
        port = server.port()

        status, body = http(port, "GET", "/?since_launch=12")
        self.assertEqual(status, 200)
        self.assertEqual(body, (FIXTURE_DIST / "index.html").read_bytes())

        start = self.sandbox.record.start()
        self.assertEqual(start["argv"][1:], ["--frontend-dist", str(FIXTURE_DIST)])
        self.assertTrue(start["stdin_null"])
        self.assertEqual(start["pid"], server.pid)
        self.assertEqual(start["pgid"], server.pid)
        self.assertEqual(start["env"]["TALVENIX_FIXTURE_TAG"], self.sandbox.tag)
        self.assertEqual(self.sandbox.record.port(), port)
        self.assertEqual([r["path"] for r in self.sandbox.record.requests()], ["/?since_launch=12"])
        self.assertEqual(server.stderr(), "hello from the server\n")

    def test_stdin_not_null_is_noticed(self):
        # The shell's tests check stdin_null; it must be able to say false.
        proc = subprocess.Popen([str(FIXTURE_SERVER)], env=self.sandbox.env(), stdin=subprocess.PIPE,
                                stdout=subprocess.DEVNULL, start_new_session=True)
        self.sandbox.processes.append(proc)
        self.addCleanup(proc.stdin.close)
        self.assertFalse(self.sandbox.record.start()["stdin_null"])

    def test_static_files_stay_inside_dist(self):
        port = self.server().port()
        cases = [
            (b"GET /index.html HTTP/1.0\r\n\r\n", b"200"),
            (b"GET /missing.js HTTP/1.0\r\n\r\n", b"404"),
            (b"GET /../server.py HTTP/1.0\r\n\r\n", b"404"),
            (b"GET /%2e%2e/server.py HTTP/1.0\r\n\r\n", b"404"),
        ]
        for request, status in cases:
            with self.subTest(request=request):
                self.assertEqual(http_raw(port, request).split()[1], status)

    def test_report_lines_and_page_steps(self):
        server = self.server(PAGE='{"invoke":["update_ready"]}')
        port = server.port()

        self.assertEqual(http(port, "POST", "/api/report", {"type": "loaded", "n": 1})[0], 204)
        self.assertEqual(http(port, "POST", "/api/report", b"{not json")[0], 400)
        self.assertEqual(self.sandbox.reports(), [{"type": "loaded", "n": 1}])

        status, body = http(port, "GET", "/api/fixture-page")
        self.assertEqual(json.loads(body), {"invoke": ["update_ready"], "poll": True})

        # Each complete line is handed out once; a partial line waits.
        self.sandbox.page_step({"menu_state": {"canBack": True}})
        with open(self.sandbox.commands_path, "a") as f:
            f.write('{"invoke": "upd')
        self.assertEqual(json.loads(http(port, "GET", "/api/commands")[1]), [{"menu_state": {"canBack": True}}])
        with open(self.sandbox.commands_path, "a") as f:
            f.write('ate_status"}\n')
        self.assertEqual(json.loads(http(port, "GET", "/api/commands")[1]), [{"invoke": "update_status"}])
        self.assertEqual(json.loads(http(port, "GET", "/api/commands")[1]), [])


class StdoutLines(FixtureCase):
    def test_first_line_shapes_and_later_lines(self):
        cases = [
            ("{port}", b"%d\n"),
            ("+{port}", b"+%d\n"),
            (" {port} ", b" %d \n"),
            ("{port}\\r", b"%d\r\n"),
            ("\\xff{port}", b"\xff%d\n"),
            ("garbage", b"garbage\n"),
        ]
        for template, expected in cases:
            with self.subTest(template=template):
                server = self.server(PORT_LINE=template, STDOUT_AFTER_PORT="one\\r\\n\\xfe\\nthree\\n")
                port = self.wait_port(server)
                line = server.read_line()
                self.assertEqual(line, expected.replace(b"%d", str(port).encode()))
                self.assertEqual([server.read_line() for _ in range(3)], [b"one\r\n", b"\xfe\n", b"three\n"])

    def wait_port(self, server):
        # The port from the record: the line itself may not hold it.
        return wait_for(lambda: next((e["port"] for e in self.sandbox.record.entries("port") if e["pid"] == server.pid), None))


class Exits(FixtureCase):
    def test_exit_modes(self):
        cases = [
            # env, first stdout line (None: nothing), exit status
            ({"EXIT_BEFORE_PORT": "3"}, None, 3),
            ({"EXIT_BEFORE_PORT": "3", "PORT_DELAY_MS": "100"}, None, 3),
            ({"EXIT_AFTER_PORT": "3"}, "port", 3),
            ({"EXIT_AFTER_PORT": "SIGKILL", "EXIT_AFTER_PORT_MS": "50"}, "port", -signal.SIGKILL),
            ({"PORT_LINE": "nope", "EXIT_AFTER_PORT": "3"}, b"nope\n", 3),
        ]
        for env, first, status in cases:
            with self.subTest(env=env):
                server = self.server(**env)
                line = server.read_line()
                if first is None:
                    self.assertEqual(line, b"")
                elif first == "port":
                    self.assertRegex(line, rb"^\d+\n$")
                else:
                    self.assertEqual(line, first)
                self.assertEqual(server.proc.wait(10), status)

    def test_exit_after_the_page_reports_loaded(self):
        server = self.server(EXIT_AFTER_PORT="3", EXIT_AFTER_LOADED="1")
        port = server.port()
        self.assertEqual(http(port, "POST", "/api/report", {"type": "size"})[0], 204)
        time.sleep(0.3)
        self.assertIsNone(server.proc.poll(), "ended before the page loaded")
        self.assertEqual(http(port, "POST", "/api/report", {"type": "loaded"})[0], 204)
        self.assertEqual(server.proc.wait(10), 3)

    def test_no_port_stays_alive(self):
        for mode, event, expected in (("1", "no_port", None), ("close", "stdout_closed", b"")):
            with self.subTest(mode=mode):
                server = self.server(NO_PORT=mode)
                # Past the point where the port line would be written; the
                # server may take a while to get there on a busy machine.
                wait_for(lambda: any(e["pid"] == server.pid for e in self.sandbox.record.entries(event)), 30,
                         message="the server never recorded %s" % event)
                self.assertEqual(server.read_line(timeout=0.5), expected)
                self.assertIsNone(server.proc.poll())


class Activity(FixtureCase):
    def test_answers_follow_the_activity_file(self):
        port = self.server().port()
        cases = [
            ("", b"HTTP/1.0 200", {"stopping": []}),
            ('[{"kind":"copying","session":null}]', b"HTTP/1.0 200", {"stopping": [{"kind": "copying", "session": None}]}),
            ('{"stopping":[["exporting","s1"]],"extra":1}', b"HTTP/1.0 200", {"stopping": [["exporting", "s1"]], "extra": 1}),
            ("503", b"HTTP/1.0 503", {"stopping": []}),
            ("raw:HTTP/1.1 200 OK\\r\\nX: y\\r\\n\\r\\n{}", b"HTTP/1.1 200", {}),
        ]
        for mode, status_line, body in cases:
            with self.subTest(mode=mode):
                self.sandbox.set_activity(mode)
                answer = http_raw(port, b"GET /api/activity HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n")
                self.assertTrue(answer.startswith(status_line), answer)
                self.assertEqual(json.loads(answer.partition(b"\r\n\r\n")[2]), body)

        self.sandbox.set_activity("garbage")
        self.assertNotIn(b"\r\n\r\n", http_raw(port, b"GET /api/activity HTTP/1.0\r\n\r\n"))

        requests = self.sandbox.record.requests("/api/activity")
        self.assertEqual(requests[0]["raw"], "GET /api/activity HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n")
        self.assertEqual(requests[0]["version"], "HTTP/1.0")

    def test_hang_accepts_and_never_answers(self):
        port = self.server(ACTIVITY="hang").port()
        with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
            s.sendall(b"GET /api/activity HTTP/1.0\r\n\r\n")
            s.settimeout(0.5)
            with self.assertRaises(socket.timeout):
                s.recv(1)


class Signals(FixtureCase):
    def test_sigterm_ends_at_once_unless_ignored(self):
        server = self.server()
        server.port()
        os.kill(server.pid, signal.SIGTERM)
        self.assertEqual(server.proc.wait(5), 0)
        self.assertEqual(self.sandbox.record.signals(), ["SIGTERM"])

        stubborn = self.server(IGNORE_SIGTERM="1")
        stubborn.port()
        os.kill(stubborn.pid, signal.SIGTERM)
        wait_for(lambda: self.sandbox.record.signals().count("SIGTERM") == 2)
        time.sleep(0.2)
        self.assertIsNone(stubborn.proc.poll())
        os.kill(stubborn.pid, signal.SIGKILL)
        self.assertEqual(stubborn.proc.wait(5), -signal.SIGKILL)

    def test_child_shares_the_group_and_dies_with_it(self):
        # mode, signal to the group, whether the child survives it
        cases = [("1", signal.SIGTERM, False), ("ignore-term", signal.SIGTERM, True),
                 ("ignore-term", signal.SIGKILL, False)]
        for mode, sig, survives in cases:
            with self.subTest(mode=mode, sig=sig):
                server = self.server(CHILD=mode)
                server.port()
                child = wait_for(lambda: next((c for c in self.sandbox.record.children()
                                               if c["ppid"] == server.pid), None))
                self.assertEqual(child["pgid"], server.pid)
                os.killpg(server.pid, sig)
                server.proc.wait(5)
                if survives:
                    time.sleep(0.3)
                    self.assertTrue(pid_alive(child["pid"]))
                    os.killpg(server.pid, signal.SIGKILL)
                wait_for(lambda: not pid_alive(child["pid"]), 5, message="the child outlived its group")


if __name__ == "__main__":
    unittest.main()
