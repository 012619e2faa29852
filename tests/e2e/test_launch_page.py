"""The launch page in a real WebKitGTK web view under Xvfb: the text of every
stopped look, the calls its link and button make, the start-up look's icon
timer, and screenshots of the shell's own window."""

import json
import os
import shutil
import subprocess
import unittest
from pathlib import Path

from harness import SOURCE_DIR, ShellTestCase, Started, build_dir, fixture, wait_for, wait_launch_icon

LAUNCH_PAGE = SOURCE_DIR / "launch" / "index.html"
AGAIN = "Quit talvenix and open it again."
LINK = "talvenix.example/download"
LATEST = "A new version of talvenix is available. Please download it at " + LINK + "."
NEWER = "Your sessions need a newer talvenix"
BACKGROUND = (14, 14, 16)  # oklch(0.155 0.002 286), give or take rounding

# query -> (heading, lines of the p or None, button label or None, calls made by clicking everything)
LOOKS = {
    "stopped=start": ("Couldn\u2019t start talvenix", [AGAIN], None, []),
    "stopped=start&update=ready": ("Couldn\u2019t start talvenix", [AGAIN], None, []),
    "stopped=running": ("The app stopped unexpectedly", [AGAIN], None, []),
    "stopped=newer": (NEWER, None, None, []),
    "stopped=newer&update=checking": (NEWER, None, None, []),
    "stopped=newer&update=downloading": (NEWER, ["Downloading the new version\u2026"], None, []),
    "stopped=newer&update=ready": (NEWER, None, "Restart to Update", ["restart_to_update"]),
    "stopped=newer&update=none": (NEWER, [LATEST], None, ["open_download_page"]),
    "stopped=newer&update=failed": (NEWER, ["Couldn\u2019t get the new version."], "Try Again", ["retry_update"]),
    "stopped=newer&update=readonly": (NEWER, ["Move talvenix to a folder you can write to, to update it."], None,
                                      []),
    "stopped=newer&update=installfailed": (NEWER, ["Couldn\u2019t install the new version.", LATEST], None,
                                           ["open_download_page"]),
    "stopped=newer&update=Ready": (NEWER, None, None, []),
    "stopped=newer&update=constructor": (NEWER, None, None, []),
}
START_UP_LOOKS = ["", "stopped=Start", "stopped=other", "stopped=constructor", "update=ready"]

# Opens the launch page, unchanged, in a same-origin frame, reads its DOM,
# clicks every link and button with a recording bridge in place, and reports.
CHECK_PAGE = r"""<!doctype html><meta charset="utf-8"><body style="margin:0">
<script>
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const invoke = (cmd, args) => window.__TALVENIX__.invoke(cmd, args || {});
(async () => {
  const frame = document.createElement("iframe");
  frame.style = "width:800px;height:600px;border:0";
  frame.src = "index.html" + location.search;
  const loaded = new Promise((r) => frame.addEventListener("load", r, { once: true }));
  document.body.append(frame);
  await loaded;
  const w = frame.contentWindow, d = frame.contentDocument;
  const calls = [], errors = [];
  w.addEventListener("unhandledrejection", (e) => errors.push(String(e.reason)));
  w.addEventListener("error", (e) => errors.push(String(e.message)));
  w.__TALVENIX__ = { invoke: (...args) => { calls.push(args); return Promise.reject("refused"); } };
  const main = d.querySelector("main"), p = d.querySelector("p"), button = d.querySelector("button");
  const lines = [[]];
  for (const node of p.childNodes) {
    if (node.nodeName === "BR") lines.push([]); else lines[lines.length - 1].push(node.textContent);
  }
  const layer = d.querySelector(".launch-icon");
  const report = {
    query: location.search.slice(1),
    main_shown: !main.hidden && w.getComputedStyle(main).display !== "none",
    heading: d.querySelector("h1").textContent,
    p_shown: !p.hidden && w.getComputedStyle(p).display !== "none",
    lines: lines.map((parts) => parts.join("")),
    links: [...p.querySelectorAll("a")].map((a) => [a.textContent, a.getAttribute("href")]),
    button_shown: !button.hidden && w.getComputedStyle(button).display !== "none",
    button: button.textContent,
    icon_layer: !!layer,
    title: d.title, lang: d.documentElement.lang,
  };
  if (layer) {
    const img = layer.querySelector("img");
    report.icon = { decoding: img.decoding, alt: img.alt, width: img.naturalWidth, height: img.naturalHeight,
                    drawn: img.getBoundingClientRect().width };
    report.shown_at_once = layer.classList.contains("shown");
    await sleep(800);
    report.shown_later = layer.classList.contains("shown");
    report.opacity_later = w.getComputedStyle(layer.querySelector("img")).opacity;
  }
  const before = w.location.href;
  for (const a of p.querySelectorAll("a")) a.click();
  if (report.button_shown) { button.click(); button.click(); }
  await sleep(100);
  report.calls = calls;
  report.navigated = w.location.href !== before;
  report.errors = errors;
  await invoke("probe.report", report);
  await invoke("probe.next");
})().catch((e) => invoke("probe.report", { failed: String(e) }));
</script>"""


