// Copies the weight-400 font files of Instrument Sans and Goldman from the
// @fontsource packages into public/fonts, so the build never downloads a
// font and the documents can preload them under fixed names.
import { copyFileSync, mkdirSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const web = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const target = resolve(web, "public", "fonts");
mkdirSync(target, { recursive: true });

const files = [
  ["instrument-sans", "instrument-sans-latin-400-normal.woff2"],
  ["instrument-sans", "instrument-sans-latin-ext-400-normal.woff2"],
  ["goldman", "goldman-latin-400-normal.woff2"],
  ["goldman", "goldman-latin-ext-400-normal.woff2"],
  ["goldman", "goldman-vietnamese-400-normal.woff2"],
];
for (const [pkg, file] of files) {
  copyFileSync(resolve(web, "node_modules", "@fontsource", pkg, "files", file), resolve(target, file));
}
