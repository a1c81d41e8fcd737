// Builds the harness page with Vite into a temporary folder, serves it on a
// free loopback port with the case images beside it, and starts a headless
// Chromium for it.
import { createServer, type Server } from "node:http";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { extname, join, normalize, resolve } from "node:path";
import type { Browser } from "playwright-core";
import { build, loadEnv } from "vite";
import { IMAGES } from "./cases";
import { makePng } from "../../../tests/standins/png.mjs";
import { launchChromium } from "../packed-site";

const harness = __dirname;
const web = resolve(harness, "..", "..");

const TYPES: Record<string, string> = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
  ".png": "image/png",
};

export interface HarnessSite {
  origin: string;
  // The bytes served for each image name.
  images: Map<string, Buffer>;
  browser: Browser;
  stop(): Promise<void>;
}

async function buildHarness(outDir: string): Promise<void> {
  const env = loadEnv("production", web, "NEXT_PUBLIC_");
  await build({
    root: harness,
    base: "./",
    publicDir: false,
    logLevel: "error",
    configFile: false,
    mode: "production",
    resolve: { alias: { "@": web } },
    oxc: { jsx: { runtime: "automatic", development: false } },
    css: { postcss: web },
    define: {
      "process.env.NODE_ENV": JSON.stringify("production"),
      ...Object.fromEntries(Object.entries(env).map(([key, value]) => [`process.env.${key}`, JSON.stringify(value)])),
    },
    build: { outDir, emptyOutDir: true, minify: false, reportCompressedSize: false },
  });
}

// `chromiumArgs`: more switches (standins.chromiumArgs() for the test hosts).
export async function startHarnessSite(options: { chromiumArgs?: string[] } = {}): Promise<HarnessSite> {
  const outDir = mkdtempSync(join(tmpdir(), "viewer-harness-"));
  await buildHarness(outDir);
  const images = new Map(
    Object.entries(IMAGES).map(([name, size], seed) => [name, makePng(size.width, size.height, { seed })]),
  );
  const server: Server = createServer((request, response) => {
    const url = new URL(request.url ?? "/", "http://localhost");
    const asked = decodeURIComponent(url.pathname);
    const path = asked === "/" ? "/index.html" : asked;
    const image = path.startsWith("/images/") ? images.get(path.slice("/images/".length)) : undefined;
    let body: Buffer | undefined = image;
    if (!body && !path.startsWith("/images/")) {
      const file = normalize(join(outDir, path));
      if (file.startsWith(outDir + "/")) {
        try {
          body = readFileSync(file);
        } catch {
          body = undefined;
        }
      }
    }
    if (!body) {
      response.writeHead(404).end();
      return;
    }
    const headers: Record<string, string> = { "Content-Type": TYPES[extname(path)] ?? "application/octet-stream" };
    // ?clipboard=denied: the document may not write to the clipboard, so
    // the browser itself refuses every write.
    if (url.searchParams.get("clipboard") === "denied") headers["Permissions-Policy"] = "clipboard-write=()";
    response.writeHead(200, headers).end(body);
  });
  await new Promise<void>((ready) => server.listen(0, "127.0.0.1", ready));
  const address = server.address();
  if (!address || typeof address === "string") throw new Error("harness server has no port");
  const browser = await launchChromium(options.chromiumArgs);
  return {
    origin: `http://127.0.0.1:${address.port}`,
    images,
    browser,
    async stop() {
      await browser.close();
      await new Promise<void>((done) => server.close(() => done()));
      rmSync(outDir, { recursive: true, force: true });
    },
  };
}
