"""Downloads through real WebKit: the application's own page asks where to
save with the save dialog, and nothing reaches the disk before the user has
chosen; every other frame and origin is refused without a dialog."""

import time
import unittest
import urllib.parse

from harness import Sandbox, wait_for
from probe.run import PageServer, ProbeTestCase, QuietHandler, capability

SERVED = b"from the server\n"
THESIS = "the user's own thesis\n"
REFUSED = ["data", "other-origin", "frame-attachment", "frame-a-download", "frame-same-origin-attachment"]


class AttachHandler(QuietHandler):
    """/attach answers a file to save, thesis.txt."""

    def do_GET(self):
        if urllib.parse.urlsplit(self.path).path == "/attach":
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Disposition", 'attachment; filename="thesis.txt"')
            self.send_header("Content-Length", str(len(SERVED)))
            self.end_headers()
            self.wfile.write(SERVED)
            return
        super().do_GET()


class Downloads(ProbeTestCase):

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.app = PageServer(AttachHandler)
        cls.other = PageServer(AttachHandler)
        cls.addClassCleanup(cls.app.stop)
        cls.addClassCleanup(cls.other.stop)

    def setUp(self):
        # The user's files where WebKit would put a download of the same
        # name: one in ~/Downloads, and an empty folder in ~.
        self.sandbox = Sandbox()
        self.addCleanup(self.sandbox.cleanup)
        home = self.sandbox.home
        (home / "Downloads").mkdir()
        (home / "Downloads" / "thesis.txt").write_text(THESIS)
        (home / "thesis.txt").mkdir()
        self.before = self.user_files()

    def user_files(self):
        """What lies in ~ and ~/Downloads, with the contents of files; hidden
        entries (the toolkit's own folders) aside."""
        home = self.sandbox.home
        found = {}
        for folder in (home, home / "Downloads"):
            for path in folder.iterdir():
                if path.name.startswith("."):
                    continue
                found[str(path.relative_to(home))] = path.read_text() if path.is_file() else sorted(
                    p.name for p in path.iterdir())
        return found

    def start(self, hows, hold=False):
        caps = [capability("app", remote=[self.app.origin()], permissions=["allow-probe-report", "allow-probe-next"])]
        query = {"other": self.other.origin()}
        if hold:
            query["hold"] = "1"
        urls = [self.app.url("download.html?" + urllib.parse.urlencode(dict(query, how=how))) for how in hows]
        return self.start_probe(caps, urls, sandbox=self.sandbox)

    def save_dialogs(self, probe):
        out = self.x.run("xdotool", "search", "--all", "--onlyvisible", "--pid", str(probe.pid), "--name", "^Save$",
                         check=False)
        return [int(w) for w in out.split()]

    def press_save(self, probe):
        """Return in the save dialog until it goes: the dialog takes a typed
        path only once it has looked at its folder."""
        for _ in range(20):
            if not self.save_dialogs(probe):
                return
            self.x.key("Return")
            time.sleep(0.5)
        self.fail("the save dialog stayed open")

    def test_other_frames_origins_and_data_urls_are_refused_without_a_dialog(self):
        probe = self.start(REFUSED)
        dialogs = []
        wait_for(lambda: dialogs.extend(self.save_dialogs(probe)) or "DONE" in probe.stdout().splitlines(), 120,
                 message=lambda: probe.stdout() + probe.stderr())
        self.assertEqual(dialogs, [])
        self.assertEqual([r["how"] for r in probe.reports() if r["type"] == "stayed"], REFUSED)
        self.assertEqual(self.user_files(), self.before)

    def test_the_apps_own_downloads_ask_first_and_write_only_where_chosen(self):
        for how, contents in (("attachment", SERVED), ("a-download", b"made by the page\n")):
            with self.subTest(how=how):
                probe = self.start([how], hold=True)
                dialog = wait_for(lambda: self.save_dialogs(probe), 60,
                                  message=lambda: probe.stdout() + probe.stderr())[0]
                # However long the dialog stays open, nothing is written.
                time.sleep(1.5)
                self.assertEqual(self.user_files(), self.before)
                chosen = self.sandbox.work / ("chosen-" + how) / "kept.txt"
                chosen.parent.mkdir()
                self.x.key("ctrl+a", wid=dialog)
                self.x.run("xdotool", "type", "--delay", "20", str(chosen))
                self.press_save(probe)
                wait_for(lambda: chosen.is_file() and chosen.read_bytes() == contents, 30,
                         message=lambda: "nothing saved at %s" % chosen)
                self.assertEqual(self.user_files(), self.before)
                probe.signal(15)
                probe.wait(30)

    def test_a_file_is_replaced_only_once_the_user_has_confirmed_it(self):
        probe = self.start(["attachment"], hold=True)
        dialog = wait_for(lambda: self.save_dialogs(probe), 60, message=lambda: probe.stdout() + probe.stderr())[0]
        own = self.sandbox.home / "Downloads" / "thesis.txt"
        self.x.key("ctrl+a", wid=dialog)
        self.x.run("xdotool", "type", "--delay", "20", str(own))
        windows = set(self.probe_windows(probe))
        asking = []
        for _ in range(20):
            self.x.key("Return")
            time.sleep(0.5)
            asking = set(self.probe_windows(probe)) - windows
            if asking:
                break
        self.assertTrue(asking, "no question before replacing the file")
        time.sleep(1)
        self.assertEqual(own.read_text(), THESIS)
        self.x.key("Return")
        wait_for(lambda: own.read_bytes() == SERVED, 30, message=lambda: "not replaced: %r" % own.read_text())

    def probe_windows(self, probe):
        out = self.x.run("xdotool", "search", "--all", "--onlyvisible", "--pid", str(probe.pid), "--name", "",
                         check=False)
        return [int(w) for w in out.split()]


if __name__ == "__main__":
    unittest.main()
