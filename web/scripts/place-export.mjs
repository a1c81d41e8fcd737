// Moves the static export from web/out to out/ at the repository root, next
// to manifest/, where the manifest's front-end folder ("../out") points and
// where the packer reads it. The old export is removed first so files of an
// earlier build never linger in the packed table.
import { existsSync, renameSync, rmSync, cpSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const web = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const from = resolve(web, "out");
const to = resolve(web, "..", "out");

if (!existsSync(from)) {
  console.error(`place-export: ${from} does not exist; did next build run?`);
  process.exit(1);
}
rmSync(to, { recursive: true, force: true });
try {
  renameSync(from, to);
} catch {
  cpSync(from, to, { recursive: true });
  rmSync(from, { recursive: true, force: true });
}
console.log(`place-export: export placed in ${to}`);
