// A real README in the notes app, in a real browser on the demo back end: its title shown as
// plain text wherever it is listed, the title field of a note without a heading, and its badges,
// lists, tasks and hashtags drawn by the live preview.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { editorOf, named, pages, row, screenshot } from "./support.mjs";

const openPage = pages();

const write = (page, path, text) => page.evaluate(([p, t]) => window.__quillvaneDemo.write(p, t, true), [path, text]);

const README = `# Ajv [![npm](https://img.shields.io/npm/v/ajv.svg)](https://www.npmjs.com/package/ajv) &middot; **fast** validator

[![build](https://github.com/ajv/ajv/workflows/build/badge.svg)](https://github.com/ajv/ajv/actions)

## Contents

- [Usage](#usage)
- [Options](#options)

## Usage

Install it and validate a schema.
`;
const SHOWN = "Ajv npm · fast validator";

describe("a README note", () => {
  it("lists its title as plain text in the switcher, the search results, the link chips, the link completion, the dashboard and an answer's steps", async () => {
    const page = await openPage({ query: "?site", storage: named });
    await write(page, "ajv-readme.md", README);
    await write(page, "Uses.md", "# Uses\n\nWe validate with [[ajv-readme]].\n");

    await page.keyboard.press("Control+o");
    const switcher = page.getByRole("dialog", { name: "Quick switcher" });
    await switcher.waitFor();
    await page.keyboard.type("ajv");
    await switcher.getByRole("option").first().filter({ hasText: SHOWN }).waitFor();
    await screenshot(page, "readme-switcher");
    await page.keyboard.press("Enter");
    await switcher.waitFor({ state: "detached" });
    await page.waitForFunction(() => document.querySelector(".tab.active .tab-title")?.textContent === "ajv-readme");
    // The title field reads as plain text, and gives the heading as written to edit.
    const field = editorOf(page).locator("h1.note-title");
    await page.waitForFunction((t) => document.querySelector(".tab-view:not([hidden]) h1.note-title")?.textContent === t, SHOWN);
    await field.click();
    assert.equal(await field.textContent(), README.split("\n")[0].slice(2));
    await page.keyboard.press("Escape");
    assert.equal(await field.textContent(), SHOWN);

    await page.getByRole("searchbox", { name: "Search notes" }).fill("validate");
    const hit = page.locator(".text-hit", { hasText: "Install it" });
    await hit.waitFor();
    assert.equal((await hit.locator(".hit-title").textContent()).trim(), SHOWN);
    await screenshot(page, "readme-search-results");
    await page.getByRole("searchbox", { name: "Search notes" }).fill("");

    await row(page, "Uses").click();
    const chip = editorOf(page).locator(".link-row .chip");
    await chip.waitFor();
    assert.equal(await chip.textContent(), SHOWN);

    // Typing a link offers the note by the title people read.
    await editorOf(page).locator(".cm-content").getByText("We validate").click();
    await page.keyboard.press("End");
    await page.keyboard.type(" [[fast valid");
    const option = page.locator(".cm-tooltip-autocomplete li").first();
    await option.waitFor();
    assert.match(await option.textContent(), new RegExp(`^${SHOWN}`));
    await page.keyboard.press("Escape");

    // The dashboard's recent notes, and the step of an answer that reads the note.
    // Changed last of all the notes, so the dashboard lists it first.
    const stamp = await page.evaluate(() => new Date(Date.now() + 60_000).toISOString().replace(/\.\d{3}Z$/, "Z"));
    await write(page, "ajv-readme.md", `---\ncreated: ${stamp}\n---\n${README}`);
    await page.keyboard.press("Control+p");
    await page.getByRole("dialog", { name: "Command palette" }).waitFor();
    await page.keyboard.type("open the dashboard");
    await page.keyboard.press("Enter");
    const changed = page.getByRole("region", { name: "Changed lately" }).getByRole("button");
    await changed.first().filter({ hasText: "Ajv" }).waitFor();
    assert.equal(await changed.first().locator(".dash-note-title").textContent(), SHOWN);
    await page.getByRole("button", { name: "AI", exact: true }).click();
    const ai = page.getByRole("region", { name: "AI" });
    await ai.getByRole("textbox", { name: "Ask your memory" }).fill("fast validator");
    await ai.getByRole("textbox", { name: "Ask your memory" }).press("Enter");
    await ai.locator(".turn-actions").waitFor();
    await ai.locator(".steps-summary").click();
    assert.deepEqual(await ai.locator(".step").allTextContents(), ["Searching “fast validator”", `Reading ${SHOWN}`]);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("draws badges as chips inside their links, list marks as bullets and check boxes, and hashtags as pills", async () => {
    const page = await openPage({ query: "?site", storage: named });
    await write(page, "ajv-readme.md", README + "\n## Tasks\n\n- [ ] write docs #docs\n- [x] ship it\n  - nested (#idea)\n    - deeper\n1. first\n\n<p align=\"center\"><a href=\"#top\">top</a></p>\nSee `#notatag` and https://x.org/#frag.\n");
    await row(page, "ajv-readme").click();
    const content = editorOf(page).locator(".cm-content");
    await content.getByText("Install it and validate a schema.").waitFor();
    // Each construct as drawn, in the order of the text.
    const drawn = await content.evaluate((c) => ({
      chips: [...c.querySelectorAll(".cm-lp-image-chip")].map((x) => [x.textContent, !!x.closest(".cm-lp-link")]),
      bullets: [...c.querySelectorAll(".cm-lp-bullet")].map((x) => x.className.replace("cm-lp-bullet ", "")),
      tasks: [...c.querySelectorAll(".cm-lp-task")].map((x) => x.getAttribute("aria-checked")),
      done: [...c.querySelectorAll(".cm-lp-task-done")].map((x) => x.textContent),
      numbers: [...c.querySelectorAll(".cm-lp-list-number")].map((x) => x.textContent),
      tags: [...c.querySelectorAll(".cm-hashtag")].map((x) => x.textContent),
      text: c.textContent,
    }));
    assert.deepEqual(drawn.chips, [["build", true]]);
    assert.doesNotMatch(drawn.text, /badge\.svg|\[ \]|\[x\]/);
    assert.deepEqual(drawn.bullets, ["depth-0", "depth-0", "depth-1", "depth-2"]);
    assert.deepEqual(drawn.tasks, ["false", "true"]);
    assert.deepEqual(drawn.done, ["ship it"]);
    assert.deepEqual(drawn.numbers, ["1."]);
    assert.deepEqual(drawn.tags, ["#docs", "#idea"]);
    await screenshot(page, "readme-note");

    // A click on a box ticks the task in the file.
    await content.locator(".cm-lp-task").first().click();
    await page.waitForFunction(() => window.__quillvaneDemo.read("ajv-readme.md").includes("- [x] write docs"));
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("shows the title a note without a heading has as its title field's placeholder", async () => {
    const page = await openPage({ query: "?site", storage: named });
    await write(page, "meeting-notes.md", "Just a line of text.\n");
    await row(page, "meeting-notes").click();
    const title = editorOf(page).locator("h1.note-title");
    await title.waitFor();
    assert.equal(await title.textContent(), "");
    assert.equal(await title.getAttribute("data-placeholder"), "meeting-notes");
    await screenshot(page, "title-placeholder");
    await write(page, "titled.md", "---\ntitle: From **front** matter\n---\nText.\n");
    await row(page, "titled").click();
    await page.waitForFunction(() => document.querySelector(".tab.active .tab-title")?.textContent === "titled");
    assert.equal(await editorOf(page).locator("h1.note-title").getAttribute("data-placeholder"), "From front matter");
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});
