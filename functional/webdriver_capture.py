"""Full-page screenshots of a web page in a Chromium-family browser.

Shared by launch_chrome_webdriver.py and launch_edge_webdriver.py. The host
starts those scripts as

    python <script> --url URL --headless --scroll --wait SECONDS --width W [--length L]

with this folder as the working folder. On success the PNG is written into
the folder QUORVEND_SCREENSHOTS_DIR names (the host sets it: screenshots/
next to this file in a build tree, the user's cache folder in an installed
one; screenshots/ next to this file when it is not set), "Screenshot saved:
<absolute path>" is printed on standard output and the exit status is 0. On failure the cause goes to
standard error and the exit status is not 0.

The host gives the script no time limit, so the script bounds its own work:
starting the browser, loading the page, the wait and scroll, and the capture
each have a limit; when one runs out the script says which one on standard
error, stops the browser and exits with status 124. The limits can be changed
with QUORVEND_CAPTURE_LOAD_TIMEOUT and QUORVEND_CAPTURE_TIMEOUT (seconds).

Nothing is downloaded: the browser and its driver must be installed (Debian:
chromium, chromium-driver, python3-selenium).
"""

import argparse
import base64
import datetime
import math
import os
import shutil
import signal
import sys
import tempfile
import threading
import time

SYSTEM_PYTHON = "/usr/bin/python3"
REEXEC_MARKER = "QUORVEND_CAPTURE_REEXEC"

TIMEOUT_EXIT_STATUS = 124
DEFAULT_START_TIMEOUT = 60.0
DEFAULT_LOAD_TIMEOUT = 60.0
DEFAULT_CAPTURE_TIMEOUT = 120.0
QUIT_TIMEOUT = 15.0
DEFAULT_VIEWPORT_HEIGHT = 900
SCROLL_STEP_PAUSE = 0.15
MAX_SCROLL_STEPS = 200

# Chromium flags that work as root, with no network other than the page's
# own server, and no first-run or background traffic.
CHROMIUM_FLAGS = [
    "--no-sandbox",
    "--disable-gpu",
    "--disable-dev-shm-usage",
    "--no-first-run",
    "--no-default-browser-check",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--disable-quic",
    "--hide-scrollbars",
    "--disable-breakpad",
    "--disable-crash-reporter",
]


class CaptureError(Exception):
    """A failure whose message is the whole explanation for the user."""


def fail(message, status=1):
    sys.stdout.flush()
    print(message, file=sys.stderr, flush=True)
    sys.exit(status)


def ensure_selenium(script_path):
    """Re-runs the script under the system interpreter when the one it was
    started with has no selenium (a pyenv or virtualenv "python", say; a
    virtualenv's interpreter may even be the system binary itself)."""
    try:
        import selenium  # noqa: F401
        return
    except ImportError:
        pass
    if os.environ.get(REEXEC_MARKER) != "1" and os.path.exists(SYSTEM_PYTHON):
        os.environ[REEXEC_MARKER] = "1"
        sys.stdout.flush()
        sys.stderr.flush()
        os.execv(SYSTEM_PYTHON, [SYSTEM_PYTHON, os.path.abspath(script_path)] + sys.argv[1:])
    fail(
        "selenium is not available to %s (nor to %s): install python3-selenium" % (sys.executable, SYSTEM_PYTHON)
    )


# The largest image Chromium captures here, measured with Debian's Chromium
# (software rendering): 64 x 4194304 pixels and 1 x 6000000 were captured,
# while 1 x 8388607 and 128 x 4194300 ended in "Unable to capture screenshot".
# A capture stays within both limits below, which held in every measurement.
MAX_SIDE = 4194304
MAX_PIXELS = 268435456


def check_side(what, value):
    if value <= 0 or value > MAX_SIDE:
        fail("The capture %s must be a whole number of pixels from 1 to %d, not %d." % (what, MAX_SIDE, value))


def check_area(width, height, height_source):
    if width * height > MAX_PIXELS:
        fail(
            "A capture %d pixels wide and %d pixels %s is too large: width times %s must stay within %d pixels."
            % (width, height, height_source, "length" if height_source == "long" else "height", MAX_PIXELS)
        )


def parse_arguments(argv):
    parser = argparse.ArgumentParser(description="Full-page screenshot of a web page.")
    parser.add_argument("--url", required=True, help="address of the page")
    parser.add_argument("--headless", action="store_true", help="run the browser without a window")
    parser.add_argument("--scroll", action="store_true", help="scroll through the page before the capture")
    parser.add_argument("--wait", type=float, default=0.0, help="seconds to wait after the page has loaded")
    parser.add_argument("--width", type=int, required=True, help="viewport and image width in CSS pixels")
    parser.add_argument("--length", type=int, help="image height; the whole page when not given")
    args = parser.parse_args(argv)
    # One plain sentence each, never the parser's usage block: the host
    # shows the script's standard error to the user.
    check_side("width", args.width)
    if args.length is not None:
        check_side("length", args.length)
        check_area(args.width, args.length, "long")
    if args.wait < 0:
        fail("The wait after loading must not be negative, not %g seconds." % args.wait)
    return args


