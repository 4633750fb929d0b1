import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { sha256Hex } from "../bridge/digest";
import { generatedUsage } from "./generate";
import { localDate } from "./samples";

// Each test gets a fresh demo cortex, as a reload would.
let demo: typeof import("./backend");
beforeEach(async () => {
  vi.resetModules();
  demo = await import("./backend");
});
const c = () => demo.commands;

describe("the demo cortex", () => {
  it("loads the 38 sample notes with the agents' folders", async () => {
    const tree = await c().tree();
    expect(tree.filter((e) => e.is_dir).map((e) => [e.path, e.children.length])).toEqual([
      ["decisions", 9],
      ["facts", 2],
      ["memory", 4],
    ]);
    expect(tree.filter((e) => !e.is_dir)).toHaveLength(23);
    const fact = await c().readNote("facts/note-format.md");
    // Checked yesterday, rechecked every 180 days.
    const t = new Date();
    expect(fact.summary.review_due).toBe(localDate(new Date(t.getFullYear(), t.getMonth(), t.getDate() - 1 + 180)));
    expect(fact.writable).toBe(false);
    expect(fact.content).not.toContain("{{yesterday}}");
  });

  it("refuses moves out of the agents' folders and into a folder's own child", async () => {
    await expect(c().movePath("memory/atlas-kickoff.md", "")).rejects.toBe("memory/, decisions/ and facts/ are managed by your agents");
    await expect(c().movePath("Welcome.md", "facts")).rejects.toBe("memory/, decisions/ and facts/ are managed by your agents");
    await c().createFolder("a/b");
    await c().createNote("a", "Inside", null);
    await expect(c().movePath("a", "a/b")).rejects.toBe("a folder can't go inside itself");
    await expect(c().movePath("Welcome.md", "")).resolves.toEqual({ path: "Welcome.md", updated: [], undo: null });
  });

  it("rewrites links on a move and undoes only the last move", async () => {
    await c().createFolder("guides");
    const first = await c().movePath("Themes.md", "guides");
    const second = await c().movePath("Settings.md", "guides");
    expect(second).toMatchObject({ path: "guides/Settings.md" });
    await expect(c().undoMove(first.undo!)).rejects.toBe("that can no longer be undone");
    await c().undoMove(second.undo!);
    expect((await c().readNote("Settings.md")).summary.title).toBe("Settings");
    const renamed = await c().renameNote("Plain Markdown.md", "Plain text files");
    expect(renamed.path).toBe("Plain text files.md");
    const linking = "decisions/0000-keep-notes-as-markdown-files.md";
    expect(renamed.updated).toEqual([linking]);
    expect((await c().readNote(linking)).content).toContain("[[Plain text files]]");
    await c().undoMove(renamed.undo!);
    expect((await c().readNote(linking)).content).toContain("[[Plain Markdown]]");
    expect((await c().readNote("Plain Markdown.md")).content).toContain("# Plain Markdown");
  });

  it("renaming to an unchanged title moves nothing", async () => {
    expect(await c().renameToTitle("Welcome.md")).toEqual({ path: "Welcome.md", updated: [], undo: null });
    await expect(c().renameNote("Welcome.md", " / ")).rejects.toBe("the name is empty");
  });

  it("numbers a second trash entry of the same path and restores under a free name", async () => {
    expect(await c().deleteNote("Welcome.md")).toBe(".trash/Welcome.md");
    await c().saveNote("Welcome.md", "# Welcome\n", null);
    expect(await c().deleteNote("Welcome.md")).toBe(".trash/Welcome (1).md");
    expect(await c().trashRestore(".trash/Welcome.md")).toBe("Welcome.md");
    expect(await c().trashRestore(".trash/Welcome (1).md")).toBe("Welcome (1).md");
    await expect(c().trashRestore(".trash/Welcome.md")).rejects.toBe(".trash/Welcome.md is not in the trash");
  });

  it("saves over a note only from the text it was read as", async () => {
    const read = (await c().readNote("Settings.md")).content;
    expect(await c().saveNote("Settings.md", "mine", await sha256Hex("something else"))).toBe("changed_on_disk");
    expect((await c().readNote("Settings.md")).content).toBe(read);
    expect(await c().saveNote("Settings.md", "mine", await sha256Hex(read))).toBe("saved");
    expect(await c().saveNote("Settings.md", "again", null)).toBe("saved");
    expect((await c().readNote("Settings.md")).content).toBe("again");
  });

  it("creates notes under free names with an id", async () => {
    const a = await c().createNote("", "Welcome", null);
    expect(a).toBe("Welcome (1).md");
    expect((await c().readNote(a)).content).toMatch(/^---\nid: [0-9a-z]{8}\n---\n# Welcome \(1\)\n\n$/);
    const b = await c().createNote("", "With body", "---\ntags: [x]\n---\nText");
    expect((await c().readNote(b)).content).toMatch(/^---\ntags: \[x\]\nid: [0-9a-z]{8}\n---\nText$/);
  });

  it("reads a note's tags as the index does: front matter, then prose, never a link's anchor or HTML", async () => {
    const body = '---\ntags: [readme]\n---\n# Tool\n\n- [Usage](#usage)\n<svg><rect fill="url(#a)"/></svg>\nAn (#idea) and #readme.\n';
    const path = await c().createNote("", "Tool", body);
    expect((await c().readNote(path)).tags).toEqual(["readme", "idea"]);
    const listed = (await c().tags()).map((t) => t.tag);
    expect(listed).toEqual(expect.arrayContaining(["readme", "idea"]));
    expect(listed).not.toContain("usage");
    expect(listed).not.toContain("a");
  });

  it("searches by keyword with marked snippets", async () => {
    const hits = await c().search("quick switcher", 5);
    const hit = hits.find((h) => h.title === "The quick switcher")!;
    expect(hits[0].score).toBe(2);
    expect(hit.snippet).toContain("\u0002");
    expect(hit.relevance).toBe(1);
  });

  it("imports assets under a slug and draws a picture for a missing svg", async () => {
    expect(await demo.importAsset(new Uint8Array([1, 2]), "My Photo (1).PNG")).toBe("assets/my-photo-1.png");
    expect(await demo.readAsset("assets/my-photo-1.png")).toEqual(new Uint8Array([1, 2]));
    expect(new TextDecoder().decode(await demo.readAsset("assets/x.svg"))).toMatch(/^<svg /);
    await expect(demo.readAsset("assets/x.png")).rejects.toBe("assets/x.png not found");
  });
});

describe("files added to the demo cortex", () => {
  const bytes = (s: string) => new TextEncoder().encode(s);
  it("names them like the application: a slug, a number when taken by other bytes, the same path for the same bytes", async () => {
    expect(await demo.importAsset(bytes("a"), "Q3 Report.PDF")).toBe("assets/q3-report.pdf");
    expect(await demo.importAsset(bytes("b"), "q3 report.pdf")).toBe("assets/q3-report-2.pdf");
    expect(await demo.importAsset(bytes("a"), "q3-report.pdf")).toBe("assets/q3-report.pdf");
    expect(await demo.readAsset("assets/q3-report-2.pdf")).toEqual(bytes("b"));
  });

  it.each(["notes.md", "README", "dot."])("refuses %j", async (name) => {
    await expect(demo.importAsset(bytes("x"), name)).rejects.toThrow(`${name} needs a file extension other than .md`);
  });
});

describe("the demo's agent set-up", () => {
  it("prints the set-up summary as the application does, the manual command quoted for the shell", () => {
    const connected = { cortex: "/home/you/My Notes", program: "/opt/it's/quillvane", settingsFile: "/home/you/.claude/settings.json" };
    expect(demo.setupSummary({ ...connected, registered: true })).toBe(
      [
        "Connected Claude Code, in every project, to Quillvane",
        "  agent cortex /home/you/My Notes",
        "  MCP server   quillvane -> /opt/it's/quillvane mcp serve --client claude-code",
        "  hooks        briefing at session start, save reminder after edits (/home/you/.claude/settings.json)",
        "  skills       /quillvane-save, quillvane-search",
        "  permission   mcp__quillvane tools run without asking",
        "Start a new Claude Code session to use it.",
      ].join("\n"),
    );
    const manual = demo.setupSummary({ ...connected, registered: false }).split("\n");
    expect(manual.slice(2, 4)).toEqual([
      "  MCP server   `claude` wasn't found on PATH; register it yourself:",
      `               claude mcp add quillvane --scope user -- '/opt/it'\\''s/quillvane' mcp serve --client claude-code`,
    ]);
    expect(demo.setupSummary({ off: true })).toBe("Agents are off: Claude Code is disconnected from Quillvane.");
  });

  it("connects, turns off and repairs, each answered by the state it leaves", async () => {
    expect(await c().connectClaudeCode(true)).toBe("Agents are off: Claude Code is disconnected from Quillvane.");
    expect((await c().agentsStatus()).status).toBe("off");
    expect((await c().repairAgents()).status).toBe("off");
    expect(await c().connectClaudeCode(false)).toMatch(/^Connected Claude Code, in every project, to Quillvane\n {2}agent cortex demo\n/);
    expect((await c().agentsStatus()).status).toBe("connected");
  });

  it("keeps the Anthropic key to itself and lists models only for a key Anthropic would take", async () => {
    await expect(c().anthropicModels()).rejects.toBe("Add an Anthropic API key first.");
    const saved = await c().saveAnthropicKey("  wrong ");
    expect(saved.anthropic_key).toBe("settings");
    expect(JSON.stringify(saved)).not.toContain("wrong");
    await expect(c().anthropicModels()).rejects.toMatch(/HTTP 401/);
    await c().saveAnthropicKey("sk-ant-1");
    expect(await c().anthropicModels()).toContain("claude-sonnet-4-5");
    const general = { shell: "", agent_command: "", ollama_url: "", ollama_model: "", anthropic_model: "", claude_code_command: "", claude_code_model: "" };
    expect((await c().saveSettings({ ...general, answer_provider: "anthropic" })).answers_on).toBe(true);
    expect((await c().saveAnthropicKey("")).anthropic_key).toBe("none");
  });
});

describe("the demo's dates", () => {
  afterEach(() => vi.useRealTimers());
  const at = async (time: Date) => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(time);
    vi.resetModules();
    demo = await import("./backend");
  };

  it("lists the facts whose review date has passed", async () => {
    await at(new Date(2026, 11, 18, 15));
    expect((await c().readNote("facts/note-format.md")).summary.review_due).toBe("2027-06-15");
    expect(await c().factsDue()).toEqual([]);
    vi.setSystemTime(new Date(2027, 5, 15, 23));
    expect(await c().factsDue()).toEqual([]);
    vi.setSystemTime(new Date(2027, 5, 16, 0, 1));
    expect((await c().factsDue()).map((f) => f.path).sort()).toEqual(["facts/host-port.md", "facts/note-format.md"]);
  });

  it("gives a day the same calls in every report, none after now, and the first call ever", async () => {
    const now = new Date(2026, 11, 18, 10, 30);
    await at(now);
    const month = await c().usage(18);
    const today = await c().usage(1);
    expect(today.daily).toEqual([{ date: "2026-12-18", calls: month.daily[17].calls, agents: expect.any(Array) }]);
    expect(today.total).toBe(month.daily[17].calls);
    expect(today.hours.slice(11).every((h) => h === 0)).toBe(true);
    expect(Date.parse(month.last_call!)).toBeLessThanOrEqual(now.getTime());
    expect(month.daily.reduce((s, d) => s + d.calls, 0)).toBe(month.total);
    expect(month.hours.reduce((s, h) => s + h, 0)).toBe(month.total);
    for (const d of month.daily) expect(d.agents.reduce((s, n) => s + n, 0)).toBe(d.calls);
    expect(today.first_call).toBe(month.first_call);
    expect(Date.parse(month.first_call!)).toBeLessThan(new Date(2026, 11, 1).getTime());
    const never = generatedUsage(30, now, false);
    expect([never.first_call, never.total, never.agents, never.daily.length]).toEqual([null, 0, [], 30]);
  });
});
