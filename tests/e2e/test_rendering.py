"""How the shell has WebKit render: WebKit's defaults where a GPU render node
can be opened, the software path where none can, and the user's own WebKit
variables over either. Checked in the environment of the WebKit processes the
shell starts, which is where WebKit reads them."""

import os
import shutil
import unittest
from pathlib import Path

from harness import ShellTestCase, Started, process_tree, test_account, wait_for

SOFTWARE = "WEBKIT_DISABLE_DMABUF_RENDERER"
DEBUG = "TALVENIX_DEBUG_RENDERING"

# Run by unshare in a mount namespace of the shell's own, so that the test
# decides what the machine offers: /dev becomes a tmpfs holding the machine's
# own entries again but its render nodes, plus, when the first argument is
# "node", a render node that anyone may open. Then: a free folder to keep the
# machine's /dev in, and the command to run.
DEV_OF_OUR_OWN = r"""
set -e
node=$1 old=$2; shift 2
mount --rbind /dev "$old"
mount -t tmpfs -o mode=755 tmpfs /dev
for entry in "$old"/* "$old"/.[!.]*; do
    [ -e "$entry" ] || [ -L "$entry" ] || continue
    here=/dev/${entry##*/}
    if [ "$here" = /dev/dri ]; then continue
    elif [ -L "$entry" ]; then cp -P "$entry" "$here"
    elif [ -d "$entry" ]; then mkdir "$here"; mount --rbind "$entry" "$here"
    else : >"$here"; mount --bind "$entry" "$here"; fi
done
if [ "$node" = node ]; then
    mkdir /dev/dri
    : >/dev/dri/renderD128
    chmod 666 /dev/dri/renderD128
fi
umask 022
exec "$@"
"""


def webkit_environments(pid):
    """{pid: environment} of the WebKit processes under pid."""
    found = {}
    for child in process_tree(pid)[1:]:
        try:
            if not Path("/proc/%d/comm" % child).read_text().startswith("WebKit"):
                continue
            raw = Path("/proc/%d/environ" % child).read_bytes()
        except OSError:
            continue
        found[child] = dict(item.split("=", 1) for item in raw.decode("utf-8", "replace").split("\0") if "=" in item)
    return found


class Rendering(ShellTestCase):
    def web_processes(self, shell):
        """The environments of the shell's WebKit web and network processes."""
        return wait_for(lambda: (lambda envs: envs if len(envs) >= 2 else None)(webkit_environments(shell.pid)),
                        60, message=lambda: "no WebKit processes under the shell; stderr:\n%s" % shell.stderr())

    def launch_on(self, render_node, env=None):
        """The shell in a mount namespace whose /dev has one render node that
        anyone may open, or none."""
        for tool in ("unshare", "setpriv"):
            if not shutil.which(tool, path="/usr/bin:/bin"):
                raise AssertionError("%s (util-linux) is needed to give the shell a /dev of its own" % tool)
        if os.geteuid() != 0:
            raise AssertionError("the shell can be given a /dev of its own only when the tests run as root")
        bundle = self.bundle or self.make_bundle()
        keep = self.sandbox.root / ("machine-dev-%d" % len(self.sandbox.processes))
        keep.mkdir()
        account = test_account()
        self.sandbox.give_to(account)
        drop = ["setpriv", "--reuid=%d" % account.pw_uid, "--regid=%d" % account.pw_gid, "--clear-groups", "--"]
        argv = ["unshare", "--mount", "--propagation", "private", "sh", "-c", DEV_OF_OUR_OWN, "sh",
                "node" if render_node else "none", keep, *drop, bundle.executable]
        run_env = dict(self.sandbox.env(self.xvfb.display, env), PATH="/usr/bin:/bin")
        run_env.pop("PYENV_ROOT", None)
        run_env.pop("PYENV_VERSION", None)
        return Started(self.sandbox, argv, run_env, "shell-%d" % len(self.sandbox.processes))

    def test_without_a_render_node_webkit_takes_the_software_path_silently(self):
        shell = self.launch_on(render_node=False)
        for pid, env in self.web_processes(shell).items():
            self.assertEqual(env.get(SOFTWARE), "1", "WebKit process %d" % pid)
        self.sandbox.record.start(wait=30)
        self.assertNotIn("rendering", shell.stderr())

    def test_with_a_render_node_webkit_keeps_its_defaults(self):
        shell = self.launch_on(render_node=True, env={DEBUG: "1"})
        for pid, env in self.web_processes(shell).items():
            self.assertNotIn(SOFTWARE, env, "WebKit process %d" % pid)
        shell.wait_stderr("talvenix: rendering: WebKit's defaults, GPU render node /dev/dri/renderD128")

    def test_the_users_webkit_variables_win_over_either_path(self):
        for render_node in (False, True):
            with self.subTest(render_node=render_node):
                shell = self.launch_on(render_node, env={DEBUG: "1", "WEBKIT_DISABLE_COMPOSITING_MODE": "1"})
                for pid, env in self.web_processes(shell).items():
                    self.assertNotIn(SOFTWARE, env, "WebKit process %d" % pid)
                    self.assertEqual(env.get("WEBKIT_DISABLE_COMPOSITING_MODE"), "1")
                shell.wait_stderr("talvenix: rendering: as set by WEBKIT_DISABLE_COMPOSITING_MODE=1")
                shell.signal(15)
                shell.wait()

    def test_asked_it_says_the_software_path_once_on_standard_error(self):
        shell = self.launch_on(render_node=False, env={DEBUG: "1"})
        shell.wait_stderr("talvenix: rendering: software (WEBKIT_DISABLE_DMABUF_RENDERER=1), no GPU render node")
        self.sandbox.record.start(wait=30)
        lines = [line for line in shell.stderr_lines() if "rendering" in line]
        self.assertEqual(len(lines), 1, lines)


if __name__ == "__main__":
    unittest.main()