def seconds_from_environment(name, default):
    text = os.environ.get(name)
    if not text:
        return default
    try:
        value = float(text)
    except ValueError:
        fail("%s must be a number of seconds, not %r" % (name, text))
    if value <= 0:
        fail("%s must be a positive number of seconds, not %r" % (name, text))
    return value


class Watchdog:
    """Ends the whole capture when the current step outlives its limit.

    The browser's driver runs in a process group of its own, so the browser
    it started goes with it and nothing is left holding the host's pipes."""

    def __init__(self, on_expiry):
        self._lock = threading.Lock()
        self._deadline = None
        self._step = None
        self._limit = None
        self._on_expiry = on_expiry
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def step(self, name, limit):
        with self._lock:
            self._step, self._limit = name, limit
            self._deadline = time.monotonic() + limit

    def stop(self):
        with self._lock:
            self._deadline = None

    def _run(self):
        while True:
            time.sleep(0.2)
            with self._lock:
                if self._deadline is None or time.monotonic() < self._deadline:
                    continue
                step, limit = self._step, self._limit
            self._on_expiry(step, limit)
            return


class Browser:
    """One browser session through selenium with the driver given by path."""

    def __init__(self, kind, binary, driver_path, headless, register):
        from selenium.webdriver.common import service as service_module

        # The driver path is always given; selenium's own driver download
        # must never run, even if that path vanished meanwhile.
        class NoSeleniumManager:
            def driver_location(self, browser):
                from selenium.common.exceptions import WebDriverException

                raise WebDriverException("driver downloads are disabled")

        service_module.SeleniumManager = NoSeleniumManager

        self.profile_dir = tempfile.mkdtemp(prefix="quorvend-capture-profile-")
        self.driver = None
        self.service = None
        if kind == "edge":
            from selenium.webdriver import Edge as Driver
            from selenium.webdriver.edge.options import Options
            from selenium.webdriver.edge.service import Service
        else:
            from selenium.webdriver import Chrome as Driver
            from selenium.webdriver.chrome.options import Options
            from selenium.webdriver.chrome.service import Service

        options = Options()
        options.binary_location = binary
        if headless:
            options.add_argument("--headless=new")
        for flag in CHROMIUM_FLAGS:
            options.add_argument(flag)
        options.add_argument("--user-data-dir=" + self.profile_dir)
        # The driver's own output would reach the host's pipes: discard it.
        self.service = Service(
            executable_path=driver_path,
            log_path=os.devnull,
            popen_kw={"start_new_session": True},
        )
        # Known to the caller before the driver starts, so that a start that
        # outlives its limit can still be stopped and cleaned up.
        register(self)
        self.driver = Driver(service=self.service, options=options)

    def kill(self):
        process = getattr(self.service, "process", None) if self.service else None
        if process is not None and process.poll() is None:
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except OSError:
                pass
        shutil.rmtree(self.profile_dir, ignore_errors=True)

    def close(self):
        # A polite quit first, but never an unbounded one: whatever is still
        # running afterwards is killed with the driver's process group.
        if self.driver is not None:
            quitting = threading.Thread(target=self._quit_quietly, daemon=True)
            quitting.start()
            quitting.join(QUIT_TIMEOUT)
        self.kill()

    def _quit_quietly(self):
        try:
            self.driver.quit()
        except Exception:
            pass

    def cdp(self, command, params=None):
        return self.driver.execute_cdp_cmd(command, params or {})


def set_viewport(browser, width, height):
    browser.cdp(
        "Emulation.setDeviceMetricsOverride",
        {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False},
    )


def page_height(browser):
    metrics = browser.cdp("Page.getLayoutMetrics")
    content = metrics.get("cssContentSize") or metrics.get("contentSize") or {}
    measured = browser.driver.execute_script(
        "return Math.max(document.documentElement ? document.documentElement.scrollHeight : 0,"
        " document.body ? document.body.scrollHeight : 0);"
    )
    return max(1, int(math.ceil(max(float(content.get("height", 0)), float(measured or 0)))))


def scroll_through(browser):
    """Scrolls down a viewport at a time so lazily loaded parts appear, then
    back to the top."""
    driver = browser.driver
    for _ in range(MAX_SCROLL_STEPS):
        at_end = driver.execute_script(
            "window.scrollBy(0, window.innerHeight);"
            "return window.scrollY + window.innerHeight >= document.documentElement.scrollHeight;"
        )
        time.sleep(SCROLL_STEP_PAUSE)
        if at_end:
            break
    driver.execute_script("window.scrollTo(0, 0);")
    time.sleep(SCROLL_STEP_PAUSE)


