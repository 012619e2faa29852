"""The shell as the desktop sees it: its windows' class and icons, and a
launcher made from the bundle's desktop file and icon theme as the README
says. Nothing is installed by the shell itself."""

import os
import re
import shutil
import socket
import struct
import subprocess
import threading
import unittest

from harness import SOURCE_DIR, ShellTestCase, Started, test_account, wait_for

IDENTIFIER = "app.talvenix"
# What an X11 window carries: GTK leaves out icons that would make the
# property larger than 1 MiB, which 512x512 alone is.
WINDOW_ICON_SIZES = [16, 24, 32, 48, 64, 128, 256]

# Starts a desktop file the way desktop shells do, through GIO's desktop
# application info (which expands %k to the file's own path).
LAUNCH = r"""
import ctypes, sys
gio = ctypes.CDLL("libgio-2.0.so.0")
gio.g_desktop_app_info_new_from_filename.restype = ctypes.c_void_p
gio.g_desktop_app_info_new_from_filename.argtypes = [ctypes.c_char_p]
gio.g_app_info_launch.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]
info = gio.g_desktop_app_info_new_from_filename(sys.argv[1].encode())
sys.exit(0 if info and gio.g_app_info_launch(info, None, None, None) else 1)
"""


def readme_block(heading):
    """The first indented block of commands in the README's section."""
    section = (SOURCE_DIR / "README.md").read_text().split(heading + "\n", 1)[1].split("\n## ", 1)[0]
    block = re.search(r"(?:^    \S.*\n)+", section, re.M)
    if not block:
        raise AssertionError("the README's section %s has no commands" % heading)
    return "\n".join(line[4:] for line in block.group(0).splitlines())


def png_size(path):
    data = path.read_bytes()[:24]
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise AssertionError("%s is not a PNG" % path)
    return struct.unpack(">II", data[16:24])


class DesktopEntry(ShellTestCase):
    def window(self, shell=None):
        return self.x.wait_window(pid=shell.pid if shell else None, name="^talvenix$", timeout=60)

    def window_class(self, wid):
        return self.x.run("xprop", "-id", str(wid), "WM_CLASS").split("=", 1)[1].strip()

    def icon_sizes(self, wid):
        out = self.x.run("xprop", "-len", "100000000", "-id", str(wid), "_NET_WM_ICON")
        return [int(w) for w, h in re.findall(r"Icon \((\d+) x (\d+)\)", out) if w == h]

    def test_the_window_names_the_identifier_and_carries_the_icon_set_and_nothing_is_installed(self):
        shell = self.launch()
        wid = self.window(shell)
        self.sandbox.wait_report(lambda r: r["type"] == "loaded", timeout=60)
        self.assertEqual(self.window_class(wid), '"%s", "%s"' % (IDENTIFIER, IDENTIFIER))
        wait_for(lambda: self.icon_sizes(wid) == WINDOW_ICON_SIZES, 20,
                 message=lambda: "the window's icons are %s" % self.icon_sizes(wid))
        self.x.key("ctrl+q", wid)
        self.assertEqual(shell.wait(30), 0)
        share = self.sandbox.home / ".local" / "share"
        # WebKit's data stays in the folders named after the product.
        self.assertTrue((share / "talvenix").is_dir(), sorted(p.name for p in share.iterdir()))
        self.assertFalse((share / IDENTIFIER).exists())
        self.assertFalse((self.sandbox.home / ".cache" / IDENTIFIER).exists())
        for folder in ("applications", "icons"):
            self.assertFalse((share / folder).exists(), "the shell installed %s" % folder)

    def test_a_launcher_linked_as_the_readme_says_starts_the_bundles_shell(self):
        for tool in ("desktop-file-validate", "bash"):
            if shutil.which(tool, path="/usr/bin:/bin") is None:
                raise AssertionError("%s is not installed (tools/dev installs it)" % tool)
        bundle = self.make_bundle(desktop=True)
        share = self.sandbox.home / ".local" / "share"
        # The README's commands, run as written, with this bundle in place of
        # the development bundle.
        commands = readme_block("## A launcher").replace('"$PWD/build/talvenix.app', '"%s' % bundle.app)
        subprocess.run(["bash", "-euc", commands], env=dict(os.environ, HOME=str(self.sandbox.home)), check=True)

        linked = share / "applications" / bundle.desktop_file.name
        self.assertTrue(linked.is_symlink())
        done = subprocess.run(["desktop-file-validate", str(linked)], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        # Every size of the icon set, where an icon theme looks for it.
        for source in sorted((SOURCE_DIR / "icons").glob("*.png")):
            width, height = png_size(source)
            themed = share / "icons" / "hicolor" / ("%dx%d" % (width, height)) / "apps" / (IDENTIFIER + ".png")
            self.assertEqual(themed.read_bytes(), source.read_bytes(), themed)

        account = test_account()
        self.sandbox.give_to(account)
        Started(self.sandbox, ["/usr/bin/python3", "-c", LAUNCH, linked], self.sandbox.env(self.xvfb.display),
                "launcher", account=account).wait(30)
        wid = self.window()
        pid = int(self.x.run("xprop", "-id", str(wid), "_NET_WM_PID").split("=")[1])
        self.assertEqual(os.path.realpath("/proc/%d/exe" % pid), os.path.realpath(bundle.executable))
        self.assertEqual(self.window_class(wid), '"%s", "%s"' % (IDENTIFIER, IDENTIFIER))


class FakeWayland:
    """A socket where a Wayland display would be: it notes the process of
    each connection and hangs up on it, so that a Wayland start fails."""

    def __init__(self, path):
        self.path = path
        self.pids = []
        self.server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.server.bind(str(path))
        self.server.listen(8)
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while True:
            try:
                connection, _ = self.server.accept()
            except OSError:
                return
            credentials = connection.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, struct.calcsize("3i"))
            self.pids.append(struct.unpack("3i", credentials)[0])
            connection.close()

    def close(self):
        self.server.close()


class DisplayBackend(ShellTestCase):
    """X11 where placement needs it, XWayland under a Wayland session, unless
    the user chose a backend."""

    def start_under_wayland(self, backend):
        wayland = FakeWayland(self.sandbox.runtime / "wayland-talvenix")
        self.addCleanup(wayland.close)
        shell = self.launch({"GDK_BACKEND": backend, "WAYLAND_DISPLAY": "wayland-talvenix"})
        return wayland, shell

    # The shell's own connections: what WebKit's processes probe is theirs.

    def test_a_wayland_session_gets_an_x11_window(self):
        wayland, shell = self.start_under_wayland(None)
        self.x.wait_window(pid=shell.pid, name="^talvenix$", timeout=60)
        self.sandbox.wait_report(lambda r: r["type"] == "loaded", timeout=60)
        self.assertNotIn(shell.pid, wayland.pids, "the shell went to the Wayland display")

    def test_a_backend_the_user_chose_wins(self):
        wayland, shell = self.start_under_wayland("wayland")
        wait_for(lambda: shell.pid in wayland.pids, 30,
                 message=lambda: "the shell never went to the Wayland display; stderr:\n%s" % shell.stderr())


if __name__ == "__main__":
    unittest.main()
