"""The updater end to end: the shell (its test build, whose updater settings
point at a local HTTPS release server with a test CA and a test signing key)
checks, downloads and verifies a new version, installs it at a restart and
relaunches from the installed bundle."""

import http.server
import io
import json
import os
import platform
import shutil
import ssl
import subprocess
import tarfile
import threading
import time
import unittest
import zlib
from pathlib import Path

import test_geometry
from harness import FIXTURE_SERVER, ShellTestCase, build_dir, fixture, pid_alive, wait_for

NEW_VERSION = "1.7.0"
MARKER = "Contents/Resources/installed-" + NEW_VERSION


def testcfg_binary():
    return build_dir() / "talvenix-testcfg"


def signer_binary():
    path = os.environ.get("TALVENIX_SIGNER")
    if not path or not Path(path).is_file():
        raise AssertionError("the update tests sign with the update_signer program (tests/e2e/tests.cmake); "
                             "TALVENIX_SIGNER names none: %r" % path)
    return path


# ---------------------------------------------------------------------------
# Signing, as minisign does it, by the update_signer helper


class SigningKey:
    def __init__(self, folder):
        self.folder = folder
        self.seed = os.urandom(32).hex()
        self.key_id = os.urandom(8).hex()

    def run(self, *args):
        done = subprocess.run([signer_binary()] + list(args), capture_output=True, text=True)
        if done.returncode != 0:
            raise AssertionError("update_signer failed: %s" % done.stderr)
        return done.stdout.strip()

    def pubkey_setting(self):
        return self.run("pubkey", self.seed, self.key_id)

    def sign(self, data, version=NEW_VERSION):
        path = self.folder / "to-sign"
        path.write_bytes(data)
        trusted = "timestamp:1700000000\tfile:talvenix.app.tar.gz\tversion:%s" % version
        return self.run("sign", self.seed, self.key_id, str(path), trusted)


# ---------------------------------------------------------------------------
# The release server


def make_ca(folder):
    """ca.pem, server.pem and server.key for 127.0.0.1, made with openssl."""
    def run(*args):
        subprocess.run(args, cwd=folder, check=True, capture_output=True)
    (folder / "ext.cnf").write_text("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n")
    run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=talvenix-e2e-ca",
        "-keyout", "ca.key", "-out", "ca.pem")
    run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout", "server.key",
        "-out", "server.csr")
    run("openssl", "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
        "-days", "2", "-extfile", "ext.cnf", "-out", "server.pem")
    return folder / "ca.pem"


class ReleaseSite:
    """An HTTPS server on 127.0.0.1 in this process. The catalogue is held
    back until open() so that a test can let the page get ready first."""

    def __init__(self, folder):
        self.folder = folder
        self.ca = make_ca(folder)
        self.files = {}
        self.behaviours = {}  # path -> function(handler) answering in its own way
        self.requests = []
        self.gate = threading.Event()
        site = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                site.requests.append(self.path)
                if self.path.endswith(".json"):
                    site.gate.wait(60)
                behaviour = site.behaviours.get(self.path)
                if behaviour is not None:
                    try:
                        behaviour(self)
                    except OSError:
                        pass
                    return
                body = site.files.get(self.path)
                code = 200 if body is not None else 404
                body = body if body is not None else b"missing"
                self.send_response(code)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(folder / "server.pem", folder / "server.key")
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path):
        return "https://127.0.0.1:%d%s" % (self.server.server_address[1], path)

    def publish(self, archive, key, version=NEW_VERSION, url=None):
        platform_key = "linux-%s-app" % platform.machine()
        self.files["/talvenix.app.tar.gz"] = archive
        catalogue = {"version": version, "platforms": {
            platform_key: {"url": url or self.url("/talvenix.app.tar.gz"), "signature": key.sign(archive)}}}
        self.files["/releases/latest.json"] = json.dumps(catalogue).encode()

    def settings(self, key):
        return json.dumps({"endpoints": [self.url("/releases/latest.json")], "pubkey": key.pubkey_setting(),
                           "requireSignedVersion": True, "caFile": str(self.ca)})

    def open(self):
        self.gate.set()

    def close(self):
        self.gate.set()
        self.server.shutdown()
        self.server.server_close()


