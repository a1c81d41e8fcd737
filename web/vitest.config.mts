import { defineConfig, loadEnv } from "vite";
import { fileURLToPath } from "node:url";

// Unit tests of the page's modules in happy-dom, with the same build-time
// constants (web/.env) that Next.js inlines into the export.
const here = fileURLToPath(new URL(".", import.meta.url));

export default defineConfig({
  resolve: { alias: { "@": here } },
  test: {
    environment: "happy-dom",
    include: ["tests/**/*.test.ts"],
    env: loadEnv("production", here, "NEXT_PUBLIC_"),
  },
});
