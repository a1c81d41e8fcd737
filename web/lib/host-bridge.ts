// The page's own client of the desktop host's script bridge. The host
// injects one internal global into every page it shows; commands and event
// subscriptions go through it, and this module is the only code that
// touches it.

// Name of the internal global the host injects into every page.
export const HOST_BRIDGE_GLOBAL = "__QUORVEND__";
// The shell's optional public script interface. The manifest leaves it off,
// so the host never injects it; the desktop-host tests still look for it.
export const HOST_PUBLIC_GLOBAL = "__QUORVEND_PUBLIC__";
// The name the shell puts into the web view's user agent.
export const HOST_SHELL_NAME = "QuorvendDesktop";

export type EventHandler<T = unknown> = (event: { event: string; id: number; payload: T }) => void;
export type UnlistenFn = () => Promise<void>;

interface HostBridge {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: { event: string; id: number; payload: unknown }) => void): Promise<number>;
  unlisten(event: string, id: number): Promise<void>;
}

function bridge(): HostBridge {
  const candidate =
    typeof window === "undefined" ? undefined : (window as unknown as Record<string, unknown>)[HOST_BRIDGE_GLOBAL];
  if (!candidate || typeof (candidate as HostBridge).invoke !== "function") {
    throw new Error("The desktop host's interface is not available: run the page inside the desktop application");
  }
  return candidate as HostBridge;
}

// Calls a host command by its snake_case name with named arguments. The
// promise rejects with the host's error text.
export async function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return (await bridge().invoke(command, args)) as T;
}

// Subscribes to a host event; the returned function ends the subscription.
export async function listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
  const host = bridge();
  const id = await host.listen(event, handler as EventHandler);
  return () => host.unlisten(event, id);
}
