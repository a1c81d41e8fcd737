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
    hookTimeout: 120000,
    fileParallelism: false,
    // A poll ends as soon as its value holds; the limit only matters when a
    // busy machine is slow, so it is one that such a machine keeps.
    expect: { poll: { timeout: 30000 } },
  },
});
