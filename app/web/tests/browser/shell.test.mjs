// The shell in a real browser, on the demo back end (or the stand-in application where the
// in-application path is what is tested), driven by keyboard only unless a test says otherwise.
import assert from "node:assert/strict";
import { readdirSync } from "node:fs";
import { join } from "node:path";
import { describe, it } from "node:test";
import { baseReplies, fakeApp, settingsView } from "./fakeApp.mjs";
import { dist, editorOf, named, NOW, pages, row, screenshot, stored } from "./support.mjs";

const openPage = pages();

const tabs = (page) => page.$$eval(".pane", (panes) => panes.map((p) => [...p.querySelectorAll(".tab-title")].map((t) => t.textContent)));
const focused = (page) => page.evaluate(() => document.activeElement?.textContent?.trim() || document.activeElement?.getAttribute("aria-label"));

describe("onboarding", () => {
  it("asks the name, then the cortex, and saves the name (keyboard only)", async () => {
    const page = await openPage();
    const card = page.getByRole("dialog", { name: "Welcome to Quillvane" });
    await card.waitFor();
    assert.equal(await focused(page), "Get started");
    await page.keyboard.press("Enter");
    await page.getByText("What should we call you?").waitFor();
    assert.equal(await focused(page), "Your name");
    await page.keyboard.press("Enter");
    await page.getByText("What should we call you?").waitFor();
    await page.keyboard.type("  Ann ");
    await page.keyboard.press("Enter");
    await page.getByText("Welcome, Ann.").waitFor();
    await page.getByText("Where are your notes? Open a folder of Markdown notes, such as an Obsidian vault, or start fresh.").waitFor();
    assert.equal(await page.getByRole("radio", { name: /Start fresh/ }).getAttribute("aria-checked"), "true");
    await screenshot(page, "onboarding-cortex");
    // Tab through to Finish: Choose a folder…, Start fresh, Back, Finish.
    for (let i = 0; i < 16 && (await focused(page)) !== "Finish"; i++) await page.keyboard.press("Tab");
    assert.equal(await focused(page), "Finish");
    await page.keyboard.press("Enter");
    await card.waitFor({ state: "detached" });
    assert.equal(await page.getByRole("button", { name: "You" }).textContent(), "A");
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("stays on its step with the sentence when the switch fails, and saves no name", async () => {
    const now = Date.parse("2026-12-01T10:00:00Z");
    const replies = {
      ...baseReplies,
      obsidian_vaults: [
        { name: "Work", path: "/home/ann/Work", last_opened: now - 45 * 86_400_000 },
        { name: "Life", path: "/home/ann/Life", last_opened: null },
      ],
      switch_cortex: { reject: "/home/ann/Work can't be opened: permission denied" },
      save_user_name: settingsView("Ann"),
    };
    const page = await openPage({ init: fakeApp(replies) });
    await page.keyboard.press("Enter");
    await page.keyboard.type("Ann");
    await page.keyboard.press("Enter");
    await page.getByText("We found your Obsidian vaults. Pick one to bring your notes along.").waitFor();
    const work = page.getByRole("radio", { name: /Work/ });
    assert.equal(await work.getAttribute("aria-checked"), "true");
    assert.match(await work.textContent(), /Obsidian · opened a month ago/);
    for (let i = 0; i < 16 && (await focused(page)) !== "Finish"; i++) await page.keyboard.press("Tab");
    await page.keyboard.press("Enter");
    await page.getByRole("alert").waitFor();
    assert.equal(await page.getByRole("alert").textContent(), "/home/ann/Work can't be opened: permission denied");
    await page.getByText("Welcome, Ann.").waitFor();
    const calls = await page.evaluate(() => window.__calls.map(([c]) => c));
    assert.ok(calls.includes("switch_cortex"));
    assert.ok(!calls.includes("save_user_name"));
    assert.equal(await page.getByRole("button", { name: "Finish" }).isEnabled(), true);
    await screenshot(page, "onboarding-failed-switch");
    await page.context().close();
  });
});

describe("the shell", () => {
  for (const theme of ["dark", "light"]) {
    it(`draws in the ${theme} theme`, async () => {
      const page = await openPage({
        query: "?site",
        storage: { ...named, "quillvane.appearance": stored({ theme, zoom: 1, reduceMotion: false }) },
      });
      await page.getByRole("button", { name: /^Cortex: Atlas/ }).waitFor();
      assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), theme);
      assert.equal(await page.evaluate(() => document.documentElement.dataset.motion), "reduce");
      await screenshot(page, `shell-${theme}`);
      await page.context().close();
    });
  }

  it("changes the theme from Settings and keeps it across a reload (keyboard only)", async () => {
    const page = await openPage({
      query: "?site",
      storage: { ...named, "quillvane.appearance": stored({ theme: "dark", zoom: 1, reduceMotion: false }) },
    });
    await page.keyboard.press("Control+,");
    const settings = page.getByRole("dialog", { name: "Settings" });
    await settings.waitFor();
    // The search field has the focus: the theme row is found by typing.
    await page.keyboard.type("theme");
    await settings.getByRole("radio", { name: "Light" }).waitFor();
    for (let i = 0; i < 16 && (await focused(page)) !== "Light"; i++) await page.keyboard.press("Tab");
    assert.equal(await focused(page), "Light");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.documentElement.dataset.theme === "light");
    assert.equal(await settings.getByRole("radio", { name: "Light" }).getAttribute("aria-checked"), "true");
    // The first Escape clears the search, the second closes.
    await page.keyboard.press("Escape");
    await page.keyboard.press("Escape");
    await settings.waitFor({ state: "detached" });
    await page.reload();
    await page.waitForSelector(".app");
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), "light");
    await page.context().close();
  });

  it("finds and runs a command from the palette (keyboard only)", async () => {
    const page = await openPage({ query: "?site", storage: named });
    await page.keyboard.press("Control+p");
    const palette = page.getByRole("dialog", { name: "Command palette" });
    await palette.waitFor();
    await page.keyboard.type("toggle graph");
    const first = page.getByRole("option").first();
    assert.equal(await first.textContent(), "View: Toggle the graphCtrl+G");
    await screenshot(page, "palette-query");
    // One Escape closes it, query and all.
    await page.keyboard.press("Escape");
    await palette.waitFor({ state: "detached" });
    await page.keyboard.press("Control+p");
    assert.equal(await page.getByRole("combobox").inputValue(), "");
    await page.keyboard.type("toggle graph");
    await page.keyboard.press("Enter");
    await palette.waitFor({ state: "detached" });
    await page.waitForFunction(() => !document.querySelector(".graph-pane"));
    await page.keyboard.press("Control+p");
    await page.keyboard.press("Escape");
    await palette.waitFor({ state: "detached" });
    await page.context().close();
  });

  it("opens and creates notes from the quick switcher (keyboard only)", async () => {
    const page = await openPage({ query: "?site", storage: named });
    await page.keyboard.press("Control+o");
    await page.getByRole("dialog", { name: "Quick switcher" }).waitFor();
    await page.keyboard.type("pla");
    // The list of "p" or "pl" may be drawn on the way (it holds these notes too, in another
    // order): wait for the list of the whole query.
    await page.locator('[role="listbox"][data-query="pla"]').waitFor();
    const options = page.getByRole("option");
    await options.filter({ hasText: "Themes are plain JSON files" }).waitFor();
    assert.equal(await options.first().textContent(), "Plain Markdown");
    assert.equal(await options.last().textContent(), "Create “pla”");
    await screenshot(page, "switcher-query");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.querySelector(".tab.active .tab-title")?.textContent === "Plain Markdown");
    assert.equal(await page.locator(".titlebar-title").textContent(), "Plain Markdown");
    await page.keyboard.press("Control+o");
    await page.keyboard.type("Launch checklist");
    await page.keyboard.press("Shift+Enter");
    await page.waitForFunction(() => [...document.querySelectorAll(".tab-title")].some((t) => t.textContent === "Launch checklist"));
    await page.context().close();
  });

  it("keeps a tab opened just before the page reloads", async () => {
    const page = await openPage({ query: "?site", storage: named });
    await row(page, "Welcome").click();
    await page.waitForFunction(() => document.querySelector(".tab.active .tab-title")?.textContent === "Welcome");
    // At once: the layout is stored a moment after its last change, and the page leaves first.
    await page.reload();
    await page.waitForFunction(() => document.querySelector(".tab.active .tab-title")?.textContent === "Welcome");
    assert.deepEqual((await tabs(page)).flat(), ["Welcome", "Graph"]);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("draws the first note's editor with its tab once the editor's code has loaded, never an empty pane first", async () => {
    const page = await openPage({ query: "?site", storage: named });
    // The editor's code loads on its own once the shell is idle (the workspace asks for it when
    // it is first drawn); an import of it asked after the shell's has resolved once the shell's
    // has.
    await page.locator(".pane").first().waitFor();
    const chunk = readdirSync(join(dist, "assets")).find((f) => /^NoteEditor-.*\.js$/.test(f));
    await page.evaluate(async (url) => {
      await new Promise((idle) => requestIdleCallback(idle, { timeout: 3000 }));
      await import(url);
    }, `/assets/${chunk}`);
    await page.evaluate(() => {
      window.__panels = [];
      new MutationObserver((records) => {
        for (const r of records)
          for (const n of r.addedNodes) if (n instanceof HTMLElement && n.matches(".tab-view")) window.__panels.push(!!n.querySelector(".editor-host"));
      }).observe(document.body, { childList: true, subtree: true });
    });
    await page.keyboard.press("Control+o");
    await page.keyboard.type("Plain Markdown");
    await page.getByRole("option", { name: "Plain Markdown" }).first().waitFor();
    await page.keyboard.press("Enter");
    await page.locator(".tab-view:not([hidden]) .cm-content").waitFor();
    assert.deepEqual(await page.evaluate(() => window.__panels), [true]);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("shows the cortex picker and turns agent memory off and on (keyboard only)", async () => {
    const page = await openPage({ query: "?site", storage: named });
    await page.keyboard.press("Control+Shift+O");
    const picker = page.getByRole("dialog", { name: "Cortexes and agents" });
    await picker.waitFor();
    await picker.getByText("Open now").waitFor();
    await picker.getByText("23 notes · 4 memories · 9 decisions · 2 facts").waitFor();
    await picker.getByText("Cortexes you open show up here.").waitFor();
    await screenshot(page, "cortex-picker");
    for (let i = 0; i < 10 && (await focused(page)) !== "Agent memory"; i++) await page.keyboard.press("Tab");
    await page.keyboard.press("Space");
    await page.getByText("Agent memory is off. New sessions start without it.").waitFor();
    await picker.getByText("New agent sessions start without memory.").waitFor();
    await page.keyboard.press("Space");
    await page.getByText("Agent memory is on. New sessions use Atlas.").waitFor();
    await page.keyboard.press("Escape");
    await picker.waitFor({ state: "detached" });
    await page.context().close();
  });

  it("reports a failing switch from the cortex picker and keeps the cortex open (keyboard only)", async () => {
    const summary = { indexed: true, notes: 3, memories: 1, decisions: 0, facts: 0, links: 2, facts_due: 0, updated: null };
    const card = (name, path, open) => ({ path, name, exists: true, open, summary, problem: null });
    const replies = {
      ...baseReplies,
      settings: settingsView("Ann"),
      cortex_cards: [card("notes", "/home/ann/notes", true), card("Work", "/home/ann/Work", false)],
      switch_cortex: { reject: "/home/ann/Work can't be opened: permission denied" },
    };
    const page = await openPage({ init: fakeApp(replies), storage: named });
    await page.keyboard.press("Control+Shift+O");
    const picker = page.getByRole("dialog", { name: "Cortexes and agents" });
    await picker.getByRole("button", { name: "Open Work" }).waitFor();
    await page.keyboard.press("ArrowDown");
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute("aria-label")), "Open Work");
    await page.keyboard.press("Enter");
    const notice = page.locator(".notice.error .notice-message");
    await notice.waitFor();
    assert.equal(await notice.textContent(), "Couldn't open Work. /home/ann/Work can't be opened: permission denied");
    // Nothing opened: the switch layer is gone at once, without saying "Open".
    assert.equal(await page.locator(".switch-overlay").count(), 0);
    assert.equal(await picker.locator(".cortex-row .row-aside").textContent(), "4 notes");
    const calls = await page.evaluate(() => window.__calls.map(([c, a]) => (c === "switch_cortex" ? `${c} ${a.path}` : c)));
    assert.ok(calls.includes("switch_cortex /home/ann/Work"));
    await screenshot(page, "cortex-picker-failed-switch");
    await page.context().close();
  });

  it("shows the cortex a later switch opened after the page loaded", async () => {
    const page = await openPage({ init: fakeApp({ ...baseReplies, settings: settingsView("Ann") }), storage: named });
    const bar = (name) => page.getByRole("button", { name: new RegExp(`^Cortex: ${name}`) });
    await bar("notes").waitFor();
    // The switch whose reload made this page announces the cortex it shows: the page stays.
    await page.evaluate(() => window.__emit("cortex-switched", { root: "/home/ann/notes" }));
    await page.evaluate(() => (window.__same = true));
    // A switch asked for later applies only now, after this page asked which cortex it shows.
    const work = {
      cortex_info: { ...baseReplies.cortex_info, root: "/home/ann/Work" },
      settings: { ...settingsView("Ann"), cortex: "/home/ann/Work", recent_cortexes: ["/home/ann/Work", "/home/ann/notes"] },
    };
    await page.context().addInitScript((now) => {
      const app = window.__QUILLVANE__;
      const invoke = app.invoke;
      app.invoke = (cmd, args) => (cmd in now ? Promise.resolve(structuredClone(now[cmd])) : invoke(cmd, args));
    }, work);
    assert.equal(await page.evaluate(() => window.__same), true);
    await page.evaluate(() => window.__emit("cortex-switched", { root: "/home/ann/Work" }));
    await bar("Work").waitFor();
    assert.equal(await page.evaluate(() => window.__same), undefined);  // a new document
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("shows What's new after an older last-seen version and records the running one", async () => {
    const page = await openPage({ query: "?site", storage: { "quillvane.whatsNew.lastSeen": stored({ version: "0.8.6" }) } });
    const dialog = page.getByRole("dialog", { name: "What's new" });
    await dialog.waitFor();
    const versions = await dialog.locator("h3").evaluateAll((hs) => hs.map((h) => h.firstChild.textContent.trim()));
    assert.deepEqual(versions, ["Quillvane 0.9.1", "Quillvane 0.9.0", "Quillvane 0.8.9", "Quillvane 0.8.8", "Quillvane 0.8.7"]);
    await screenshot(page, "whats-new");
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    const seen = await page.evaluate(() => JSON.parse(localStorage.getItem("quillvane.whatsNew.lastSeen")).state.version);
    assert.equal(seen, "0.9.1");
    await page.reload();
    await page.waitForSelector(".app");
    await page.waitForTimeout(300);
    assert.equal(await dialog.count(), 0);
    await page.context().close();
  });
});

describe("panes and tabs", () => {
  async function openNote(page, title) {
    await page.keyboard.press("Control+o");
    await page.keyboard.type(title);
    await page.getByRole("option").first().filter({ hasText: title }).waitFor();
    await page.keyboard.press("Enter");
    await page.waitForFunction((t) => document.querySelector(".tab.active .tab-title")?.textContent === t, title);
  }

  it("drags tabs between panes and keeps the layout across a reload", async () => {
    const page = await openPage({ query: "?site", storage: named });
    await openNote(page, "Welcome");
    await openNote(page, "Themes");
    await openNote(page, "Settings");
    assert.deepEqual(await tabs(page), [["Welcome", "Themes", "Settings"], ["Graph"]]);

    // Drag "Themes" onto the bottom edge of its own pane: a new pane below.
    const drag = async (title, x, y) => {
      const tab = page.locator(".tab", { hasText: title });
      const box = await tab.boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.down();
      await page.mouse.move(box.x + 30, box.y + 20, { steps: 4 });
      await page.mouse.move(x, y, { steps: 8 });
      await page.mouse.up();
    };
    const first = await page.locator(".pane").first().boundingBox();
    await drag("Themes", first.x + first.width / 2, first.y + first.height - 20);
    assert.deepEqual(await tabs(page), [["Welcome", "Settings"], ["Themes"], ["Graph"]]);
    // A note onto the centre of the graph pane is refused; onto the other pane's centre accepted.
    const graph = await page.locator(".graph-pane").boundingBox();
    await drag("Settings", graph.x + graph.width / 2, graph.y + graph.height / 2);
    assert.deepEqual(await tabs(page), [["Welcome", "Settings"], ["Themes"], ["Graph"]]);
    const below = await page.locator(".pane").nth(1).boundingBox();
    await drag("Settings", below.x + below.width / 2, below.y + below.height / 2);
    assert.deepEqual(await tabs(page), [["Welcome"], ["Themes", "Settings"], ["Graph"]]);
    await screenshot(page, "panes-dragged");

    await page.waitForTimeout(400);
    await page.reload();
    await page.waitForSelector(".tab");
    assert.deepEqual(await tabs(page), [["Welcome"], ["Themes", "Settings"], ["Graph"]]);
    await page.context().close();
  });

  it("splits panes and moves tabs with the keyboard alone", async () => {
    const page = await openPage({ query: "?site", storage: named });
    await openNote(page, "Welcome");
    await openNote(page, "Themes");
    // The tab's menu from the keyboard: Shift+F10 on the focused tab.
    await page.locator(".tab.active", { hasText: "Themes" }).focus();
    await page.keyboard.press("Shift+F10");
    const menu = page.getByRole("menu", { name: "Themes tab" });
    await menu.waitFor();
    await page.keyboard.press("m");
    assert.equal(await focused(page), "Move to a new pane on the right");
    await page.keyboard.press("Enter");
    await menu.waitFor({ state: "detached" });
    assert.deepEqual(await tabs(page), [["Welcome"], ["Themes"], ["Graph"]]);
    // Ctrl+\ splits the current pane (the one the moved tab went to).
    await page.keyboard.press("Control+\\");
    assert.deepEqual(await tabs(page), [["Welcome"], ["Themes"], [], ["Graph"]]);
    // Arrow keys move between tabs of a strip; Delete closes the focused one.
    await page.locator(".tab", { hasText: "Welcome" }).focus();
    await page.keyboard.press("Delete");
    assert.deepEqual(await tabs(page), [["Themes"], [], ["Graph"]]);
    await page.context().close();
  });
});

describe("the window's title bar", () => {
  it("works the window, follows its maximised state, and saves the open note before the window closes", async () => {
    const text = "# Garden plan\n\nPlant the beans.\n";
    const summary = { id: "g1", path: "Garden plan.md", title: "Garden plan", folder: "user", kind: null, status: null, source: null, created: null, updated: null, review_due: null };
    const replies = {
      ...baseReplies,
      settings: settingsView("Ann"),
      tree: [{ path: "Garden plan.md", name: "Garden plan.md", is_dir: false, folder: "user", children: [] }],
      read_note: { summary, content: text, writable: true, tags: [], backlinks: [], outgoing: [] },
      save_note: "saved",
      tags: [],
      prefs_load: null,
      ...Object.fromEntries(["is_maximized", "minimize", "toggle_maximize", "internal_toggle_maximize", "start_dragging", "close"].map((op) => [`plugin:window|${op}`, op === "is_maximized" ? false : null])),
    };
    const page = await openPage({ init: fakeApp(replies), storage: named });
    // The window operations asked for since the last look, and the texts saved.
    let seen = 0;
    const asked = async () => {
      const all = await page.evaluate(() => window.__calls);
      const ops = all.slice(seen).filter(([c]) => c.startsWith("plugin:window|") || c === "save_note");
      seen = all.length;
      return ops.map(([c, a]) => (c === "save_note" ? `save_note ${a.content}` : c.slice("plugin:window|".length)));
    };
    const bar = page.getByRole("banner");
    await bar.getByRole("button", { name: "Minimize" }).click();
    await bar.getByRole("button", { name: "Maximize" }).click();
    await bar.getByRole("button", { name: "Close" }).click();
    assert.deepEqual(await asked(), ["is_maximized", "minimize", "toggle_maximize", "close"]);

    // The maximise button follows the window's state as the application reports it.
    await page.evaluate(() => window.__emit("window-state", { maximized: true }));
    await bar.getByRole("button", { name: "Restore" }).click();
    await page.evaluate(() => window.__emit("window-state", { maximized: false }));
    await bar.getByRole("button", { name: "Maximize" }).waitFor();

    // A press on the bar moves the window and a double press maximises it; a press on one of
    // the bar's controls does neither.
    const title = { position: { x: 700, y: 8 } };
    await bar.click(title);
    await bar.dblclick(title);
    await bar.getByRole("button", { name: "Hide the sidebar" }).click();
    await bar.getByRole("button", { name: "Show the sidebar" }).click();
    assert.deepEqual(await asked(), ["toggle_maximize", "start_dragging", "start_dragging", "internal_toggle_maximize"]);

    // Typed just before the window is asked to close (the page's clock stands still, so the
    // pause that saves has not come): the note is saved, then the window closes.
    await row(page, "Garden plan").click();
    await editorOf(page).locator(".cm-content").getByText("Plant the beans.").click();
    await page.clock.pauseAt(NOW);
    await page.keyboard.press("Control+End");
    await page.keyboard.type("Water them at dawn.");
    assert.deepEqual(await asked(), []);
    await page.evaluate(() => window.__emit("close-requested", null));
    await page.waitForFunction(() => window.__calls.some(([c]) => c === "plugin:window|close"));
    assert.deepEqual(await asked(), [`save_note ${text}Water them at dawn.`, "close"]);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});
