import { defineConfig } from "vite";

// Page tests: Debian's Chromium (through playwright-core) against the packed
// front-end, served on 127.0.0.1 by the host's own asset server.
export default defineConfig({
  test: {
    environment: "node",
    include: ["e2e/**/*.test.ts"],
    testTimeout: 60000,
    hookTimeout: 60000,
    fileParallelism: false,
    // A poll ends as soon as its value holds; the limit only matters when a
    // busy machine is slow, so it is one that such a machine keeps.
    expect: { poll: { timeout: 30000 } },
  },
});
