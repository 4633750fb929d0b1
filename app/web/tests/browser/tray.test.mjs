// The tray program's pages (menu, overlay pill, quick note) in a real browser, on the stand-in
// tray (src/tray/fakeTray.ts): the test sets it up before the page loads (window.__traySetup),
// acts as the rest of the world through window.__tray, and reads the calls the page made.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { readdirSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { NOW, dist, screenshot, session } from "./support.mjs";

const tab = session();

const SIZES = { menu: { width: 280, height: 300 }, pill: { width: 196, height: 40 }, quick: { width: 600, height: 640 } };

// A tray page at its window's size; `setup` starts the stand-in tray in another state.
async function openTray(name, { setup = {}, colorScheme = "dark", deviceScaleFactor = 1, platform, reducedMotion = "reduce" } = {}) {
  const context = await tab.browser.newContext({ viewport: SIZES[name], reducedMotion, colorScheme, deviceScaleFactor });
  await context.clock.install({ time: NOW });
  await context.addInitScript(([s, p]) => {
    window.__traySetup = s;
    if (p) Object.defineProperty(navigator, "platform", { get: () => p });
  }, [setup, platform]);
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(`${tab.server.url}tray-demo.html?page=${name}`);
  await page.waitForSelector("#root > *");
  await page.evaluate(() => document.fonts.ready);
  page.errors = errors;
  return page;
}

const calls = (page, name) => page.evaluate((n) => window.__tray.calls.filter(([c]) => c === n).map(([, a]) => a), name);
const emit = (page, event, payload = null) => page.evaluate(([e, p]) => window.__tray.emit(e, p), [event, payload]);
// Runs the page's pending animation frames and timers up to `ms` later on the page's clock.
const later = (page, ms = 50) => page.clock.runFor(ms);
// The menu's last fit once it is the panel's size: the page measures on the browser's own resize
// notice, which comes with a real frame, and asks on the animation frame after it, on the page's
// clock; so each round gives the browser real time for a frame and then runs the clock on.
async function fitted(page) {
  const box = await page.locator(".tray-menu").boundingBox();
  const want = { width: Math.ceil(box.width), height: Math.ceil(box.height) };
  let last;
  for (let round = 0; round < 200; round++) {
    last = (await calls(page, "menu_fit")).at(-1);
    if (last?.width === want.width && last?.height === want.height) return last;
    await new Promise((done) => setTimeout(done, 10));
    await later(page);
  }
  return last;
}

const STATUS = {
  name: "Quillvane",
  path: "/home/ann/projects/clients/northwind/research/Quillvane",
  agents: "Agents use this cortex",
  serving: "Running",
  sessions: "Claude Code ×2, codex",
  kind: "running",
  address: "localhost:41537",
  count: 3,
};

