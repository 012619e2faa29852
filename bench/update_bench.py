#!/usr/bin/env python3
"""The updater's download and verification of a 300 MB signed archive from a
local HTTPS server, side by side with curl fetching the same file to a file in
the same folder, alternating, in one run.

usage: TALVENIX_BUILD_DIR=build python3 bench/update_bench.py [--runs N] [--mb M] [--legacy]

--legacy signs with the legacy (not prehashed) minisign form, which the
updater verifies after the download by reading the file once more.

Needs build/bench_update_download and build/update_signer, openssl and curl.
Budget: the updater's peak memory grows by under 30 MB, and its median time is
within 1.2x of curl's. Exit 0 within budget, 1 over it, 2 when it could not run.
"""
import argparse
import http.server
import json
import os
import platform
import shutil
import ssl
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "e2e"))
from test_update import make_ca  # noqa: E402  (the update tests' CA for 127.0.0.1)

GROWTH_BUDGET_KB = 30 * 1024
TIME_BUDGET = 1.2


def fail(text):
    print("update_bench: " + text, file=sys.stderr)
    sys.exit(2)


def serve(folder, files):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def do_GET(self):
            path = files.get(self.path)
            if path is None:
                self.send_response(404)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            self.send_response(200)
            self.send_header("Content-Length", str(path.stat().st_size))
            self.end_headers()
            with open(path, "rb") as f:
                while True:
                    block = f.read(1 << 20)
                    if not block:
                        break
                    self.wfile.write(block)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(folder / "server.pem", folder / "server.key")
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--mb", type=int, default=300)
    parser.add_argument("--legacy", action="store_true")
    args = parser.parse_args()

    build = Path(os.environ.get("TALVENIX_BUILD_DIR", "build")).resolve()
    program = build / "bench_update_download"
    signer = build / "update_signer"
    for needed in (program, signer):
        if not needed.is_file():
            fail("%s is not built (cmake --build %s --target bench_update_download update_signer)"
                 % (needed, build))
    if not shutil.which("curl") or not shutil.which("openssl"):
        fail("needs curl and openssl")

    with tempfile.TemporaryDirectory(prefix="talvenix-update-bench-") as tmp:
        folder = Path(tmp)
        make_ca(folder)
        archive = folder / "talvenix.app.tar.gz"
        with open(archive, "wb") as f:
            for _ in range(args.mb):
                f.write(os.urandom(1 << 20))
        seed, key_id = os.urandom(32).hex(), os.urandom(8).hex()
        pubkey = subprocess.run([signer, "pubkey", seed, key_id], check=True, capture_output=True,
                                text=True).stdout.strip()
        signature = subprocess.run([signer, "sign-legacy" if args.legacy else "sign", seed, key_id, archive,
                                    "timestamp:1700000000\tfile:talvenix.app.tar.gz\tversion:1.7.0"],
                                   check=True, capture_output=True, text=True).stdout.strip()
        files = {"/talvenix.app.tar.gz": archive, "/latest.json": folder / "latest.json"}
        server = serve(folder, files)
        base = "https://127.0.0.1:%d" % server.server_address[1]
        catalogue = {"version": "1.7.0", "platforms": {"linux-%s-app" % platform.machine(): {
            "url": base + "/talvenix.app.tar.gz", "signature": signature}}}
        (folder / "latest.json").write_text(json.dumps(catalogue))
        apps = folder / "apps"
        (apps / "talvenix.app").mkdir(parents=True)

        updater_ms, curl_ms, growth = [], [], []
        for _ in range(args.runs):
            start = time.monotonic()
            subprocess.run(["curl", "-sS", "--fail", "--cacert", folder / "ca.pem", "-o", apps / "curl-copy",
                            base + "/talvenix.app.tar.gz"], check=True)
            curl_ms.append((time.monotonic() - start) * 1000)
            (apps / "curl-copy").unlink()

            done = subprocess.run([program, base + "/latest.json", folder / "ca.pem", pubkey, apps / "talvenix.app"],
                                  capture_output=True, text=True)
            if done.returncode != 0:
                fail("the updater failed: " + done.stderr.strip())
            figures = json.loads(done.stdout)
            updater_ms.append(figures["download_ms"])
            growth.append(figures["peak_growth_kb"])
        server.shutdown()

    ratio = statistics.median(updater_ms) / statistics.median(curl_ms)
    print("archive: %d MB, runs: %d, %s signature" % (args.mb, args.runs, "legacy" if args.legacy else "prehashed"))
    print("curl:    median %.0f ms  (%s)" % (statistics.median(curl_ms), ", ".join("%.0f" % t for t in curl_ms)))
    print("updater: median %.0f ms  (%s), download and verification"
          % (statistics.median(updater_ms), ", ".join("%.0f" % t for t in updater_ms)))
    print("time relative to curl: %.2fx (budget %.1fx)" % (ratio, TIME_BUDGET))
    print("updater peak memory growth: max %.1f MB (%s) (budget %d MB)"
          % (max(growth) / 1024, ", ".join("%.1f" % (g / 1024) for g in growth), GROWTH_BUDGET_KB // 1024))
    return 0 if ratio <= TIME_BUDGET and max(growth) < GROWTH_BUDGET_KB else 1


if __name__ == "__main__":
    sys.exit(main())
