export interface BridgeCall {
  command: string;
  /** The argument keys; every value is "[redacted]". */
  args: Record<string, string>;
  outcome: 'pending' | 'ok' | 'error' | 'timed out';
}

export interface TestBridge {
  /** Resolves the command's value; rejects with the host's error text (a string). */
  invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
  readonly calls: BridgeCall[];
  callsOf(command: string): BridgeCall[];
  readonly driverEvents: Array<{ event: string; payload: unknown }>;
  readonly standardError: string;
  close(options?: { limitMs?: number }): Promise<void>;
}

export declare function startTestBridge(options?: {
  env?: Record<string, string>;
  driver?: string;
  onCall?: (command: string, args: Record<string, unknown>) => void;
  callLimitMs?: number;
}): Promise<TestBridge>;

/** A Playwright Page, as far as the bridge uses it. */
interface PageLike {
  evaluate<R, A>(fn: (arg: A) => R | Promise<R>, arg: A): Promise<R>;
  waitForFunction<A>(fn: (arg: A) => unknown, arg: A, options?: { timeout?: number }): Promise<unknown>;
}
interface BindingTarget {
  exposeBinding(name: string, callback: (source: any, ...args: any[]) => unknown): Promise<unknown>;
  addInitScript(script: string): Promise<unknown>;
}

export interface ChromiumBridge {
  emit(page: PageLike, event: string, payload: unknown): Promise<number>;
  listenerCount(page: PageLike, event: string): Promise<number>;
  waitForListener(page: PageLike, event: string, options?: { count?: number; timeoutMs?: number }): Promise<void>;
}
export declare function attachToChromium(target: BindingTarget, bridge: TestBridge): Promise<ChromiumBridge>;

export interface WindowBridge {
  emit(event: string, payload: unknown): number;
  listenerCount(event: string): number;
  uninstall(): void;
}
export declare function installOnWindow(bridge: TestBridge, target?: object): WindowBridge;
