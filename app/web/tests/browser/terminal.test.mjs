// The terminal pane in a real browser: on the stand-in application, whose terminal_open hands its
// channels to the test (the test plays the shell), and on the demo, which has no terminals.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { baseReplies, fakeApp, settingsView } from "./fakeApp.mjs";
import { named, pages, screenshot } from "./support.mjs";

const openPage = pages();

const shell = { program: "/bin/bash", args: ["--login", "-i"], name: "bash" };
const replies = { ...baseReplies, settings: settingsView("Ann"), terminal_open: { id: 7, shell }, terminal_write: null, terminal_resize: null, terminal_close: null };

const calls = (page, name) => page.evaluate((n) => window.__calls.filter(([c]) => c === n).map(([, a]) => JSON.parse(JSON.stringify(a))), name);
// What the shell of the `n`th open says: bytes on its output channel, or its end on the exit channel.
const shellSays = (page, text, n = 0) =>
  page.evaluate(([t, i]) => window.__calls.filter(([c]) => c === "terminal_open")[i][1].output.onmessage(new TextEncoder().encode(t)), [text, n]);
const shellEnds = (page, code, n = 0) =>
  page.evaluate(([c, i]) => window.__calls.filter(([name]) => name === "terminal_open")[i][1].exit.onmessage(c), [code, n]);
const screen = (page) => page.locator(".tab-view:not([hidden]) .term-pane .xterm-rows").innerText();
const typed = async (page) => (await calls(page, "terminal_write")).map((a) => a.data).join("");

async function waitFor(check, what) {
  for (let i = 0; i < 200; i++) {
    if (await check()) return;
    await new Promise((r) => setTimeout(r, 25));
  }
  assert.fail(`timed out waiting for ${what}`);
}

