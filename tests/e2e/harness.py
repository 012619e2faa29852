"""End-to-end harness: runs the built shell in a throwaway bundle and HOME under
its own Xvfb, with the fixture server standing in for the backend.

Standard library only. ctest sets TALVENIX_BUILD_DIR; TALVENIX_E2E_KEEP=1 keeps
each test's temporary folder (its path is printed) for a look afterwards.

Importing it moves the process into a network of its own that has loopback
alone (see stay_on_this_machine): whatever the tests start, the shell's
automatic update check to the compiled-in release site among them, reaches
nothing beyond this machine.
"""

import json
import contextlib
import ctypes
import fcntl
import os
import pwd
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import uuid
from pathlib import Path

def stay_on_this_machine():
    """Moves this process into a network namespace with only loopback, up.
    Everything it starts from then on (Xvfb, fixture and release servers, the
    shell and WebKit) lives there: 127.0.0.1 works as before, an outside name
    or address fails at once (no route), and no test asks the machine's name
    server anything. Root needs nothing more; anyone else needs a user
    namespace of their own, which maps them to themselves. Where neither can
    be had this fails, and with it every test that imports the harness."""
    clone_newuser, clone_newnet = 0x10000000, 0x40000000
    libc = ctypes.CDLL(None, use_errno=True)
    uid, gid = os.geteuid(), os.getegid()
    flags = clone_newnet if uid == 0 else clone_newuser | clone_newnet
    if libc.unshare(flags) != 0:
        raise AssertionError(
            "the end-to-end tests run in a network of their own with loopback alone, so that nothing they "
            "start reaches beyond this machine, and it could not be made (%s): run them as root, or where "
            "unprivileged user namespaces are allowed" % os.strerror(ctypes.get_errno()))
    if uid != 0:
        Path("/proc/self/setgroups").write_text("deny")
        Path("/proc/self/uid_map").write_text("%d %d 1" % (uid, uid))
        Path("/proc/self/gid_map").write_text("%d %d 1" % (gid, gid))
    siocgifflags, siocsifflags, iff_up = 0x8913, 0x8914, 0x1
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        request = struct.pack("16sh14x", b"lo", 0)
        flags = struct.unpack("16sh14x", fcntl.ioctl(s, siocgifflags, request))[1]
        fcntl.ioctl(s, siocsifflags, struct.pack("16sh14x", b"lo", flags | iff_up))


stay_on_this_machine()

SOURCE_DIR = Path(__file__).resolve().parents[2]
FIXTURES = SOURCE_DIR / "tests" / "fixtures"
FIXTURE_SERVER = FIXTURES / "server.py"
FIXTURE_DIST = FIXTURES / "dist"

SCREEN = (1920, 1080)
FIXTURE_PAGE_RGB = (32, 160, 96)  # the fixture page's background

# Environment names the fixture server reads (all prefixed TALVENIX_FIXTURE_).
TAG = "TALVENIX_FIXTURE_TAG"
RECORD = "TALVENIX_FIXTURE_RECORD"
REPORT = "TALVENIX_FIXTURE_REPORT"
COMMANDS = "TALVENIX_FIXTURE_COMMANDS"
ACTIVITY_FILE = "TALVENIX_FIXTURE_ACTIVITY_FILE"


def fixture(**settings):
    """Fixture server settings as environment: fixture(PORT_LINE="+{port}")
    gives {"TALVENIX_FIXTURE_PORT_LINE": "+{port}"} (names: server.py)."""
    return {"TALVENIX_FIXTURE_" + k: str(v) for k, v in settings.items()}


# When the tests run as root, the shell runs as this ordinary account, so that
# file modes, ownership and writability mean what they mean to a user.
TEST_USER = "talvenix-test"


def test_account():
    """The pwd entry the shell runs as, or None to run it as ourselves.

    As root without the account this fails the test: a test about modes proves
    nothing when root ignores them."""
    if os.geteuid() != 0:
        return None
    try:
        return pwd.getpwnam(TEST_USER)
    except KeyError:
        raise AssertionError("the tests run as root and need the account %s to run the shell as "
                             "(tools/dev test creates it)" % TEST_USER)


