"""The host framework's IPC bridge through real WebKit: what each page may
call, what an iframe may not, and where events go."""

import json
import shutil
import tempfile
import unittest
from pathlib import Path

from probe.run import PageServer, ProbeTestCase, capability

VERSION = "9.8.7"  # the probe's configured version


class BridgeTour(ProbeTestCase):
    """One probe run visits every page; each test reads its part of the log."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.granted = PageServer()
        cls.other = PageServer()
        cls.addClassCleanup(cls.granted.stop)
        cls.addClassCleanup(cls.other.stop)
        g, o = cls.granted, cls.other
        cls.pages = {
            "local": "talvenix://localhost/attempts.html",
            "remote": g.url("attempts.html"),
            "other-port": o.url("attempts.html"),
            "host-name": g.url("attempts.html", host="localhost"),
        }
        caps = [
            # The pages' way to report back and move on, on every origin visited.
            capability("harness", local=True, remote=[g.origin(), o.origin(), g.origin("localhost")],
                       permissions=["allow-probe-report", "allow-probe-next", "allow-probe-emit"]),
            capability("grant-local", local=True, permissions=["allow-probe-echo", "allow-probe-unhandled"]),
            capability("grant-remote", remote=[g.origin()],
                       permissions=["core:app:allow-version", "core:event:allow-listen",
                                    "core:event:allow-unlisten"]),
            # The granted origin's port under https: must not cover the http page.
            capability("grant-https", remote=["https://127.0.0.1:%d" % g.port], permissions=["allow-probe-echo"]),
        ]
        urls = list(cls.pages.values()) + [
            "talvenix://localhost/calls.html",
            g.url("listen.html"),
            g.url("quiet.html"),
            g.url("frame.html?src=" + o.url("iframe.html")),
        ]
        cls.probe = cls.start_probe(caps, urls)
        cls.probe.wait_line("DONE", timeout=90)
        cls.probe.wait_line("EXIT 0")

    def results(self, page):
        url = self.pages[page]
        return {r["cmd"]: r for r in self.probe.reports() if r.get("type") == "result" and r["page"] == url}

    def assert_outcomes(self, page, expected):
        results = self.results(page)
        for cmd, outcome in expected.items():
            with self.subTest(page=page, cmd=cmd):
                self.assertIn(cmd, results, "no result for %s" % cmd)
                got = results[cmd]
                if outcome == "ok":
                    self.assertTrue(got["ok"], got)
                elif isinstance(outcome, tuple):
                    self.assertEqual((got["ok"], got.get("value")), (True, outcome[0]))
                else:
                    self.assertEqual((got["ok"], got.get("error")), (False, outcome % {"cmd": cmd}))

    def test_the_probe_adds_every_capability(self):
        self.assertEqual(self.probe.lines("CAPABILITY"), [])

    def test_local_page_gets_exactly_its_grant(self):
        self.assert_outcomes("local", {
            "probe.echo": ({"n": 1, "text": "ünïcode"},),
            "app.version": "Command %(cmd)s not allowed by ACL",
            "window.set_title": "Command %(cmd)s not allowed by ACL",
            "event.listen": "Command %(cmd)s not allowed by ACL",
        })

    def test_remote_page_gets_exactly_its_grant(self):
        self.assert_outcomes("remote", {
            "app.version": (VERSION,),
            "event.listen": "ok",
            # Granted to the local pages and to the https origin, not here.
            "probe.echo": "Command %(cmd)s not allowed by ACL",
            "probe.unhandled": "Command %(cmd)s not allowed by ACL",
            "window.set_title": "Command %(cmd)s not allowed by ACL",
        })

    def test_near_misses_of_the_granted_origin_get_nothing(self):
        for page in ("other-port", "host-name"):
            self.assert_outcomes(page, {cmd: "Command %(cmd)s not allowed by ACL"
                                        for cmd in ("app.version", "probe.echo", "event.listen",
                                                    "window.set_title")})

    def test_unknown_commands_are_not_found(self):
        for page in self.pages:
            self.assert_outcomes(page, {"nope.unknown": "Command %(cmd)s not found"})
        # Granted, but no handler takes it.
        self.assert_outcomes("local", {"probe.unhandled": "Command %(cmd)s not found"})

    def test_calls_reach_the_shell_as_the_page_wrote_them(self):
        calls = {r["name"]: r for r in self.probe.reports() if r.get("type") == "call"}
        text = 'a "quoted" \\ back\nslash ünïcode 😀 \ufffd lone'
        expected = {
            "no args": {"ok": True, "value": {}},
            "null args": {"ok": True, "value": {}},
            "texts": {"ok": True, "value": {"text": text, "n": -1.5, "big": 12345678901234567000,
                                            "list": [True, None, {}]}},
            "command with escapes": {"ok": False, "error": 'Command nope\n"x"\\ not found'},
            "command not a string": {"ok": False, "error": "the command name must be a string"},
            "args not an object": {"ok": False, "error": "invalid IPC message: args must be an object"},
        }
        for name, outcome in expected.items():
            with self.subTest(name=name):
                self.assertIn(name, calls, self.probe.reports())
                got = {k: v for k, v in calls[name].items() if k in ("ok", "value", "error")}
                self.assertEqual(got, outcome)

    def test_a_page_cannot_name_its_document_after_the_arguments(self):
        echoes = [json.loads(line) for line in self.probe.lines("ECHO")]
        # Judged by the document the bridge named: granted, so it ran.
        self.assertIn({"forged": 1}, echoes)
        self.assertIn({"after": "forged"}, echoes)

    def test_an_event_reaches_a_listening_page_until_it_unlistens(self):
        events = [r for r in self.probe.reports() if r.get("type") == "events"]
        self.assertEqual(len(events), 1, self.probe.reports())
        self.assertEqual(events[0]["seen"], [{"n": 1, "list": [True, None]}])

    def test_an_event_does_not_reach_a_page_that_never_listened(self):
        quiet = [r for r in self.probe.reports() if r.get("type") == "raw-events"]
        self.assertEqual(len(quiet), 1, self.probe.reports())
        self.assertEqual(quiet[0]["raw"], [])

    def test_a_cross_origin_iframe_cannot_invoke(self):
        found = [r for r in self.probe.reports() if r.get("type") == "iframe"]
        self.assertEqual(len(found), 1, self.probe.reports())
        self.assertEqual(found[0]["origin"], self.other.origin())
        self.assertEqual(found[0]["findings"],
                         {"shim": "undefined", "handlers": "none", "parent": "blocked", "post": "failed"})
        self.assertEqual([r for r in self.probe.reports() if r.get("type") == "forged"], [])

    def test_no_page_failed(self):
        self.assertEqual([r for r in self.probe.reports() if r.get("type") == "failure"], [])



class HostilePages(ProbeTestCase):
    """Pages that replace what the bridge uses, or write themselves anew:
    every call settles, and as it would otherwise."""

    CAPS = [capability("hostile", local=True,
                       permissions=["allow-probe-report", "allow-probe-next", "allow-probe-echo", "allow-probe-emit",
                                    "core:event:allow-listen", "core:event:allow-unlisten"])]

    def visit(self, page, type_):
        """The page's reports of one type, after it has moved on."""
        probe = self.start_probe(self.CAPS, ["talvenix://localhost/" + page])
        # Generous: a call that never settles holds its page for a while first.
        probe.wait_line("DONE", timeout=240)
        self.assertEqual([r for r in probe.reports() if r.get("type") == "failure"], [])
        return [r for r in probe.reports() if r.get("type") == type_]

    def test_every_call_settles_with_a_built_in_replaced(self):
        normal = {
            "echo": {"ok": True, "value": {"n": 1, "text": "ünï"}},
            "refused": {"ok": False, "error": "Command window.set_title not allowed by ACL"},
            "listen": {"ok": True, "value": "function"},
            "emit": {"ok": True, "value": None},
            "seen": {"ok": True, "value": {"n": 2}},
            "unlisten": {"ok": True, "value": None},
        }
        # The page's own toJSON writes its arguments: the shell refuses what
        # it then gets; the bridge's own calls are unaffected.
        not_an_object = {"ok": False, "error": "invalid IPC message: args must be an object"}
        expected = {name: normal for name in (
            "Map.prototype.get", "Map.prototype.set", "String.prototype.indexOf", "String.prototype.slice",
            "Number", "CustomEvent", "JSON", "Promise", "Function.prototype.call", "EventTarget.prototype",
            "visualViewport", "capturing listeners")}
        expected["Object.prototype.toJSON"] = dict(normal, echo=not_an_object, emit=not_an_object, seen="not sent")
        got = {r["name"]: r["steps"] for r in self.visit("tampered.html", "tampered")}
        self.assertEqual(sorted(got), sorted(expected))
        for name, steps in expected.items():
            with self.subTest(replaced=name):
                self.assertEqual(got[name], steps)

    def test_calls_and_events_go_on_when_the_page_opens_its_document_again(self):
        found = self.visit("reopened.html", "reopened")
        self.assertEqual(len(found), 1)
        outcomes = found[0]["outcomes"]
        for step in ("before", "opened", "written", "closed", "again"):
            with self.subTest(step=step):
                self.assertEqual(outcomes.get(step), {"ok": True, "value": {"step": step}})
        self.assertEqual(outcomes["unlisten"], {"ok": True, "value": None})
        self.assertEqual(found[0]["seen"], [{"n": 1}, {"n": 2}])
        self.assertEqual(found[0]["text"], "written again")


