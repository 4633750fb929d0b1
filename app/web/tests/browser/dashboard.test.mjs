// The dashboard on the demo cortex: where it opens from, its figures for each period, the charts
// of the agents' calls, and how it follows the cortex's changes.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { editorOf, named, pages, screenshot, stored, writeOutside } from "./support.mjs";

const openPage = pages();

// Friday 18 December 2026, mid-afternoon: 18 days of the month and 352 of the year have begun.
const MID_MONTH = new Date(2026, 11, 18, 15, 0);

async function demo(theme = "dark") {
  const page = await openPage({ query: "?site", colorScheme: theme, storage: { ...named, "quillvane.appearance": stored({ theme, zoom: 1, reduceMotion: false }) } });
  await page.clock.setFixedTime(MID_MONTH);
  await page.reload();
  await page.waitForSelector(".app");
  await page.evaluate(() => document.fonts.ready);
  // The dashboard takes the whole workspace: the graph beside it has tests of its own.
  await page.keyboard.press("Control+g");
  await page.waitForFunction(() => !document.querySelector(".graph-pane"));
  return page;
}

const view = (page) => page.getByRole("tabpanel", { name: "Dashboard" });
const tile = (scope, label) => scope.locator(".act-tile", { has: scope.page().locator("span", { hasText: label }) }).first();
const tileValue = async (scope, label) => (await tile(scope, label).locator("b").textContent()).trim();
const tileLabels = (scope) => scope.locator(".act-tile span").allTextContents();
const activity = (page) => view(page).getByRole("region", { name: "Agent activity" });
const period = async (page, name) => {
  await view(page).getByRole("group", { name: "Period" }).getByRole("button", { name }).click();
  assert.equal(await view(page).getByRole("button", { name }).getAttribute("aria-pressed"), "true");
};
// The tiles and charts of the agents' activity once the period's report is there.
const settled = (page) => activity(page).locator(".act-heat").waitFor();

