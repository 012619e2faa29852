"""Runs the host framework's probe program (probe/host_probe.cpp) under Xvfb,
with the pages of probe/pages served locally and over HTTP."""

import functools
import json
import os
import threading
import unittest
from http.server import SimpleHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

from harness import Sandbox, Started, X, Xvfb, build_dir, wait_for

PAGES = Path(__file__).resolve().parent / "pages"


def probe_binary():
    value = os.environ.get("TALVENIX_PROBE")
    return Path(value) if value else build_dir() / "host_probe"


class QuietHandler(SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class PageServer:
    """The probe's pages over HTTP on 127.0.0.1, on a port of its own."""

    def __init__(self, handler_class=None):
        handler = functools.partial(handler_class or QuietHandler, directory=str(PAGES))
        self.httpd = ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def url(self, page, host="127.0.0.1"):
        return "http://%s:%d/%s" % (host, self.port, page)

    def origin(self, host="127.0.0.1"):
        return "http://%s:%d" % (host, self.port)

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def capability(identifier, local=False, remote=(), permissions=()):
    return {"identifier": identifier, "local": local, "remote": list(remote), "permissions": list(permissions)}


class Probe(Started):
    """One probe run and what it printed."""

    def lines(self, prefix):
        return [line[len(prefix) + 1:] for line in self.stdout().splitlines() if line.startswith(prefix + " ")
                or line == prefix]

    def reports(self):
        return [json.loads(text) for text in self.lines("REPORT")]

    def wait_line(self, line, timeout=30.0):
        return wait_for(lambda: line in self.stdout().splitlines(), timeout,
                        message=lambda: "no line %r; stdout:\n%s\nstderr:\n%s" % (line, self.stdout(), self.stderr()))


def probe_window(x, probe, title="probe", timeout=30.0):
    """The probe's toplevel: its process and its title must both match."""
    def find():
        out = x.run("xdotool", "search", "--all", "--onlyvisible", "--pid", str(probe.pid),
                    "--name", "^%s$" % title, check=False)
        return [int(w) for w in out.split()]
    return wait_for(find, timeout, message="no window %r of the probe" % title)[0]


def dialog_window(x, probe, timeout=30.0):
    """The probe's dialog window: the one that is transient for another."""
    def find():
        out = x.run("xdotool", "search", "--all", "--onlyvisible", "--pid", str(probe.pid), "--name", "",
                    check=False)
        for wid in (int(w) for w in out.split()):
            if "window id #" in x.run("xprop", "-id", str(wid), "WM_TRANSIENT_FOR", check=False):
                return wid
        return None
    return wait_for(find, timeout, message="no dialog window of the probe")


class ProbeTestCase(unittest.TestCase):
    """One Xvfb per class; one sandbox per probe run."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # A test proves something only when it runs: no probe is a failure.
        if not probe_binary().is_file():
            raise AssertionError("the probe is not built: %s" % probe_binary())
        cls.xvfb = Xvfb().start()
        cls.x = X(cls.xvfb.display)
        cls.addClassCleanup(cls.xvfb.stop)

    @classmethod
    def start_probe(cls, caps=(), urls=(), env=None, sandbox=None):
        """sandbox: one made (and cleaned up) by the caller, to see the probe's HOME."""
        if sandbox is None:
            sandbox = Sandbox()
            cls.addClassCleanup(sandbox.cleanup)
        extra = {"TALVENIX_PROBE_PAGES": str(PAGES), "TALVENIX_PROBE_CAPS": json.dumps(list(caps)),
                 "TALVENIX_PROBE_URLS": json.dumps(list(urls))}
        extra.update(env or {})
        name = "probe-%d" % len(sandbox.processes)
        return Probe(sandbox, [probe_binary()], sandbox.env(cls.xvfb.display, extra), name)
