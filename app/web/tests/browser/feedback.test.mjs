// The feedback panel in a real browser: the demo's dry run, which logs instead of sending, and
// the stand-in application's send with its failure shown in the panel.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { baseReplies, fakeApp, settingsView } from "./fakeApp.mjs";
import { named, pages, screenshot } from "./support.mjs";

const openPage = pages();

const panel = (page) => page.getByRole("dialog", { name: "Send feedback" });
const message = (page) => panel(page).getByRole("textbox", { name: "Message" });
const send = (page) => panel(page).getByRole("button", { name: /^Send/ });
const sent = (page) => page.evaluate(() => window.__calls.filter(([c]) => c === "send_feedback").map(([, a]) => a));

describe("feedback panel", () => {
  it("writes a bug report in the demo's dry run, logs it and remembers the contact", async () => {
    const page = await openPage({ query: "?site", storage: named });
    const logged = [];
    page.on("console", (m) => m.text().startsWith("Feedback (dry run, not sent)") && logged.push(m));
    await page.getByRole("button", { name: "Send feedback" }).click();
    await panel(page).waitFor();
    assert.equal(await message(page).evaluate((e) => e === document.activeElement), true);
    assert.equal(await message(page).getAttribute("placeholder"), "What happened, and what did you expect?");
    await panel(page).getByRole("radio", { name: "Idea" }).click();
    assert.equal(await message(page).getAttribute("placeholder"), "What would make Quillvane better for you?");
    await panel(page).getByText("Dry run: logged, not sent").waitFor();

    // Only spaces cannot be sent, by the button or by Ctrl+Enter.
    await message(page).fill("   ");
    assert.equal(await send(page).isDisabled(), true);
    await message(page).press("Control+Enter");
    assert.equal(await send(page).textContent(), "Send");

    await message(page).fill("  A dark tray icon  ");
    await panel(page).getByRole("textbox", { name: "Your email or name" }).fill(" ann@example.com ");
    await screenshot(page, "feedback-panel");
    await message(page).press("Control+Enter");
    await message(page).press("Control+Enter");
    assert.equal(await send(page).textContent(), "Sending…");
    await page.locator(".notice", { hasText: "Thanks! Your feedback was sent." }).waitFor();
    await panel(page).waitFor({ state: "detached" });
    assert.equal(logged.length, 1, "sent once");
    const [, payload] = await Promise.all(logged[0].args().map((a) => a.jsonValue()));
    assert.deepEqual(payload, { kind: "idea", message: "A dark tray icon", contact: "ann@example.com" });
    assert.equal(await page.evaluate(() => localStorage.getItem("quillvane.feedback.contact")), '{"contact":"ann@example.com"}');

    // The next draft starts empty, with the remembered contact.
    await page.getByRole("button", { name: "Send feedback" }).click();
    assert.equal(await message(page).inputValue(), "");
    assert.equal(await panel(page).getByRole("textbox", { name: "Your email or name" }).inputValue(), "ann@example.com");
    assert.deepEqual(page.errors, []);
  });

  it("sends through the application, shows its failure and keeps the draft", async () => {
    const replies = { ...baseReplies, settings: settingsView("Ann"), send_feedback: { reject: "Couldn't reach the feedback server. Are you online?" } };
    const page = await openPage({ init: fakeApp(replies), storage: named });
    await page.getByRole("button", { name: "Send feedback" }).click();
    await message(page).fill("The graph froze");
    await send(page).click();
    await panel(page).getByText("Couldn't reach the feedback server. Are you online?").waitFor();
    assert.equal(await panel(page).getByText("Dry run: logged, not sent").count(), 0);
    assert.deepEqual(await sent(page), [{ kind: "bug", message: "The graph froze", contact: null }]);

    // Closed and opened again, the message is still there; now the service takes it.
    await page.keyboard.press("Escape");
    await panel(page).waitFor({ state: "detached" });
    await page.evaluate(() => (window.__replies.send_feedback = null));
    await page.getByRole("button", { name: "Send feedback" }).click();
    assert.equal(await message(page).inputValue(), "The graph froze");
    await send(page).click();
    await page.locator(".notice", { hasText: "Thanks! Your feedback was sent." }).waitFor();
    assert.equal((await sent(page)).length, 2);
    assert.equal(await page.evaluate(() => localStorage.getItem("quillvane.feedback.contact")), '{"contact":""}');
  });
});
