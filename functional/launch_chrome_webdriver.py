#!/usr/bin/env python3
"""Full-page screenshot of a web page in Chromium (or Google Chrome).

    python launch_chrome_webdriver.py --url URL --headless --scroll --wait 2 --width 1512 [--length 900]

Uses Debian's chromium, chromium-driver and python3-selenium; downloads
nothing. See webdriver_capture.py for the output and the time limits.
"""

import os
import sys

sys.dont_write_bytecode = True  # leave no __pycache__ beside the scripts
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import webdriver_capture  # noqa: E402

BROWSER_CANDIDATES = ["/usr/bin/chromium", "chromium", "google-chrome", "google-chrome-stable", "chromium-browser"]
DRIVER_CANDIDATES = ["/usr/bin/chromedriver", "chromedriver"]


def main():
    webdriver_capture.ensure_selenium(__file__)
    binary = webdriver_capture.first_existing(BROWSER_CANDIDATES)
    if binary is None:
        webdriver_capture.fail("Chromium is not installed (looked for %s): install chromium" % ", ".join(BROWSER_CANDIDATES))
    driver = webdriver_capture.first_existing(DRIVER_CANDIDATES)
    if driver is None:
        webdriver_capture.fail(
            "ChromeDriver is not installed (looked for %s): install chromium-driver" % ", ".join(DRIVER_CANDIDATES)
        )
    webdriver_capture.capture("chrome", binary, driver, sys.argv[1:])


if __name__ == "__main__":
    main()
