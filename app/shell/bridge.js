// The page's way into the desktop application, injected at document start into every page of
// the window (the page's content security policy does not apply to it). It defines
// window.__QUILLVANE__ with invoke, Channel and listen; app/web/src/bridge/ipc.ts wraps it.
//
// JSON commands go through the script message handler "quillvane" as the command's name, a line
// feed and the arguments' JSON; its promise resolves with "o" and the result's JSON text, or "e"
// and the command's sentence. Raw bodies and bytes
// (import_asset, read_asset) are a same-origin POST to quillvane://app/__invoke/<command>.
// Channel messages and application events arrive in batches through deliver(), in send order.
(() => {
  if (window.__QUILLVANE__) return;
  const handler = window.webkit.messageHandlers.quillvane;
  const channels = new Map();
  const listeners = new Map();
  const raw = new Set(["read_asset", "import_asset"]);
  let nextChannel = 1;

  const sentence = (e) => (typeof e === "string" ? e : String((e && e.message) || e));

  async function rawInvoke(cmd, args, options) {
    const headers = Object.assign({}, options && options.headers);
    let body = args;
    if (cmd !== "import_asset") {
      body = JSON.stringify(args === undefined ? {} : args);
      headers["content-type"] = "application/json";
    }
    const reply = await fetch("quillvane://app/__invoke/" + cmd, { method: "POST", body, headers });
    if (!reply.ok) throw await reply.text();
    return cmd === "read_asset" ? new Uint8Array(await reply.arrayBuffer()) : reply.json();
  }

  function invoke(cmd, args, options) {
    if (raw.has(cmd)) return rawInvoke(cmd, args, options).catch((e) => Promise.reject(sentence(e)));
    const message = cmd + "\n" + JSON.stringify(args === undefined ? {} : args);
    return handler.postMessage(message).then(
      (text) => {
        if (text[0] === "o") return JSON.parse(text.slice(1));
        throw text.slice(1);
      },
      (e) => Promise.reject(sentence(e)),
    );
  }

  class Channel {
    constructor(onmessage) {
      this.id = nextChannel++;
      this.onmessage = onmessage || (() => {});
      channels.set(this.id, this);
    }
    toJSON() {
      return "__CHANNEL__:" + this.id;
    }
    close() {
      channels.delete(this.id);
    }
  }

  function bytes(base64) {
    const text = atob(base64);
    const out = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i++) out[i] = text.charCodeAt(i);
    return out;
  }

  // Entries: ["c", channel, value], ["b", channel, base64 bytes], ["e", event, payload].
  function deliver(batch) {
    for (const [kind, to, data] of batch) {
      try {
        if (kind === "e") {
          for (const callback of listeners.get(to) || []) callback(data);
        } else {
          const channel = channels.get(to);
          if (channel) channel.onmessage(kind === "b" ? bytes(data) : data);
        }
      } catch (e) {
        console.error(e);
      }
    }
  }

  function listen(event, callback) {
    if (!listeners.has(event)) listeners.set(event, new Set());
    listeners.get(event).add(callback);
    return Promise.resolve(() => listeners.get(event).delete(callback));
  }

  Object.defineProperty(window, "__QUILLVANE__", {
    value: Object.freeze({ invoke, Channel, listen, deliver }),
  });
})();
