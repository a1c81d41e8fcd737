// Starts the host's asset server (quorvend-asset-server, built with the
// C++ tree) on a free loopback port and a headless Chromium, and collects
// every content-security-policy violation a page reports.
import { spawn, type ChildProcess } from "node:child_process";
import { existsSync } from "node:fs";
import { resolve } from "node:path";
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";

const repository = resolve(__dirname, "..", "..");

// The asset server of the build (QV_ASSET_SERVER names another), or of the
// road build, whose front-end is exported from web/.env.road
// (QV_ASSET_SERVER_ROAD names another).
function serverBinary(road: boolean): string {
  const candidates = [
    road ? process.env.QV_ASSET_SERVER_ROAD : process.env.QV_ASSET_SERVER,
    resolve(repository, "build", road ? "quorvend-asset-server-road" : "quorvend-asset-server"),
  ].filter((p): p is string => Boolean(p));
  for (const candidate of candidates) if (existsSync(candidate)) return candidate;
  throw new Error(
    `the asset server was not found (tried ${candidates.join(", ")}): build the C++ tree first (scripts/build.sh)`,
  );
}

export interface PackedSiteOptions {
  // Serve the road build's front-end (test host names and ids).
  road?: boolean;
  // The asset server's environment on top of this process's: the host
  // settings its content-security policy is built from (standins.env).
  env?: Record<string, string>;
  // More Chromium switches (standins.chromiumArgs(): proxy and trust for
  // the test hosts).
  chromiumArgs?: string[];
}

export interface PackedSite {
  origin: string;
  browser: Browser;
  stop(): Promise<void>;
}

// Debian's Chromium, headless, with the switches it needs here and `more`.
export function launchChromium(more: string[] = []): Promise<Browser> {
  return chromium.launch({
    executablePath: process.env.QV_CHROMIUM ?? "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage", "--no-first-run", "--disable-background-networking", ...more],
  });
}

export async function startPackedSite(options: PackedSiteOptions = {}): Promise<PackedSite> {
  const server: ChildProcess = spawn(serverBinary(options.road ?? false), ["--port", "0", "--watch-stdin"], {
    stdio: ["pipe", "pipe", "inherit"],
    env: { ...process.env, ...options.env },
  });
  const origin = await new Promise<string>((resolveOrigin, reject) => {
    let output = "";
    const timer = setTimeout(() => reject(new Error("asset server did not start")), 15000);
    server.stdout!.on("data", (chunk: Buffer) => {
      output += chunk.toString();
      const match = output.match(/listening on (http:\/\/127\.0\.0\.1:\d+)/);
      if (match) {
        clearTimeout(timer);
        resolveOrigin(match[1]);
      }
    });
    server.on("exit", (code) => reject(new Error(`asset server exited with ${code}`)));
  });
  const browser = await launchChromium(options.chromiumArgs);
  return {
    origin,
    browser,
    async stop() {
      await browser.close();
      server.stdin!.end();
      server.kill("SIGTERM");
    },
  };
}

export interface WatchedPage {
  page: Page;
  violations: string[];
  failures: string[];
}

// A page in `context` that records policy violations (from the document's
// own securitypolicyviolation events and from the console), failed requests
// and error responses.
export async function watchedPage(context: BrowserContext): Promise<WatchedPage> {
  const page = await context.newPage();
  const violations: string[] = [];
  const failures: string[] = [];
  await page.exposeBinding("__reportViolation", (_source, text: string) => {
    violations.push(text);
  });
  await page.addInitScript(() => {
    document.addEventListener("securitypolicyviolation", (event) => {
      (window as unknown as { __reportViolation(text: string): void }).__reportViolation(
        `${event.violatedDirective} blocked ${event.blockedURI || "inline"} (${event.sample})`,
      );
    });
  });
  page.on("console", (message) => {
    if (/Content Security Policy|Refused to/i.test(message.text())) violations.push(message.text());
  });
  page.on("requestfailed", (request) => failures.push(`${request.url()} ${request.failure()?.errorText}`));
  page.on("response", (response) => {
    if (response.status() >= 400) failures.push(`${response.url()} ${response.status()}`);
  });
  return { page, violations, failures };
}
