import { describe, expect, it } from "vitest";
import { RELEASE_NOTES } from "./releaseNotes";
import { autoOpen, compareVersions, itemText, onDemand } from "./version";

describe("compareVersions", () => {
  it.each([
    ["1.0.0-beta.2", "1.0.0", -1],
    ["1.0.0-beta.2", "1.0.0-beta.1", 1],
    ["1.0.0-beta.10", "1.0.0-beta.9", 1],
    ["1.0", "1.0.0", 0],
    ["v0.9.1", "0.9.1", 0],
    ["0.10.0", "0.9.9", 1],
    ["0.x.1", "0.0.1", 0],
  ])("%s vs %s is %d", (a, b, sign) => {
    expect(compareVersions(a, b)).toBe(sign);
  });
});

const shown = (r: ReturnType<typeof autoOpen>) => (r && "show" in r ? r.show.map((x) => x.version) : r);

describe("What's new", () => {
  it("carries the 25 releases with their item counts", () => {
    expect(RELEASE_NOTES).toHaveLength(25);
    const counts = RELEASE_NOTES.map((r) => `${r.version} ${r.features.length}/${r.fixes.length}/${r.perf.length}`);
    expect(counts.slice(0, 4)).toEqual(["0.9.1 5/3/0", "0.9.0 8/8/0", "0.8.9 12/3/1", "0.8.8 4/7/0"]);
    expect(counts.slice(14, 17)).toEqual(["0.6.3 5/1/0", "0.6.2 2/0/0", "0.6.1 0/6/1"]);
  });

  it.each([
    ["first run records the version", "0.9.1", null, true, { record: "0.9.1" }],
    ["after 0.8.6", "0.9.1", "0.8.6", false, ["0.9.1", "0.9.0", "0.8.9", "0.8.8", "0.8.7"]],
    ["after 0.8.2, skipping an empty release", "0.8.5", "0.8.2", false, ["0.8.5", "0.8.3"]],
    ["never seen: only the running version", "0.9.1", null, false, ["0.9.1"]],
    ["seen already", "0.9.1", "0.9.1", false, null],
    ["downgraded", "0.9.0", "0.9.1", false, null],
    ["an empty release records it", "0.8.4", "0.8.3", false, { record: "0.8.4" }],
  ])("%s", (_, running, lastSeen, firstRun, expected) => {
    expect(shown(autoOpen(RELEASE_NOTES, running, lastSeen, firstRun))).toEqual(expected);
  });

  it("opens on demand, empty when since is newer than the running version", () => {
    expect(onDemand(RELEASE_NOTES, "0.9.1", null).map((r) => r.version)).toEqual(["0.9.1"]);
    expect(onDemand(RELEASE_NOTES, "0.9.1", "9.9.9")).toEqual([]);
  });

  it.each([
    ["a new icon", "A new icon"],
    ["`quillvane doctor` names it", "`quillvane doctor` names it"],
    ["settings.json is read", "settings.json is read"],
    ["3-D view", "3-D view"],
  ])("shows %s as %s", (text, expected) => {
    expect(itemText(text)).toBe(expected);
  });
});