def build_dir():
    """TALVENIX_BUILD_DIR, a relative one from the current folder (programs
    are started in other folders), or build/ in the source tree."""
    value = os.environ.get("TALVENIX_BUILD_DIR")
    return Path(value).absolute() if value else SOURCE_DIR / "build"


def shell_binary():
    return build_dir() / "talvenix.app" / "Contents" / "MacOS" / "talvenix"


# ---------------------------------------------------------------------------
# Waiting and files


class Timeout(AssertionError):
    pass


def wait_for(predicate, timeout=10.0, interval=0.05, message=None):
    """Polls predicate until it gives a true value, which is returned.

    On time-out it fails the test with message (a text or a callable giving
    one, so that it can show the state at that moment)."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            text = message() if callable(message) else message
            raise Timeout("timed out after %.1f s: %s" % (timeout, text or getattr(predicate, "__name__", "condition")))
        time.sleep(interval)


def read_text(path):
    try:
        return Path(path).read_bytes().decode("utf-8", "replace")
    except FileNotFoundError:
        return ""


def read_jsonl(path):
    """Complete lines of a JSON-lines file; a line still being written is left out."""
    try:
        data = Path(path).read_bytes()
    except FileNotFoundError:
        return []
    return [json.loads(line) for line in data.split(b"\n")[:-1] if line.strip()]


def fnv1a64(data):
    h = 0xCBF29CE484222325
    for byte in data:
        h = ((h ^ byte) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h


def instance_files(home, folder):
    """The single-instance lock and socket of a HOME value in folder: the
    runtime folder ($XDG_RUNTIME_DIR), or /tmp where that is unset."""
    stem = str(Path(folder) / ("talvenix-%016x" % fnv1a64(os.fsencode(home))))
    return Path(stem + ".lock"), Path(stem + ".sock")


def pid_alive(pid):
    """True while pid exists and is not a zombie."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (FileNotFoundError, ProcessLookupError, IndexError):
        return False


def process_tree(root, leave_out=()):
    """root and its descendants, from /proc, without the subtrees of leave_out."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(parent, []).append(int(entry))
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        if pid in leave_out:
            continue
        found.append(pid)
        todo.extend(children.get(pid, []))
    return found


def web_processes(root):
    """WebKit's web processes among root's descendants (the kernel cuts the
    name to 15 characters)."""
    found = []
    for pid in process_tree(root):
        try:
            with open("/proc/%d/comm" % pid) as f:
                if f.read().strip() == "WebKitWebProces":
                    found.append(pid)
        except OSError:
            pass
    return found


class Record:
    """The fixture server's record file (JSON lines, one event each)."""

    def __init__(self, path):
        self.path = Path(path)

    def entries(self, event=None, role="server"):
        return [e for e in read_jsonl(self.path)
                if (event is None or e["event"] == event) and (role is None or e["role"] == role)]

    def start(self, wait=10.0):
        """The first server start (argv, env, stdin_null, pid, pgid, sid, fds)."""
        return wait_for(lambda: next(iter(self.entries("start")), None), wait,
                        message="the fixture server never started")

    def starts(self):
        return self.entries("start")

    def port(self, wait=10.0):
        return wait_for(lambda: next(iter(self.entries("port")), None), wait,
                        message="the fixture server never printed its port")["port"]

    def signals(self, role="server"):
        return [e["signal"] for e in self.entries("signal", role)]

    def requests(self, path_prefix=""):
        return [e for e in self.entries("request") if e["path"].startswith(path_prefix)]

    def children(self):
        return self.entries("child", role="child")


# ---------------------------------------------------------------------------
# Processes


def kill_group(pgid, sig=signal.SIGKILL):
    """Only for a group id that surely is still ours: the pid of a child not
    yet reaped, or a group with a tagged member (see kill_our_group). Once its
    processes are gone the number is free, and under load another test's
    server or shell may lead a group of that number a moment later."""
    try:
        os.killpg(pgid, sig)
    except (ProcessLookupError, PermissionError):
        pass


