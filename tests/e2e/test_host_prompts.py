"""Prompts a page could raise through WebKit, with the real GTK backend: script
dialogs are the application's own and answer as the page expects; password
prompts, printing and the browser's context menu never reach the user."""

import json
import time
import unittest

from harness import wait_for
from probe.run import PageServer, ProbeTestCase, QuietHandler, capability, dialog_window, probe_window

LOCAL = "talvenix://localhost/"
PAGE_CALLS = ["allow-probe-report", "allow-probe-next", "allow-probe-later"]


class ChallengeHandler(QuietHandler):
    """/auth answers 401 with a password challenge and records whether
    credentials came with the request."""

    seen = []

    def do_GET(self):
        if self.path == "/auth":
            ChallengeHandler.seen.append(self.headers.get("Authorization"))
            body = b"no"
            self.send_response(401)
            self.send_header("WWW-Authenticate", 'Basic realm="talvenix needs your account password"')
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        super().do_GET()


class Prompts(ProbeTestCase):

    def dialogs(self, probe):
        return [json.loads(text) for text in probe.lines("DIALOG")]

    def wait_dialogs(self, probe, count):
        return wait_for(lambda: self.dialogs(probe) if len(self.dialogs(probe)) >= count else None, 30,
                        message=lambda: "%d dialogs expected; stdout:\n%s" % (count, probe.stdout()))

    def test_script_dialogs_carry_the_product_name_and_answer_the_page(self):
        caps = [capability("harness", local=True, permissions=PAGE_CALLS)]
        # (name, keys for alert, confirm and prompt, what confirm and prompt give)
        cases = [
            ("accepted", [["Return"], ["Return"], ["ctrl+a", "BackSpace", "t", "y", "p", "e", "d", "Return"]],
             True, "typed"),
            ("dismissed", [["Escape"], ["Escape"], ["Escape"]], False, None),
        ]
        for name, keys, confirmed, typed in cases:
            with self.subTest(name):
                probe = self.start_probe(caps, [LOCAL + "prompts.html"])
                for n, (text, answer) in enumerate(zip(["An alert\nof two lines", "Go on?", "Your name?"], keys)):
                    shown = self.wait_dialogs(probe, n + 1)[n]
                    self.assertEqual((shown["title"], shown["text"]), ("probe", text))
                    wid = dialog_window(self.x, probe)
                    self.x.focus(wid)
                    for key in answer:
                        self.x.run("xdotool", "key", "--clearmodifiers", key)
                    wait_for(lambda: wid not in self.x.search(pid=probe.pid, name=""), 30,
                             message="the dialog stayed open")
                probe.wait_line("DONE", timeout=30)
                answers = [r for r in probe.reports() if r["type"] in ("answers", "failure")]
                self.assertEqual(answers, [{"page": LOCAL + "prompts.html", "type": "answers",
                                            "confirmed": confirmed, "typed": typed}])
                self.assertEqual(probe.wait(30), 0)

    def test_a_page_leaving_by_itself_asks_the_user_and_stays_or_goes_as_answered(self):
        caps = [capability("harness", local=True, permissions=PAGE_CALLS + ["allow-probe-count"])]
        probe = self.start_probe(caps, [LOCAL + "leave.html"])
        probe.wait_line("LOAD finished %sleave.html" % LOCAL, timeout=30)
        main = probe_window(self.x, probe)
        box = self.x.geometry(main)
        for n, answer in enumerate(["Escape", "Return"]):
            self.x.click(box["x"] + box["width"] // 2, box["y"] + box["height"] // 2)
            shown = self.wait_dialogs(probe, n + 1)[n]
            self.assertEqual((shown["title"], shown["text"]), ("probe", "Are you sure you want to leave this page?"))
            self.x.focus(dialog_window(self.x, probe))
            self.x.run("xdotool", "key", "--clearmodifiers", answer)
            if answer == "Escape":
                # Stayed: the page is still the one that asked.
                wait_for(lambda: main in self.x.search(pid=probe.pid, name="^probe$") and
                         len(self.x.search(pid=probe.pid, name="^probe$")) == 1, 30,
                         message="the dialog stayed open")
                self.assertEqual([r["type"] for r in probe.reports()], ["leaving"])
        probe.wait_line("DONE", timeout=30)
        self.assertEqual([r["type"] for r in probe.reports()], ["leaving", "leaving", "arrived"])

    def test_a_page_that_prints_again_and_again_gets_no_print_dialog_and_quit_works(self):
        caps = [capability("harness", local=True, permissions=PAGE_CALLS)]
        probe = self.start_probe(caps, [LOCAL + "print.html"])
        probe.wait_line('REPORT {"page":"%sprint.html","type":"printed"}' % LOCAL, timeout=30)
        probe.wait_line("LOAD finished %sprint.html" % LOCAL, timeout=30)
        self.x.key("ctrl+q", probe_window(self.x, probe))
        self.assertEqual(probe.wait(30), 0)
        self.assertEqual(self.dialogs(probe), [])

    def test_a_password_challenge_from_the_page_or_a_frame_is_refused_without_asking(self):
        ChallengeHandler.seen = []
        page, other = PageServer(ChallengeHandler), PageServer(ChallengeHandler)
        self.addCleanup(page.stop)
        self.addCleanup(other.stop)
        caps = [capability("page", remote=[page.origin()], permissions=PAGE_CALLS)]
        url = page.url("auth.html?frame=" + other.url("auth", host="localhost"))
        probe = self.start_probe(caps, [url])
        probe.wait_line("DONE", timeout=30)
        reports = [r for r in probe.reports() if r["type"] in ("fetched", "framed", "failure")]
        self.assertEqual([(r["type"], r.get("status")) for r in reports], [("fetched", 401), ("framed", None)])
        self.assertEqual(self.dialogs(probe), [])
        self.assertEqual(ChallengeHandler.seen, [None, None], "no credentials were ever sent")

    def test_the_context_menu_offers_only_editing(self):
        caps = [capability("harness", local=True, permissions=PAGE_CALLS)]
        probe = self.start_probe(caps, [LOCAL + "context.html"])
        places = wait_for(lambda: next((r["places"] for r in probe.reports() if r["type"] == "places"), None), 30,
                          message="the page never reported its places")
        wid = probe_window(self.x, probe)
        self.x.focus(wid)

        def right_click(place):
            x, y = places[place]
            self.x.run("xdotool", "mousemove", "--window", str(wid), str(x), str(y), "click", "3")
            time.sleep(0.3)
            self.x.run("xdotool", "key", "Escape")

        # The selected words first (a click elsewhere would unselect them);
        # nothing to offer on the next three: no menu at all. The field comes
        # last, so that its menu shows that every click before it was handled.
        for place in ("words", "background", "link", "picture"):
            right_click(place)
        x, y = places["field"]
        self.x.run("xdotool", "mousemove", "--window", str(wid), str(x), str(y), "click", "1")
        self.x.run("xdotool", "key", "--clearmodifiers", "ctrl+a")
        right_click("field")
        wait_for(lambda: len(probe.lines("POPUP")) >= 2, 30,
                 message=lambda: "too few menus; stdout:\n%s" % probe.stdout())
        time.sleep(0.5)
        menus = [line.split("|") for line in probe.lines("POPUP")]
        self.assertEqual(len(menus), 2, menus)
        self.assertEqual(menus[0], ["Copy"], "selected words")
        items = menus[1]
        for wanted in ("Cut", "Copy", "Paste", "Select All"):
            self.assertIn(wanted, items)
        editing = {"Cut", "Copy", "Paste", "Delete", "Select All", "Paste As Plain Text", "Input Methods",
                   "Insert Emoji", "Insert Unicode Control Character", "---"}
        self.assertEqual([i for i in items if i not in editing], [])
        self.assertNotEqual(items[0], "---")
        self.assertNotEqual(items[-1], "---")
        self.assertNotIn(["---", "---"], [items[i:i + 2] for i in range(len(items) - 1)])
        probe.signal(15)


if __name__ == "__main__":
    unittest.main()