describe("the dashboard", () => {
  it("opens from the activity bar, and its periods change the figures and charts", async () => {
    const page = await demo();
    await page.getByRole("navigation", { name: "Activity bar" }).getByRole("button", { name: "Dashboard" }).click();
    const dash = view(page);
    await dash.getByRole("heading", { name: "Dashboard" }).waitFor();
    await dash.getByText("Atlas", { exact: true }).waitFor();
    // The demo holds 38 notes, 15 of them in the agents' folders; its four memories came today.
    await dash.getByText("notes · 15 kept by agents").waitFor();
    assert.equal(await tileValue(dash, "notes · 15 kept by agents"), "38");
    assert.equal(await dash.getByRole("button", { name: "Month" }).getAttribute("aria-pressed"), "true");
    await dash.getByText("added this month · 4 by agents, 0 by you").waitFor();
    await settled(page);
    const act = activity(page);

    // Month: a bar and a heat cell per day, the days after today ahead of now.
    const monthCalls = Number((await tileValue(dash, "agent calls this month")).replace(/,/g, ""));
    assert.ok(monthCalls > 0);
    assert.equal(await tileValue(act, "calls"), monthCalls.toLocaleString("en-US"));
    assert.match(await tileValue(act, "active days so far"), /^\d+\/18$/);
    assert.deepEqual((await tileLabels(act)).map((l) => l.replace(/ · .*/, "")), ["calls", "active days so far", "current streak", "favorite agent", "most active day", "peak hour"]);
    const dayBars = act.getByRole("group", { name: "Calls per day" }).locator(".act-bar");
    assert.equal(await dayBars.count(), 31);
    assert.equal(await act.getByRole("group", { name: "Calls per day" }).locator(".act-bar.future").count(), 13);
    const barTotals = await dayBars.evaluateAll((bars) => bars.map((b) => Number(b.dataset.total)));
    assert.equal(barTotals.reduce((s, n) => s + n, 0), monthCalls);
    const cells = act.locator(".act-heat .act-row .act-cell");
    assert.equal(await cells.count(), 31);
    assert.equal(await act.locator(".act-heat .act-row .act-cell.future").count(), 13);
    assert.equal(await act.locator(".act-heat .act-row .act-cell.future").first().textContent(), "19");
    await act.getByRole("group", { name: "Hour of day" }).waitFor();
    assert.equal(await act.getByRole("list", { name: "Agents" }).locator("li").first().locator(".act-name").textContent(), "claude-code");
    await screenshot(page, "dashboard-month");
    await act.getByRole("heading", { name: "Calls per day" }).scrollIntoViewIfNeeded();
    await screenshot(page, "dashboard-activity-month");

    // Today: the calls by hour, hours after now ahead; fewer calls than the month.
    await period(page, "Today");
    await dash.getByText("added today · 4 by agents, 0 by you").waitFor();
    await settled(page);
    const todayCalls = Number((await tileValue(dash, "agent calls today")).replace(/,/g, ""));
    assert.ok(todayCalls < monthCalls, `${todayCalls} < ${monthCalls}`);
    assert.deepEqual((await tileLabels(act)).map((l) => l.replace(/ · .*/, "")), ["calls", "favorite agent", "peak hour"]);
    const hourBars = act.getByRole("group", { name: "Calls per hour" }).locator(".act-bar");
    assert.equal(await hourBars.count(), 24);
    assert.equal(await act.getByRole("group", { name: "Calls per hour" }).locator(".act-bar.future").count(), 8);
    assert.equal(await act.getByRole("group", { name: "Calls per hour" }).locator(".act-bar.future[data-tip]").count(), 0);
    assert.equal(await act.getByRole("group", { name: "Hour of day" }).count(), 0);

    // Year: twelve monthly bars and the year's weeks from Monday to Sunday.
    await period(page, "Year");
    await settled(page);
    const yearCalls = Number((await tileValue(dash, "agent calls this year")).replace(/,/g, ""));
    assert.ok(yearCalls > monthCalls, `${yearCalls} > ${monthCalls}`);
    assert.match(await tileValue(act, "active days so far"), /^\d+\/352$/);
    const monthBars = act.getByRole("group", { name: "Calls per month" }).locator(".act-bar");
    assert.equal(await monthBars.count(), 12);
    assert.equal(Number(await monthBars.nth(11).getAttribute("data-total")), monthCalls);
    assert.equal(await act.locator(".act-week:not(.days)").count(), 53);
    await act.locator(".act-weeks").scrollIntoViewIfNeeded();
    await screenshot(page, "dashboard-activity-year");
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("opens from the command list and follows the cortex's changes", async () => {
    const page = await demo("light");
    await page.keyboard.press("Control+p");
    await page.getByRole("dialog", { name: "Command palette" }).waitFor();
    await page.keyboard.type("open the dashboard");
    await page.keyboard.press("Enter");
    const dash = view(page);
    await dash.getByText("added this month · 4 by agents, 0 by you").waitFor();
    const care = dash.getByRole("region", { name: "Needs care" });
    assert.equal(await care.getByRole("button", { name: /Facts due/ }).count(), 0);

    // A note of the person's and a fact past its recheck arrive from outside.
    await writeOutside(page, "Garden.md", "---\ncreated: 2026-12-18T14:30:00\n---\n# Garden\n\nTomatoes.\n");
    await writeOutside(page, "facts/old-claim.md", "---\ntitle: An old claim\nstatus: active\nsource: agent:codex\ncreated: 2026-12-02\nverified: 2026-01-05\nreview_every: 180d\n---\n# An old claim\n");
    await dash.getByText("added this month · 5 by agents, 1 by you").waitFor();
    await dash.getByText("notes · 16 kept by agents").waitFor();
    const who = dash.getByRole("region", { name: "Who writes" });
    const codex = who.getByRole("row").filter({ hasText: "codex" });
    assert.equal(await codex.locator("td").nth(1).textContent(), "1");
    assert.equal(await who.getByRole("row").nth(1).locator("td").first().textContent(), "You");
    const changed = dash.getByRole("region", { name: "Changed lately" }).getByRole("button");
    assert.match(await changed.first().textContent(), /^Garden/);
    await care.getByRole("button", { name: /Facts due for a recheck/ }).waitFor();
    assert.equal(await care.getByRole("button", { name: /Facts due for a recheck/ }).locator("b").textContent(), "1");
    await screenshot(page, "dashboard-light");

    // Notes open from "Changed lately"; the due list from "Needs care".
    await changed.first().click();
    await editorOf(page).getByText("Tomatoes.").waitFor();
    await page.getByRole("tab", { name: "Dashboard" }).click();
    await care.getByRole("button", { name: /Facts due for a recheck/ }).click();
    await page.getByRole("heading", { name: "Due for a recheck" }).waitFor();
    await page.getByRole("button", { name: /An old claim/ }).waitFor();
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it("opens from the user menu and says so in every period when no agent has ever called the cortex", async () => {
    const page = await demo();
    await page.evaluate(() => window.__quillvaneDemo.agentsCalled(false));
    await page.getByRole("button", { name: "You" }).click();
    await page.getByRole("dialog", { name: "You" }).getByRole("button", { name: "Dashboard" }).click();
    await page.getByRole("dialog", { name: "You" }).waitFor({ state: "detached" });
    const act = activity(page);
    for (const name of ["Month", "Today", "Year"]) {
      if (name !== "Month") await period(page, name);
      await act.getByText("No agent has used this cortex yet. Once one searches or saves a memory, its calls show up here.").waitFor();
      assert.equal(await act.locator(".act-heat, .act-tile").count(), 0);
    }
    await act.scrollIntoViewIfNeeded();
    await screenshot(page, "dashboard-no-agents");
    await page.context().close();
  });
});
