// The explorer side view: the search box over the cortex's tree, split into the agents' folders
// (read-only for people) and the person's own notes, with creating, renaming, moving and deleting
// by menu, keyboard and inline fields, and the link to the facts due for a recheck.
import { Bookmark as BookmarkIcon, ChevronRight, Ellipsis, FileText, FolderPlus, ListFilter, Lock, Pin, Plus, Search } from "lucide-react";
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { create } from "zustand";
import { api } from "../bridge/facade";
import { allFolders, absolutePath, countFiles, displayName, dropState, entryLabel, filterTree, findEntry, firstFile, moveTargets, parentDir, pinFolder, tagCounts, typeCounts, type Entry, type NoteData } from "../lib/explorer";
import { filterFieldsOnly, filterHasFields, filterMatches, filterWords, parseFilterQuery, typeOfFolder, type FilterExpr } from "../lib/filterQuery";
import type { SearchHit } from "../bridge/facade";
import { requestJump } from "./jump";
import * as L from "../lib/layout";
import { keyLabelOf, mac, registerCommands } from "../state/commands";
import { registerDrop, pressToDrag, useDrag, type DragItem } from "../state/dnd";
import { openPath, openTab, useShell } from "../state/shell";
import { useSideFocus } from "../state/side";
import { useWorkspace } from "../state/workspace";
import { openMenuAt, openMenuUnder, type MenuItem } from "../ui/Menu";
import { Picker } from "../ui/Picker";
import { RowWindow } from "../ui/rowWindow";
import { createFolder, createNoteIn, deleteEntry, moveEntry, openDaily, renameEntry } from "./actions";
import { addBookmark, isBookmarked, loadBookmarks, toggleBookmark, useBookmarks } from "./bookmarks";
import { editorOf } from "../state/editors";
import { headingAt, headingOutline } from "../lib/markdown";
import { BookmarksSection } from "./Bookmarks";
import { SearchFilters } from "./SearchFilters";
import { SupersedeLines } from "./SupersedeLines";
import "./sidebar.css";
import { recordTiming } from "../dev/devtools";
import { keptGraph, useCatalog, useCatalogFollow } from "./catalog";
import { statusLabel } from "../lib/catalog";
import { expandFolder, setShowAssets, useExplorerLayout, useExplorerOpen, useSearchFolds } from "./explorerState";
import { useNotesPrefs, loadNotesPrefs } from "./prefs";
import "./notes.css";
import { displayTitle } from "../lib/displayTitle";

const AGENT_FOLDERS = ["memory", "decisions", "facts"];
const FILE_MANAGER = mac ? "Finder" : navigator.userAgent.includes("Windows") ? "File Explorer" : "file manager";

// What is being typed inline: a new folder inside `dir`, or a new name for `path`.
type Editing = { kind: "folder"; dir: string } | { kind: "rename"; path: string; isDir: boolean } | null;
const useEditing = create<{ editing: Editing; moving: Entry | null }>(() => ({ editing: null, moving: null }));

// The focus a deleted row hands on, taken once the row is gone.
let focusAfterDelete: string | null = null;

function activePath(layout: L.Layout): string | null {
  const pane = L.currentPane(layout);
  const tab = pane?.tabs[pane.active];
  return tab && (tab.kind === "note" || tab.kind === "asset") ? tab.path : null;
}

