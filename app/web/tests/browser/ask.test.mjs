// The ask panel in a real browser on the demo back end: a streamed answer with its sources, the
// chat history, a question after the one-hour break, stopping an answer, continuing a Claude Code
// session, and what the panel tells the memory graph.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { named, NOW, pages, screenshot } from "./support.mjs";

const openPage = pages();

const demo = async () => {
  const page = await openPage({ query: "?site", storage: named });
  await page.getByRole("button", { name: "AI", exact: true }).click();
  return page;
};
const panel = (page) => page.getByRole("region", { name: "AI" });
const box = (page) => panel(page).getByRole("textbox", { name: "Ask your memory" });
const turns = (page) => panel(page).locator(".turn");

async function ask(page, question) {
  await box(page).fill(question);
  await box(page).press("Enter");
  await turns(page).last().locator(".question", { hasText: question }).waitFor();
  await turns(page).last().locator(".turn-actions").waitFor();
}

describe("ask panel", () => {
  it("streams an answer with numbered sources that open the cited note, and saves it as a memory", async () => {
    const page = await demo();
    await panel(page).getByText("What do you want to recall, Sam?").waitFor();
    assert.equal(await panel(page).getByRole("button", { name: "New chat" }).isDisabled(), true);
    assert.equal(await panel(page).locator(".model-badge").textContent(), "Choose a model");
    await box(page).fill("Atlas launch plan");
    await box(page).press("Enter");
    // While it works: the current step with its ellipsis, then the text growing.
    await panel(page).getByText("Searching “Atlas launch plan”…").waitFor();
    assert.equal(await box(page).getAttribute("placeholder"), "Ask your memory…");
    await panel(page).getByRole("button", { name: "Stop" }).waitFor();
    await panel(page).locator(".reply").waitFor();
    await panel(page).locator(".turn-actions").waitFor();
    assert.equal(await panel(page).locator(".chat-title").textContent(), "Atlas launch plan");
    assert.equal(await box(page).getAttribute("placeholder"), "Ask a follow-up…");
    assert.equal(await panel(page).locator(".steps-summary").textContent(), " Searched once, read 1 note");
    const sources = panel(page).locator(".source");
    assert.ok((await sources.count()) >= 1);
    const first = await sources.first().locator(".source-title").textContent();
    assert.equal(await sources.first().locator(".source-n").textContent(), "1");
    assert.match(await panel(page).locator(".reply").textContent(), /The demo has no model/);
    assert.equal(await panel(page).locator(".reply .cite").first().textContent(), "1");
    await screenshot(page, "ask-answer");

    await sources.first().click();
    await page.locator(".tab-title", { hasText: first }).waitFor();
    await panel(page).getByRole("button", { name: "Save as memory" }).click();
    await panel(page).getByRole("button", { name: "Saved to memory" }).waitFor();
    assert.equal(await panel(page).getByRole("button", { name: "Saved to memory" }).isDisabled(), true);
    const memory = await page.evaluate(() => window.__quillvaneDemo.read("memory/Atlas launch plan.md"));
    assert.match(memory, new RegExp(`^---\\nkind: insight\\nsource: ask\\n---\\n# Atlas launch plan\\n\\nIn the app, .*\\n\\nSources: \\[\\[${first}\\]\\]`, "s"));
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  // The box fits its text again whenever its width changes. Fitted inside the observer of its
  // size, each new height was reported as a "ResizeObserver loop" error in a frame where nothing
  // above the box changed size, as here, where only the box is narrowed.
  it("fits the question box to its text as it narrows, with no resize loop", async () => {
    const page = await demo();
    await box(page).fill("How did we decide which notes the agents keep, and why? ".repeat(3));
    const heights = [];
    for (let width = 360; width >= 200; width -= 8) {
      heights.push(
        await page.evaluate(async (width) => {
          const field = document.querySelector(".ask .ask-box");
          field.style.width = `${width}px`;
          await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
          return field.querySelector("textarea").getBoundingClientRect().height;
        }, width),
      );
    }
    assert.ok(heights.at(-1) > heights[0], `the box stayed ${heights[0]}px tall`);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("keeps the chats in the history list, opens, finds, renames and deletes them", async () => {
    const page = await demo();
    await ask(page, "Atlas launch plan");
    await panel(page).getByRole("button", { name: "New chat" }).click();
    assert.equal(await panel(page).locator(".chat-title").textContent(), "New chat");
    await panel(page).getByText("Recent").waitFor();
    assert.deepEqual(await panel(page).locator(".recent-chat").allTextContents(), ["Atlas launch planjust now"]);
    await page.clock.setFixedTime(new Date(NOW.getTime() + 5 * 60_000));
    await ask(page, "What did we decide about themes?");
    await panel(page).getByRole("button", { name: "Chats" }).click();
    const rows = panel(page).locator(".chat-row");
    await rows.nth(1).waitFor();
    assert.equal(await panel(page).locator(".chat-title").textContent(), "Chats");
    assert.deepEqual(await panel(page).locator(".chat-group-label").allTextContents(), ["Today"]);
    assert.deepEqual(await rows.locator(".chat-open").allTextContents(), ["What did we decide about themes?just now · 1 question", "Atlas launch plan5 min ago · 1 question"]);
    assert.equal(await rows.first().getAttribute("aria-current"), "true");
    await screenshot(page, "ask-history");

    const find = panel(page).getByRole("textbox", { name: "Find a chat" });
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("aria-label")), "Find a chat");
    await find.fill("atlas PLAN");
    assert.equal(await rows.count(), 1);
    await find.fill("kyoto");
    await panel(page).getByText("No chat is called that.").waitFor();
    await find.press("Escape");
    assert.equal(await rows.count(), 2);

    await rows.nth(1).hover();
    await rows.nth(1).getByRole("button", { name: "Rename" }).click();
    const name = panel(page).getByRole("textbox", { name: "Chat name" });
    await name.fill("Launch");
    await name.press("Enter");
    await panel(page).locator(".chat-row-title", { hasText: "Launch" }).waitFor();

    await rows.first().hover();
    await rows.first().getByRole("button", { name: "Delete" }).click();
    await rows.first().getByRole("button", { name: "Delete?" }).click();
    await panel(page).locator(".chat-row").nth(1).waitFor({ state: "detached" });
    assert.deepEqual(await rows.locator(".chat-row-title").allTextContents(), ["Launch"]);

    await rows.first().locator(".chat-open").click();
    assert.equal(await panel(page).locator(".chat-title").textContent(), "Launch");
    assert.equal(await panel(page).locator(".turn .question").textContent(), "Atlas launch plan");
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("starts a new chat after the one-hour break, and continues the earlier one on request", async () => {
    const page = await demo();
    await ask(page, "Atlas launch plan");
    await page.clock.setFixedTime(new Date(NOW.getTime() + 59 * 60_000));
    await ask(page, "What did we decide about themes?");
    assert.equal(await turns(page).count(), 2);
    await page.clock.setFixedTime(new Date(NOW.getTime() + (59 + 61) * 60_000));
    await ask(page, "Which facts are due?");
    assert.equal(await turns(page).count(), 1);
    assert.equal(await panel(page).locator(".chat-title").textContent(), "Which facts are due?");
    assert.equal(await panel(page).locator(".broke-off").textContent(), "New chat after a break · Continue “Atlas launch plan”");
    await screenshot(page, "ask-break");

    await panel(page).getByRole("button", { name: "Continue “Atlas launch plan”" }).click();
    await turns(page).nth(2).locator(".turn-actions").waitFor();
    assert.equal(await panel(page).locator(".chat-title").textContent(), "Atlas launch plan");
    assert.deepEqual(await turns(page).locator(".question").allTextContents(), ["Atlas launch plan", "What did we decide about themes?", "Which facts are due?"]);
    assert.equal(await panel(page).locator(".broke-off").count(), 0);
    await panel(page).getByRole("button", { name: "Chats" }).click();
    assert.deepEqual(await panel(page).locator(".chat-row-title").allTextContents(), ["Atlas launch plan"]);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("stops an answer mid-stream: the text stops growing, the turn is kept stopped and left out of the history", async () => {
    const page = await demo();
    await box(page).fill("Atlas launch plan");
    await box(page).press("Enter");
    const reply = turns(page).last().locator(".reply");
    await reply.waitFor();
    await panel(page).getByRole("button", { name: "Stop" }).click();
    await turns(page).last().getByText("Stopped.", { exact: true }).waitFor();
    const kept = await reply.textContent();
    assert.ok(kept.length > 0 && !kept.includes("the notes it would read"), kept);
    assert.equal(await page.evaluate(() => window.__quillvaneDemo.answering()), false);
    await page.waitForTimeout(800);
    assert.equal(await reply.textContent(), kept);
    assert.equal(await turns(page).last().locator(".turn-actions").count(), 0);
    assert.equal(await turns(page).last().locator(".source").count(), 0);
    assert.equal(await panel(page).getByRole("button", { name: "Stop" }).count(), 0);
    await panel(page).getByRole("button", { name: "Ask" }).waitFor();
    await screenshot(page, "ask-stopped");

    // The stopped turn is kept with the chat, and is not history for the next question.
    await ask(page, "What did we decide about themes?");
    const asks = await page.evaluate(() => window.__quillvaneDemo.asks());
    assert.deepEqual(asks.map((a) => [a.question, a.history.length]), [["Atlas launch plan", 0], ["What did we decide about themes?", 0]]);
    await ask(page, "Which facts are due?");
    const third = (await page.evaluate(() => window.__quillvaneDemo.asks()))[2];
    assert.deepEqual(third.history.map((h) => h.question), ["What did we decide about themes?"]);
    await panel(page).getByRole("button", { name: "New chat" }).click();
    await panel(page).locator(".recent-chat").first().click();
    assert.deepEqual(await turns(page).locator(".turn-note").allTextContents(), ["Stopped."]);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("continues a Claude Code session: the follow-up resumes it, and the turn offers the resume command", async () => {
    const page = await openPage({ query: "?site", storage: named });
    await page.context().grantPermissions(["clipboard-read", "clipboard-write"]);
    await page.evaluate(() => window.__quillvaneDemo.configure({ answers_on: true, answer_provider: "claude_code", claude_code_model: "" }));
    await page.getByRole("button", { name: "AI", exact: true }).click();
    await panel(page).locator(".model-badge", { hasText: "Claude Code" }).waitFor();
    await ask(page, "Atlas launch plan");
    const session = (await page.evaluate(() => window.__quillvaneDemo.asks()))[0];
    assert.equal(session.resume, null);
    const go = panel(page).getByRole("button", { name: "Continue in Claude Code" });
    await go.waitFor();
    const tip = await go.getAttribute("data-tip");
    const id = /^Resume Claude Code session (\S+)$/.exec(tip)?.[1];
    assert.ok(id, tip);
    await panel(page).getByRole("button", { name: "Copy the resume command" }).click();
    await panel(page).getByRole("button", { name: "Copy the resume command" }).getByText("Copied").waitFor();
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), `claude --resume ${id}`);
    await screenshot(page, "ask-claude-code");

    // The next question continues that session, with the answer before it as history.
    await ask(page, "What did we decide about themes?");
    const [, next] = await page.evaluate(() => window.__quillvaneDemo.asks());
    assert.equal(next.resume, id);
    assert.deepEqual(next.history.map((h) => h.question), ["Atlas launch plan"]);
    assert.equal(await panel(page).getByRole("button", { name: "Continue in Claude Code" }).count(), 2);

    // After the one-hour break the new chat starts a new session.
    await page.clock.setFixedTime(new Date(NOW.getTime() + 61 * 60_000));
    await ask(page, "Which facts are due?");
    const [, , fresh] = await page.evaluate(() => window.__quillvaneDemo.asks());
    assert.equal(fresh.resume, null);

    // The command runs in a terminal tab titled "Claude" below the current pane.
    await go.first().click();
    await page.getByRole("tab", { name: /Claude/ }).waitFor();
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("lights the answer's notes in the graph, highlights a source under the pointer, and puts the graph back to rest", async () => {
    const page = await demo();
    const seen = () => page.evaluate(() => window.__quillvaneDemo.graph());
    await ask(page, "Atlas launch plan");
    const lit = await seen();
    assert.equal(lit.length, 1);
    assert.equal(lit[0].kind, "answer");
    assert.equal(lit[0].extend, false);
    const ids = await page.evaluate(() => window.__quillvaneDemo.lastTrace().map((s) => s.to));
    assert.ok(ids.length >= 1);

    // A source row and a citation ask the graph to highlight their note while the pointer is on them.
    await panel(page).locator(".source").first().hover();
    await panel(page).locator(".reply .cite").first().hover();
    await page.mouse.move(700, 400);
    const highlights = (await seen()).filter((e) => e.kind === "highlight").map((e) => e.id);
    assert.equal(highlights.length, 4);
    assert.ok(ids.includes(highlights[0]), `${highlights[0]} in ${ids}`);
    assert.deepEqual([highlights[1], highlights[3]], [null, null]);
    assert.equal(highlights[2], highlights[0]);

    // The next question puts the graph back to rest before lighting its own notes.
    await ask(page, "What did we decide about themes?");
    assert.deepEqual((await seen()).slice(5).map((e) => e.kind), ["clear", "answer"]);
    // Escape does too, while an answer's notes are lit.
    await page.mouse.click(700, 400);
    await page.keyboard.press("Escape");
    assert.deepEqual((await seen()).slice(7).map((e) => e.kind), ["clear"]);
    assert.equal(await page.evaluate(() => window.__quillvaneDemo.lastTrace()), null);
    await page.keyboard.press("Escape");
    assert.equal((await seen()).length, 8);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});