def probe_binary():
    value = os.environ.get("TALVENIX_PROBE")
    return Path(value) if value else build_dir() / "host_probe"


class LaunchPage(ShellTestCase):
    def run_probe(self, urls, extra=None):
        pages = self.sandbox.work / "pages"
        pages.mkdir(exist_ok=True)
        shutil.copyfile(LAUNCH_PAGE, pages / "index.html")
        (pages / "check.html").write_text(CHECK_PAGE)
        env = {"TALVENIX_PROBE_PAGES": str(pages), "TALVENIX_PROBE_URLS": json.dumps(urls),
               "TALVENIX_PROBE_CAPS": json.dumps([{"identifier": "check", "local": True,
                                                   "permissions": ["allow-probe-report", "allow-probe-next"]}])}
        env.update(extra or {})
        return Started(self.sandbox, [probe_binary()], self.sandbox.env(self.xvfb.display, env),
                       "probe-%d" % len(self.sandbox.processes))

    @staticmethod
    def reports(probe):
        return [json.loads(l[len("REPORT "):]) for l in probe.stdout().splitlines() if l.startswith("REPORT ")]

    def check_all(self, queries):
        if not probe_binary().is_file():
            self.fail("the host probe is not built: %s" % probe_binary())
        probe = self.run_probe(["talvenix://localhost/check.html?" + q for q in queries])
        wait_for(lambda: "DONE" in probe.stdout(), 120, message=lambda: probe.stdout() + probe.stderr())
        found = {r.get("query"): r for r in self.reports(probe)}
        self.assertNotIn(None, found, found.get(None))
        return found

    def test_every_stopped_look(self):
        found = self.check_all(list(LOOKS))
        for query, (heading, lines, button, calls) in LOOKS.items():
            with self.subTest(query=query):
                r = found[query]
                self.assertFalse(r["icon_layer"], "the icon layer is removed in every stopped look")
                self.assertTrue(r["main_shown"])
                self.assertEqual(r["heading"], heading)
                self.assertEqual(r["p_shown"], lines is not None)
                if lines is not None:
                    self.assertEqual(r["lines"], lines)
                self.assertEqual(r["button_shown"], button is not None)
                if button is not None:
                    self.assertEqual(r["button"], button)
                    calls = calls * 2  # the button stays enabled: every click calls again
                for text, href in r["links"]:
                    self.assertEqual((text, href), (LINK, "#"))
                self.assertEqual(r["calls"], [[c] for c in calls], "command name alone, no arguments")
                self.assertFalse(r["navigated"], "a link click does not navigate")
                self.assertEqual(r["errors"], [], "rejections are caught")

    def test_start_up_look_shows_only_the_icon_after_half_a_second(self):
        found = self.check_all(START_UP_LOOKS)
        for query in START_UP_LOOKS:
            with self.subTest(query=query):
                r = found[query]
                self.assertTrue(r["icon_layer"])
                self.assertFalse(r["main_shown"])
                self.assertFalse(r["shown_at_once"])
                self.assertTrue(r["shown_later"])
                self.assertEqual(r["opacity_later"], "1")
                self.assertEqual(r["icon"], {"decoding": "sync", "alt": "", "width": 128, "height": 128, "drawn": 64})
                self.assertEqual((r["title"], r["lang"]), ("talvenix", "en"))
                self.assertEqual(r["calls"], [])

    def test_install_failed_look_screenshot(self):
        if not probe_binary().is_file():
            self.fail("the host probe is not built: %s" % probe_binary())
        probe = self.run_probe(["talvenix://localhost/index.html?stopped=newer&update=installfailed"])
        wid = self.x.wait_window(pid=probe.pid, name="^probe$")
        box = self.x.geometry(wid)
        shot = self.sandbox.work / "installfailed.png"
        wait_text_look(self.x, box, shot)
        keep_screenshot(shot)


