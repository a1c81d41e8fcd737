// What a console line may say about a shared-access-signature token: its
// kind and its harmless parameters, never its signature or anything else
// it carries.

// Permissions, start, expiry, protocol, version, resource, directory depth.
const SHOWN_PARAMETERS = ["sp", "st", "se", "spr", "sv", "sr", "sdd"];

function parametersOf(token: string): URLSearchParams {
  return new URLSearchParams(token.startsWith("?") ? token.slice(1) : token);
}

// "sp=racwl st=… se=… spr=https sv=… sr=c", or "(none)" for an empty token.
export function sasTokenSummary(token: string): string {
  if (!token) return "(none)";
  const parameters = parametersOf(token);
  const shown = SHOWN_PARAMETERS.filter((name) => parameters.has(name)).map((name) => `${name}=${parameters.get(name)}`);
  return shown.length > 0 ? shown.join(" ") : "(no readable parameters)";
}

// A directory-scoped token (sr=d) works only on accounts with a
// hierarchical namespace.
export function isDirectoryScoped(token: string): boolean {
  return Boolean(token) && parametersOf(token).get("sr") === "d";
}

export const DIRECTORY_SAS_WARNING =
  "⚠️ WARNING: Using directory-scoped SAS (sr=d). This only works with HNS-enabled storage accounts.";
