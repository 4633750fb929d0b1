// The page's side of the desktop application's bridge: commands invoked by name, channels from
// the application, and application events. Inside the application window the bridge object
// window.__QUILLVANE__ is present from the first script on (app/desktop/bridge.js injects it);
// in an ordinary browser it is absent and `insideApp` is false.

type BridgeChannel = { id: number; onmessage: (message: unknown) => void; close(): void };

type Bridge = {
  invoke(cmd: string, args?: unknown, options?: { headers?: Record<string, string> }): Promise<unknown>;
  Channel: new (onmessage?: (message: unknown) => void) => BridgeChannel;
  listen(event: string, callback: (payload: unknown) => void): Promise<() => void>;
};

declare global {
  interface Window {
    __QUILLVANE__?: Bridge;
  }
}

const bridge: Bridge | undefined = typeof window === "undefined" ? undefined : window.__QUILLVANE__;

export const insideApp = bridge !== undefined;

function theBridge(): Bridge {
  if (!bridge) throw new Error("the desktop application's bridge is missing");
  return bridge;
}

// Invokes a command. Resolves with its result (raw bytes as a Uint8Array for read_asset);
// rejects with the command's sentence, a plain string.
export function invoke<T>(cmd: string, args?: Record<string, unknown>, options?: { headers?: Record<string, string> }): Promise<T>;
export function invoke<T>(cmd: "import_asset", body: ArrayBuffer | Uint8Array | Blob, options: { headers: Record<string, string> }): Promise<T>;
export function invoke<T>(cmd: string, args?: unknown, options?: { headers?: Record<string, string> }): Promise<T> {
  return theBridge().invoke(cmd, args, options) as Promise<T>;
}

// A channel the page creates and passes as a command argument; the application sends messages
// on it, in order, for as long as the channel is open.
export class Channel<T> {
  private readonly inner: BridgeChannel;
  onmessage: (message: T) => void = () => {};

  constructor(onmessage?: (message: T) => void) {
    if (onmessage) this.onmessage = onmessage;
    this.inner = new (theBridge().Channel)((m) => this.onmessage(m as T));
  }

  get id(): number {
    return this.inner.id;
  }

  close(): void {
    this.inner.close();
  }

  toJSON(): string {
    return `__CHANNEL__:${this.inner.id}`;
  }
}

// Subscribes to an application event ("cortex-changed", "agents-repaired"); resolves to the
// function that unsubscribes.
export function listen<T>(event: string, callback: (payload: T) => void): Promise<() => void> {
  return theBridge().listen(event, (p) => callback(p as T));
}