describe("tray menu", () => {
  it("shows the cortex and the server, follows the status, and fits its window to the panel", async () => {
    const page = await openTray("menu", { setup: { status: null } });
    await later(page);
    const header = page.locator(".tray-menu-cortex");
    assert.equal(await header.locator(".tray-menu-name").textContent(), "Quillvane");
    assert.equal(await page.locator(".tray-menu-rows").count(), 0);
    const first = await fitted(page);
    await emit(page, "tray-status", { ...STATUS, agents: "Agents are off" });
    await later(page);
    assert.equal(await page.locator(".tray-menu-row dd").first().textContent(), "localhost:41537");
    assert.equal(await page.locator(".tray-menu-note").textContent(), "Agents are off");
    const grown = await fitted(page);
    const box = await page.locator(".tray-menu").boundingBox();
    assert.deepEqual(grown, { width: Math.ceil(box.width), height: Math.ceil(box.height) });
    assert.ok(grown.height > first.height, `the window grows with the rows: ${first.height} → ${grown.height}`);
    // The server stopped: its state in faint words, the dot out, no tooltip; nobody connected.
    await emit(page, "tray-status", { ...STATUS, serving: "Not running", kind: "none", address: null, sessions: "None", count: 0 });
    await later(page);
    const server = page.locator(".tray-menu-row").first();
    assert.equal(await server.locator("dd").textContent(), "Not running");
    assert.equal(await server.locator("dd").getAttribute("class"), "faint");
    assert.equal(await server.getAttribute("title"), null);
    assert.equal(await server.locator(".tray-menu-dot.live").count(), 0);
    assert.equal(await page.locator(".tray-menu-row").nth(1).locator("dd.faint").textContent(), "None");
    assert.equal(await page.locator(".tray-menu-note").count(), 0);
    assert.deepEqual(page.errors, []);
  });

  it("moves among its four actions with the arrow keys, round the ends, and hides on Escape", async () => {
    const page = await openTray("menu", { setup: { status: STATUS } });
    await later(page);
    const focused = () => page.evaluate(() => document.activeElement?.querySelector(".tray-menu-label")?.textContent);
    // Loaded in a window already shown (whose "menu-open" came before the page listened), it
    // takes the focus itself. A "menu-open" that comes late, after the person has moved, leaves
    // the focus where it is; once the menu has lost the keyboard (hidden), the next showing
    // starts at the first action.
    assert.equal(await focused(), "Quick note");
    await page.keyboard.press("ArrowDown");
    await emit(page, "menu-open");
    await later(page);
    assert.equal(await focused(), "Open Quillvane");
    await page.evaluate(() => dispatchEvent(new Event("blur")));
    await emit(page, "menu-open");
    await later(page);
    assert.equal(await focused(), "Quick note");
    const seen = [];
    for (const key of ["ArrowUp", "ArrowUp", "ArrowDown", "ArrowDown", "ArrowDown"]) {
      await page.keyboard.press(key);
      seen.push(await focused());
    }
    assert.deepEqual(seen, ["Quit Quillvane", "Show overlay", "Quit Quillvane", "Quick note", "Open Quillvane"]);
    // Enter presses the focused item; the overlay switch turns with the program's answer.
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    await later(page);
    const overlay = page.getByRole("menuitemcheckbox", { name: "Show overlay" });
    assert.equal(await overlay.getAttribute("aria-checked"), "false");
    await overlay.click();
    assert.equal(await overlay.getAttribute("aria-checked"), "true");
    assert.deepEqual(await calls(page, "tray_act"), [{ action: "overlay" }, { action: "overlay" }]);
    await page.keyboard.press("Escape");
    assert.equal((await calls(page, "menu_hide")).length, 1);
  });

  for (const scheme of ["dark", "light"]) {
    it(`looks right in ${scheme}`, async () => {
      const page = await openTray("menu", { colorScheme: scheme, setup: { status: { ...STATUS, agents: "Agents use another cortex: Work" } } });
      await later(page);
      await page.locator(".tray-menu-item").nth(2).hover();
      await screenshot(page, `tray-menu-${scheme}`, { keepPointer: true });
      // The long path keeps its end: the cortex's own folder is in view.
      const path = page.locator(".tray-menu-path");
      assert.ok(await path.evaluate((e) => e.scrollWidth > e.clientWidth), "the path is cut");
      assert.equal(await page.locator(".tray-menu-cortex").getAttribute("title"), STATUS.path);
    });
  }
});

