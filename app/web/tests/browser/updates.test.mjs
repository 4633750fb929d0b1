// The title bar's update button on the stand-in application: hidden while nothing is on offer,
// filling up as the update downloads, then "Restart into" the new version, and installing.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { baseReplies, fakeApp, settingsView } from "./fakeApp.mjs";
import { named, pages, screenshot, stored } from "./support.mjs";

const openPage = pages();

const replies = { ...baseReplies, settings: settingsView("Ann"), update_check: { hold: true }, update_download: { hold: true }, update_install: { hold: true } };
// No automatic check: the test asks for one from Settings.
const storage = { ...named, "quillvane.updates": stored({ auto: false, count: false, lastChecked: null }) };

const calls = (page, name) => page.evaluate((n) => window.__calls.filter(([c]) => c === n).map(([, a]) => a), name);
const settle = (page, name, value) => page.evaluate(([n, v]) => window.__held[n].resolve(v), [name, value]);
const held = (page, name) => page.waitForFunction((n) => !!window.__held[n], name);

describe("update button", () => {
  it("follows the check, the download's progress, the ready update and its install", async () => {
    const page = await openPage({ init: fakeApp(replies), storage });
    const button = page.locator(".update-btn");
    assert.equal(await button.count(), 0);

    await page.keyboard.press("Control+,");
    const settings = page.getByRole("dialog", { name: "Settings" });
    await settings.getByRole("button", { name: "Check now" }).click();
    await held(page, "update_check");
    assert.deepEqual(await calls(page, "update_check"), [{ count: false }]);
    assert.equal(await button.count(), 0, "no button while checking");
    await settle(page, "update_check", { version: "1.0.0", current: "0.9.1", date: null });

    // Downloading: the button fills with the progress the channel brings, and cannot be pressed.
    await held(page, "update_download");
    await page.evaluate(() => window.__calls.find(([c]) => c === "update_download")[1].onProgress.onmessage({ received: 250, total: 1000 }));
    await button.and(page.locator('[aria-label="Quillvane 1.0.0 is downloading (25%)"]')).waitFor();
    assert.equal(await button.isDisabled(), true);
    assert.equal(await button.locator(".update-fill").evaluate((e) => e.style.width), "25%");
    await page.keyboard.press("Escape");
    await screenshot(page, "update-downloading");

    await settle(page, "update_download", null);
    await button.and(page.locator('[aria-label="Restart into Quillvane 1.0.0"]')).waitFor();
    assert.equal(await button.isDisabled(), false);
    await button.click();
    await held(page, "update_install");
    await button.and(page.locator('[aria-label="Installing Quillvane 1.0.0…"]')).waitFor();
    assert.equal(await button.isDisabled(), true);

    // An install that fails takes the button away; Settings keep why (in its details) and offer a new check.
    await page.evaluate(() => window.__held.update_install.reject("The update hasn't downloaded yet"));
    await button.waitFor({ state: "detached" });
    await page.keyboard.press("Control+,");
    await settings.getByText("Couldn't check for updates. Check your connection and try again.").waitFor();
    assert.equal(await settings.locator("pre", { hasText: "The update hasn't downloaded yet" }).count(), 1);
    await settings.getByRole("button", { name: "Check now" }).waitFor();
    assert.deepEqual(page.errors, []);
  });
});