def process_group(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return int(f.read().rsplit(")", 1)[1].split()[2])
    except (OSError, IndexError, ValueError):
        return None


def kill_our_group(pgid, tag):
    """SIGKILL to group pgid while one of its processes carries our tag: the
    group id cannot be handed out again while it has a member."""
    if any(process_group(pid) == pgid for pid in tagged_pids(tag)):
        kill_group(pgid)


def tagged_pids(tag):
    """Processes whose environment carries our tag: everything a test started,
    however it detached (new groups, sessions, double forks)."""
    needle = ("%s=%s" % (TAG, tag)).encode()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open("/proc/%s/environ" % entry, "rb") as f:
                if needle in f.read().split(b"\0"):
                    found.append(int(entry))
        except OSError:
            pass
    return [pid for pid in found if pid_alive(pid)]


def kill_tagged(tag):
    for _ in range(20):
        pids = tagged_pids(tag)
        if not pids:
            return
        for pid in pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass
        time.sleep(0.05)


def stop_process(proc, grace=5.0):
    """SIGTERM to the process's group, then SIGKILL after grace.

    Only while the process is not reaped: its pid, and so its group id, is
    ours until then. What it leaves behind in its group carries the sandbox
    tag and goes with kill_tagged."""
    if proc.poll() is None:
        kill_group(proc.pid, signal.SIGTERM)
        try:
            proc.wait(grace)
        except subprocess.TimeoutExpired:
            pass
    if proc.returncode is None:
        kill_group(proc.pid, signal.SIGKILL)
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            pass


class Freezer:
    """Holds processes the way uninterruptible I/O does (a hung network
    volume, a FUSE file system, a device): the cgroup v1 freezer keeps a
    frozen process, SIGKILL and all, until it is thawed. The cgroup v2 freezer
    lets SIGKILL through, so it cannot stand in. Needs root."""

    ROOT = Path("/sys/fs/cgroup/freezer")

    def __init__(self, tag):
        if os.geteuid() != 0:
            raise AssertionError("the freezer needs root")
        if not (self.ROOT / "cgroup.procs").exists():
            raise AssertionError("no cgroup v1 freezer at %s" % self.ROOT)
        self.group = self.ROOT / ("talvenix-e2e-" + tag)
        self.group.mkdir()

    def freeze(self, pid):
        (self.group / "cgroup.procs").write_text(str(pid))
        (self.group / "freezer.state").write_text("FROZEN")
        wait_for(lambda: (self.group / "freezer.state").read_text().strip() == "FROZEN", 10,
                 message="the cgroup never froze")

    def thaw(self):
        """Thaws and removes the cgroup; its processes end on what is pending."""
        if not self.group.exists():
            return
        (self.group / "freezer.state").write_text("THAWED")
        for pid in (self.group / "cgroup.procs").read_text().split():
            try:
                os.kill(int(pid), signal.SIGKILL)
            except ProcessLookupError:
                pass
        wait_for(lambda: not (self.group / "cgroup.procs").read_text().split(), 10,
                 message="the frozen processes did not end")
        self.group.rmdir()


class Xvfb:
    """A private X server; -displayfd lets it pick a free display number."""

    def __init__(self, log_path=None, screen=SCREEN):
        self.proc = None
        self.display = None
        self.log_path = log_path
        self.screen = screen

    def start(self, timeout=15.0):
        if shutil.which("Xvfb") is None:
            raise AssertionError("Xvfb is not installed (tools/dev test installs it)")
        read_end, write_end = os.pipe()
        log = open(self.log_path, "wb") if self.log_path else subprocess.DEVNULL
        try:
            self.proc = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % self.screen,
                 "-nolisten", "tcp", "-noreset"],
                pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                start_new_session=True)
        finally:
            os.close(write_end)
            if log is not subprocess.DEVNULL:
                log.close()
        data = b""
        deadline = time.monotonic() + timeout
        try:
            while not data.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([read_end], [], [], left)[0]:
                    raise RuntimeError("Xvfb did not report its display")
                chunk = os.read(read_end, 64)
                if not chunk:
                    raise RuntimeError("Xvfb ended before reporting its display")
                data += chunk
        except BaseException:
            self.stop()
            raise
        finally:
            os.close(read_end)
        self.display = ":" + data.decode().strip()
        return self

    def stop(self):
        if self.proc is not None:
            stop_process(self.proc, grace=2.0)
            self.proc = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *_):
        self.stop()


WINDOW_MANAGER = "openbox"


