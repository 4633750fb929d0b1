// The editor's finishing touches in a real browser on the demo back end: the flash of the line a
// jump lands on, callouts drawn with their type's icon (and only on top-level quotes), diagrams in
// the theme's colours with their faulty line marked, and the properties panel's name input.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { editorOf, named, NOW, pages, row, screenshot, writeOutside } from "./support.mjs";

// How long a jump's line flash lasts (the editor's own figure).
const FLASH_MS = 1600;

const openPage = pages();

const demo = () => openPage({ query: "?site", storage: named });
// The texts of the lines that carry `cm-flash` now, without the heading marks.
const flashed = async (page) => (await editorOf(page).locator(".cm-line.cm-flash").allTextContents()).map((t) => t.replace(/^#+\s*/, ""));

async function openNote(page, path, text, shown) {
  await writeOutside(page, path, text);
  await row(page, path.replace(/\.md$/, "")).click();
  await editorOf(page).locator(".cm-content").getByText(shown).first().waitFor();
}

describe("jumps", () => {
  it("flash the heading's line for a moment, a newer flash replacing the older", async () => {
    const page = await demo();
    const filler = "Filler line.\n\n".repeat(30);
    await openNote(page, "Jumps.md", `# Jumps\n\nFirst line.\n\nGo to [[#Far part]] or [[#Last part]].\n\n${filler}## Far part\n\nFar text.\n\n${filler}## Last part\n\nLast text.\n`, "First line.");
    assert.deepEqual(await flashed(page), []);
    const link = (text) => editorOf(page).locator(".cm-content .cm-lp-link", { hasText: text }).first();
    // The page's timers run only as the test moves its clock on; back at the top, a frame lets
    // the editor draw the lines there again.
    await page.clock.pauseAt(NOW);
    const toTop = async () => {
      await page.keyboard.press("Control+Home");
      await page.clock.runFor(50);
    };

    // A flash lasts its 1600 ms, not a moment less.
    await link("Far part").click();
    assert.deepEqual(await flashed(page), ["Far part"]);
    await page.clock.runFor(FLASH_MS - 1);
    assert.deepEqual(await flashed(page), ["Far part"]);
    await page.clock.runFor(1);
    assert.deepEqual(await flashed(page), []);

    // A newer flash replaces the older at once and keeps its own time: it is still there after
    // the older one's time has run out, and ends at the end of its own.
    await toTop();
    await link("Far part").click();
    assert.deepEqual(await flashed(page), ["Far part"]);
    await page.clock.runFor(1000);
    await toTop();
    await link("Last part").click();
    assert.deepEqual(await flashed(page), ["Last part"]);
    await page.clock.runFor(600);
    assert.deepEqual(await flashed(page), ["Last part"], "the older flash's timer ended the newer one");
    await page.clock.runFor(FLASH_MS - 600 - 1);
    assert.deepEqual(await flashed(page), ["Last part"]);
    await page.clock.runFor(1);
    assert.deepEqual(await flashed(page), []);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});

describe("callouts", () => {
  const CALLOUTS = [
    "# Callouts",
    "",
    "First line.",
    "",
    "> [!note]",
    "> A note's body.",
    "",
    "> [!tip] Try this",
    "> A tip's body.",
    "",
    "> [!faq] Asked often",
    "> A question's body.",
    "",
    "> [!warning]",
    "> A warning's body.",
    "",
    "> [!danger] Careful",
    "> A danger's body.",
    "",
    "> [!cite]",
    "> A quote's body.",
    "",
    "> A plain quote.",
    "",
    "- A list item",
    "  > [!note] Not a callout",
    "  > Inside the list.",
    "",
    "Last line.",
    "",
  ].join("\n");

  it("draw each type's icon, keep the text colour and are only top-level quotes", async () => {
    const page = await demo();
    await openNote(page, "Callouts.md", CALLOUTS, "Last line.");
    const editor = editorOf(page);
    const heads = editor.locator(".cm-callout-head");
    assert.deepEqual(await heads.evaluateAll((hs) => hs.map((h) => [h.querySelector("svg")?.dataset.icon, h.textContent])), [
      ["pencil", "Note"],
      ["bulb", ""],
      ["question", ""],
      ["alert", "Warning"],
      ["zap", ""],
      ["quote", "Cite"],
    ]);
    // Each icon is a drawing, not a character, in the callout's colour.
    const [iconColour, boxColour] = await heads.nth(3).evaluate((h) => {
      const probe = h.appendChild(document.createElement("i"));
      probe.style.color = "var(--callout)";
      const colours = [getComputedStyle(h.querySelector("svg")).color, getComputedStyle(probe).color];
      probe.remove();
      return colours;
    });
    assert.equal(iconColour, boxColour);
    assert.ok((await heads.nth(0).locator("svg path").count()) > 0);

    // A callout's body is not dimmed like a quote; a plain quote is.
    const colour = (text) => editor.locator(".cm-line", { hasText: text }).evaluate((l) => getComputedStyle(l.querySelector(".cm-md-quote") ?? l).color);
    const textColour = await editor.locator(".cm-line", { hasText: "Last line." }).evaluate((l) => getComputedStyle(l).color);
    assert.equal(await colour("A note's body."), textColour);
    assert.notEqual(await colour("A plain quote."), textColour);

    // The quote inside the list item stays a quote.
    assert.equal(await editor.locator(".cm-callout", { hasText: "Inside the list." }).count(), 0);
    assert.equal(await editor.locator(".cm-callout", { hasText: "Not a callout" }).count(), 0);
    assert.equal(await editor.locator(".cm-callout-first").count(), 6);
    await screenshot(page, "callout-icons");
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});

describe("diagrams", () => {
  const DIAGRAMS = [
    "# Diagrams",
    "",
    "First line.",
    "",
    "```mermaid",
    "flowchart LR",
    "  A[Start] --> B[End]",
    "```",
    "",
    "```mermaid",
    "flowchart LR",
    "  A --> B(",
    "```",
    "",
    "Last line.",
    "",
  ].join("\n");
  // The fill of the first drawn node box, and the page's --surface-hover resolved.
  const nodeFill = (page) =>
    editorOf(page).locator(".cm-diagram:not(.error) .cm-diagram-canvas > svg").first().evaluate((svg) => {
      const probe = document.body.appendChild(document.createElement("i"));
      probe.style.color = "var(--surface-hover)";
      const want = getComputedStyle(probe).color;
      probe.remove();
      const box = svg.querySelector(".node rect, .node path[fill]:not([fill=none])");
      return [getComputedStyle(box).fill, want];
    });

  it("mark the faulty source line while it shows, and draw again in a new theme's colours", async () => {
    const page = await demo();
    await openNote(page, "Diagrams.md", DIAGRAMS, "Last line.");
    const editor = editorOf(page);
    await editor.locator(".cm-diagram:not(.drawing):not(.error) .cm-diagram-canvas > svg").waitFor();
    const error = editor.locator(".cm-diagram.error [role=alert]");
    await error.waitFor();
    assert.equal(await error.locator(".cm-rich-error-line").textContent(), "Line 2");
    // Drawn in place: nothing marked while the source is hidden.
    assert.equal(await editor.locator(".cm-diagram-error-source").count(), 0);
    const [fill, want] = await nodeFill(page);
    assert.equal(fill, want);

    // The cursor in the failing block shows its source, its second line marked.
    await editor.locator(".cm-diagram.error").click();
    await editor.locator(".cm-diagram-error-source").waitFor();
    assert.deepEqual(await editor.locator(".cm-diagram-error-source").allTextContents(), ["  A --> B("]);
    const look = await editor.locator(".cm-diagram-error-source").evaluate((l) => {
      const s = getComputedStyle(l);
      return [s.textDecorationLine, s.textDecorationStyle, /inset/.test(s.boxShadow)];
    });
    assert.deepEqual(look, ["underline", "wavy", true]);
    await screenshot(page, "diagram-error");

    // A switch to the light theme draws the diagrams again, in its colours.
    const before = await editor.locator(".cm-diagram:not(.error) .cm-diagram-canvas > svg").first().evaluate((s) => s.id);
    await page.emulateMedia({ colorScheme: "light" });
    await page.waitForFunction((id) => {
      const svg = document.querySelector(".tab-view:not([hidden]) .note-editor .cm-diagram:not(.error) .cm-diagram-canvas > svg");
      return svg && svg.id !== id;
    }, before);
    const [lightFill, lightWant] = await nodeFill(page);
    assert.equal(lightFill, lightWant);
    assert.notEqual(lightFill, fill);
    await editor.locator(".cm-diagram-error-source").waitFor();
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("turn the look's sketched boxes into rectangles with the theme's corners", async () => {
    const page = await demo();
    await openNote(page, "Classes.md", "# Classes\n\nFirst line.\n\n```mermaid\nclassDiagram\n  class Animal\n  Animal : +int age\n  Animal <|-- Duck\n```\n\nLast line.\n", "Last line.");
    const svg = editorOf(page).locator(".cm-diagram .cm-diagram-canvas > svg");
    await svg.waitFor();
    const boxes = await svg.evaluate((s) => [...s.querySelectorAll("g.outer-path")].map((g) => [...g.children].map((c) => `${c.tagName}:${c.getAttribute("rx")}:${c.getAttribute("stroke-width")}`).join(" ")));
    assert.deepEqual(boxes, ["rect:6:1", "rect:6:1"]);
    await page.context().close();
  });

  it("stay drawing when the diagram library cannot be loaded", async () => {
    const page = await demo();
    await page.route(/mermaid/i, (route) => route.abort());
    await openNote(page, "Diagrams.md", DIAGRAMS, "Last line.");
    const boxes = editorOf(page).locator(".cm-diagram");
    await boxes.first().waitFor();
    await page.waitForTimeout(500);
    assert.deepEqual(await boxes.evaluateAll((bs) => bs.map((b) => [b.className, b.textContent])), [
      ["cm-diagram drawing", "Drawing… Edit"],
      ["cm-diagram drawing", "Drawing… Edit"],
    ]);
    await page.context().close();
  });
});

describe("properties panel", () => {
  it("closes the name input of the add-property row when the note's path changes", async () => {
    const page = await demo();
    await openNote(page, "Renamed soon.md", "---\nmood: calm\n---\n# Renamed soon\n\nFirst line.\n", "First line.");
    await page.getByRole("button", { name: "Add property" }).click();
    const input = page.getByRole("textbox", { name: "New property name" });
    await input.fill("colour");
    // The rename lands while the input still holds the focus (as a rename to the title does that
    // finishes just after the press that opened the input): the input never sees a blur.
    await page.evaluate(() =>
      window.addEventListener("focusout", (e) => e.target.getAttribute?.("aria-label") === "New property name" && e.stopImmediatePropagation(), true),
    );
    await row(page, "Renamed soon").focus();
    await page.keyboard.press("F2");
    await page.getByRole("textbox", { name: "Note name" }).fill("Renamed now");
    await page.keyboard.press("Enter");
    await page.getByRole("tab", { name: /Renamed now/ }).waitFor();
    await page.waitForFunction(() => !document.querySelector("[aria-label='New property name']"), null, { timeout: 5000 });
    // Closed without adding the name to the note.
    await page.getByRole("button", { name: "Add property" }).waitFor();
    assert.equal(await page.evaluate(() => window.__quillvaneDemo.read("Renamed now.md")), "---\nmood: calm\n---\n# Renamed now\n\nFirst line.\n");
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});
