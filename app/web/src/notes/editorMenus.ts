// The editor's menus: the text's right-click menu (link, clipboard, format, turn into, insert,
// the mode) and the note's "More actions" menu in the editor bar. Entries that write are left out
// on read-only notes.
import { selectAll } from "@codemirror/commands";
import type { EditorView } from "@codemirror/view";
import { BLOCKS, block, type BlockSection } from "../lib/blocks";
import type { BlockType } from "../lib/formatting";
import { keysLabel, type Keys } from "../lib/keys";
import { linkAt, linkCopyText, type LinkTarget } from "../lib/links";
import { mac } from "../state/commands";
import type { MenuItem } from "../ui/Menu";
import { applyBlockById, blockUsable, type BlockHost } from "./blockMenu";
import { blockType, clearFormatting, makeLink, MARKERS, toggleWrap, turnInto } from "./formatCommands";

const key = (k: Keys) => keysLabel(k, mac);
const SOURCE_KEY: Keys = { key: "e", mod: true };

const copy = (text: string) => void navigator.clipboard?.writeText(text).catch(() => {});

export type TextMenuContext = {
  source: boolean;
  toggleSource: () => void;
  openLink: (link: LinkTarget) => void;
  host: BlockHost;
};

const TURN_INTO: [BlockType, string][] = [
  ["text", "Text"], ["h1", "Heading 1"], ["h2", "Heading 2"], ["h3", "Heading 3"],
  ["bullet", "Bulleted list"], ["numbered", "Numbered list"], ["task", "Task"], ["quote", "Quote"],
];

const INSERTED = ["h2", "table", "callout", "code", "math", "divider", "task", "link", "embed", "image"];

function selectedText(view: EditorView): string {
  return view.state.selection.ranges.filter((r) => !r.empty).map((r) => view.state.sliceDoc(r.from, r.to)).join("\n");
}

// The menu for a right click at `pos` (the text position under the pointer): the cursor moves
// there first unless the click is inside a selection or on a link.
export function textMenu(view: EditorView, pos: number, ctx: TextMenuContext): MenuItem[] {
  const { state } = view;
  const line = state.doc.lineAt(pos);
  const link = linkAt(line.text, line.from, pos);
  const inside = state.selection.ranges.some((r) => !r.empty && r.from <= pos && pos <= r.to);
  if (!inside && !link) view.dispatch({ selection: { anchor: pos } });
  const writable = !view.state.readOnly;
  const hasSelection = view.state.selection.ranges.some((r) => !r.empty);
  const items: MenuItem[] = [];
  if (link) {
    items.push({ label: "Open link", run: () => ctx.openLink(link) }, { label: "Copy link", run: () => copy(linkCopyText(link)) }, "separator");
  }
  if (writable) {
    items.push({
      label: "Cut",
      hint: key({ key: "x", mod: true }),
      disabled: !hasSelection,
      run: () => {
        const text = selectedText(view);
        void navigator.clipboard?.writeText(text).catch(() => {});
        view.dispatch(view.state.replaceSelection(""), { userEvent: "delete.cut", scrollIntoView: true });
        view.focus();
      },
    });
  }
  items.push({ label: "Copy", hint: key({ key: "c", mod: true }), disabled: !hasSelection, run: () => copy(selectedText(view)) });
  if (writable) {
    items.push({
      label: "Paste",
      hint: key({ key: "v", mod: true }),
      run: () =>
        void navigator.clipboard
          ?.readText()
          .then((text) => {
            view.dispatch(view.state.replaceSelection(text), { userEvent: "input.paste", scrollIntoView: true });
            view.focus();
          })
          .catch(() => {}),
    });
  }
  items.push({ label: "Select all", hint: key({ key: "a", mod: true }), run: () => (selectAll(view), view.focus()) });
  if (writable) {
    const wrap = (marker: string) => () => (toggleWrap(view, marker), view.focus());
    const current = blockType(view.state);
    items.push(
      "separator",
      {
        label: "Format",
        items: [
          { label: "Bold", hint: key({ key: "b", mod: true }), run: wrap(MARKERS.bold) },
          { label: "Italic", hint: key({ key: "i", mod: true }), run: wrap(MARKERS.italic) },
          { label: "Strikethrough", hint: key({ key: "x", mod: true, shift: true }), run: wrap(MARKERS.strikethrough) },
          { label: "Highlight", hint: key({ key: "h", mod: true, shift: true }), run: wrap(MARKERS.highlight) },
          { label: "Inline code", run: wrap(MARKERS.code) },
          { label: "Link", run: () => (makeLink(view), view.focus()) },
          "separator",
          { label: "Clear formatting", run: () => (clearFormatting(view), view.focus()) },
        ],
      },
      {
        label: "Turn into",
        items: TURN_INTO.map(([type, label]) => ({ label, checked: type === current, run: () => (turnInto(view, type), view.focus()) })),
      },
      { label: "Insert", items: insertItems(view, ctx.host) },
    );
  }
  items.push("separator", { label: ctx.source ? "Show preview" : "Show source", hint: key(SOURCE_KEY), run: ctx.toggleSource });
  return items;
}

function insertItems(view: EditorView, host: BlockHost): MenuItem[] {
  const entry = (id: string): MenuItem => ({ label: block(id).label, run: () => applyBlockById(view, id, host) });
  const section = (s: BlockSection): MenuItem => ({ label: s, items: BLOCKS.filter((b) => b.section === s).map((b) => entry(b.id)) });
  return [...INSERTED.filter((id) => blockUsable(block(id), host)).map(entry), "separator", section("Diagrams"), section("Charts")];
}

export type MoreContext = {
  source: boolean;
  toggleSource: () => void;
  writable: boolean;
  title: string;
  path: string;
  bookmarked: boolean;
  toggleBookmark: () => void;
  reveal: () => void;
  attach?: () => void;
  dictate?: () => void;
  dictating?: boolean;
  remove: () => void;
};

export function fileManagerName(platform: string): string {
  if (/Mac/.test(platform)) return "Finder";
  if (/Win/.test(platform)) return "File Explorer";
  return "file manager";
}

export function moreActionsMenu(c: MoreContext): MenuItem[] {
  const items: MenuItem[] = [
    { label: c.source ? "Show preview" : "Show source", hint: key(SOURCE_KEY), run: c.toggleSource },
    "separator",
    { label: c.bookmarked ? "Remove bookmark" : "Bookmark", run: c.toggleBookmark },
    { label: "Copy link", run: () => copy(`[[${c.title}]]`) },
    { label: "Copy relative path", run: () => copy(c.path) },
    { label: `Reveal in ${fileManagerName(navigator.platform)}`, run: c.reveal },
  ];
  if (c.writable) {
    const own: MenuItem[] = [];
    if (c.attach) own.push({ label: "Attach a file…", run: c.attach });
    if (c.dictate) own.push({ label: c.dictating ? "Stop dictating" : "Dictate", run: c.dictate });
    if (own.length) items.push("separator", ...own);
    items.push("separator", { label: "Delete", danger: true, run: c.remove });
  } else {
    items.push("separator", { label: "Read-only · managed by agents", disabled: true, reason: "Managed by your agents. Ask an agent to change this note." });
  }
  return items;
}