describe("terminal pane", () => {
  it("shows the shell's output in the theme's colours, types into it, and starts a new shell on Enter after it ended", async () => {
    const page = await openPage({ init: fakeApp(replies), storage: named });
    await page.keyboard.press("Control+`");
    await page.locator(".term-pane .xterm-rows").waitFor();
    await waitFor(async () => (await calls(page, "terminal_open")).length === 1, "terminal_open");
    const [opened] = await calls(page, "terminal_open");
    assert.equal(opened.run, null);
    assert.ok(opened.cols > 20 && opened.rows > 5, JSON.stringify(opened));

    await shellSays(page, "bash-5.2$ \x1b[31mred\x1b[0m and plain\r\nbash-5.2$ ");
    await waitFor(async () => (await screen(page)).includes("red and plain"), "the output drawn");
    assert.equal(await page.locator(".term-pane .xterm-rows span", { hasText: "red" }).first().getAttribute("class"), "xterm-fg-1");
    const background = await page.locator(".term-pane .xterm-scrollable-element").evaluate((e) => getComputedStyle(e).backgroundColor);
    const pageBackground = await page.evaluate(() => {
      const probe = document.createElement("div");
      probe.style.color = getComputedStyle(document.documentElement).getPropertyValue("--bg");
      document.body.append(probe);
      const c = getComputedStyle(probe).color;
      probe.remove();
      return c;
    });
    assert.equal(background, pageBackground);

    await page.keyboard.type("ls -l");
    await page.keyboard.press("Enter");
    await waitFor(async () => (await typed(page)) === "ls -l\r", "the typed keys");
    // Ctrl+Shift+C copies, never a ^C to the shell; Ctrl+C without a selection is the shell's.
    await page.keyboard.press("Control+Shift+C");
    await page.keyboard.press("Control+c");
    await waitFor(async () => (await typed(page)) === "ls -l\r\x03", "Ctrl+C sent");
    await screenshot(page, "terminal-running");

    await shellEnds(page, 2);
    await waitFor(async () => (await screen(page)).includes("[shell ended (exit code 2). Press Enter to start a new one]"), "the ended line");
    await page.keyboard.type("x");
    await page.keyboard.press("Enter");
    await waitFor(async () => (await calls(page, "terminal_open")).length === 2, "a second terminal_open");
    assert.equal((await calls(page, "terminal_open"))[1].run, null);
    assert.equal(await typed(page), "ls -l\r\x03", "nothing typed into the ended shell");
    await shellEnds(page, 0, 1);
    await waitFor(async () => (await screen(page)).includes("[shell ended. Press Enter to start a new one]"), "the ended line without a code");
    await screenshot(page, "terminal-ended");

    // Closing the tab closes the running shell.
    await page.keyboard.press("Enter");
    await waitFor(async () => (await calls(page, "terminal_open")).length === 3, "a third terminal_open");
    await page.getByRole("button", { name: "Close Terminal" }).click();
    await waitFor(async () => (await calls(page, "terminal_close")).length === 1, "terminal_close");
    assert.deepEqual(await calls(page, "terminal_close"), [{ id: 7 }]);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("shows the end of a shell that ended before its open answered, and starts a new one on Enter", async () => {
    const page = await openPage({ init: fakeApp({ ...replies, terminal_open: { hold: true } }), storage: named });
    await page.keyboard.press("Control+`");
    await page.locator(".term-pane .xterm-rows").waitFor();
    await page.waitForFunction(() => !!window.__held.terminal_open);
    // The application sends the shell's end before the open's reply, as it does for a shell that exits at once.
    await shellEnds(page, 127);
    await page.evaluate((s) => window.__held.terminal_open.resolve({ id: 7, shell: s }), shell);
    await waitFor(async () => (await screen(page)).includes("[shell ended (exit code 127). Press Enter to start a new one]"), "the ended line");
    await page.keyboard.type("x");
    await page.keyboard.press("Enter");
    await waitFor(async () => (await calls(page, "terminal_open")).length === 2, "a second terminal_open");
    assert.deepEqual(await calls(page, "terminal_write"), [], "nothing typed into the ended shell");
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("copies the selection to the clipboard with Ctrl+Shift+C", async () => {
    const page = await openPage({ init: fakeApp(replies), storage: named });
    await page.context().grantPermissions(["clipboard-read", "clipboard-write"]);
    await page.keyboard.press("Control+`");
    await waitFor(async () => (await calls(page, "terminal_open")).length === 1, "terminal_open");
    await shellSays(page, "$ printf copyme\r\ncopyme\r\n$ ");
    await waitFor(async () => (await screen(page)).includes("copyme"), "the output drawn");
    const word = page.locator(".term-pane .xterm-rows > div").nth(1);
    const box = await word.boundingBox();
    await page.mouse.dblclick(box.x + 10, box.y + box.height / 2);
    await page.keyboard.press("Control+Shift+C");
    await waitFor(async () => (await page.evaluate(() => navigator.clipboard.readText())) === "copyme", "the clipboard holding the word");
    assert.equal(await typed(page), "", "the copy key is not the shell's");
    await page.context().close();
  });

  it("pastes the clipboard's text as input, and a resized pane resizes the shell", async () => {
    const page = await openPage({ init: fakeApp(replies), storage: named });
    await page.keyboard.press("Control+`");
    await waitFor(async () => (await calls(page, "terminal_open")).length === 1, "terminal_open");
    await page.locator(".term-pane textarea").evaluate((area) => {
      const data = new DataTransfer();
      data.setData("text/plain", "echo pasted");
      area.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
    });
    await waitFor(async () => (await typed(page)).includes("echo pasted"), "the paste typed");
    const before = (await calls(page, "terminal_open"))[0];
    await page.setViewportSize({ width: 900, height: 600 });
    await waitFor(async () => (await calls(page, "terminal_resize")).length > 0, "terminal_resize");
    const last = (await calls(page, "terminal_resize")).at(-1);
    assert.equal(last.id, 7);
    assert.ok(last.rows < before.rows, `${last.rows} < ${before.rows}`);
    await page.context().close();
  });

  it("opens Claude Code with the agent command, and says in the demo that terminals need the app", async () => {
    const app = await openPage({ init: fakeApp(replies), storage: named });
    await app.getByRole("button", { name: "Open Claude Code in a terminal" }).first().click();
    await waitFor(async () => (await calls(app, "terminal_open")).length === 1, "terminal_open");
    assert.equal((await calls(app, "terminal_open"))[0].run, "claude");
    await app.context().close();

    const demo = await openPage({ query: "?site", storage: named });
    await demo.keyboard.press("Control+`");
    await demo.locator(".term-pane .xterm-rows").waitFor();
    await waitFor(async () => (await screen(demo)).includes("Terminals need the Quillvane desktop app."), "the demo's sentence");
    await screenshot(demo, "terminal-demo");
    await demo.context().close();
  });

  it("continues the chat's Claude Code session in a terminal pane that types the resume command", async () => {
    const chat = { ...replies, settings: { ...settingsView("Ann"), answers_on: true, answer_provider: "claude_code" }, ask: { hold: true }, claude_code_resume: "claude --resume s-42", chats_list: [], chat_save: null };
    const page = await openPage({ init: fakeApp(chat), storage: named });
    await page.getByRole("button", { name: "AI", exact: true }).click();
    const panel = page.getByRole("region", { name: "AI" });
    await panel.getByRole("textbox", { name: "Ask your memory" }).fill("Where did we leave the launch?");
    await panel.getByRole("textbox", { name: "Ask your memory" }).press("Enter");
    await page.waitForFunction(() => !!window.__held.ask);
    // Claude Code answers, naming its session.
    await page.evaluate(() => {
      const events = window.__calls.find(([c]) => c === "ask")[1].events;
      for (const e of [
        { kind: "session", agent: "Claude Code", id: "s-42", resume: null },
        { kind: "token", text: "We stopped at the pricing page." },
        { kind: "done" },
      ])
        events.onmessage(e);
      window.__held.ask.resolve(null);
    });
    await panel.getByRole("button", { name: "Continue in Claude Code" }).click();
    await page.getByRole("tab", { name: /Claude/ }).waitFor();
    await waitFor(async () => (await calls(page, "terminal_open")).length === 1, "terminal_open");
    assert.deepEqual((await calls(page, "claude_code_resume")).map((a) => a.id), ["s-42"]);
    assert.equal((await calls(page, "terminal_open"))[0].run, "claude --resume s-42");
    await shellSays(page, "$ claude --resume s-42\r\n");
    await waitFor(async () => (await screen(page)).includes("claude --resume s-42"), "the command in the pane");
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});