def archive_of(bundle_app, extra_top_level=False, extra_files=0):
    """A tar.gz of a whole bundle folder, with the new version's marker and
    `extra_files` small files, which make the install take a while."""
    data = io.BytesIO()
    with tarfile.open(fileobj=data, mode="w:gz") as tar:
        tar.add(bundle_app, arcname="talvenix.app")
        marker = tarfile.TarInfo("talvenix.app/" + MARKER)
        marker.size = 0
        tar.addfile(marker, io.BytesIO(b""))
        for i in range(extra_files):
            extra = tarfile.TarInfo("talvenix.app/Contents/Resources/extra/%03d/%05d" % (i % 100, i))
            extra.size = 100
            tar.addfile(extra, io.BytesIO(b"x" * 100))
        if extra_top_level:
            # A second top-level folder: the install refuses the archive.
            stray = tarfile.TarInfo("elsewhere/file")
            stray.size = 1
            tar.addfile(stray, io.BytesIO(b"x"))
    return data.getvalue()


# A server that asks for a newer shell (exit code 3) in a relaunch after a
# failed install, and otherwise behaves as the fixture server.
WRAPPER = """#!/bin/sh
if [ "$TALVENIX_UPDATE_FAILED" = 1 ]; then
  TALVENIX_FIXTURE_EXIT_BEFORE_PORT=3; export TALVENIX_FIXTURE_EXIT_BEFORE_PORT
fi
exec "$(dirname "$0")/fixture-server" "$@"
"""


# Hostile answers of a release server.

def gzip_bomb():
    """About 2 MB of gzip that decodes to 2 GB: concatenated gzip members are
    one gzip stream."""
    member = zlib.compressobj(9, zlib.DEFLATED, 31)
    one = member.compress(b"\0" * (1 << 20)) + member.flush()
    return one * 2048


def send_bomb(handler):
    body = gzip_bomb()
    handler.send_response(200)
    handler.send_header("Content-Type", "application/json")
    handler.send_header("Content-Encoding", "gzip")
    handler.send_header("Content-Length", str(len(body)))
    handler.end_headers()
    handler.wfile.write(body)


def send_endless(handler, pause=0.0):
    """A chunked body that never ends; `pause` between chunks of 64 KiB keeps
    the disk use of a download that lasts until the time-out modest."""
    handler.send_response(200)
    handler.send_header("Transfer-Encoding", "chunked")
    handler.end_headers()
    chunk = b"%x\r\n%s\r\n" % (1 << 16, b"x" * (1 << 16))
    while True:
        handler.wfile.write(chunk)
        if pause:
            time.sleep(pause)


def send_slowly(handler):
    """A catalogue body that announces 100 bytes and sends one every 2 s:
    within the read time-out, beyond the request time-out."""
    handler.send_response(200)
    handler.send_header("Content-Length", "100")
    handler.end_headers()
    for _ in range(100):
        handler.wfile.write(b" ")
        handler.wfile.flush()
        time.sleep(2)


def send_labelled_gzip(body):
    """A good .tar.gz with the common misconfiguration Content-Encoding: gzip."""
    def send(handler):
        handler.send_response(200)
        handler.send_header("Content-Encoding", "gzip")
        handler.send_header("Content-Length", str(len(body)))
        handler.end_headers()
        handler.wfile.write(body)
    return send


def peak_memory_kb(pid):
    """VmHWM of a process: the most resident memory it has had."""
    for line in Path("/proc/%d/status" % pid).read_text().splitlines():
        if line.startswith("VmHWM:"):
            return int(line.split()[1])
    raise AssertionError("no VmHWM for pid %d" % pid)


COULDNT_CHECK = "Couldn\u2019t check for updates. Try again later."
COULDNT_DOWNLOAD = "Couldn\u2019t download the new version. Try again later."

# The shell's peak may grow by this much during a hostile exchange; holding a
# body in memory would take hundreds of megabytes.
PEAK_GROWTH_KB = 48 * 1024


