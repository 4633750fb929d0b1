import { beforeEach, describe, expect, it, vi } from "vitest";

// A scripted application: the reads of the cortex's lists are counted, and its change events are
// sent by hand.
const reads: string[] = [];
let changed: (paths: string[]) => void = () => {};
vi.mock("../bridge/facade", () => ({
  api: {
    tree: async () => (reads.push("tree"), []),
    factsDue: async () => [],
    graph: async () => (reads.push("graph"), { nodes: [], edges: [] }),
  },
  onCortexChanged: async (f: (paths: string[]) => void) => ((changed = f), () => {}),
  onCortexSwitched: async () => () => {},
}));

vi.stubGlobal("document", { visibilityState: "visible", addEventListener: () => {} });

let shell: typeof import("./shell");
let catalog: typeof import("../notes/catalog");
beforeEach(async () => {
  reads.length = 0;
  vi.useRealTimers();
  vi.resetModules();
  shell = await import("./shell");
  catalog = await import("../notes/catalog");
  shell.followChanges();
  await Promise.resolve();
});

// The views of the current revision read the tree, the graph and the catalog; the reads made
// since `reads` was last emptied (each list once at most).
async function readsOfRevision(): Promise<string[]> {
  const { revision } = shell.useShell.getState();
  await Promise.all([shell.treeAt(revision), catalog.keptGraph(revision), catalog.noteCatalog(revision)]);
  await new Promise((ok) => setTimeout(ok));
  const made = [...reads].sort();
  reads.length = 0;
  return made;
}

describe("the cortex's changes", () => {
  it.each([
    ["a quiet save's change", () => (shell.expectQuietSave("a.md"), changed(["a.md"])), []],
    ["two quiet saves in one change", () => (shell.expectQuietSave("a.md"), shell.expectQuietSave("b.md"), changed(["a.md", "b.md"])), []],
    ["another writer's note beside a quiet save", () => (shell.expectQuietSave("a.md"), changed(["a.md", "c.md"])), ["graph", "tree"]],
    ["another writer's note", () => changed(["c.md"]), ["graph", "tree"]],
    ["a change of anything", () => (shell.expectQuietSave("a.md"), changed([])), ["graph", "tree"]],
    ["a quiet save taken back", () => (shell.expectQuietSave("a.md")(), changed(["a.md"])), ["graph", "tree"]],
    ["the second change of one quiet save", () => (shell.expectQuietSave("a.md"), changed(["a.md"]), changed(["a.md"])), ["graph", "tree"]],
    ["another writer's text where a quiet save was", () => (shell.expectQuietSave("a.md"), changed(["a.md"]), shell.listsMayHaveChanged()), ["graph", "tree"]],
  ])("after %s, the views read what they must again", async (_, happen, expected) => {
    await readsOfRevision();
    const before = shell.useShell.getState().revision;
    happen();
    expect(shell.useShell.getState().revision).toBeGreaterThan(before);
    expect(await readsOfRevision()).toEqual(expected);
  });

  it("reads the lists again for a quiet save whose change came only after ten seconds", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    await readsOfRevision();
    shell.expectQuietSave("a.md");
    vi.setSystemTime(Date.now() + 10_001);
    changed(["a.md"]);
    expect(await readsOfRevision()).toEqual(["graph", "tree"]);
  });
});