describe("tray pill", () => {
  for (const [ratio, size] of [[1, { width: 196, height: 40 }], [1.25, { width: 245, height: 50 }], [1.5, { width: 294, height: 60 }]]) {
    it(`asks once for its size in physical pixels at a ratio of ${ratio}`, async () => {
      const page = await openTray("pill", { deviceScaleFactor: ratio });
      await later(page);
      assert.deepEqual(await calls(page, "pill_fit"), [size]);
    });
  }

  it("grows under the pointer, shows the keys by the platform, and opens the quick note", async () => {
    const page = await openTray("pill", { platform: "MacIntel" });
    const pill = page.locator(".pill");
    assert.deepEqual(await pill.evaluate((e) => [e.offsetWidth, e.offsetHeight]), [44, 8]);
    assert.deepEqual(await page.locator(".pill-keys kbd").allTextContents(), ["⌃", "⌥", "N"]);
    await page.mouse.move(10, 20);
    assert.deepEqual(await pill.evaluate((e) => [e.offsetWidth, e.offsetHeight]), [188, 32]);
    await pill.click();
    assert.equal((await calls(page, "pill_open")).length, 1);
  });

  for (const scheme of ["dark", "light"]) {
    it(`looks right in ${scheme}, at rest and grown`, async () => {
      const page = await openTray("pill", { colorScheme: scheme });
      await page.mouse.move(10, 20);
      await screenshot(page, `tray-pill-${scheme}`, { keepPointer: true });
      assert.deepEqual(await page.locator(".pill-keys kbd").allTextContents(), ["Ctrl", "Alt", "N"]);
    });
  }
});

describe("tray pages", () => {
  it("follow the desktop window's theme, and their security policy stops inline script", async () => {
    const theme = { name: "Mine", base: "light", accent: "#ff0000", roundness: 2, vars: { "gray-0": "#fafafa", "bad;": "x" } };
    const page = await openTray("menu", { setup: { theme } });
    await later(page);
    const root = () => page.evaluate(() => [document.documentElement.dataset.theme, document.documentElement.dataset.look, getComputedStyle(document.documentElement).getPropertyValue("--accent").trim()]);
    assert.deepEqual(await root(), ["light", "followed", "#ff0000"]);
    await emit(page, "tray-theme", null);
    assert.deepEqual((await root()).slice(0, 2), ["dark", "dark"]);
    assert.equal(await page.evaluate(() => localStorage.getItem("quillvane.theme.followed")), "null");
    const ran = await page.evaluate(async () => {
      const s = document.createElement("script");
      s.textContent = "window.__inline = true";
      document.body.append(s);
      await new Promise((r) => setTimeout(r, 0));
      return window.__inline === true;
    });
    assert.equal(ran, false);
  });

  it("are stored for the tray program without the stand-in tray", () => {
    const stored = resolve(dist, "../dist-tray");
    const files = readdirSync(stored, { recursive: true }).filter((f) => /\.(html|js)$/.test(f));
    assert.ok(files.includes("quick.html") && files.some((f) => f.startsWith("assets/QuickPage-")), files.join(" "));
    for (const f of files) assert.ok(!readFileSync(join(stored, f), "latin1").includes("__traySetup"), `${f} carries the stand-in`);
  });
});

const NOTES = {
  "Templates/Daily.md": "# {{title}}\n\n## Log\n",
  "Templates/Meeting.md": "---\ntags: [meeting]\n---\n# Meeting\n\n## Attendees\n",
  "Inbox/Plan.md": "# Plan\n\nold words\n",
  "Projects/Atlas launch plan.md": "# Atlas launch plan\n\n- [ ] Draft the announcement\n",
};
const editor = (page) => page.locator(".quick-editor .cm-content");
// The editor's text, without its placeholder.
const text = (page) =>
  editor(page).evaluate((e) => [...e.querySelectorAll(".cm-line")].map((l) => [...l.childNodes].filter((n) => !n.classList?.contains("cm-placeholder")).map((n) => n.textContent).join("")).join("\n"));
const status = (page) => page.locator(".quick-status");
const disk = (page, path) => page.evaluate((p) => window.__tray.read(p), path);
const tray = (page, f, arg) => page.evaluate(([source, a]) => new Function("t", "a", `return (${source})(t, a)`)(window.__tray, a), [f.toString(), arg]);

async function openQuick(options = {}) {
  const page = await openTray("quick", { ...options, setup: { notes: NOTES, ...options.setup } });
  await later(page);
  await editor(page).click();
  return page;
}

