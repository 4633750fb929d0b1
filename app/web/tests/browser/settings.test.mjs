// The settings overlay in a real browser on the demo back end: every tab (light and dark), search
// across the settings, the AI chat tab with Ollama and Anthropic, the Agents tab's actions with
// their success and failure texts, and the ask panel's way to a model.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { named, pages, screenshot, stored } from "./support.mjs";

const openPage = pages();

const demo = (options = {}) => openPage({ query: "?site", storage: named, ...options });
const dialog = (page) => page.getByRole("dialog", { name: "Settings" });
const notices = (page) => page.locator(".notice");

async function openSettings(page, tab) {
  await page.keyboard.press("Control+,");
  await dialog(page).waitFor();
  if (tab) await dialog(page).getByRole("tab", { name: tab }).click();
  // The settings have loaded once the tab's heading shows.
  await dialog(page).locator(".settings-body h2").first().waitFor();
}

const TABS = [
  ["General", "general", "Your name"],
  ["Appearance", "appearance", "Theme"],
  ["Notes", "notes", "File name"],
  ["AI chat", "ai", "Provider"],
  ["Agents", "agents", "Agent memory"],
  ["Terminal", "terminal", "Claude Code button"],
  ["Keyboard shortcuts", "keys", "Open a note"],
];

describe("settings overlay", () => {
  for (const theme of ["dark", "light"]) {
    it(`shows every tab in the ${theme} theme`, async () => {
      const page = await demo({ colorScheme: theme, storage: { ...named, "quillvane.appearance": stored({ theme, zoom: 1, reduceMotion: false }) } });
      await openSettings(page);
      for (const [label, id, row] of TABS) {
        await dialog(page).getByRole("tab", { name: label }).click();
        const panel = dialog(page).getByRole("tabpanel", { name: label });
        await panel.locator(".row-title", { hasText: row }).first().waitFor();
        assert.equal(await dialog(page).getByRole("tab", { name: label }).getAttribute("aria-selected"), "true");
        await screenshot(page, `settings-${id}-${theme}`);
      }
      // The chosen tab is kept for the next opening.
      await page.keyboard.press("Escape");
      await dialog(page).waitFor({ state: "detached" });
      await openSettings(page);
      assert.equal(await dialog(page).getByRole("tab", { name: "Keyboard shortcuts" }).getAttribute("aria-selected"), "true");
      assert.deepEqual(page.errors, []);
      await page.context().close();
    });
  }

  it("moves among the tabs with the arrow keys and closes on Escape, giving the focus back", async () => {
    const page = await demo();
    await page.getByRole("button", { name: "Settings", exact: true }).click();
    await dialog(page).waitFor();
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("aria-label")), "Search settings");
    await dialog(page).getByRole("tab", { name: "General" }).focus();
    await page.keyboard.press("ArrowUp");
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), "Keyboard shortcuts");
    await page.keyboard.press("ArrowDown");
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), "General");
    await page.keyboard.press("Escape");
    await dialog(page).waitFor({ state: "detached" });
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("aria-label")), "Settings");
    await page.context().close();
  });

  it("searches across every tab, counts the matches and clears on the first Escape", async () => {
    const page = await demo();
    await openSettings(page);
    const search = dialog(page).getByRole("textbox", { name: "Search settings" });
    await search.fill("keychain");
    await dialog(page).getByText("1 result").waitFor();
    assert.deepEqual(await dialog(page).locator(".settings-results h2").allTextContents(), ["AI chat"]);
    assert.equal(await dialog(page).locator(".settings-results .row-title").textContent(), "API key");
    assert.equal(await dialog(page).getByRole("button", { name: /^AI chat/ }).locator(".tab-count").textContent(), "1");
    assert.equal(await dialog(page).getByRole("button", { name: /^General/ }).isDisabled(), true);
    await screenshot(page, "settings-search");

    // Terms match across a row's tab, sections, title and keywords; titles show the hits.
    await search.fill("templates folder");
    await dialog(page).getByText("1 result").waitFor();
    assert.equal(await dialog(page).locator(".settings-results mark").allTextContents().then((m) => m.join("|")), "Folder");
    await search.fill("shortcuts zoom");
    await dialog(page).locator(".settings-results h2", { hasText: "Keyboard shortcuts" }).waitFor();
    assert.deepEqual(await dialog(page).locator(".settings-results .row-title").allTextContents(), ["Zoom in", "Zoom out", "Reset zoom"]);
    // The graph's own settings show only while searching.
    await search.fill("chimes");
    await dialog(page).getByText("Graph view, colors and sound").waitFor();
    await search.fill("  nothing like this ");
    await dialog(page).getByText("Nothing matches “nothing like this”.").waitFor();

    // Ctrl+F from a field selects the search text; the first Escape clears it, the second closes.
    await dialog(page).locator(".settings-search .icon-btn").click();
    await dialog(page).getByRole("tab", { name: "General" }).click();
    await search.fill("zoom");
    await dialog(page).getByRole("button", { name: "Zoom in" }).focus();
    await page.keyboard.press("Control+f");
    assert.equal(await page.evaluate(() => [document.activeElement?.getAttribute("aria-label"), getSelection()?.toString() || document.activeElement.value.slice(document.activeElement.selectionStart, document.activeElement.selectionEnd)].join(":")), "Search settings:zoom");
    await page.keyboard.press("Escape");
    assert.equal(await search.inputValue(), "");
    await dialog(page).waitFor();
    await page.keyboard.press("Escape");
    await dialog(page).waitFor({ state: "detached" });
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("saves the name and the notes preferences, and shows the banner when a save fails", async () => {
    const page = await demo();
    await openSettings(page, "General");
    const name = dialog(page).getByRole("textbox", { name: "Your name" });
    assert.equal(await name.inputValue(), "Sam");
    // A blank name goes back to the stored one; a new one is trimmed and saved.
    await name.fill("   ");
    await name.press("Enter");
    assert.equal(await name.inputValue(), "Sam");
    await name.fill("  Moss ");
    await name.press("Enter");
    await page.getByRole("button", { name: "You" }).locator(".avatar-initial", { hasText: "M" }).waitFor();
    await page.evaluate(() => window.__quillvaneDemo.failNext("saveUserName", "couldn't write settings.json: disk full"));
    await name.fill("Ann");
    await name.press("Enter");
    const banner = dialog(page).getByRole("alert");
    await banner.getByText("Couldn't save that change. Try again.").waitFor();
    await banner.getByText("Details").click();
    await banner.getByText("couldn't write settings.json: disk full").waitFor();
    await screenshot(page, "settings-save-failed");

    await dialog(page).getByRole("tab", { name: "Notes" }).click();
    const template = dialog(page).getByRole("textbox", { name: "Daily note template" });
    assert.equal(await template.inputValue(), "Templates/Daily");
    await template.fill("Templates/Journal");
    await template.press("Enter");
    await dialog(page).getByText("There's no note at").waitFor();
    assert.equal(await page.evaluate(() => window.__quillvaneDemo.prefs("notes").dailyTemplate), "Templates/Journal.md");
    await page.keyboard.press("Escape");
    await openSettings(page, "Notes");
    assert.equal(await dialog(page).getByRole("textbox", { name: "Daily note template" }).inputValue(), "Templates/Journal");
    await page.context().close();
  });
});