class WindowManager:
    """A window manager on a display, with its own empty HOME so that no
    user configuration changes how it places windows. panel: pixels along the
    screen's top edge that it keeps out of the work area, as a desktop's top
    bar does."""

    def __init__(self, x, panel=0):
        self.x = x
        self.panel = panel
        self.proc = None
        self.home = None

    def start(self):
        program = shutil.which(WINDOW_MANAGER)
        if program is None:
            # Failing, not skipping: without it maximizing is never tested.
            raise AssertionError("%s is not installed (tools/dev installs it)" % WINDOW_MANAGER)
        self.home = tempfile.mkdtemp(prefix="talvenix-wm-")
        config = Path(self.home) / ".config"
        if self.panel:
            rc = Path("/etc/xdg/openbox/rc.xml").read_text()
            rc, count = re.subn(r"(<margins>\s*<top>)\d+(</top>)", r"\g<1>%d\g<2>" % self.panel, rc)
            if count != 1:
                raise AssertionError("no top margin to set in /etc/xdg/openbox/rc.xml")
            (config / "openbox").mkdir(parents=True)
            (config / "openbox" / "rc.xml").write_text(rc)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.home,
               "DISPLAY": self.x.display, "XDG_CONFIG_HOME": str(config)}
        self.proc = subprocess.Popen([program, "--sm-disable"], env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                     start_new_session=True)
        try:
            wait_for(self.managing, 30, message="%s never took over the display" % WINDOW_MANAGER)
        except BaseException:
            self.stop()
            raise
        return self

    def managing(self):
        if self.proc.poll() is not None:
            raise AssertionError("%s ended with status %d" % (WINDOW_MANAGER, self.proc.returncode))
        out = self.x.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", "_NET_WORKAREA", check=False)
        return "window id #" in out and "_NET_WORKAREA(CARDINAL)" in out

    @contextlib.contextmanager
    def paused(self):
        self.proc.send_signal(signal.SIGSTOP)
        try:
            yield
        finally:
            self.proc.send_signal(signal.SIGCONT)

    def stop(self):
        if self.proc is not None:
            stop_process(self.proc, grace=2.0)
            self.proc = None
        if self.home is not None:
            shutil.rmtree(self.home, ignore_errors=True)
            self.home = None


class X:
    """xdotool and ImageMagick on one display."""

    def __init__(self, display):
        self.display = display

    def run(self, *args, check=True, timeout=10.0):
        env = dict(os.environ, DISPLAY=self.display)
        done = subprocess.run(list(args), env=env, capture_output=True, timeout=timeout)
        if check and done.returncode != 0:
            raise AssertionError("%s failed (%d): %s" % (args[0], done.returncode, done.stderr.decode(errors="replace")))
        return done.stdout.decode(errors="replace")

    def search(self, pid=None, name=None, classname=None, visible=True):
        """Window ids that match all given criteria; xdotool exits 1 on none."""
        args = ["xdotool", "search"]
        if visible:
            args.append("--onlyvisible")
        if pid is not None:
            args += ["--pid", str(pid)]
        if classname is not None:
            args += ["--classname", classname]
        if name is not None:
            args += ["--name", name]
        elif classname is None and pid is not None:
            args += ["--name", ""]  # with --pid alone xdotool wants a pattern
        return [int(w) for w in self.run(*args, check=False).split()]

    def wait_window(self, pid=None, name=None, timeout=30.0):
        return wait_for(lambda: self.search(pid=pid, name=name), timeout,
                        message="no visible window for pid %s name %s" % (pid, name))[0]

    def geometry(self, wid):
        """{"x", "y", "width", "height"} of a window, in root coordinates."""
        out = self.run("xdotool", "getwindowgeometry", "--shell", str(wid))
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return {"x": int(values["X"]), "y": int(values["Y"]),
                "width": int(values["WIDTH"]), "height": int(values["HEIGHT"])}

    def name(self, wid):
        return self.run("xdotool", "getwindowname", str(wid)).rstrip("\n")

    def focus(self, wid):
        self.run("xdotool", "windowfocus", "--sync", str(wid))

    def key(self, combo, wid=None):
        """Types a key combination ("ctrl+q") through XTEST, after focusing wid.

        XTEST rather than xdotool's --window (a synthetic event), because GTK
        treats synthetic key events differently from real ones."""
        if wid is not None:
            self.focus(wid)
        self.run("xdotool", "key", "--clearmodifiers", combo)

    def click(self, x, y, button=1):
        # mousemove --sync waits for the pointer to move, forever when it is
        # already there.
        out = self.run("xdotool", "getmouselocation", "--shell")
        here = dict(line.split("=", 1) for line in out.split() if "=" in line)
        if (here.get("X"), here.get("Y")) == (str(x), str(y)):
            self.run("xdotool", "click", str(button))
        else:
            self.run("xdotool", "mousemove", "--sync", str(x), str(y), "click", str(button))

    def screenshot(self, path):
        self.run("import", "-display", self.display, "-window", "root", str(path), timeout=30.0)
        return Path(path)

    def pixel(self, x, y, path=None):
        """The (r, g, b) of one screen pixel, from a fresh screenshot."""
        shot = Path(path) if path else Path(tempfile.mkstemp(suffix=".png")[1])
        try:
            self.screenshot(shot)
            out = self.run("convert", str(shot), "-crop", "1x1+%d+%d" % (x, y), "-depth", "8", "txt:-")
        finally:
            if path is None:
                shot.unlink(missing_ok=True)
        match = re.search(r"\(\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)", out.splitlines()[-1])
        if not match:
            raise AssertionError("no pixel in: %r" % out)
        return tuple(int(v) for v in match.groups())