describe("quick note", () => {
  it("moves its window when the main button goes down on the header's bare parts, not on its buttons", async () => {
    const page = await openQuick();
    const moves = async () => (await calls(page, "plugin:window|start_dragging")).length;
    const press = async (x, y, button = "left") => {
      await page.mouse.move(x, y);
      await page.mouse.down({ button });
      await page.mouse.up({ button });
    };
    const head = await page.locator(".quick-head").boundingBox();
    const spacer = await page.locator(".quick-drag").boundingBox();
    const button = await page.getByRole("button", { name: "New note", exact: true }).boundingBox();
    await press(head.x + 2, head.y + 2);
    await press(spacer.x + spacer.width / 2, spacer.y + spacer.height / 2);
    assert.equal(await moves(), 2);
    await press(button.x + button.width / 2, button.y + button.height / 2);
    await press(spacer.x + spacer.width / 2, spacer.y + spacer.height / 2, "right");
    assert.equal(await moves(), 2);
  });

  it("saves a draft once it has a title, then as the same note; adds daily lines; switches to templates", async () => {
    const page = await openQuick();
    await page.keyboard.type("short");
    await later(page, 900);
    assert.deepEqual(await calls(page, "quick_create"), []);
    await page.keyboard.type(" call to the printer people");
    await later(page, 900);
    await status(page).filter({ hasText: "Saved to short call to the printer people" }).waitFor();
    const path = "short call to the printer people.md";
    await page.keyboard.type("\n\nAsk for Ana.");
    await later(page, 900);
    await page.waitForFunction(() => window.__tray.calls.some(([c]) => c === "quick_write"));
    assert.match(await disk(page, path), /^---\nid: .*\n---\n\n# short call to the printer people\n\nshort call to the printer people\n\nAsk for Ana\.\n$/s);
    await page.keyboard.press("Shift+Tab");
    await status(page).filter({ hasText: "Already saved as a note: start a new one to change its template" }).waitFor();
    await page.keyboard.press("Control+Enter");
    await status(page).filter({ hasText: "Saved short call to the printer people" }).waitFor();
    assert.equal(await text(page), "");
    assert.equal((await calls(page, "quick_create")).length, 1);
    // Daily mode: Add is off while empty; a line goes under today's note, made from its template.
    await page.keyboard.press("Shift+Tab");
    assert.equal(await page.locator(".quick-mode").textContent(), "Daily note⇧Tab");
    assert.equal(await page.locator(".quick-daily").textContent(), "Adds a line to Daily/2026-12-01");
    assert.equal(await page.locator(".quick-save").isDisabled(), true);
    await page.keyboard.type("buy milk");
    await page.keyboard.press("Control+Enter");
    await status(page).filter({ hasText: "Added to Daily/2026-12-01" }).waitFor();
    assert.match(await disk(page, "Daily/2026-12-01.md"), /^---\n.*\n---\n\n# 2026-12-01\n\n## Log\n\n- \d\d:\d\d buy milk\n$/s);
    // On to the template: its body in the empty editor.
    await page.keyboard.press("Shift+Tab");
    assert.equal(await page.locator(".quick-mode").textContent(), "Meeting⇧Tab");
    assert.equal(await text(page), "## Attendees\n");
    assert.deepEqual(page.errors, []);
  });

  it("lists a recent note's title as the plain text a reader sees", async () => {
    const page = await openQuick({ setup: { notes: { "Inbox/**Bold** `plan` &amp; [more](x).md": "# Bold plan\n" } } });
    await page.keyboard.press("Control+e");
    assert.deepEqual(await page.locator(".quick-recent-title").allTextContents(), ["Bold plan & more"]);
  });

  it("never rewrites an opened note it did not change, and shows a change on disk instead of writing over it", async () => {
    const page = await openQuick();
    await page.keyboard.press("Control+e");
    await page.locator(".quick-recent-item").filter({ has: page.locator(".quick-recent-title", { hasText: /^Plan$/ }) }).click();
    assert.equal(await page.locator(".quick-title").inputValue(), "Plan");
    assert.equal(await page.locator(".quick-mode").textContent(), "Editing");
    await later(page, 900);
    assert.deepEqual(await calls(page, "quick_write"), []);
    await tray(page, (t) => t.write("Inbox/Plan.md", "# Plan\n\nthe agent's words\n"));
    await editor(page).click();
    await page.keyboard.press("End");
    await page.keyboard.type(" and mine");
    await later(page, 900);
    await status(page).filter({ hasText: "Couldn't save Inbox/Plan.md: " }).waitFor();
    assert.match(await status(page).getAttribute("class"), /error/);
    await page.keyboard.press("Control+Enter");
    await later(page);
    assert.equal(await disk(page, "Inbox/Plan.md"), "# Plan\n\nthe agent's words\n");
    assert.equal(await page.locator(".quick-title").inputValue(), "Plan");
  });

  it("dictates: the model's download with its progress, the listening wave while recording, and Ctrl+Alt+M", async () => {
    const page = await openQuick({ setup: { dictation: { available: true, reason: null, model_installed: false, model_bytes: 190_098_681 } } });
    const mic = page.locator(".quick-mic");
    await mic.click();
    const model = page.locator(".quick-model");
    await model.filter({ hasText: "Dictation needs a speech model (190 MB, once, stays on this device)." }).waitFor();
    await tray(page, (t) => t.holding.add("dictation_download"));
    await page.getByRole("button", { name: "Download" }).click();
    await page.waitForFunction(() => window.__tray.held.get("dictation_download")?.length === 1);
    await tray(page, (t) => t.progress(95_049_340, 0));
    await model.filter({ hasText: "Downloading the speech model… 50%" }).waitFor();
    await tray(page, (t) => (t.holding.delete("dictation_download"), t.settle("dictation_download", true)));
    await page.getByRole("button", { name: "Stop dictating" }).waitFor();
    assert.equal(await mic.getAttribute("aria-pressed"), "true");
    assert.equal(await page.locator(".quick-listening canvas.quick-wave").count(), 1);
    await tray(page, (t) => (t.speak({ kind: "level", value: 0.8 }), t.speak({ kind: "text", committed: "hello there", partial: "general" })));
    await later(page, 100);
    await screenshot(page, "tray-quick-dictating");
    assert.equal(await text(page), "hello there general");
    // Escape stops it and does not close the window.
    await page.keyboard.press("Escape");
    await page.getByRole("button", { name: "Dictate", exact: true }).waitFor();
    assert.deepEqual(await calls(page, "quick_hide"), []);
    // Ctrl+Alt+M: a new note in note mode, dictating; again: stops.
    for (const name of ["Stop dictating", "Dictate"]) {
      await tray(page, (t) => ((t.pendingDictate = true), t.emit("quick-dictate")));
      await page.getByRole("button", { name, exact: true }).waitFor();
    }
    assert.equal(await text(page), "");
    // Closing the window never leaves the microphone open behind it.
    await mic.click();
    await page.getByRole("button", { name: "Stop dictating" }).waitFor();
    const stops = (await calls(page, "dictation_stop")).length;
    await page.getByRole("button", { name: "Close" }).click();
    await page.getByRole("button", { name: "Dictate", exact: true }).waitFor();
    assert.equal((await calls(page, "dictation_stop")).length, stops + 1);
    assert.equal((await calls(page, "quick_hide")).length, 1);
  });

  for (const scheme of ["dark", "light"]) {
    it(`looks right in ${scheme}`, async () => {
      const page = await openQuick({ colorScheme: scheme });
      await page.keyboard.press("Control+e");
      await page.locator(".quick-title").fill("Printer follow-up");
      await editor(page).click();
      await page.keyboard.type("Ask **Ana** about the toner order.\n- [ ] call the shop\n- ");
      await later(page, 900);
      await status(page).filter({ hasText: "Saved to Printer follow-up" }).waitFor();
      await screenshot(page, `tray-quick-${scheme}`);
    });
  }
});
