import { execFileSync } from "node:child_process";
import { describe, expect, it } from "vitest";
import { setupCommand, shellQuote } from "./shellQuote";

const PATHS = ["/home/ann/notes", "/home/ann/My Notes", "/home/ann/it's mine", "/tmp/$(touch pwned)", "/tmp/`id`", "/tmp/a\\b", '/tmp/"quoted"', "/tmp/x'; rm -rf ~; '", ""];

describe("quoting for a POSIX shell", () => {
  it("single-quotes a path, writing ' as '\\''", () => {
    expect(shellQuote("/home/ann/it's")).toBe(`'/home/ann/it'\\''s'`);
    expect(setupCommand("codex", "/home/ann/My Notes")).toBe("quillvane setup codex --cortex '/home/ann/My Notes'");
  });

  it.each(PATHS)("gives sh back exactly %j, running nothing", (path) => {
    // sh reads the quoted text as one word and prints it unchanged.
    const out = execFileSync("/bin/sh", ["-c", `printf '%s' ${shellQuote(path)}`], { encoding: "utf8" });
    expect(out).toBe(path);
  });
});
