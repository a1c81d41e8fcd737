import { defineConfig } from "vite";
import { fileURLToPath } from "node:url";

// Window tests: the real app window (build/quorvend-road in automation mode,
// driven by WebKitWebDriver through tests/standins/window-harness.mjs) with
// the stand-ins. One file at a time: every window shares the run's keychain.
// Tests may compute what the page shows with the page's own modules ("@/…").
export default defineConfig({
  resolve: { alias: { "@": fileURLToPath(new URL(".", import.meta.url)) } },
  test: {
    environment: "node",
    include: ["window/**/*.test.ts"],
    testTimeout: 120000,
    // A file's first hook starts the stand-ins and the window; the window's
    // start ends on states, within its own limit (WINDOW_START_LIMIT_MS in
    // tests/standins/window-harness.mjs, 10 min), which this one outlasts so
    // the harness, not the hook, says why a start failed.
    hookTimeout: 900000,
    fileParallelism: false,
    // A poll ends as soon as its value holds; the limit only matters when a
    // busy machine is slow, so it is one that such a machine keeps.
    expect: { poll: { timeout: 30000 } },
  },
});
