// Paths in commands shown for copying into a POSIX shell: single quotes, and each "'" inside
// written as '\'' (close, an escaped quote, reopen). Nothing is special inside single quotes, so
// spaces, "$", backquotes and backslashes stay as they are; double quotes would let "$(...)"
// in a folder name run.
export function shellQuote(text: string): string {
  return `'${text.replaceAll("'", `'\\''`)}'`;
}

export type Agent = "codex" | "cursor" | "gemini";

// The command that connects another agent to a cortex, to copy into a terminal.
export function setupCommand(agent: Agent, cortex: string): string {
  return `quillvane setup ${agent} --cortex ${shellQuote(cortex)}`;
}