class ShellLaunchPage(ShellTestCase):
    def centre(self, shell):
        wid = self.x.wait_window(pid=shell.pid, name="^talvenix$")
        box = self.x.geometry(wid)
        return box, (box["x"] + box["width"] // 2, box["y"] + box["height"] // 2)

    def test_start_up_look_in_the_shell(self):
        shell = self.launch(env=fixture(NO_PORT="1"))
        box, centre = self.centre(shell)
        self.sandbox.record.start(wait=30)
        # The icon's centre is the mark's amber dot once the icon has faded in.
        amber = wait_launch_icon(self.x, centre)
        shot = self.x.screenshot(self.sandbox.work / "start-up.png")
        keep_screenshot(shot)
        self.assertGreater(amber[0], amber[2])
        corner = self.x.pixel(box["x"] + 30, box["y"] + box["height"] - 30)
        self.assertTrue(near(corner, BACKGROUND), corner)

    def header(self, name, env=None):
        """A screenshot of the shell on the launch page, its icon shown, and
        the window's box; the shell is stopped again."""
        shell = self.launch(env=dict(fixture(NO_PORT="1"), **(env or {})))
        box, centre = self.centre(shell)
        wait_launch_icon(self.x, centre)
        shot = self.x.screenshot(self.sandbox.work / (name + ".png"))
        keep_screenshot(shot)
        shell.signal(15)
        shell.wait()
        return shot, box

    def test_the_frame_takes_the_themes_dark_variant_like_the_pages(self):
        shot, box = self.header("frame")
        band = "%dx48+%d+%d" % (box["width"], box["x"], box["y"])
        # The window buttons, right in the header: the icons against the page.
        buttons = colours(self.x, shot, "110x30+%d+%d" % (box["x"] + box["width"] - 120, box["y"] + 8))
        ranked = sorted(buttons, key=buttons.get, reverse=True)
        background, icon = ranked[0], ranked[1]
        self.assertTrue(near(background, BACKGROUND), background)
        self.assertGreaterEqual(contrast(icon, background), 3.0, "icons %s on %s" % (icon, background))
        # The same frame as the theme's dark variant asked for by name.
        dark, dark_box = self.header("frame-dark", {"GTK_THEME": "Adwaita:dark"})
        self.assertEqual(dark_box, box)
        ours = self.sandbox.work / "band.png"
        theirs = self.sandbox.work / "band-dark.png"
        self.x.run("convert", str(shot), "-crop", band, "+repage", str(ours))
        self.x.run("convert", str(dark), "-crop", band, "+repage", str(theirs))
        differing = subprocess.run(["compare", "-metric", "AE", str(ours), str(theirs), "null:"],
                                   capture_output=True, text=True, timeout=30).stderr.split()[0]
        self.assertEqual(float(differing), 0, "the header differs from the dark variant's")

    def test_start_failure_look_in_the_shell(self):
        shell = self.launch(env=fixture(EXIT_BEFORE_PORT="1"))
        box, centre = self.centre(shell)
        shot = self.sandbox.work / "stopped-start.png"
        wait_text_look(self.x, box, shot)
        keep_screenshot(shot)
        # The icon layer is gone: no amber at the centre.
        pixel = self.x.pixel(*centre)
        self.assertFalse(pixel[0] > 150 and pixel[2] < 120, pixel)
        self.assertTrue(shell.running())


def luminance(rgb):
    """Relative luminance of an sRGB colour, as contrast ratios count it."""
    def linear(v):
        v /= 255
        return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4
    r, g, b = (linear(v) for v in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    light, dark = sorted((luminance(a), luminance(b)), reverse=True)
    return (light + 0.05) / (dark + 0.05)


def colours(x, image, area):
    """{(r, g, b): pixel count} of a crop "WxH+X+Y" of an image."""
    out = x.run("convert", str(image), "-crop", area, "+repage", "-depth", "8", "-format", "%c", "histogram:info:-")
    found = {}
    for line in out.splitlines():
        count, _, rest = line.strip().partition(":")
        rgb = rest.strip().strip("(").split(")")[0].split(",")[:3]
        found[tuple(int(float(v)) for v in rgb)] = int(count)
    return found


def near(pixel, colour, tolerance=6):
    return max(abs(a - b) for a, b in zip(pixel, colour)) < tolerance


def wait_text_look(x, box, shot, timeout=30):
    """Waits until the window shows text on the launch page background: a dark
    corner and light pixels in the band around its middle (heading and line)."""
    middle = box["y"] + box["height"] // 2

    def drawn():
        x.screenshot(shot)
        corner = x.run("convert", str(shot), "-crop", "1x1+%d+%d" % (box["x"] + 30, box["y"] + box["height"] - 30),
                       "-depth", "8", "-format", "%[fx:int(r*255)],%[fx:int(g*255)],%[fx:int(b*255)]", "info:")
        if not near(tuple(int(v) for v in corner.split(",")), BACKGROUND):
            return False
        band = x.run("convert", str(shot), "-crop", "%dx120+%d+%d" % (box["width"] - 40, box["x"] + 20, middle - 90),
                     "-format", "%[fx:maxima.r*255]", "info:")
        return float(band) > 150

    wait_for(drawn, timeout, interval=0.3, message="the look with text was never drawn")


def keep_screenshot(path):
    """Copies a screenshot to TALVENIX_E2E_SHOTS when set, for a look by eye."""
    target = os.environ.get("TALVENIX_E2E_SHOTS")
    if target:
        Path(target).mkdir(parents=True, exist_ok=True)
        shutil.copyfile(path, Path(target) / Path(path).name)


if __name__ == "__main__":
    unittest.main()
