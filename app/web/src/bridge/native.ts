// The application's commands and records as the page sees them. This module is the one place
// that knows how a command reaches the application; the views go through the facade. The
// commands and records come from the application's command table (bindings.ts, generated), the
// way they travel from the bridge the application injects (ipc.ts).
export { Channel, insideApp, invoke, listen } from "./ipc";
export * from "./bindings";