describe("AI chat settings", () => {
  it("chooses an Ollama model, and says when Ollama can't be reached", async () => {
    const page = await demo();
    await openSettings(page, "AI chat");
    await dialog(page).getByText("Choose a model to get written answers. Until then, the AI chat only finds notes.").waitFor();
    const select = dialog(page).getByRole("button", { name: "Ollama model" });
    await select.click();
    const list = page.getByRole("listbox", { name: "Ollama model" });
    assert.deepEqual(await list.getByRole("option").allTextContents(), ["None (only find notes)", "qwen3:8b", "llama3.2:3b"]);
    // Keys: Down moves, a letter jumps to the next option that begins with it, Enter picks.
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("l");
    await page.keyboard.press("Enter");
    await list.waitFor({ state: "detached" });
    assert.equal(await select.textContent(), "llama3.2:3b");
    await dialog(page).getByText("Choose a model to get written answers.").waitFor({ state: "detached" });
    assert.equal((await page.evaluate(() => window.__quillvaneDemo.settings())).ollama_model, "llama3.2:3b");

    // An address that doesn't answer, then a listing that fails otherwise.
    await page.evaluate(() => window.__quillvaneDemo.failNext("ollamaModels", "Couldn't reach Ollama at http://127.0.0.1:9: connection refused"));
    await dialog(page).getByRole("textbox", { name: "Ollama address" }).fill("http://127.0.0.1:9");
    await dialog(page).getByRole("textbox", { name: "Ollama address" }).press("Enter");
    await dialog(page).getByText("Ollama isn't running at this address.").waitFor();
    await dialog(page).getByRole("button", { name: "Get Ollama" }).waitFor();
    // The saved model stays offered while the list can't be had.
    assert.equal(await select.textContent(), "llama3.2:3b");
    await screenshot(page, "settings-ai-ollama-unreachable");
    await page.evaluate(() => window.__quillvaneDemo.failNext("ollamaModels", "Ollama answered 500"));
    await dialog(page).getByRole("button", { name: "Try again" }).click();
    await dialog(page).getByText("Ollama couldn't list its models.").waitFor();
    await page.evaluate(() => window.__quillvaneDemo.models([]));
    await dialog(page).getByRole("button", { name: "Try again" }).click();
    await dialog(page).getByText("Ollama has no models yet.").waitFor();
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("stores an Anthropic key, never shows it back, removes it, and says when Anthropic refuses it", async () => {
    const page = await demo();
    await openSettings(page, "AI chat");
    await dialog(page).getByRole("radio", { name: /^Claude, with an API key/ }).click();
    const key = dialog(page).getByRole("textbox", { name: "API key" }).or(dialog(page).locator('input[aria-label="API key"]'));
    await key.waitFor();
    assert.equal(await key.getAttribute("type"), "password");
    await dialog(page).getByText("Get a key from the").waitFor();
    assert.equal(await dialog(page).getByRole("button", { name: "Save" }).isDisabled(), true);

    // A key Anthropic refuses: the field comes back with the rejection.
    await key.fill("not-a-key");
    await key.press("Enter");
    await dialog(page).getByText("Anthropic didn't accept this key. Check it and paste it again.").waitFor();
    assert.equal(await key.inputValue(), "");

    await key.fill("  sk-ant-demo-123  ");
    await dialog(page).getByRole("button", { name: "Save" }).click();
    await dialog(page).getByText("Kept in your system's keychain.").waitFor();
    await dialog(page).getByText("Saved", { exact: true }).waitFor();
    assert.equal(await dialog(page).locator('input[aria-label="API key"]').count(), 0);
    assert.equal(await page.evaluate(() => document.querySelector(".dialog.settings").textContent.includes("sk-ant")), false);
    // The recommended model is shown when none is saved; choosing it again stores nothing.
    const model = dialog(page).getByRole("button", { name: "Claude model" });
    assert.equal(await model.textContent(), "Claude Sonnet 4.5 (recommended)");
    await model.click();
    await page.getByRole("option", { name: "Claude Opus 4.1" }).click();
    assert.equal((await page.evaluate(() => window.__quillvaneDemo.settings())).anthropic_model, "claude-opus-4-1");
    await model.click();
    await page.getByRole("option", { name: "Claude Sonnet 4.5 (recommended)" }).click();
    assert.equal((await page.evaluate(() => window.__quillvaneDemo.settings())).anthropic_model, "");
    await screenshot(page, "settings-ai-anthropic-saved");

    // Replace shows the field again, focused; Remove forgets the key.
    await dialog(page).getByRole("button", { name: "Replace" }).click();
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("aria-label")), "API key");
    await page.keyboard.press("Escape");
    await openSettings(page, "AI chat");
    await dialog(page).getByRole("button", { name: "Remove" }).click();
    await dialog(page).getByText("Get a key from the").waitFor();
    assert.equal((await page.evaluate(() => window.__quillvaneDemo.settings())).anthropic_key, "none");

    // A failed key save shows the banner and keeps what was stored.
    await page.evaluate(() => window.__quillvaneDemo.failNext("saveAnthropicKey", "the keychain is locked"));
    await dialog(page).locator('input[aria-label="API key"]').fill("sk-ant-x");
    await dialog(page).getByRole("button", { name: "Save" }).click();
    await dialog(page).getByRole("alert").getByText("Couldn't save that change. Try again.").waitFor();
    assert.equal((await page.evaluate(() => window.__quillvaneDemo.settings())).anthropic_key, "none");
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("leads from the ask panel's model button to the AI chat tab, and answers the same question once a model is chosen", async () => {
    const page = await demo();
    await page.evaluate(() => window.__quillvaneDemo.needModel(true));
    await page.getByRole("button", { name: "AI", exact: true }).click();
    const panel = page.getByRole("region", { name: "AI" });
    const box = panel.getByRole("textbox", { name: "Ask your memory" });
    await box.fill("Atlas launch plan");
    await box.press("Enter");
    await panel.getByText("Choose a model in Settings to get answers. These notes match:").waitFor();
    await panel.getByRole("button", { name: "Choose a model" }).click();
    await dialog(page).getByRole("button", { name: "Ollama model" }).waitFor();
    assert.equal(await dialog(page).getByRole("tab", { name: "AI chat" }).getAttribute("aria-selected"), "true");
    await dialog(page).locator(".settings-flash[data-anchor='ai-model']").waitFor();
    await dialog(page).getByRole("button", { name: "Ollama model" }).click();
    await page.getByRole("option", { name: "qwen3:8b" }).click();
    await page.keyboard.press("Escape");
    await dialog(page).waitFor({ state: "detached" });
    // The question that only found notes is answered in its place.
    await panel.locator(".turn .reply").waitFor();
    assert.deepEqual(await panel.locator(".turn .question").allTextContents(), ["Atlas launch plan"]);
    assert.equal(await panel.getByText("Choose a model in Settings to get answers.").count(), 0);
    assert.equal(await panel.locator(".model-badge").textContent(), "qwen3:8b");
    const asked = await page.evaluate(() => window.__quillvaneDemo.asks().map((a) => a.question));
    assert.deepEqual(asked, ["Atlas launch plan", "Atlas launch plan"]);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("shows a dot on the AI button while an answer is written out of sight", async () => {
    const page = await demo();
    await page.getByRole("button", { name: "AI", exact: true }).click();
    const panel = page.getByRole("region", { name: "AI" });
    await panel.getByRole("textbox", { name: "Ask your memory" }).fill("Atlas launch plan");
    await panel.getByRole("textbox", { name: "Ask your memory" }).press("Enter");
    const ai = page.getByRole("button", { name: "AI", exact: true });
    assert.equal(await ai.locator(".activity-dot").count(), 0);
    await page.getByRole("button", { name: "Explorer", exact: true }).click();
    await ai.locator(".activity-dot").waitFor();
    await ai.click();
    assert.equal(await ai.locator(".activity-dot").count(), 0);
    await panel.locator(".turn-actions").waitFor();
    await page.getByRole("button", { name: "Explorer", exact: true }).click();
    assert.equal(await ai.locator(".activity-dot").count(), 0);
    await page.context().close();
  });
});

describe("Agents settings", () => {
  it("turns agent memory off and on, and leaves the switch where it was when that fails", async () => {
    const page = await demo();
    await openSettings(page, "Agents");
    const memory = dialog(page).getByRole("switch", { name: "Agent memory" });
    await dialog(page).getByText("Agents get your cortex when a session starts.").waitFor();
    assert.equal(await memory.getAttribute("aria-checked"), "true");
    await memory.click();
    await notices(page).getByText("Agent memory is off. New sessions start without it.").waitFor();
    assert.equal(await memory.getAttribute("aria-checked"), "false");
    await dialog(page).getByText("New agent sessions start without memory.").waitFor();
    assert.equal(await dialog(page).getByText("Codex, Cursor and Gemini").count(), 0);

    await page.evaluate(() => window.__quillvaneDemo.failNext("setAgentsEnabled", "Couldn't find quillvane. Reinstall Quillvane, or put quillvane on your PATH."));
    await memory.click();
    await notices(page).getByText("Couldn't turn agent memory on. Couldn't find quillvane. Reinstall Quillvane, or put quillvane on your PATH.").waitFor();
    assert.equal(await memory.getAttribute("aria-checked"), "false");
    assert.equal(await memory.isDisabled(), false);

    await memory.click();
    await notices(page).getByText("Agent memory is on. New sessions use Atlas.").waitFor();
    assert.equal(await memory.getAttribute("aria-checked"), "true");
    await page.context().close();
  });

  it("gives agents the open cortex, shows the set-up command quoted for the shell, and copies the report", async () => {
    const page = await demo();
    await page.context().grantPermissions(["clipboard-read", "clipboard-write"]);
    await page.evaluate(() => window.__quillvaneDemo.agents({ cortex: "/home/sam/it's $(notes)" }));
    await openSettings(page, "Agents");
    const cortexRow = dialog(page).locator('[data-row="agents-cortex"]');
    await cortexRow.getByText("it's $(notes)").waitFor();
    const command = dialog(page).locator(".command-line code");
    assert.equal(await command.textContent(), `quillvane setup codex --cortex '/home/sam/it'\\''s $(notes)'`);
    await dialog(page).getByRole("radio", { name: "Gemini" }).click();
    assert.equal(await command.textContent(), `quillvane setup gemini --cortex '/home/sam/it'\\''s $(notes)'`);
    await dialog(page).locator(".command-line").getByRole("button", { name: "Copy" }).click();
    await dialog(page).locator(".command-line").getByRole("button", { name: "Copied" }).waitFor();
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), `quillvane setup gemini --cortex '/home/sam/it'\\''s $(notes)'`);

    await page.evaluate(() => window.__quillvaneDemo.failNext("useCortexForAgents", "couldn't write agents.json: read-only file system"));
    await cortexRow.getByRole("button", { name: "Use Atlas" }).click();
    await notices(page).getByText("Couldn't give agents Atlas. couldn't write agents.json: read-only file system").waitFor();
    await cortexRow.getByText("it's $(notes)").waitFor();
    await cortexRow.getByRole("button", { name: "Use Atlas" }).click();
    await notices(page).getByText("Agents now use Atlas.").waitFor();
    await cortexRow.getByRole("button", { name: "Use Atlas" }).waitFor({ state: "detached" });
    assert.equal(await command.textContent(), "quillvane setup gemini --cortex 'Atlas'");

    await dialog(page).getByRole("button", { name: "Copy report" }).click();
    await dialog(page).locator('[data-row="report"]').getByRole("button", { name: "Copied" }).waitFor();
    const report = JSON.parse(await page.evaluate(() => navigator.clipboard.readText()));
    assert.equal(report.status, "connected");
    assert.equal(report.agents.cortex, "Atlas");
    assert.match(await page.evaluate(() => navigator.clipboard.readText()), /^\{\n  "exe": "quillvane",/);
    await page.context().close();
  });

  it("connects Claude Code and shows what set-up printed; says when connecting fails", async () => {
    const page = await demo();
    await page.evaluate(() => window.__quillvaneDemo.agents({ connected: false }));
    await openSettings(page, "Agents");
    const row = dialog(page).locator('[data-row="claude-code"]');
    await row.getByText("Not connected").waitFor();
    await row.getByText("Connect to give Claude Code memory in every project.").waitFor();
    await row.getByText("Details").click();
    await row.getByText("Claude Code doesn't have Quillvane's memory tools.").waitFor();

    await page.evaluate(() => window.__quillvaneDemo.failNext("connectClaudeCode", "`claude mcp add` failed: permission denied"));
    await row.getByRole("button", { name: "Connect" }).click();
    await notices(page).getByText("Couldn't connect Claude Code. `claude mcp add` failed: permission denied").waitFor();
    await row.getByText("Not connected").waitFor();

    await row.getByRole("button", { name: "Connect" }).click();
    await notices(page).getByText("Claude Code is connected.").waitFor();
    await row.getByText("Connected", { exact: true }).waitFor();
    assert.equal(
      await row.locator(".setup-summary").textContent(),
      [
        "Connected Claude Code, in every project, to Quillvane",
        "  agent cortex Atlas",
        "  MCP server   quillvane -> /home/you/.local/bin/quillvane mcp serve --client claude-code",
        "  hooks        briefing at session start, save reminder after edits (/home/you/.claude/settings.json)",
        "  skills       /quillvane-save, quillvane-search",
        "  permission   mcp__quillvane tools run without asking",
        "Start a new Claude Code session to use it.",
      ].join("\n"),
    );
    await screenshot(page, "settings-agents-connected");
    await page.context().close();
  });

  it("repairs Claude Code's connection, and says connected only when it is", async () => {
    const page = await demo();
    await page.evaluate(() => window.__quillvaneDemo.agents({ outdated: true }));
    await openSettings(page, "Agents");
    const row = dialog(page).locator('[data-row="claude-code"]');
    await row.getByText("Needs repair").waitFor();
    await row.getByText("Part of the connection is out of date.").waitFor();
    await screenshot(page, "settings-agents-needs-repair");

    await page.evaluate(() => window.__quillvaneDemo.failNext("repairAgents", "Couldn't find quillvane. Reinstall Quillvane, or put quillvane on your PATH."));
    await row.getByRole("button", { name: "Repair" }).click();
    await notices(page).getByText("Couldn't connect Claude Code. Couldn't find quillvane. Reinstall Quillvane, or put quillvane on your PATH.").waitFor();
    await row.getByText("Needs repair").waitFor();

    // A repair that turns out off (agents were turned off meanwhile) is not "connected".
    await page.evaluate(() => window.__quillvaneDemo.agents({ enabled: false }));
    await row.getByRole("button", { name: "Repair" }).click();
    await notices(page).getByText("Agent memory is off. New sessions start without it.").waitFor();
    assert.equal(await notices(page).getByText("Claude Code is connected.").count(), 0);

    await page.evaluate(() => window.__quillvaneDemo.agents({ enabled: true, outdated: true }));
    await dialog(page).getByRole("tab", { name: "General" }).click();
    await dialog(page).getByRole("tab", { name: "Agents" }).click();
    await row.getByRole("button", { name: "Repair" }).click();
    await notices(page).getByText("Claude Code is connected.").waitFor();
    await row.getByText("Connected", { exact: true }).waitFor();
    await page.context().close();
  });
});
