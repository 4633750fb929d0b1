import { describe, expect, it } from "vitest";
import { dictatedText, leadingSeparator, offerText, progressText, readinessOf, sizeText, stopsDictation } from "./dictation";

describe("dictation rules", () => {
  it("reads the application's status", () => {
    const status = { available: true, reason: null, model_installed: false, model_bytes: 190_098_681 };
    expect(readinessOf(status)).toEqual({ state: "needs-model", bytes: 190_098_681 });
    expect(readinessOf({ ...status, model_installed: true })).toEqual({ state: "ready" });
    expect(readinessOf({ ...status, available: false })).toEqual({ state: "unavailable", reason: "Dictation isn't available in this build." });
    expect(readinessOf({ ...status, available: false, reason: "no microphone" })).toEqual({ state: "unavailable", reason: "no microphone" });
  });

  it("writes sizes and progress", () => {
    const cases: [number, string][] = [[487_650_000, "488 MB"], [1_000_000, "1 MB"], [190_098_681, "190 MB"], [400, "1 KB"], [0, "1 KB"], [999_499, "999 KB"]];
    for (const [bytes, text] of cases) expect(sizeText(bytes)).toBe(text);
    expect(offerText(487_650_000)).toBe("Dictation runs on this computer. It needs a speech model first, a one-time 488 MB download.");
    expect(progressText(0, 0)).toBe("Downloading the speech model… 0%");
    expect(progressText(95_049_340, 190_098_681)).toBe("Downloading the speech model… 50%");
    expect(progressText(190_098_681, 190_098_681)).toBe("Downloading the speech model… 100%");
  });

  it("puts the recognised text behind its separator", () => {
    expect(leadingSeparator("o")).toBe(" ");
    expect(leadingSeparator(" ")).toBe("");
    expect(leadingSeparator("\n")).toBe("");
    expect(leadingSeparator(undefined)).toBe("");
    expect(dictatedText("", "I think", " ")).toBe(" I think");
    expect(dictatedText("I think that works.", "", " ")).toBe(" I think that works.");
    expect(dictatedText("Ask not", "what your", "")).toBe("Ask not what your");
    expect(dictatedText("", "", " ")).toBe("");
  });

  it("knows the keys that stop it", () => {
    const key = (k: string, ctrl = false, meta = false) => ({ key: k, ctrlKey: ctrl, metaKey: meta });
    expect(stopsDictation(key("Escape"))).toBe(true);
    expect(stopsDictation(key("a"))).toBe(true);
    expect(stopsDictation(key("é"))).toBe(true);
    expect(stopsDictation(key(" "))).toBe(true);
    expect(stopsDictation(key("a", true))).toBe(false);
    expect(stopsDictation(key("a", false, true))).toBe(false);
    expect(stopsDictation(key("Shift"))).toBe(false);
    expect(stopsDictation(key("ArrowLeft"))).toBe(false);
  });
});
