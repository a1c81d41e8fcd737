import { defineConfig } from "vite";

// Window tests: the real app window (build/quorvend-road in automation mode,
// driven by WebKitWebDriver through tests/standins/window-harness.mjs) with
// the stand-ins. One file at a time: every window shares the run's keychain.
export default defineConfig({
  test: {
    environment: "node",
    include: ["window/**/*.test.ts"],
    testTimeout: 120000,
    hookTimeout: 120000,
    fileParallelism: false,
  },
});