# The window's first page: it reports where it is and what a granted call
# answers, reloads itself once, and reports again.
FIRST_PAGE = r"""<!doctype html><meta charset="utf-8"><script>
(async () => {
  const invoke = (cmd, args) => window.__TALVENIX__.invoke(cmd, args || {});
  const visit = window.name === "" ? 1 : 2;
  window.name = "visited";
  let echo;
  try { echo = await invoke("probe.echo", { visit }); } catch (e) { echo = "refused: " + e; }
  await invoke("probe.report", { type: "first", visit, href: location.href, origin: location.origin, echo });
  if (visit === 1) location.reload(); else invoke("probe.next");
})();
</script>"""


class FirstPage(ProbeTestCase):
    """The first page of a window comes from the assets at once, not through
    the scheme; it must be the same local page to everything that looks."""

    def test_the_first_page_is_a_local_page_before_and_after_a_reload(self):
        pages = Path(tempfile.mkdtemp(prefix="talvenix-first-"))
        self.addCleanup(shutil.rmtree, pages, True)
        (pages / "index.html").write_text(FIRST_PAGE)
        caps = [capability("first", local=True,
                           permissions=["allow-probe-echo", "allow-probe-report", "allow-probe-next"])]
        probe = self.start_probe(caps, env={"TALVENIX_PROBE_PAGES": str(pages)})
        probe.wait_line("DONE", timeout=60)
        visits = [(r["visit"], r["href"], r["echo"]) for r in probe.reports() if r.get("type") == "first"]
        self.assertEqual(visits, [(1, "talvenix://localhost/index.html", {"visit": 1}),
                                  (2, "talvenix://localhost/index.html", {"visit": 2})])
        self.assertEqual(probe.lines("LOAD"), ["started talvenix://localhost/index.html",
                                               "finished talvenix://localhost/index.html"] * 2)


if __name__ == "__main__":
    unittest.main()
