#!/usr/bin/env python3
"""Full-page screenshot of a web page in Microsoft Edge.

    python launch_edge_webdriver.py --url URL --headless --scroll --wait 2 --width 1512 [--length 900]

Microsoft Edge is not packaged for Debian. The capture runs only when an Edge
binary and its driver (msedgedriver) are installed on the machine; otherwise
the script says so on standard error and exits with status 1. Nothing is
downloaded. See webdriver_capture.py for the output and the time limits.
"""

import os
import sys

sys.dont_write_bytecode = True  # leave no __pycache__ beside the scripts
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import webdriver_capture  # noqa: E402

BROWSER_CANDIDATES = [
    "microsoft-edge",
    "microsoft-edge-stable",
    "microsoft-edge-beta",
    "microsoft-edge-dev",
    "/opt/microsoft/msedge/msedge",
]
DRIVER_CANDIDATES = ["msedgedriver", "/usr/bin/msedgedriver", "/opt/microsoft/msedge/msedgedriver"]


def main():
    binary = webdriver_capture.first_existing(BROWSER_CANDIDATES)
    driver = webdriver_capture.first_existing(DRIVER_CANDIDATES)
    if binary is None or driver is None:
        missing = []
        if binary is None:
            missing.append("the Microsoft Edge browser (looked for %s)" % ", ".join(BROWSER_CANDIDATES))
        if driver is None:
            missing.append("msedgedriver (looked for %s)" % ", ".join(DRIVER_CANDIDATES))
        webdriver_capture.fail(
            "Edge capture is not available on this machine: Microsoft Edge is not packaged for this platform, "
            "and %s could not be found. Install Microsoft Edge and a matching msedgedriver, or capture with Chrome."
            % " and ".join(missing)
        )
    webdriver_capture.ensure_selenium(__file__)
    webdriver_capture.capture("edge", binary, driver, sys.argv[1:])


if __name__ == "__main__":
    main()
