// A stand-in for the application's page interface, put into the page before its scripts run, so
// the in-application paths of the page (its commands, their sentences) run in a plain browser.
// `replies` maps command names to results; a reply {reject: text} fails with that sentence, and
// a reply {hold: true} waits until the test settles it through window.__held[name]. Every call is
// recorded in window.__calls, the replies can be changed through window.__replies, and each
// channel the page made is window.__channels[id] (its onmessage delivers a message).
export function fakeApp(replies) {
  return [
    (replies) => {
      window.__calls = [];
      window.__replies = replies;
      window.__held = {};
      window.__channels = {};
      const listeners = new Map();
      let channel = 1;
      window.__QUILLVANE__ = {
        invoke(cmd, args) {
          window.__calls.push([cmd, args ?? {}]);
          if (!(cmd in replies)) return Promise.reject(`${cmd} isn't in the fake application`);
          const r = replies[cmd];
          if (r && typeof r === "object" && "reject" in r) return Promise.reject(r.reject);
          if (r && typeof r === "object" && "hold" in r) return new Promise((resolve, reject) => (window.__held[cmd] = { resolve, reject }));
          return Promise.resolve(structuredClone(r));
        },
        Channel: class {
          constructor(onmessage) {
            this.id = channel++;
            this.onmessage = onmessage;
            window.__channels[this.id] = this;
          }
          close() {}
        },
        listen(event, cb) {
          if (!listeners.has(event)) listeners.set(event, []);
          listeners.get(event).push(cb);
          return Promise.resolve(() => {});
        },
      };
      window.__emit = (event, payload) => (listeners.get(event) ?? []).forEach((cb) => cb(payload));
    },
    replies,
  ];
}

const report = {
  exe: "/usr/local/bin/quillvane",
  version: "0.9.1",
  status: "connected",
  agents: { version: 1, enabled: true, cortex: "/home/ann/notes" },
  cortex_exists: true,
  claude_found: true,
  registrations: [],
  hooks: [],
  harnesses: [],
  live: [],
  engine: null,
  problems: [],
};

export function settingsView(name) {
  return {
    cortex: "/home/ann/notes", recent_cortexes: ["/home/ann/notes"], shell: "", default_shell: { program: "bash", args: [], name: "bash" },
    agent_command: "", default_claude_command: "claude", ollama_url: "", default_ollama_url: "http://127.0.0.1:11434", ollama_model: "",
    answer_provider: "ollama", anthropic_key: "none", anthropic_model: "", default_anthropic_model: "claude-sonnet-4-5",
    known_anthropic_models: [], claude_code_command: "claude", claude_code_found: true, claude_code_model: "", answers_on: false, user_name: name,
  };
}

export const baseReplies = {
  settings: settingsView(""),
  cortex_info: { root: "/home/ann/notes", today: "2026-12-01", missing: null, missing_error: null, agents_repaired: false },
  tree: [],
  facts_due: [],
  agents_status: report,
  agents_brief: { enabled: true, cortex: "/home/ann/notes", live: [] },
  themes_list: [],
  theme_use: null,
  cortex_cards: [],
  graph: { nodes: [], edges: [] },
};
