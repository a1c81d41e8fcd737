// The three tests by which the page decides whether it runs inside the
// desktop host. Each is evaluated on every call and never cached, since a
// module may load before the host's global is in place.
import { HOST_BRIDGE_GLOBAL, HOST_PUBLIC_GLOBAL, HOST_SHELL_NAME } from "./host-bridge";

const DESKTOP_ORIGIN_HOST = process.env.NEXT_PUBLIC_DESKTOP_ORIGIN_HOST ?? "";

// window.location.origin, or empty text where there is none.
export function pageOrigin(): string {
  if (typeof window === "undefined") return "";
  return window.location?.origin ?? "";
}

function userAgent(): string {
  if (typeof navigator === "undefined") return "";
  return navigator.userAgent ?? "";
}

function hasGlobal(name: string): boolean {
  return typeof window !== "undefined" && name in window;
}

// The page's origin is the one the host gives it when it serves the
// front-end over HTTP(S).
export function isDesktopOrigin(): boolean {
  return DESKTOP_ORIGIN_HOST !== "" && pageOrigin().includes(DESKTOP_ORIGIN_HOST);
}

// The host's script bridge is reachable (or the user agent names the shell).
export function hasDesktopBridge(): boolean {
  return hasGlobal(HOST_BRIDGE_GLOBAL) || hasGlobal(HOST_PUBLIC_GLOBAL) || userAgent().includes(HOST_SHELL_NAME);
}

// Either of the two above.
export function isInDesktopHost(): boolean {
  return isDesktopOrigin() || hasDesktopBridge();
}
