// Names by which the page recognises the desktop host's script bridge. The
// host injects one internal global into every page it shows; the page's one
// client of it is services/host-commands.ts.

// Name of the internal global the host injects into every page.
export const HOST_BRIDGE_GLOBAL = "__QUORVEND__";
// The shell's optional public script interface. The manifest leaves it off,
// so the host never injects it; the desktop-host tests still look for it.
export const HOST_PUBLIC_GLOBAL = "__QUORVEND_PUBLIC__";
// The name the shell puts into the web view's user agent.
export const HOST_SHELL_NAME = "QuorvendDesktop";