def load_page(browser, url):
    """Navigates and waits for the load to finish. The browser's own error
    page (refused connection, unknown host, blocked port) is a failure, not
    a page to capture."""
    from selenium.common.exceptions import WebDriverException

    try:
        result = browser.cdp("Page.navigate", {"url": url})
    except WebDriverException as error:
        raise CaptureError("Could not load %s: %s" % (url, first_line(error)))
    if result.get("errorText"):
        raise CaptureError("Could not load %s: %s" % (url, result["errorText"]))
    while browser.driver.execute_script("return document.readyState") != "complete":
        time.sleep(0.1)
    if str(browser.driver.execute_script("return document.URL")).startswith("chrome-error://"):
        raise CaptureError("Could not load %s: the browser showed its error page" % url)


def first_line(error):
    text = (getattr(error, "msg", None) or str(error)).strip()
    return text.splitlines()[0] if text else type(error).__name__


def screenshot_path(kind):
    folder = os.environ.get("QUORVEND_SCREENSHOTS_DIR") or os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "screenshots"
    )
    # The user's own: nobody else reads the pages captured.
    os.makedirs(folder, mode=0o700, exist_ok=True)
    stamp = datetime.datetime.now().strftime("%Y%m%d_%H%M%S_%f")
    # Letters, digits and low lines only: the name passes the host's file-name
    # rule, and the page finds it after "Screenshot saved:".
    return os.path.join(folder, "%s_capture_%s_%d.png" % (kind, stamp, os.getpid()))


def capture(kind, binary, driver_path, argv):
    args = parse_arguments(argv)
    start_limit = seconds_from_environment("QUORVEND_CAPTURE_START_TIMEOUT", DEFAULT_START_TIMEOUT)
    load_limit = seconds_from_environment("QUORVEND_CAPTURE_LOAD_TIMEOUT", DEFAULT_LOAD_TIMEOUT)
    capture_limit = seconds_from_environment("QUORVEND_CAPTURE_TIMEOUT", DEFAULT_CAPTURE_TIMEOUT)

    from selenium.common.exceptions import WebDriverException

    state = {"browser": None}

    def on_expiry(step, limit):
        print("Timed out after %g s while %s" % (limit, step), file=sys.stderr, flush=True)
        # The main thread fails once the browser is gone; its words would
        # only hide the cause above.
        sys.stdout = sys.stderr = open(os.devnull, "w")
        if state["browser"] is not None:
            state["browser"].kill()
        os._exit(TIMEOUT_EXIT_STATUS)

    def register(started):
        state["browser"] = started

    watchdog = Watchdog(on_expiry)
    try:
        watchdog.step("starting the browser", start_limit)
        try:
            browser = Browser(kind, binary, driver_path, args.headless, register)
        except WebDriverException as error:
            raise CaptureError("Could not start the browser %s with %s: %s" % (binary, driver_path, first_line(error)))

        viewport_height = args.length if args.length is not None else DEFAULT_VIEWPORT_HEIGHT
        set_viewport(browser, args.width, viewport_height)

        watchdog.step("loading %s" % args.url, load_limit)
        load_page(browser, args.url)

        watchdog.step("waiting for and scrolling the page", args.wait + capture_limit)
        if args.wait:
            time.sleep(args.wait)
        if args.scroll:
            scroll_through(browser)

        watchdog.step("capturing the screenshot", capture_limit)
        height = args.length if args.length is not None else page_height(browser)
        if args.length is None:
            check_area(args.width, height, "tall (the whole page)")
        shot = browser.cdp(
            "Page.captureScreenshot",
            {
                "format": "png",
                "captureBeyondViewport": True,
                "fromSurface": True,
                "clip": {"x": 0, "y": 0, "width": args.width, "height": height, "scale": 1},
            },
        )
        data = base64.b64decode(shot["data"])
        if not data.startswith(b"\x89PNG\r\n\x1a\n"):
            raise CaptureError("The browser returned no PNG image")
        path = screenshot_path(kind)
        with open(path, "wb") as out:
            out.write(data)
        watchdog.stop()
        print("Screenshot saved: " + path, flush=True)
        print("Size: %dx%d" % (args.width, height), flush=True)
    except CaptureError as error:
        watchdog.stop()
        fail(str(error))
    except WebDriverException as error:
        watchdog.stop()
        fail("Capture failed: %s" % first_line(error))
    except OSError as error:
        watchdog.stop()
        fail("Could not write the screenshot: %s" % error)
    finally:
        if state["browser"] is not None:
            state["browser"].close()


def first_existing(candidates):
    for candidate in candidates:
        if not candidate:
            continue
        path = candidate if os.path.isabs(candidate) else shutil.which(candidate)
        if path and os.path.isfile(path) and os.access(path, os.X_OK):
            return path
    return None