export function Explorer({ shown }: { shown: boolean }) {
  const tree = (useShell((s) => s.tree) ?? []) as Entry[];
  const revision = useShell((s) => s.revision);
  const due = useShell((s) => s.factsDue.length);
  const active = useWorkspace((s) => activePath(s.layout));
  const { showAssets, pinned } = useExplorerLayout();
  const { open } = useExplorerOpen();
  const templates = useNotesPrefs((s) => s.prefs.templatesFolder);
  const editing = useEditing((s) => s.editing);
  const moving = useEditing((s) => s.moving);
  const replaced = useCatalog((s) => s.replaced);
  const [query, setQuery] = useState("");
  const [data, setData] = useState<NoteData | undefined>(undefined);
  const searchBox = useRef<HTMLInputElement>(null);
  const searchRow = useRef<HTMLLabelElement>(null);
  const filterButton = useRef<HTMLButtonElement>(null);
  const [filtersOpen, setFiltersOpen] = useState(false);
  const treeRef = useRef<HTMLDivElement>(null);

  useCatalogFollow();
  useEffect(() => {
    void loadNotesPrefs();
    void loadBookmarks();
    const note = () => {
      const pane = L.currentPane(useWorkspace.getState().layout);
      const tab = pane?.tabs[pane.active];
      return tab?.kind === "note" ? tab.path : null;
    };
    return registerCommands([
      { id: "bookmark.note", title: "Bookmark this note", category: "Note", when: () => note() !== null, run: () => void toggleBookmark({ type: "file", path: note()! }) },
      {
        id: "bookmark.heading",
        title: "Bookmark the heading at the cursor",
        category: "Note",
        when: () => headingHere(note()) !== undefined,
        run: () => {
          const path = note();
          const h = headingHere(path);
          if (path && h) void addBookmark({ type: "heading", path, subpath: `#${h.text}` });
        },
      },
    ]);
  }, []);

  const expr = useMemo(() => parseFilterQuery(query), [query]);
  const hasFields = filterHasFields(expr);
  const wantData = hasFields || filtersOpen;
  useEffect(() => {
    if (!wantData) return;
    let live = true;
    keptGraph(revision).then(
      (g) => live && setData(new Map(g.nodes.map((n) => [n.path, { tags: n.tags, status: n.status }]))),
      () => {},
    );
    return () => void (live = false);
  }, [wantData, revision]);
  const filtered = useMemo(() => filterTree(tree, expr, data, hasFields), [tree, expr, data, hasFields]);
  const text = useTextSearch(expr, data, revision);
  const searching = !!expr;
  const shownTree = filtered ?? [];
  // The folders of the results name them: the same folders keep the search's folding.
  const resultFolders = useMemo(() => allFolders(shownTree), [shownTree]);
  const foldKey = searching ? resultFolders.join("\n") : null;
  const folds = useSearchFolds();
  const searchOpen = foldKey !== null && folds.key === foldKey ? folds.open : null;
  const expanded = useMemo(() => new Set(foldKey !== null ? (searchOpen ?? resultFolders) : open), [foldKey, searchOpen, resultFolders, open]);
  useEffect(() => useSearchFolds.setState({ key: foldKey, open: null }), [foldKey]);
  const layoutKey = useMemo(() => ({}), [shownTree, expanded]); // eslint-disable-line react-hooks/exhaustive-deps

  // A note opened elsewhere pulls its folders open, unless the previous one just vanished.
  const previous = useRef<string | null>(null);
  useEffect(() => {
    const before = previous.current;
    previous.current = active;
    if (!active || !active.includes("/")) return;
    if (before && before !== active && !findEntry(tree, before)) return;
    const parts = active.split("/");
    for (let i = 1; i < parts.length; i++) expandFolder(parts.slice(0, i).join("/"));
    // The tree is read, not watched: only a change of the active path expands.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [active]);

  // Focus requests of the search command and of search bookmarks.
  const focus = useSideFocus();
  useEffect(() => {
    if (focus.view !== "explorer" || focus.n === 0) return;
    if (focus.search !== null) setQuery(focus.search);
    requestAnimationFrame(() => {
      searchBox.current?.focus();
      searchBox.current?.select();
    });
  }, [focus]);

  // The row a deleted one hands the focus to, once the tree no longer has it.
  useLayoutEffect(() => {
    if (!focusAfterDelete) return;
    const target = treeRef.current?.querySelector<HTMLElement>(`[data-path="${CSS.escape(focusAfterDelete)}"]`);
    if (target && (!document.activeElement || document.activeElement === document.body)) {
      focusAfterDelete = null;
      target.focus();
    }
  }, [tree]);

  // Notes dragged over the tree move into the folder under the pointer.
  useEffect(
    () =>
      registerDrop({
        priority: true,
        over(item: DragItem, x: number, y: number) {
          const moved = moveOf(item);
          if (!moved) return null;
          const el = document.elementFromPoint(x, y)?.closest<HTMLElement>("[data-drop]");
          if (!el || !treeRef.current?.contains(el)) return null;
          const t = useShell.getState().tree as Entry[] | null;
          return { folder: el.dataset.drop!, state: dropState(t ?? [], el.dataset.drop!, moved) };
        },
        drop(item, target) {
          const moved = moveOf(item);
          const t = target as { folder: string; state: string };
          if (!moved || t.state !== "allowed") return;
          if (t.folder) expandFolder(t.folder);
          void moveEntry(moved.path, t.folder);
        },
      }),
    [],
  );

  // While dragging: the root's highlight, the refused cursor and the folder that opens after 700 ms.
  const dropAt = useDrag((s) => (s.item?.move ? (s.target as { folder: string; state: string } | null) : null));
  useEffect(() => {
    document.body.classList.toggle("drop-refused", dropAt?.state === "refused");
    if (!dropAt || dropAt.state !== "allowed" || !dropAt.folder) return;
    const timer = setTimeout(() => expandFolder(dropAt.folder), 700);
    return () => clearTimeout(timer);
  }, [dropAt?.folder, dropAt?.state]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => () => document.body.classList.remove("drop-refused"), []);

  const agents = shownTree.filter((e) => e.is_dir && AGENT_FOLDERS.includes(e.path));
  const isTemplates = (e: Entry) => e.is_dir && e.folder === "user" && e.path === templates && !pinned.includes(e.path);
  const pinnedEntries = pinned.map((p) => shownTree.find((e) => e.path === p && e.is_dir && e.folder === "user")).filter((e): e is Entry => !!e);
  const own = shownTree.filter((e) => e.folder === "user" && !pinned.includes(e.path) && !isTemplates(e));
  const templateFolder = shownTree.find(isTemplates);
  const assetsFolder = showAssets ? shownTree.find((e) => e.is_dir && e.folder === "assets" && !e.path.includes("/")) : undefined;
  const hasUser = tree.some((e) => e.folder === "user");
  const rowProps = { expanded, active, pinned, due };
  // A text hit offers the menu of its note when the tree has the note.
  const hitMenu = (path: string, e: React.MouseEvent) => {
    const entry = findEntry(tree, path);
    e.preventDefault();
    e.stopPropagation();
    if (entry) openMenuAt(entryLabel(entry), entryMenu(entry, expanded, pinned), e.clientX, e.clientY);
  };

  const onSearchKey = (e: React.KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Escape") {
      if (query) setQuery("");
      else e.currentTarget.blur();
    } else if (e.key === "Enter" && expr) {
      const f = firstFile(shownTree);
      if (f) openEntry(f, mac ? e.metaKey : e.ctrlKey);
      else if (text.hits[0]) openHit(text.hits[0], mac ? e.metaKey : e.ctrlKey);
    } else if (e.key === "ArrowDown") {
      treeRef.current?.querySelector<HTMLElement>("[data-row]")?.focus();
    } else return;
    e.preventDefault();
  };

  const trimmed = query.trim();
  const searchMark = { type: "search" as const, query: trimmed };
  const searchKept = useBookmarks((s) => trimmed !== "" && s.list.some((b) => b.type === "search" && b.query === trimmed));
  const types = useMemo(() => (filtersOpen ? typeCounts(tree) : new Map()), [filtersOpen, tree]);
  const tags = useMemo(() => (filtersOpen && data ? tagCounts(data) : []), [filtersOpen, data]);

  const newNoteKeys = keyLabelOf("note.new") || (mac ? "⌘N" : "Ctrl+N");
  return (
    <section className="side-view explorer" hidden={!shown} aria-label="Explorer">
      <div className="explorer-head">
        <div className="explorer-search-row">
        <label ref={searchRow} className="explorer-search">
          <Search size={14} />
          <input
            ref={searchBox}
            type="search"
            placeholder="Search notes"
            aria-label="Search notes"
            value={query}
            spellCheck={false}
            onChange={(e) => setQuery(e.target.value)}
            onKeyDown={onSearchKey}
          />
          {trimmed !== "" && (
            <button
              className={`icon-btn search-mark${searchKept ? " on" : ""}`}
              aria-label={searchKept ? "Remove this search from the bookmarks" : "Bookmark this search"}
              aria-pressed={searchKept}
              data-tip={searchKept ? "Remove this search from the bookmarks" : "Bookmark this search"}
              onClick={(e) => {
                e.preventDefault();
                void toggleBookmark(searchMark);
              }}
            >
              <BookmarkIcon size={13} />
            </button>
          )}
        </label>
        <button
          ref={filterButton}
          className={`icon-btn search-filter${hasFields ? " on" : ""}${filtersOpen ? " open" : ""}`}
          aria-label="Filter by type and tag"
          aria-expanded={filtersOpen}
          data-tip="Filter by type and tag. You can also type #tag or type:fact"
          onClick={() => setFiltersOpen(!filtersOpen)}
        >
          <ListFilter size={14} />
        </button>
        </div>
        {filtersOpen && (
          <SearchFilters anchor={searchRow} ignore={[searchRow, filterButton]} query={query} setQuery={setQuery} types={types} tags={tags} onClose={() => setFiltersOpen(false)} />
        )}
        <div className="explorer-buttons">
          <button className="btn explorer-new" data-tip="New note" data-tip-keys={newNoteKeys} onClick={() => void createNoteIn("")}>
            <Plus size={14} /> New note <kbd>{newNoteKeys}</kbd>
          </button>
          <button className="icon-btn" aria-label="New folder" data-tip="New folder" onClick={() => useEditing.setState({ editing: { kind: "folder", dir: "" } })}>
            <FolderPlus size={15} />
          </button>
          <button
            className="icon-btn"
            aria-label="Explorer actions"
            data-tip="Today's note, collapse all, trash, …"
            onClick={(e) => {
              const r = e.currentTarget.getBoundingClientRect();
              openMenuAt("Explorer actions", backgroundMenu(expanded.size > 0, showAssets), r.left - 2, r.bottom + 2);
            }}
          >
            <Ellipsis size={15} />
          </button>
        </div>
      </div>
      {!searching && <BookmarksSection />}
      <div
        ref={treeRef}
        className={`explorer-tree${dropAt?.folder === "" && dropAt.state === "allowed" ? " drop-allowed" : ""}`}
        role="tree"
        aria-label="Notes"
        data-drop=""
        onContextMenu={(e) => {
          if ((e.target as HTMLElement).closest("[data-row]")) return;
          e.preventDefault();
          openMenuAt("Explorer", backgroundMenu(expanded.size > 0, showAssets), e.clientX, e.clientY);
        }}
        onKeyDown={(e) => moveFocus(e, treeRef.current!, searching ? searchBox.current : null)}
      >
        {agents.length > 0 && (
          <>
            <div className="explorer-section">
              Agent memory
              <span className="lock" data-tip="Managed by your agents · read-only. Ask an agent to change these notes.">
                <Lock size={11} />
              </span>
            </div>
            {agents.map((e) => (
              <Row key={e.path} entry={e} depth={0} {...rowProps} />
            ))}
          </>
        )}
        {(!searching || pinnedEntries.length + own.length > 0) && <div className="explorer-section">Notes</div>}
        {pinnedEntries.map((e) => (
          <Row key={e.path} entry={e} depth={0} {...rowProps} />
        ))}
        {editing?.kind === "folder" && editing.dir === "" && <NewFolderField dir="" depth={0} />}
        <Entries entries={own} depth={0} dir="" props={rowProps} />
        {searching && shownTree.length === 0 && !text.active && <p className="explorer-empty">{filtered === undefined ? "Searching…" : `No notes match “${query}”.`}</p>}
        {!searching && !hasUser && !(editing?.kind === "folder" && editing.dir === "") && <p className="explorer-empty">Create notes and folders of your own here.</p>}
        {(templateFolder || assetsFolder) && <div className="explorer-section divider" role="separator" />}
        {templateFolder && <Row entry={templateFolder} depth={0} {...rowProps} />}
        {assetsFolder && <Row entry={assetsFolder} depth={0} {...rowProps} />}
        {text.active && (text.hits.length > 0 || text.pending || text.error) && <TextResults {...text} onMenu={hitMenu} />}
        {text.active && shownTree.length === 0 && !text.pending && !text.error && text.hits.length === 0 && <p className="explorer-empty">Nothing matches “{query}”.</p>}
        <SupersedeLines container={treeRef} replaced={replaced} layoutKey={layoutKey} />
      </div>
      {due > 0 && (
        <button className="explorer-due" onClick={() => openTab({ kind: "due" })}>
          <span className="badge">{due}</span> {due === 1 ? "fact due for a recheck" : "facts due for a recheck"}
        </button>
      )}
      {moving && <MovePicker entry={moving} tree={tree} />}
    </section>
  );
}

// The heading that starts at or before the cursor of the editor showing the note.
function headingHere(path: string | null) {
  const at = path ? editorOf(path)?.cursor() : undefined;
  return at ? headingAt(headingOutline(at.text), at.head) : undefined;
}

const moveOf = (item: DragItem): { path: string; isDir: boolean } | null => item.move ?? null;

function openEntry(e: Entry, beside: boolean): void {
  if (e.folder === "assets") openTab({ kind: "asset", path: e.path });
  else openPath(e.path, beside);
}

function toggle(path: string, expanded: Set<string>): void {
  if (useSearchFolds.getState().key !== null) {
    const next = [...expanded];
    useSearchFolds.setState({ open: expanded.has(path) ? next.filter((p) => p !== path) : [...next, path] });
    return;
  }
  const { open } = useExplorerOpen.getState();
  if (expanded.has(path)) useExplorerOpen.setState({ open: open.filter((p) => p !== path) });
  else expandFolder(path);
}

function backgroundMenu(anyOpen: boolean, showAssets: boolean): MenuItem[] {
  return [
    { label: "New note", run: () => void createNoteIn("") },
    { label: "New folder", run: () => useEditing.setState({ editing: { kind: "folder", dir: "" } }) },
    { label: "Today's daily note", run: () => void openDaily(new Date()) },
    "separator",
    { label: "Collapse all", disabled: !anyOpen, run: () => (useSearchFolds.getState().key !== null ? useSearchFolds.setState({ open: [] }) : useExplorerOpen.setState({ open: [] })) },
    { label: showAssets ? "Hide assets folder" : "Show assets folder", run: () => setShowAssets(!showAssets) },
    { label: `Reveal cortex in ${FILE_MANAGER}`, run: () => void api.revealCortex().catch(() => {}) },
    "separator",
    { label: "Trash", run: () => openTab({ kind: "trash" }) },
  ];
}

function copyText(text: string): void {
  void navigator.clipboard?.writeText(text).catch(() => {});
}

function entryMenu(e: Entry, expanded: Set<string>, pinned: string[]): MenuItem[] {
  const items: MenuItem[] = [];
  const user = e.folder === "user";
  const top = !e.path.includes("/");
  const isOpen = expanded.has(e.path);
  if (e.is_dir && user) {
    items.push({ label: "New note", run: () => (expandFolder(e.path), void createNoteIn(e.path)) });
    items.push({ label: "New folder", run: () => (expandFolder(e.path), useEditing.setState({ editing: { kind: "folder", dir: e.path } })) });
    items.push("separator");
    if (top) {
      const on = pinned.includes(e.path);
      items.push({ label: on ? "Unpin from top" : "Pin to top", run: () => useExplorerLayout.setState(({ pinned }) => ({ pinned: pinFolder(pinned, e.path, !on) })) });
      items.push("separator");
    }
  } else if (e.is_dir) {
    items.push({ label: isOpen ? "Collapse" : "Expand", run: () => toggle(e.path, expanded) });
    if (e.folder === "assets") items.push({ label: "Hide assets folder", run: () => setShowAssets(false) });
    items.push("separator");
  } else if (e.folder === "assets") {
    items.push({ label: "Open", run: () => openEntry(e, false) });
    items.push({ label: "Open in default app", run: () => void api.openAsset(e.path).catch(() => {}) });
    items.push("separator");
  } else {
    items.push({ label: "Open", run: () => openEntry(e, false) });
    items.push({ label: "Open to the side", hint: mac ? "⌘-click" : "Ctrl+click", run: () => openEntry(e, true) });
    items.push("separator");
    const b = { type: "file" as const, path: e.path };
    items.push({ label: isBookmarked(b) ? "Remove bookmark" : "Bookmark", run: () => void toggleBookmark(b) });
  }
  const root = useShell.getState().root;
  items.push({ section: "Copy" });
  if (!e.is_dir && e.folder !== "assets") items.push({ label: "Link", run: () => copyText(`[[${displayName(e)}]]`) });
  items.push({ label: "Path", run: () => void api.cortexInfo().then((i) => copyText(absolutePath(i.root || root, e.path)), () => {}) });
  items.push({ label: "Relative path", run: () => copyText(e.path) });
  items.push({ label: `Reveal in ${FILE_MANAGER}`, run: () => void api.revealPath(e.path).catch(() => {}) });
  if (user) {
    items.push("separator");
    items.push({ label: "Rename…", hint: "F2", run: () => useEditing.setState({ editing: { kind: "rename", path: e.path, isDir: e.is_dir } }) });
    items.push({ label: "Move to…", run: () => useEditing.setState({ moving: e }) });
    items.push({ label: "Delete", hint: mac ? "⌘⌫" : "Del", danger: true, run: () => removeEntry(e) });
  } else if (e.folder !== "assets") {
    items.push("separator");
    items.push({ label: "Read-only · managed by agents", disabled: true, reason: "Your agents keep these notes. Ask an agent to change them." });
  }
  return items;
}

// Deletes without asking; the row below in the same folder (else above, else the parent) takes
// the focus once the row is gone.
function removeEntry(e: Entry): void {
  const tree = (useShell.getState().tree ?? []) as Entry[];
  const dir = parentDir(e.path);
  const siblings = dir ? findEntry(tree, dir)?.children ?? [] : tree.filter((x) => x.folder === "user");
  const i = siblings.findIndex((x) => x.path === e.path);
  focusAfterDelete = siblings[i + 1]?.path ?? siblings[i - 1]?.path ?? (dir || null);
  void deleteEntry(e.path, e.is_dir);
}

function moveFocus(e: React.KeyboardEvent, tree: HTMLElement, search: HTMLElement | null): void {
  if (!["ArrowDown", "ArrowUp", "Home", "End"].includes(e.key) || (e.target as HTMLElement).tagName === "INPUT") return;
  const rows = [...tree.querySelectorAll<HTMLElement>("[data-row]")];
  const i = rows.indexOf(document.activeElement as HTMLElement);
  let j = i;
  if (e.key === "ArrowDown") j = Math.min(rows.length - 1, i + 1);
  else if (e.key === "ArrowUp") {
    if (i <= 0 && search) {
      search.focus();
      e.preventDefault();
      return;
    }
    j = Math.max(0, i - 1);
  } else if (e.key === "Home") j = 0;
  else j = rows.length - 1;
  rows[j]?.focus();
  e.preventDefault();
}

type RowProps = { entry: Entry; depth: number; expanded: Set<string>; active: string | null; pinned: string[]; due: number };
type SharedRowProps = Omit<RowProps, "entry" | "depth">;

// More files than this in a row of a folder are drawn as a window of the ones in view.
const LONG_RUN = 150;

// The rows of a folder's entries (or the top level's, `dir` ""): a long run of files draws only
// the rows in view, so that a folder of thousands of notes opens and scrolls at once.
function Entries({ entries, depth, dir, props }: { entries: Entry[]; depth: number; dir: string; props: SharedRowProps }) {
  const out: ReactNode[] = [];
  for (let i = 0; i < entries.length; ) {
    let end = i;
    while (end < entries.length && !entries[end].is_dir) end++;
    if (end - i > LONG_RUN) {
      out.push(<FileRun key={entries[i].path} files={entries.slice(i, end)} depth={depth} dir={dir} props={props} />);
      i = end;
      continue;
    }
    for (end = Math.max(end, i + 1); i < end; i++) out.push(<Row key={entries[i].path} entry={entries[i]} depth={depth} {...props} />);
  }
  return <>{out}</>;
}

function FileRun({ files, depth, dir, props }: { files: Entry[]; depth: number; dir: string; props: SharedRowProps }) {
  const active = props.active ? files.findIndex((f) => f.path === props.active) : -1;
  const keep = useMemo(() => [active], [active]);
  const gap = useMemo(() => ({ "data-drop": dir }), [dir]);
  return (
    <RowWindow
      className="explorer-run"
      count={files.length}
      guess={26}
      keep={keep}
      gapProps={gap}
      row={(i) => <Row entry={files[i]} depth={depth} {...props} />}
    />
  );
}

const Row = memo(function Row(p: RowProps) {
  const { entry: e, depth } = p;
  const editing = useEditing((s) => s.editing);
  const ended = useEndedLabel(e.path);
  const drag = useDrag((s) => s.target as { folder: string; state: string } | null);
  const renaming = editing?.kind === "rename" && editing.path === e.path;
  const user = e.folder === "user";
  const label = entryLabel(e);
  const indent = { paddingLeft: 6 + 14 * depth };

  const onKeyDown = (k: React.KeyboardEvent) => {
    if (k.target !== k.currentTarget) return;
    if (k.key === "F2" && user) useEditing.setState({ editing: { kind: "rename", path: e.path, isDir: e.is_dir } });
    else if ((k.key === "Delete" || (mac && k.key === "Backspace" && k.metaKey)) && user) removeEntry(e);
    else if (e.is_dir && k.key === "ArrowRight" && !p.expanded.has(e.path)) toggle(e.path, p.expanded);
    else if (e.is_dir && k.key === "ArrowLeft" && p.expanded.has(e.path)) toggle(e.path, p.expanded);
    else if (!e.is_dir && k.key === "Enter") openEntry(e, mac ? k.metaKey : k.ctrlKey);
    else if (k.key === "ContextMenu" || (k.key === "F10" && k.shiftKey)) openMenuUnder(label, entryMenu(e, p.expanded, p.pinned), k.currentTarget as HTMLElement);
    else return;
    k.preventDefault();
    k.stopPropagation();
  };
  const onContextMenu = (m: React.MouseEvent) => {
    m.preventDefault();
    m.stopPropagation();
    openMenuAt(label, entryMenu(e, p.expanded, p.pinned), m.clientX, m.clientY);
  };

  if (renaming) return <RenameField entry={e} depth={depth} />;

  if (!e.is_dir) {
    const classes = ["explorer-row", "file", e.folder, e.path === p.active ? "active" : "", ended ? "ended" : ""].filter(Boolean).join(" ");
    return (
      <div
        className={classes}
        role="treeitem"
        tabIndex={-1}
        data-row
        data-row-slot
        data-path={e.path}
        data-drop={parentDir(e.path)}
        aria-selected={e.path === p.active}
        style={indent}
        data-tip={e.folder === "assets" ? e.path : ended}
        onPointerDown={(d) =>
          pressToDrag(d, {
            tab: e.folder === "assets" ? { kind: "asset", path: e.path } : { kind: "note", path: e.path },
            label,
            ...(user ? { move: { path: e.path, isDir: false } } : {}),
          })
        }
        onClick={(c) => openEntry(e, mac ? c.metaKey : c.ctrlKey)}
        onKeyDown={onKeyDown}
        onContextMenu={onContextMenu}
      >
        {e.folder !== "assets" && <FileText size={13} className="row-icon" />}
        <span className="row-label">{displayName(e)}</span>
      </div>
    );
  }

  const isOpen = p.expanded.has(e.path);
  const top = depth === 0;
  const pinned = top && p.pinned.includes(e.path);
  const dropClass = drag && drag.folder === e.path ? (drag.state === "allowed" ? " drop-allowed" : drag.state === "refused" ? " drop-refused" : "") : "";
  const childProps = { expanded: p.expanded, pinned: p.pinned, due: p.due, active: p.active && p.active.startsWith(e.path + "/") ? p.active : null };
  return (
    <div className={`explorer-folder${dropClass}`} role="group" data-drop={e.path}>
      <div
        className={`explorer-row folder ${e.folder}${top && !user ? " agent" : ""}`}
        role="treeitem"
        aria-expanded={isOpen}
        tabIndex={-1}
        data-row
        data-path={e.path}
        style={indent}
        onPointerDown={user ? (d) => pressToDrag(d, { label, move: { path: e.path, isDir: true } }) : undefined}
        onClick={() => toggle(e.path, p.expanded)}
        onKeyDown={onKeyDown}
        onContextMenu={onContextMenu}
      >
        <ChevronRight size={13} className={`chevron${isOpen ? " open" : ""}`} />
        <span className="row-label">{label}</span>
        {top && e.path === "facts" && p.due > 0 && <span className="badge" data-tip="Facts due for a recheck">{p.due}</span>}
        {top && e.folder === "assets" && <span className="count">{countFiles(e)}</span>}
        {pinned && (
          <button
            className="row-pin"
            aria-label={`Unpin ${label}`}
            data-tip="Pinned to the top · click to unpin"
            onClick={(c) => {
              c.stopPropagation();
              useExplorerLayout.setState(({ pinned }) => ({ pinned: pinFolder(pinned, e.path, false) }));
            }}
          >
            <Pin size={11} />
          </button>
        )}
        {user && (
          <button
            className="row-add"
            aria-label={`New note in ${label}`}
            data-tip="New note here"
            tabIndex={-1}
            onClick={(c) => {
              c.stopPropagation();
              expandFolder(e.path);
              void createNoteIn(e.path);
            }}
          >
            <Plus size={12} />
          </button>
        )}
      </div>
      {isOpen && (
        <div className="explorer-children" style={{ ["--guide" as string]: `${15 + 14 * depth}px` }}>
          {editing?.kind === "folder" && editing.dir === e.path && <NewFolderField dir={e.path} depth={depth + 1} />}
          <Entries entries={e.children} depth={depth + 1} dir={e.path} props={childProps} />
          {e.children.length === 0 && !(editing?.kind === "folder" && editing.dir === e.path) && (
            <p className="explorer-empty small" style={{ paddingLeft: 6 + 14 * (depth + 1) }}>
              {e.folder === "assets" ? "Files you paste, drop or attach in a note" : "Empty"}
            </p>
          )}
        </div>
      )}
    </div>
  );
});

// The tooltip of an ended note: "<Status>" or "<Status> · replaced by <name>".
function useEndedLabel(path: string): string | undefined {
  const status = useCatalog((s) => s.ended.get(path));
  const by = useCatalog((s) => s.replaced.get(path));
  if (!status) return undefined;
  const text = statusLabel(status);
  return by ? `${text} · replaced by ${by.slice(by.lastIndexOf("/") + 1).replace(/\.md$/, "")}` : text;
}

// The inline field: Enter or leaving it commits once, Escape or a blank name cancels.
function InlineField({ initial, placeholder, depth, onDone }: { initial: string; placeholder: string; depth: number; onDone: (name: string | null) => void }) {
  const ref = useRef<HTMLInputElement>(null);
  const done = useRef(false);
  useLayoutEffect(() => {
    ref.current?.focus();
    ref.current?.select();
  }, []);
  const finish = (value: string | null) => {
    if (done.current) return;
    done.current = true;
    onDone(value === null || !value.trim() ? null : value.trim());
  };
  return (
    <div className="explorer-row editing" style={{ paddingLeft: 6 + 14 * depth }}>
      <input
        ref={ref}
        className="explorer-field"
        aria-label={placeholder}
        placeholder={placeholder}
        defaultValue={initial}
        spellCheck={false}
        onKeyDown={(k) => {
          k.stopPropagation();
          if (k.key === "Enter") finish(k.currentTarget.value);
          else if (k.key === "Escape") finish(null);
        }}
        onBlur={(b) => finish(b.currentTarget.value)}
      />
    </div>
  );
}

function NewFolderField({ dir, depth }: { dir: string; depth: number }) {
  return (
    <InlineField
      initial=""
      placeholder="Folder name"
      depth={depth}
      onDone={(name) => {
        useEditing.setState({ editing: null });
        if (name) void createFolder(dir ? `${dir}/${name}` : name);
      }}
    />
  );
}

function RenameField({ entry, depth }: { entry: Entry; depth: number }) {
  const shown = displayName(entry);
  return (
    <InlineField
      initial={shown}
      placeholder={entry.is_dir ? "Folder name" : "Note name"}
      depth={depth}
      onDone={(name) => {
        useEditing.setState({ editing: null });
        const back = (path: string) => requestAnimationFrame(() => document.querySelector<HTMLElement>(`.explorer [data-path="${CSS.escape(path)}"]`)?.focus());
        if (name && name !== shown) void renameEntry(entry.path, entry.is_dir, name).then(back);
        else back(entry.path);
      }}
    />
  );
}

function MovePicker({ entry, tree }: { entry: Entry; tree: Entry[] }) {
  const [query, setQuery] = useState("");
  const name = displayName(entry);
  const all = useMemo(() => moveTargets(tree, { path: entry.path, isDir: entry.is_dir }), [tree, entry]);
  const items = all.filter((t) => t.label.toLowerCase().includes(query.toLowerCase()));
  const close = () => useEditing.setState({ moving: null });
  return (
    <Picker
      label={`Move ${name}`}
      placeholder={`Move “${name}” to…`}
      query={query}
      setQuery={setQuery}
      items={items}
      render={(t) => <span className="picker-title">{t.label}</span>}
      onPick={(t) => {
        close();
        void moveEntry(entry.path, t.path);
      }}
      onClose={close}
      empty="No folder matches."
    />
  );
}

// --- The text search -------------------------------------------------------------------------------

type TextSearch = { active: boolean; hits: SearchHit[]; pending: boolean; error: string | null };

// The words of the query searched through the core 200 ms after the last change; hits are kept
// when they pass the query's filter terms.
function useTextSearch(expr: FilterExpr | undefined, data: NoteData | undefined, revision: number): TextSearch {
  const words = filterWords(expr);
  const fields = filterFieldsOnly(expr);
  const active = words.length >= 2;
  // The search the query stands for: spaces or a reordering that leave it the same search again.
  const key = JSON.stringify([words, fields ?? null]);
  const [result, setResult] = useState<{ key: string; hits: SearchHit[]; error: string | null }>({ key: "", hits: [], error: null });
  const latest = useRef(0);
  useEffect(() => {
    if (!active || (fields && !data)) return;
    const mine = ++latest.current;
    const timer = setTimeout(() => {
      const asked = performance.now();
      api.search(words, fields ? 120 : 30).then(
        (hits) => {
          if (mine !== latest.current) return;
          recordTiming("search", performance.now() - asked, hits.length);
          const kept = hits.filter((h) => {
            if (!fields) return true;
            const d = data?.get(h.path);
            return filterMatches(fields, { name: displayTitle(h.title, h.path).toLowerCase(), path: h.path, type: typeOfFolder(h.folder), tags: d?.tags ?? [], status: d?.status ?? null });
          });
          setResult({ key, hits: kept.slice(0, 30), error: null });
        },
        (e) => mine === latest.current && setResult({ key, hits: [], error: e instanceof Error ? e.message : String(e) }),
      );
    }, 200);
    return () => clearTimeout(timer);
    // The words and filter are read from the key, which the dependencies carry.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key, revision, data, active]);
  const pending = active && result.key !== key;
  return { active, hits: pending ? [] : result.hits, pending, error: pending ? null : result.error };
}

// The heading a hit jumps to: the last section of its heading path, unless that is just the title.
function openHit(h: SearchHit, beside: boolean): void {
  const sections = h.heading_path ? h.heading_path.split(" › ") : [];
  const last = sections[sections.length - 1];
  const heading = sections.length > 1 || (last && last !== h.title) ? last : undefined;
  const terms = [...h.snippet.matchAll(/\u0002([^\u0003]*)\u0003/g)].map((m) => m[1]);
  requestJump(h.path, { ...(heading ? { heading } : {}), terms });
  openPath(h.path, beside);
}

function Snippet({ text }: { text: string }) {
  const parts = text.split(/(\u0002[^\u0003]*\u0003)/);
  return (
    <span className="hit-snippet">
      {parts.map((p, i) => (p.startsWith("\u0002") ? <mark key={i}>{p.slice(1, -1)}</mark> : p))}
    </span>
  );
}

function TextResults({ hits, pending, error, onMenu }: TextSearch & { onMenu: (path: string, e: React.MouseEvent) => void }) {
  return (
    <div className="text-results" aria-label="In the text">
      <div className="explorer-section">
        In the text <span className="count">{pending ? "Searching…" : hits.length}</span>
      </div>
      {error && <p className="explorer-empty">Couldn't search the text: {error}</p>}
      {hits.map((h) => {
        const heading = h.heading_path && h.heading_path !== h.title ? h.heading_path.replace(/^.*? › /, "") : "";
        return (
          <div
            key={`${h.path}#${h.heading_path}`}
            className={`text-hit ${h.folder}`}
            role="treeitem"
            tabIndex={-1}
            data-row
            data-tip={h.path}
            onClick={(e) => openHit(h, mac ? e.metaKey : e.ctrlKey)}
            onContextMenu={(e) => onMenu(h.path, e)}
            onKeyDown={(e) => e.key === "Enter" && openHit(h, mac ? e.metaKey : e.ctrlKey)}
          >
            <span className="hit-title">
              <FileText size={12} /> <span className="clip">{displayTitle(h.title, h.path)}</span>
            </span>
            {heading && <span className="hit-heading clip">{heading}</span>}
            <Snippet text={h.snippet} />
          </div>
        );
      })}
    </div>
  );
}
