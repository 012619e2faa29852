"""The updater end to end: the shell (its test build, whose updater settings
point at a local HTTPS release server with a test CA and a test signing key)
checks, downloads and verifies a new version, installs it at a restart and
relaunches from the installed bundle."""

import base64
import hashlib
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
from pathlib import Path

from harness import FIXTURE_SERVER, ShellTestCase, build_dir, fixture, pid_alive, wait_for

try:
    from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey
    from cryptography.hazmat.primitives import serialization
except ImportError:  # pragma: no cover
    Ed25519PrivateKey = None

NEW_VERSION = "1.7.0"
MARKER = "Contents/Resources/installed-" + NEW_VERSION


def testcfg_binary():
    return build_dir() / "talvenix-testcfg"


# ---------------------------------------------------------------------------
# Signing, as minisign does it


class SigningKey:
    def __init__(self):
        self.key = Ed25519PrivateKey.generate()
        self.key_id = os.urandom(8)

    def pubkey_setting(self):
        raw = self.key.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)
        text = "untrusted comment: minisign public key\n%s\n" % base64.b64encode(b"Ed" + self.key_id + raw).decode()
        return base64.b64encode(text.encode()).decode()

    def sign(self, data, version=NEW_VERSION):
        signature = self.key.sign(hashlib.blake2b(data, digest_size=64).digest())
        trusted = "timestamp:1700000000\tfile:talvenix.app.tar.gz\tversion:%s" % version
        global_signature = self.key.sign(signature + trusted.encode())
        text = ("untrusted comment: signature from minisign secret key\n%s\ntrusted comment: %s\n%s\n"
                % (base64.b64encode(b"ED" + self.key_id + signature).decode(), trusted,
                   base64.b64encode(global_signature).decode()))
        return base64.b64encode(text.encode()).decode()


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

    def publish(self, archive, key):
        platform_key = "linux-%s-app" % platform.machine()
        self.files["/talvenix.app.tar.gz"] = archive
        catalogue = {"version": NEW_VERSION, "platforms": {
            platform_key: {"url": self.url("/talvenix.app.tar.gz"), "signature": key.sign(archive)}}}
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


def archive_of(bundle_app, extra_top_level=False):
    """A tar.gz of a whole bundle folder, with the new version's marker."""
    data = io.BytesIO()
    with tarfile.open(fileobj=data, mode="w:gz") as tar:
        tar.add(bundle_app, arcname="talvenix.app")
        marker = tarfile.TarInfo("talvenix.app/" + MARKER)
        marker.size = 0
        tar.addfile(marker, io.BytesIO(b""))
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


@unittest.skipIf(Ed25519PrivateKey is None, "the cryptography package is missing")
class UpdateTest(ShellTestCase):

    def setUp(self):
        super().setUp()
        if not testcfg_binary().is_file():
            self.skipTest("talvenix-testcfg is not built: %s" % testcfg_binary())
        site_dir = self.sandbox.root / "site"
        site_dir.mkdir()
        self.site = ReleaseSite(site_dir)
        self.addCleanup(self.site.close)
        self.key = SigningKey()

    def make_update_bundle(self, server=None):
        bundle = self.make_bundle(binary=testcfg_binary(), server=server or FIXTURE_SERVER)
        if server is not None:
            shutil.copyfile(FIXTURE_SERVER, bundle.server.parent / "fixture-server")
            (bundle.server.parent / "fixture-server").chmod(0o755)
        return bundle

    def publish_new_version(self, extra_top_level=False):
        new = self.make_bundle(binary=testcfg_binary())
        self.site.publish(archive_of(new.app, extra_top_level), self.key)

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


if __name__ == "__main__":
    unittest.main()