def wait_launch_icon(x, centre, timeout=20):
    """The launch page's icon at the window's centre, once it has faded in
    (half a second after the page loaded): its amber dot's (r, g, b)."""
    def amber():
        p = x.pixel(*centre)
        return p if p[0] > 150 and p[2] < 120 else None
    return wait_for(amber, timeout, message="the icon never showed")


LAUNCH_BACKGROUND = (14, 14, 16)  # the launch page's oklch(0.155 0.002 286)


def wait_stopped_look(x, box, timeout=30.0):
    """Waits until the window (box: its geometry) shows one of the launch
    page's stopped looks: its dark background in a corner, light text around
    the middle, and no start-up icon at the centre."""
    shot = Path(tempfile.mkstemp(suffix=".png")[1])
    middle = box["y"] + box["height"] // 2

    def measure(crop, fx):
        return x.run("convert", str(shot), "-crop", crop, "-format", fx, "info:")

    def shown():
        x.screenshot(shot)
        corner = measure("1x1+%d+%d" % (box["x"] + 30, box["y"] + box["height"] - 30),
                         "%[fx:int(r*255)],%[fx:int(g*255)],%[fx:int(b*255)]")
        if max(abs(int(a) - b) for a, b in zip(corner.split(","), LAUNCH_BACKGROUND)) > 6:
            return False
        centre = [float(v) for v in measure("1x1+%d+%d" % (box["x"] + box["width"] // 2, middle),
                                            "%[fx:r*255],%[fx:b*255]").split(",")]
        if centre[0] > 150 and centre[1] < 120:
            return False  # the start-up look's icon
        return float(measure("%dx120+%d+%d" % (box["width"] - 40, box["x"] + 20, middle - 90),
                             "%[fx:maxima.r*255]")) > 150

    try:
        wait_for(shown, timeout, interval=0.3, message="no stopped look of the launch page")
    finally:
        shot.unlink(missing_ok=True)


# ---------------------------------------------------------------------------
# Bundle, sandbox and the shell


DESKTOP_FILE = "app.talvenix.desktop"


class Bundle:
    """A throwaway talvenix.app: the built binary, a fixture server, the dist,
    and, when asked, the built bundle's desktop file and icon theme."""

    def __init__(self, root, binary=None, server=FIXTURE_SERVER, dist=FIXTURE_DIST, desktop=False):
        """server: a path to copy, a script text, or None for no server at all."""
        self.app = Path(root) / "talvenix.app"
        self.executable = self.app / "Contents" / "MacOS" / "talvenix"
        self.resources = self.app / "Contents" / "Resources"
        self.server = self.resources / "server" / "talvenix-server"
        self.dist = self.resources / "dist"
        self.desktop_file = self.resources / DESKTOP_FILE
        self.icons = self.resources / "icons"
        if desktop:
            built = shell_binary().parents[1] / "Resources"
            self.resources.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(built / DESKTOP_FILE, self.desktop_file)
            shutil.copytree(built / "icons", self.icons)
        self.executable.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(binary or shell_binary(), self.executable)
        if server is not None:
            self.server.parent.mkdir(parents=True, exist_ok=True)
            if isinstance(server, str):
                self.server.write_text(server)
            else:
                shutil.copyfile(server, self.server)
            self.server.chmod(0o755)
        if dist is not None:
            shutil.copytree(dist, self.dist)


class Sandbox:
    """One test's temporary world: HOME, XDG folders, fixture files, a tag that
    marks every process started from it."""

    def __init__(self):
        self.root = Path(tempfile.mkdtemp(prefix="talvenix-e2e-"))
        self.tag = uuid.uuid4().hex
        self.home = self.root / "home"
        self.work = self.root / "work"
        self.runtime = self.root / "runtime"
        for d in (self.home, self.work, self.runtime):
            d.mkdir()
        self.runtime.chmod(0o700)
        self.record = Record(self.work / "record.jsonl")
        self.report_path = self.work / "report.jsonl"
        self.commands_path = self.work / "commands.jsonl"
        self.activity_path = self.work / "activity"
        self.processes = []
        self.groups = set()
        # Paths that keep their owner when the sandbox is handed to the test
        # user (files "another user" planted).
        self.keep_owner = set()

    def give_to(self, account):
        """Hands every file of ours under the sandbox to account (a pwd entry),
        but those in keep_owner."""
        if account is None:
            return
        keep = {Path(p) for p in self.keep_owner}
        for top, dirs, files in os.walk(self.root):
            for name in [None] + dirs + files:
                path = Path(top) if name is None else Path(top) / name
                if path in keep:
                    continue
                try:
                    st = os.lstat(path)
                    if st.st_uid == os.geteuid():
                        os.lchown(path, account.pw_uid, account.pw_gid)
                except FileNotFoundError:
                    pass
            dirs[:] = [d for d in dirs if Path(top) / d not in keep]

    @property
    def crash_dir(self):
        """Crash records and server.log: the XDG state folder under HOME."""
        return self.home / ".local" / "state" / "talvenix"

    @property
    def config_dir(self):
        """Where the window-geometry file lives, under the throwaway HOME."""
        return self.home / ".config" / "app.talvenix"

    @property
    def server_log(self):
        return self.crash_dir / "server.log"

    def crash_records(self):
        return sorted(self.crash_dir.glob("shell-crash-*.json"))

    def env(self, display=None, extra=None):
        """A small, fixed environment: nothing of the caller's desktop leaks in.
        A value of None in extra removes that variable."""
        # The interpreter running the tests comes first, so that the fixture
        # server's "#!/usr/bin/env python3" finds it without a version shim.
        path = os.path.dirname(os.path.realpath(sys.executable)) + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin")
        env = {"PATH": path, "LANG": "C.UTF-8",
               "HOME": str(self.home), "TMPDIR": "/tmp",
               "XDG_CONFIG_HOME": str(self.home / ".config"),
               "XDG_CACHE_HOME": str(self.home / ".cache"),
               "XDG_DATA_HOME": str(self.home / ".local" / "share"),
               "XDG_RUNTIME_DIR": str(self.runtime),
               # No WebKit rendering variable: the shell picks the rendering
               # path itself, and the tests go through that choice.
               "GDK_BACKEND": "x11", "NO_AT_BRIDGE": "1",
               TAG: self.tag, RECORD: str(self.record.path), REPORT: str(self.report_path),
               COMMANDS: str(self.commands_path), ACTIVITY_FILE: str(self.activity_path)}
        for name in ("PYENV_ROOT", "PYENV_VERSION"):
            if name in os.environ:
                env[name] = os.environ[name]
        if display:
            env["DISPLAY"] = display
        for key, value in (extra or {}).items():
            if value is None:
                env.pop(key, None)
            else:
                env[key] = str(value)
        return env

    def reports(self, type_=None):
        return [r for r in read_jsonl(self.report_path) if type_ is None or r.get("type") == type_]

    def wait_report(self, predicate, timeout=30.0):
        """The first report that predicate accepts."""
        return wait_for(lambda: next((r for r in self.reports() if predicate(r)), None), timeout,
                        message=lambda: "no such report; reports so far: %s" % self.reports())

    def wait_result(self, cmd, timeout=30.0):
        return self.wait_report(lambda r: r.get("type") == "result" and r.get("cmd") == cmd, timeout)

    def wait_event(self, event, timeout=30.0):
        """The first event of that name that the fixture page received."""
        return self.wait_report(lambda r: r.get("type") == "event" and r.get("event") == event, timeout)

    def page_step(self, step):
        """Queues one step for the fixture page (see tests/fixtures/dist/index.html)."""
        with open(self.commands_path, "a") as f:
            f.write(json.dumps(step) + "\n")

    def set_activity(self, value):
        """The fixture server's next /api/activity answer (a mode of server.py)."""
        tmp = self.activity_path.with_suffix(".tmp")
        tmp.write_text(value if isinstance(value, str) else json.dumps(value))
        tmp.replace(self.activity_path)

    def cleanup(self):
        for proc in self.processes:
            stop_process(proc, grace=0.5)
            for stream in (proc.stdin, proc.stdout, proc.stderr):
                if stream is not None:
                    stream.close()
        for start in self.record.entries("start", role=None):
            self.groups.add(start["pgid"])
        for pgid in self.groups - {os.getpgrp()}:
            kill_our_group(pgid, self.tag)
        kill_tagged(self.tag)
        for folder in (self.runtime, "/tmp"):
            for path in instance_files(str(self.home), folder):
                path.unlink(missing_ok=True)
        if os.environ.get("TALVENIX_E2E_KEEP") == "1":
            print("kept %s" % self.root, file=sys.stderr)
        else:
            shutil.rmtree(self.root, ignore_errors=True)


class Started:
    """A started program with its stdout and stderr in files."""

    def __init__(self, sandbox, argv, env, name, cwd=None, account=None, preexec=None, pass_fds=()):
        """account: a pwd entry to run as (see test_account), None for ourselves.
        preexec: called in the child just before the program starts, to give
        it what a launcher may leave (closed descriptors, signal dispositions
        or a mask); pass_fds: descriptors it inherits beside 0-2."""
        self.stdout_path = sandbox.work / (name + ".stdout")
        self.stderr_path = sandbox.work / (name + ".stderr")
        user = {}
        if account is not None:
            user = dict(user=account.pw_uid, group=account.pw_gid, extra_groups=[], umask=0o022)
            # Our interpreter may live in root's home; the system's serves the fixture server.
            env = dict(env, PATH="/usr/bin:/bin")
            env.pop("PYENV_ROOT", None)
            env.pop("PYENV_VERSION", None)
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.proc = subprocess.Popen([str(a) for a in argv], env=env, cwd=cwd or sandbox.work,
                                         stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                         start_new_session=True, preexec_fn=preexec, pass_fds=pass_fds,
                                         **user)
        self.pid = self.proc.pid
        sandbox.processes.append(self.proc)
        sandbox.groups.add(self.pid)

    def stdout(self):
        return read_text(self.stdout_path)

    def stderr(self):
        return read_text(self.stderr_path)

    def stderr_lines(self):
        return self.stderr().splitlines()

    def wait_stderr(self, pattern, timeout=30.0):
        """Waits for a stderr line that contains pattern (a text) or matches it
        (a compiled regex); returns that line."""
        def find():
            for line in self.stderr_lines():
                if (pattern.search(line) if isinstance(pattern, re.Pattern) else pattern in line):
                    return line
            return None
        return wait_for(find, timeout, message=lambda: "no stderr line %r; stderr:\n%s" % (pattern, self.stderr()))

    def wait(self, timeout=30.0):
        """The exit status (negative for a signal); fails the test on time-out."""
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Timeout("pid %d still running after %.1f s; stderr:\n%s" % (self.pid, timeout, self.stderr()))

    def running(self):
        return self.proc.poll() is None

    def signal(self, sig):
        if self.proc.poll() is None:
            os.kill(self.pid, sig)


class ShellTestCase(unittest.TestCase):
    """One Xvfb per class; one Sandbox per test, torn down with every process
    the test started. A class may set its screen's size, and ask for a window
    manager (with a top panel of that many pixels)."""

    xvfb = None
    wm = None
    screen = SCREEN
    window_manager = False
    panel = 0

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        if not shell_binary().is_file():
            raise AssertionError("the shell is not built: %s" % shell_binary())
        cls.xvfb = Xvfb(screen=cls.screen).start()
        cls.x = X(cls.xvfb.display)
        if cls.window_manager:
            cls.wm = WindowManager(cls.x, panel=cls.panel)
            try:
                cls.wm.start()
            except BaseException:
                cls.xvfb.stop()
                raise

    @classmethod
    def tearDownClass(cls):
        if cls.wm is not None:
            cls.wm.stop()
        if cls.xvfb is not None:
            cls.xvfb.stop()
        super().tearDownClass()

    def setUp(self):
        super().setUp()
        self.sandbox = Sandbox()
        self.addCleanup(self.sandbox.cleanup)
        self.bundle = None

    def make_bundle(self, **kwargs):
        """A bundle in this test's sandbox; see Bundle for the options."""
        self.bundle = Bundle(self.sandbox.root / ("bundle-%d" % len(list(self.sandbox.root.glob("bundle-*")))), **kwargs)
        return self.bundle

    def launch(self, env=None, bundle=None, preexec=None, pass_fds=()):
        """Starts the shell of bundle (a fresh default one when none is made)
        with the sandbox environment plus env; see Started for the rest."""
        bundle = bundle or self.bundle or self.make_bundle()
        name = "shell-%d" % len(self.sandbox.processes)
        account = test_account()
        self.sandbox.give_to(account)
        return Started(self.sandbox, [bundle.executable], self.sandbox.env(self.xvfb.display, env), name,
                       account=account, preexec=preexec, pass_fds=pass_fds)


# ---------------------------------------------------------------------------
# The fixture server on its own


class FixtureServer:
    """server.py started directly, as the shell would: stdin the null device,
    stdout a pipe read here, its own process group."""

    def __init__(self, sandbox, env=None, args=None, dist=FIXTURE_DIST):
        argv = [str(FIXTURE_SERVER)] + (["--frontend-dist", str(dist)] if dist is not None else []) + list(args or [])
        self.stderr_path = sandbox.work / "server.stderr"
        with open(self.stderr_path, "ab") as err:
            self.proc = subprocess.Popen(argv, env=sandbox.env(extra=env), cwd=sandbox.work,
                                         stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=err,
                                         start_new_session=True)
        self.pid = self.proc.pid
        sandbox.processes.append(self.proc)
        sandbox.groups.add(self.pid)
        self.buffer = b""

    def read_line(self, timeout=10.0):
        """The next stdout line with its line end, b"" at end of stream, None on time-out."""
        deadline = time.monotonic() + timeout
        fd = self.proc.stdout.fileno()
        while b"\n" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                return None
            chunk = os.read(fd, 4096)
            if not chunk:
                line, self.buffer = self.buffer, b""
                return line
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line + b"\n"

    def port(self, timeout=10.0):
        line = self.read_line(timeout)
        if not line:
            raise AssertionError("no port line: %r" % line)
        return int(line)

    def stderr(self):
        return read_text(self.stderr_path)


def http_raw(port, request, timeout=5.0):
    """Sends raw request bytes to 127.0.0.1:port and reads until close."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(request)
        chunks = []
        while True:
            chunk = s.recv(4096)
            if not chunk:
                return b"".join(chunks)
            chunks.append(chunk)


def http(port, method, path, body=None, timeout=5.0):
    """(status, body bytes) of one HTTP/1.0 request."""
    head = "%s %s HTTP/1.0\r\nHost: 127.0.0.1\r\n" % (method, path)
    data = b""
    if body is not None:
        data = body if isinstance(body, bytes) else json.dumps(body).encode()
        head += "Content-Type: application/json\r\nContent-Length: %d\r\n" % len(data)
    answer = http_raw(port, head.encode() + b"\r\n" + data, timeout)
    status_line, _, rest = answer.partition(b"\r\n")
    parts = status_line.split()
    status = int(parts[1]) if len(parts) > 1 and parts[1].isdigit() else None
    return status, rest.partition(b"\r\n\r\n")[2]
