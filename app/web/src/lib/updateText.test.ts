import { describe, expect, it } from "vitest";
import { checkedWhen, updateDescription } from "./updateText";

const at = (d: number, h: number, m = 0) => new Date(2026, 11, d, h, m).getTime();

describe("what Settings says about updates", () => {
  it("says when the last check was in calendar days", () => {
    expect(checkedWhen(at(1, 0, 5), at(1, 23, 59), "en-GB")).toBe("today at 00:05");
    expect(checkedWhen(at(1, 23, 50), at(2, 0, 10), "en-GB")).toBe("yesterday at 23:50");
    expect(checkedWhen(at(1, 12), at(3, 9), "en-GB")).toBe("on 1 Dec");
  });

  it.each([
    [{ kind: "idle" }, null, "Not checked yet."],
    [{ kind: "idle" }, at(1, 9, 30), "Up to date. Checked today at 09:30."],
    [{ kind: "downloading", version: "0.9.2", received: 50, total: 200 }, null, "Downloading 0.9.2… 25%"],
    [{ kind: "downloading", version: "0.9.2", received: 50, total: null }, null, "Downloading 0.9.2…"],
    [{ kind: "ready", version: "0.9.2" }, null, "Version 0.9.2 is ready to install."],
    [{ kind: "error", message: "offline" }, null, "Couldn't check for updates. Check your connection and try again."],
  ] as const)("%j", (status, last, text) => expect(updateDescription(status, last, at(1, 12), "en-GB")).toBe(text));
});