class UpdateTest(ShellTestCase):

    def setUp(self):
        super().setUp()
        if not testcfg_binary().is_file():
            raise AssertionError("talvenix-testcfg is not built: %s" % testcfg_binary())
        site_dir = self.sandbox.root / "site"
        site_dir.mkdir()
        self.site = ReleaseSite(site_dir)
        self.addCleanup(self.site.close)
        self.key = SigningKey(site_dir)

    def make_update_bundle(self, server=None):
        bundle = self.make_bundle(binary=testcfg_binary(), server=server or FIXTURE_SERVER)
        if server is not None:
            shutil.copyfile(FIXTURE_SERVER, bundle.server.parent / "fixture-server")
            (bundle.server.parent / "fixture-server").chmod(0o755)
        return bundle

    def publish_new_version(self, extra_top_level=False, extra_files=0):
        new = self.make_bundle(binary=testcfg_binary())
        self.site.publish(archive_of(new.app, extra_top_level, extra_files), self.key)

    def launch_shell(self, bundle, env=None):
        extra = {"TALVENIX_TEST_UPDATER": self.site.settings(self.key)}
        extra.update(env or {})
        return self.launch(env=extra, bundle=bundle)

    def page_listens_for_update_ready(self):
        self.sandbox.wait_report(lambda r: r.get("type") == "listening" and r.get("event") == "update-ready"
                                 and r.get("ok"), timeout=60)

    def update_states(self):
        return [r["payload"] for r in self.sandbox.reports("event") if r.get("event") == "update-state"]

    def test_automatic_check_downloads_then_restart_installs_and_relaunches_the_new_bundle(self):
        self.publish_new_version()
        bundle = self.make_update_bundle()
        shell = self.launch_shell(bundle)
        self.page_listens_for_update_ready()
        self.site.open()

        event = self.sandbox.wait_event("update-ready", timeout=60)
        self.assertIsNone(event["payload"])
        wait_for(lambda: {"state": "ready", "message": "Version 1.7.0 is ready to install."} in self.update_states(),
                 10, message=lambda: "update-state payloads: %s" % self.update_states())
        self.assertEqual(self.site.requests[:2], ["/releases/latest.json", "/talvenix.app.tar.gz"])
        self.assertFalse((bundle.app / MARKER).exists(), "nothing is installed before the exit")

        self.sandbox.page_step({"invoke": "restart_to_update"})
        self.assertEqual(shell.wait(30), 0)
        self.assertTrue((bundle.app / MARKER).exists(), "the new bundle took the old one's place")
        self.assertNotIn("did not install", shell.stderr())

        # The relaunched shell starts its server from the installed bundle.
        second = wait_for(lambda: self.sandbox.record.starts()[1:2], 60,
                          message="the shell was not relaunched")[0]
        self.assertEqual(second["env"].get("HOME"), str(self.sandbox.home))
        self.assertNotIn("TALVENIX_UPDATE_FAILED", second["env"])
        self.assertTrue(pid_alive(second["ppid"]))
        self.assertEqual(Path(second["argv"][0]).resolve().parents[3], bundle.app.resolve())

    def test_the_window_leaves_the_screen_before_the_install_at_exit_and_its_place_is_kept(self):
        self.publish_new_version(extra_files=20000)
        bundle = self.make_update_bundle()
        shell = self.launch_shell(bundle)
        wid = self.x.wait_window(pid=shell.pid, name="^talvenix$", timeout=60)
        self.page_listens_for_update_ready()
        self.site.open()
        self.sandbox.wait_event("update-ready", timeout=60)
        self.x.run("xdotool", "windowmove", "--sync", str(wid), "300", "150")
        frame = test_geometry.GeometryTestCase.frame(self, wid)

        self.sandbox.page_step({"invoke": "restart_to_update"})
        # Unmapped while the shell still runs: the window is gone before the
        # install, not only when the process ends.
        hidden_while_running = False
        while shell.running() and not hidden_while_running:
            state = self.x.run("xwininfo", "-id", str(wid), check=False)
            hidden_while_running = "IsUnMapped" in state and shell.running()
            time.sleep(0.005)
        self.assertEqual(shell.wait(60), 0, shell.stderr())
        self.assertTrue(hidden_while_running, "the window stayed on screen until the process ended")
        self.assertTrue((bundle.app / MARKER).exists(), shell.stderr())
        saved = json.loads((self.sandbox.config_dir / ".window-state.json").read_text())["main"]
        self.assertEqual({k: saved[k] for k in ("x", "y", "width", "height")}, frame,
                         "the place saved at exit is where the window was")

    def test_a_failed_install_relaunches_with_the_flag_into_the_install_failed_look_without_a_check(self):
        self.publish_new_version(extra_top_level=True)
        bundle = self.make_update_bundle(server=WRAPPER)
        shell = self.launch_shell(bundle)
        self.page_listens_for_update_ready()
        self.site.open()
        self.sandbox.wait_event("update-ready", timeout=60)

        self.sandbox.page_step({"invoke": "restart_to_update"})
        self.assertEqual(shell.wait(30), 0)
        self.assertIn("talvenix: the update did not install: ", shell.stderr())
        self.assertFalse((bundle.app / MARKER).exists())
        requests_before = len(self.site.requests)

        second = wait_for(lambda: self.sandbox.record.starts()[1:2], 60,
                          message="the shell was not relaunched")[0]
        self.assertEqual(second["env"].get("TALVENIX_UPDATE_FAILED"), "1")
        wait_for(lambda: not pid_alive(second["pid"]), 10, message="the relaunched server did not exit")
        # The newer-catalogue mode after a failed install starts no check.
        time.sleep(3)
        self.assertEqual(self.site.requests[requests_before:], [])
        self.assertTrue(pid_alive(second["ppid"]), "the relaunched shell keeps running")

    def test_server_asking_for_a_newer_version_checks_and_downloads_at_once(self):
        self.publish_new_version()
        bundle = self.make_update_bundle()
        self.site.open()
        shell = self.launch_shell(bundle, env=fixture(EXIT_BEFORE_PORT=3))
        wait_for(lambda: self.site.requests[:2] == ["/releases/latest.json", "/talvenix.app.tar.gz"], 60,
                 message=lambda: "requests: %s" % self.site.requests)
        time.sleep(1)
        self.assertNotIn("update download failed", shell.stderr())
        self.assertNotIn("update check failed", shell.stderr())
        self.assertTrue(shell.running())


    def user_check_against(self, setup):
        """Starts a shell, lets its page ask check_for_updates while the
        catalogue is held back, then lets the server answer as `setup` made it.
        Returns the shell and its peak memory before the answer."""
        setup()
        bundle = self.make_update_bundle()
        shell = self.launch_shell(bundle)
        self.page_listens_for_update_ready()
        self.sandbox.page_step({"invoke": "check_for_updates"})
        self.sandbox.wait_result("check_for_updates")
        time.sleep(1)
        before = peak_memory_kb(shell.pid)
        self.site.open()
        return shell, before

    def expect_state(self, state, message, timeout=60):
        wanted = {"state": state, "message": message}
        wait_for(lambda: wanted in self.update_states(), timeout,
                 message=lambda: "update-state payloads: %s" % self.update_states())

    def expect_failure_with_flat_memory(self, setup, state, message, line):
        shell, before = self.user_check_against(setup)
        self.expect_state(state, message)
        self.assertIn(line, shell.stderr())
        growth = peak_memory_kb(shell.pid) - before
        self.assertLess(growth, PEAK_GROWTH_KB, "the shell's peak memory grew by %d kB" % growth)
        self.assertTrue(shell.running())

    def test_a_compressed_bomb_catalogue_is_refused_unread(self):
        self.expect_failure_with_flat_memory(
            lambda: self.site.behaviours.__setitem__("/releases/latest.json", send_bomb),
            "failed", COULDNT_CHECK, "talvenix: update check failed: the release catalogue is larger than 1 MiB")

    def test_an_endless_catalogue_is_cut_at_1_mib(self):
        self.expect_failure_with_flat_memory(
            lambda: self.site.behaviours.__setitem__("/releases/latest.json", send_endless),
            "failed", COULDNT_CHECK, "talvenix: update check failed: the release catalogue is larger than 1 MiB")

    def test_an_endless_archive_goes_to_disk_until_the_request_time_out(self):
        def setup():
            self.publish_new_version()
            self.site.behaviours["/talvenix.app.tar.gz"] = lambda h: send_endless(h, pause=0.008)
        self.expect_failure_with_flat_memory(setup, "failed", COULDNT_DOWNLOAD,
                                             "talvenix: update download failed: ")
        # The unnamed download file went with the failed cycle.
        self.assertEqual(sorted(p.name for p in self.bundle.app.parent.iterdir()
                                if p.name.startswith(".")), [])

    def test_a_slow_catalogue_is_cut_by_the_request_time_out(self):
        shell, before = self.user_check_against(
            lambda: self.site.behaviours.__setitem__("/releases/latest.json", send_slowly))
        self.expect_state("failed", COULDNT_CHECK, timeout=90)
        self.assertIn("talvenix: update check failed: ", shell.stderr())
        self.assertIn("timed out", shell.stderr())
        self.assertLess(peak_memory_kb(shell.pid) - before, PEAK_GROWTH_KB)

    def test_an_archive_labelled_gzip_is_verified_as_published(self):
        def setup():
            self.publish_new_version()
            archive = self.site.files["/talvenix.app.tar.gz"]
            self.site.behaviours["/talvenix.app.tar.gz"] = send_labelled_gzip(archive)
        shell, _ = self.user_check_against(setup)
        self.expect_state("ready", "Version 1.7.0 is ready to install.")
        self.assertNotIn("update download failed", shell.stderr())

    def test_a_catalogue_that_is_not_newer_means_no_update_whatever_its_url(self):
        def setup():
            new = self.make_bundle(binary=testcfg_binary())
            self.site.publish(archive_of(new.app), self.key, version="1.6.1",
                              url="http://127.0.0.1:9/talvenix.app.tar.gz")
        shell, _ = self.user_check_against(setup)
        self.expect_state("idle", "You have the latest version of talvenix.")
        self.assertNotIn("update check failed", shell.stderr())


if __name__ == "__main__":
    unittest.main()
