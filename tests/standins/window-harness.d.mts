import type { StandIns } from './standins.mjs';

export interface ConsoleLine {
  level: 'log' | 'info' | 'warn' | 'error' | 'debug';
  text: string;
}

export interface InvokeOutcome {
  ok: boolean;
  value?: unknown;
  error?: string;
}

export interface AppWindow {
  /** The WebDriver session's address: http://127.0.0.1:PORT/session/ID. */
  sessionUrl: string;
  /** The app's standard output and error (with the driver's), so far. */
  output(): string;
  execute<T = unknown>(script: string, ...args: unknown[]): Promise<T>;
  executeAsync<T = unknown>(script: string, ...args: unknown[]): Promise<T>;
  /** Every console line read so far, of every document the harness saw. */
  consoleLines(): Promise<ConsoleLine[]>;
  hookConsole(): Promise<unknown>;
  navigate(url: string): Promise<void>;
  url(): Promise<string>;
  /** The window's handle; rejects once the window has closed (leaves an open alert alone). */
  handle(): Promise<string>;
  /** A host command through the page's real bridge. */
  invoke(command: string, args?: Record<string, unknown>): Promise<InvokeOutcome>;
  waitFor<T = unknown>(script: string, options?: { timeoutMs?: number; intervalMs?: number; what?: string }): Promise<T>;
  find(css: string): Promise<string>;
  click(css: string): Promise<void>;
  text(css: string): Promise<string>;
  /** Element send keys: types `text` into the element, or gives a file input the path `text`. */
  type(css: string, text: string): Promise<void>;
  /** The text on the X CLIPBOARD of the window's display (read with GTK). */
  clipboardText(): Promise<string>;
  /** A second launch of the app with `url` (the system browser's hand-over); settles once it has ended. */
  handOver(url: string): Promise<void>;
  alertText(): Promise<string>;
  acceptAlert(): Promise<void>;
  close(): Promise<void>;
}

/** How long a window may take to start at the most (the start ends on states first). */
export declare const WINDOW_START_LIMIT_MS: number;

export declare function startWindow(options: {
  standins: StandIns;
  /** build/quorvend-road unless given. */
  binary?: string;
  /** Laid over the road environment. */
  env?: Record<string, string>;
  /** The xdg-open stand-in starts `binary` with each sign-in redirect (default true). */
  handover?: boolean;
  /** The start's limit, WINDOW_START_LIMIT_MS unless given. */
  sessionLimitMs?: number;
}): Promise<AppWindow>;
