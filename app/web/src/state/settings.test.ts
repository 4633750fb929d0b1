import { beforeEach, describe, expect, it, vi } from "vitest";
import type { General, SettingsView } from "../bridge/native";

// A scripted application: every save is recorded; `fail` makes the next one fail.
const calls: [string, unknown][] = [];
let fail: string | null = null;
let stored: SettingsView;
const answer = async (name: string, arg: unknown, change: Partial<SettingsView>) => {
  calls.push([name, arg]);
  if (fail) throw fail;
  stored = { ...stored, ...change };
  return stored;
};
vi.mock("../bridge/facade", () => ({
  api: {
    settings: async () => stored,
    saveSettings: (g: General) => answer("save_settings", g, g as Partial<SettingsView>),
    saveAnthropicKey: (key: string) => answer("save_anthropic_key", key, { anthropic_key: key ? "settings" : "none" }),
    saveUserName: (name: string) => answer("save_user_name", name, { user_name: name }),
  },
}));

const view = (extra: Partial<SettingsView> = {}): SettingsView => ({
  cortex: "/c", recent_cortexes: [], shell: "", default_shell: { program: "bash", args: [], name: "bash" }, agent_command: "", default_claude_command: "claude",
  ollama_url: "", default_ollama_url: "http://127.0.0.1:11434", ollama_model: "", answer_provider: "ollama", anthropic_key: "none", anthropic_model: "",
  default_anthropic_model: "claude-sonnet-4-5", known_anthropic_models: [], claude_code_command: "", claude_code_found: true, claude_code_model: "",
  answers_on: false, user_name: "Ann", ...extra,
});

let S: typeof import("./settings");
beforeEach(async () => {
  calls.length = 0;
  fail = null;
  stored = view();
  vi.resetModules();
  S = await import("./settings");
  await S.loadSettings();
});

describe("the settings store", () => {
  it("sends the eight fields with the change, and nothing when nothing changed", async () => {
    expect(await S.saveGeneral({ ollama_model: "" })).toBe(true);
    expect(calls).toEqual([]);
    await S.saveGeneral({ ollama_model: "qwen3" });
    expect(calls).toEqual([
      ["save_settings", { shell: "", agent_command: "", ollama_url: "", ollama_model: "qwen3", answer_provider: "ollama", anthropic_model: "", claude_code_command: "", claude_code_model: "" }],
    ]);
    expect(S.useSettings.getState().view?.ollama_model).toBe("qwen3");
  });

  it("keeps the stored view and shows the banner with the raw error when a save fails", async () => {
    fail = "couldn't write settings.json: disk full";
    expect(await S.saveGeneral({ answer_provider: "anthropic" })).toBe(false);
    expect(S.useSettings.getState().view?.answer_provider).toBe("ollama");
    expect(S.useSettings.getState().banner).toEqual({ message: "Couldn't save that change. Try again.", details: "couldn't write settings.json: disk full" });
  });

  it("removes a kept key with an empty one, but never sends an empty key over one from elsewhere", async () => {
    await S.saveKey("sk-ant-1");
    expect(S.useSettings.getState().view?.anthropic_key).toBe("settings");
    await S.saveKey("");
    expect(S.useSettings.getState().view?.anthropic_key).toBe("none");
    stored = view({ anthropic_key: "env" });
    await S.loadSettings();
    calls.length = 0;
    expect(await S.saveKey("")).toBe(false);
    expect(calls).toEqual([]);
  });

  it("says when the settings can't be loaded", async () => {
    vi.resetModules();
    S = await import("./settings");
    const facade = await import("../bridge/facade");
    vi.spyOn(facade.api, "settings").mockRejectedValueOnce("no folder for Quillvane's settings");
    await S.loadSettings();
    expect(S.useSettings.getState()).toEqual({
      view: null,
      banner: { message: "Couldn't load your settings. Close Settings and open it again.", details: "no folder for Quillvane's settings" },
    });
  });
});
