import { defineConfig, loadEnv } from "vite";
import { fileURLToPath } from "node:url";

// Unit tests of the page's modules in happy-dom, with the same build-time
// constants that Next.js inlines into the export: web/.env for the units,
// web/.env.road on top of it for the tests under tests/road/, which reach
// the local stand-ins under the test host names.
const here = fileURLToPath(new URL(".", import.meta.url));

export default defineConfig({
  resolve: { alias: { "@": here } },
  test: {
    environment: "happy-dom",
    // A poll ends as soon as its value holds; the limit only matters when a
    // busy machine is slow, so it is one that such a machine keeps.
    expect: { poll: { timeout: 30000 } },
    projects: [
      {
        extends: true,
        test: {
          name: "unit",
          include: ["tests/**/*.test.ts"],
          exclude: ["tests/road/**"],
          env: loadEnv("production", here, "NEXT_PUBLIC_"),
        },
      },
      {
        extends: true,
        test: {
          name: "road",
          include: ["tests/road/**/*.test.ts"],
          env: loadEnv("road", here, "NEXT_PUBLIC_"),
          // One keychain per test run: files that write its items run one
          // at a time.
          fileParallelism: false,
          testTimeout: 30000,
          hookTimeout: 30000,
        },
      },
    ],
  },
});
