// Dictation into a note, in a real browser: inside the application (a stand-in application whose
// speech engine the test speaks for) with the speech model's download offer and its progress, and
// in the browser demo with a stand-in for the browser's speech recognition.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { baseReplies, fakeApp, settingsView } from "./fakeApp.mjs";
import { editorOf, named, pages, row, screenshot, writeOutside } from "./support.mjs";

const openPage = pages();

const text = "# Hello\n\nHello";
const summary = { id: "h1", path: "Hello.md", title: "Hello", folder: "user", kind: null, status: null, source: null, created: null, updated: null, review_due: null };
const status = (installed) => ({ available: true, reason: null, model_installed: installed, model_bytes: 190_098_681 });

// The channel the page passed as `key` to its last call of `command`.
const channelOf = (page, command, key) =>
  page.evaluate(([c, k]) => window.__calls.filter(([name]) => name === c).at(-1)[1][k].id, [command, key]);
const send = (page, id, message) => page.evaluate(([i, m]) => window.__channels[i].onmessage(m), [id, message]);
const lastLine = async (editor) => (await editor.locator(".cm-line").allTextContents()).at(-1);
const notice = (page, text) => page.locator(".notice", { hasText: text });

async function dictate(page) {
  await page.getByRole("button", { name: "More actions" }).click();
  await page.getByRole("menuitem", { name: "Dictate" }).click();
}

describe("dictation", () => {
  it("inside the application: the model's download offer with progress, then partial and committed text replaced in place", async () => {
    const replies = {
      ...baseReplies,
      settings: settingsView("Ann"),
      tree: [{ path: "Hello.md", name: "Hello.md", is_dir: false, folder: "user", children: [] }],
      read_note: { summary, content: text, writable: true, tags: [], backlinks: [], outgoing: [] },
      save_note: "saved",
      tags: [],
      prefs_load: null,
      dictation_status: status(false),
      dictation_download: { hold: true },
      dictation_start: null,
      dictation_stop: null,
    };
    const page = await openPage({ init: fakeApp(replies), storage: named });
    await row(page, "Hello").click();
    const editor = editorOf(page);
    await editor.locator(".cm-line", { hasText: /^Hello$/ }).click();
    await page.keyboard.press("End");

    // No model yet: the offer, and after "Download" the progress as it comes.
    await dictate(page);
    await notice(page, "Dictation runs on this computer. It needs a speech model first, a one-time 190 MB download.").waitFor();
    await page.getByRole("button", { name: "Download" }).click();
    await notice(page, "Downloading the speech model… 0%").waitFor();
    const progress = await channelOf(page, "dictation_download", "progress");
    await send(page, progress, [95_049_340, 190_098_681]);
    await notice(page, "Downloading the speech model… 50%").waitFor();
    await screenshot(page, "dictation-download");

    // Downloaded: dictation starts at once, and shows that it listens.
    await page.evaluate(() => {
      window.__replies.dictation_status = { available: true, reason: null, model_installed: true, model_bytes: 190_098_681 };
      window.__held.dictation_download.resolve(null);
    });
    const listening = page.getByRole("button", { name: "Stop dictating" });
    await listening.waitFor();
    assert.equal(await notice(page, "Downloading the speech model").count(), 0);
    const events = await channelOf(page, "dictation_start", "events");
    await send(page, events, { kind: "level", value: 0.6 });
    for (const [committed, partial, line] of [
      ["", "I think", "Hello I think"],
      ["", "I think that", "Hello I think that"],
      ["I think that works.", "", "Hello I think that works."],
    ]) {
      await send(page, events, { kind: "text", committed, partial });
      assert.equal(await lastLine(editor), line);
    }
    await screenshot(page, "dictation-listening");

    // A typed key stops it and reaches the note after the dictated text; the final text still
    // lands in its place, and the indicator goes with the end.
    await page.keyboard.type("!");
    await page.waitForFunction(() => window.__calls.some(([c]) => c === "dictation_stop"));
    await send(page, events, { kind: "text", committed: "I think that works. Really", partial: "" });
    await send(page, events, { kind: "end" });
    await listening.waitFor({ state: "detached" });
    assert.equal(await lastLine(editor), "Hello I think that works. Really!");
    await send(page, events, { kind: "text", committed: "late", partial: "" });  // after the end: dropped
    assert.equal(await lastLine(editor), "Hello I think that works. Really!");

    // Once installed, later starts do not ask again; Escape stops without typing.
    const asked = await page.evaluate(() => window.__calls.filter(([c]) => c === "dictation_status").length);
    await dictate(page);
    await listening.waitFor();
    await page.keyboard.press("Escape");
    await page.waitForFunction(() => window.__calls.filter(([c]) => c === "dictation_stop").length === 2);
    await send(page, await channelOf(page, "dictation_start", "events"), { kind: "error", message: "no microphone found" });
    await listening.waitFor({ state: "detached" });
    await notice(page, "no microphone found").waitFor();
    assert.equal(await page.evaluate(() => window.__calls.filter(([c]) => c === "dictation_status").length), asked);
    assert.equal(await lastLine(editor), "Hello I think that works. Really!");
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("in the browser demo: the browser's recognition, or the word that the desktop app is needed", async () => {
    const recognition = () => {
      window.__recognitions = [];
      window.SpeechRecognition = undefined;
      window.webkitSpeechRecognition = class {
        constructor() {
          window.__recognitions.push(this);
        }
        start() {}
        stop() {
          this.onend?.();
        }
      };
    };
    const page = await openPage({ query: "?site", storage: named, init: [recognition] });
    await writeOutside(page, "Spoken.md", "# Spoken\n\nHello");
    await row(page, "Spoken").click();
    const editor = editorOf(page);
    await editor.locator(".cm-line", { hasText: /^Hello$/ }).click();
    await page.keyboard.press("End");
    await dictate(page);
    const listening = page.getByRole("button", { name: "Stop dictating" });
    await listening.waitFor();
    const results = (list) =>
      page.evaluate((l) => window.__recognitions[0].onresult({ results: l.map(([t, isFinal]) => ({ isFinal, 0: { transcript: t } })) }), list);
    await results([["ask not", false]]);
    assert.equal(await lastLine(editor), "Hello ask not");
    await results([["ask not ", true], ["what your", false]]);
    assert.equal(await lastLine(editor), "Hello ask not what your");
    await listening.click();
    await listening.waitFor({ state: "detached" });
    await page.context().close();

    const none = await openPage({ query: "?site", storage: named, init: [() => { window.SpeechRecognition = undefined; window.webkitSpeechRecognition = undefined; }] });
    await writeOutside(none, "Spoken.md", "# Spoken\n\nHello");
    await row(none, "Spoken").click();
    await editorOf(none).locator(".cm-line", { hasText: /^Hello$/ }).click();
    await dictate(none);
    await notice(none, "Dictation needs the Quillvane desktop app.").waitFor();
    await none.context().close();
  });
});
