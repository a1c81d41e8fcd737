import type { NextConfig } from "next";
import { dirname } from "node:path";
import { fileURLToPath } from "node:url";

// A static export: one HTML document per route, packed into the desktop
// executable. Route documents are written as R/index.html, which the host's
// asset look-up tries after the path itself and R.html.
const nextConfig: NextConfig = {
  output: "export",
  trailingSlash: true,
  images: { unoptimized: true },
  // The export is packed into the executable and never served by a Next
  // server, so the "X-Powered-By" and similar server features do not apply.
  poweredByHeader: false,
  reactStrictMode: true,
  // A fixed build identifier keeps the export byte-for-byte the same for
  // the same sources (script names are content hashes already), so every
  // build folder of the tree packs the same table.
  generateBuildId: async () => "quorvend-desktop",
  // The repository root holds the test services' own lockfile; the app's
  // root is this folder.
  turbopack: { root: dirname(fileURLToPath(import.meta.url)) },
};

export default nextConfig;
