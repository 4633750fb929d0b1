// The note editor: one note's whole file in CodeMirror, drawn as a live preview (or as plain
// Markdown in source mode), saved 600 ms after the last change with the base it began from, and
// following the note when it changes on disk without losing what the person typed.
import { defaultKeymap, history, historyKeymap, indentWithTab } from "@codemirror/commands";
import { markdown, markdownLanguage } from "@codemirror/lang-markdown";
import { languages } from "@codemirror/language-data";
import { Compartment, EditorState, type Extension } from "@codemirror/state";
import { drawSelection, EditorView, highlightActiveLine, keymap, placeholder } from "@codemirror/view";
import { Ellipsis, PanelRight } from "lucide-react";
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { api, type NoteView } from "../bridge/facade";
import { reportError, showNotice } from "../bridge/notices";
import { lastName } from "../lib/explorer";
import { FRONT_MATTER_WINDOW, readFrontMatter, scalarOf, type FrontMatter, type TextChange } from "../lib/frontMatter";
import { frontMatterEnd } from "../lib/markdown";
import { mac, runCommand } from "../state/commands";
import { dailyDateOf } from "../lib/daily";
import { formatDate } from "../lib/dates";
import { loadNotesPrefs, useNotesPrefs } from "./prefs";
import { externalChange, listsMayHaveChanged, openPath, refresh, useShell } from "../state/shell";
import { takeEditWish } from "../state/editWish";
import { registerEditor } from "../state/editors";
import { openMenuAt, openMenuUnder, useMenu } from "../ui/Menu";
import { previewHandlers } from "../ui/NotePreview";
import { linkAction, resolveLink, type CatalogNote, type LinkTarget, type ResolveContext } from "../lib/links";
import { announceLinks, followMove } from "./actions";
import { isBookmarked, toggleBookmark } from "./bookmarks";
import { endedStatus, lastCatalog, noteCatalog, useCatalog } from "./catalog";
import { requestJump, takeJump, useJumpSignal, type JumpRequest } from "./jump";
import { flashLine, lineFlash } from "./flash";
import { linksChanged, livePreview, previewHighlighting, wholeText } from "./livePreview";
import { enterText, hiddenTitle, setTitle, titleEnd, upIntoTitle } from "./hiddenTitle";
import { TitleField, type TitleFieldHandle } from "./TitleField";
import { noteHeadings, type Heading } from "./headings";
import { setCardsOpen, useInspector } from "./inspector";
import { NoteCards } from "./NoteCards";
import { insertTemplate } from "./templateInsert";
import { filesInText } from "../lib/noteFiles";
import { openTab } from "../state/shell";
import { openInGraphPane } from "../lib/layout";
import { update } from "../state/workspace";
import { PropertiesPanel } from "./PropertiesPanel";
import { richPreview } from "./richPreview";
import { linkCompletion } from "./linkCompletion";
import { linkPreviews } from "./linkPreviews";
import { AttachedFiles } from "./AttachedFiles";
import { embedText } from "./embedText";
import { noteEmbedBoxes } from "./embeds";
import { addFiles, fileDrops, imageBlocks } from "./files";
import { formatPendingTables, tables } from "./tables";
import { codeBlocks } from "./codeBlocks";
import { leaveBlocks } from "./leaveBlocks";
import { BlockMenu } from "./BlockMenu";
import { applyBlockById, blockMenu, insertNoteLink, openBlockMenu, type BlockHost, type BlockMenuModel } from "./blockMenu";
import { moreActionsMenu, textMenu } from "./editorMenus";
import { dictationSpan, registerDictationToggle, startDictation } from "./dictation";
import { findPanel, openFind, openReplace } from "./findPanel";
import { formatKeymap } from "./formatCommands";
import { CHANGED_WHILE_EDITING, keepConflictCopy, NoteSaver, type SaveState } from "./saving";
import "./notes.css";
import "./embeds.css";
import "./cards.css";
import { displayTitle } from "../lib/displayTitle";

const ENDED = new Set(["retired", "superseded", "deprecated"]);

// The first level-1 heading within 50 lines of the body start.
export function firstHeading(text: string): { text: string; line: number } | undefined {
  const lines = text.split("\n");
  let i = 0;
  if (lines[0]?.trim() === "---") {
    const close = lines.findIndex((l, j) => j > 0 && /^(---|\.\.\.)\s*$/.test(l));
    if (close > 0) i = close + 1;
  }
  for (let n = 0; i < lines.length && n < 50; i++, n++) {
    const m = /^#\s+(.+?)\s*$/.exec(lines[i]);
    if (m) return { text: m[1], line: i + 1 };
  }
  return undefined;
}

const UNTITLED = /^Untitled( \(\d+\))?$/;

// Performs a jump: the heading's line, then the first term found at or after it.
function jump(view: EditorView, r: JumpRequest): void {
  const text = view.state.doc.toString();
  let start = 0;
  if (r.heading) {
    const words = r.heading.split(/\s+/).filter(Boolean).map((w) => w.replace(/[.*+?^${}()|[\]\\]/g, "\\$&"));
    const m = new RegExp(`^#{1,6}[ \\t]+${words.join("[ \\t]+")}[ \\t#]*$`, "im").exec(text);
    if (m) start = m.index;
  }
  const lower = text.toLowerCase();
  for (const term of r.terms ?? []) {
    if (!term) continue;
    let at = lower.indexOf(term.toLowerCase(), start);
    if (at < 0) at = lower.indexOf(term.toLowerCase());
    if (at >= 0) {
      view.dispatch({ selection: { anchor: at, head: at + term.length }, effects: EditorView.scrollIntoView(at, { y: "center" }) });
      return;
    }
  }
  if (start > 0) view.dispatch({ selection: { anchor: start }, effects: [EditorView.scrollIntoView(start, { y: "start", yMargin: 48 }), flashLine(start)] });
}

export function NoteEditor({ path: tabPath, visible }: { path: string; visible: boolean }) {
  const host = useRef<HTMLDivElement>(null);
  const viewRef = useRef<EditorView | null>(null);
  // The view of a closed pane until its closing save and rename have run.
  const closing = useRef<EditorView | null>(null);
  const [note, setNote] = useState<NoteView | null>(null);
  const noteRef = useRef(note);
  noteRef.current = note;
  const [error, setError] = useState<string | null>(null);
  const [state, setState] = useState<SaveState>("saved");
  const [source, setSource] = useState(false);
  // The start of the document the properties panel reads, refreshed when a change reaches it.
  const [head, setHead] = useState("");
  // The files the note links to, for the strip above the text; replaced only when it differs.
  const [files, setFiles] = useState<string[]>([]);
  const attach = useRef<HTMLInputElement>(null);
  // The hidden title heading's text, shown by the title field (undefined while none is hidden).
  const [titleText, setTitleText] = useState<string | undefined>(undefined);
  const titleField = useRef<TitleFieldHandle>(null);
  const titleFocus = useRef(false);
  // The note's cards beside the text: asked for (persisted) and room for them (a wide pane).
  const root = useRef<HTMLDivElement>(null);
  const scroll = useRef<HTMLDivElement>(null);
  const [wide, setWide] = useState(false);
  const cardsOpen = useInspector((s) => s.open);
  const [headings, setHeadings] = useState<Heading[]>([]);
  // Whether the title field has scrolled out of the text's view.
  const [titleAway, setTitleAway] = useState(false);
  const pathRef = useRef(tabPath);
  const mode = useRef(new Compartment());
  const editable = useRef(new Compartment());
  const saver = useRef<NoteSaver | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const lastTitle = useRef<string | undefined>(undefined);
  const busy = useRef(false);
  const revision = useShell((s) => s.revision);
  const prefs = useNotesPrefs((s) => s.prefs);
  const jumpSignal = useJumpSignal();
  const [blockModel, setBlockModel] = useState<BlockMenuModel | null>(null);
  // Attaching files and dictation join the blocks and menus when the editor offers them.
  const blockHost = useRef<BlockHost>({
    attach: () => attach.current?.click(),
    dictate: (view) => toggleDictation.current(view),
  }).current;
  // A dictation into this note while one runs; "Listening…" shows whenever the microphone is open.
  const dictation = useRef<{ stop(): void } | null>(null);
  const [listening, setListening] = useState(false);
  const toggleDictation = useRef((view: EditorView) => {
    if (dictation.current) {
      dictation.current.stop();
      return;
    }
    void startDictation(view, (active, message) => {
      setListening(active);
      if (!active) dictation.current = null;
      if (message) showNotice(message, { error: true });
    }).then((handle) => {
      if (handle) dictation.current = handle;
    });
  });
  const visibleRef = useRef(visible);
  visibleRef.current = visible;

  saver.current ??= new NoteSaver({
    path: () => pathRef.current,
    text: () => (viewRef.current ?? closing.current)?.state.doc.toString(),
    setState,
    setError,
  });

  // A note opened from a link or an embed: a jump within this note, else the note in the pane.
  const openNote = (path: string, heading?: string, beside = false) => {
    if (path === pathRef.current && viewRef.current) jump(viewRef.current, { heading });
    else {
      if (heading) requestJump(path, { heading });
      openPath(path, beside);
    }
  };

  // Where a link of this note leads: the note's own outgoing links are asked first, then the
  // whole catalog.
  // Made once per catalog, note and path: the live preview asks for every link it draws.
  const linkContextRef = useRef<{ catalog: CatalogNote[]; note: unknown; context: ResolveContext } | null>(null);
  const linkContext = (): ResolveContext => {
    const catalog = lastCatalog();
    const note = noteRef.current;
    const kept = linkContextRef.current;
    if (kept && kept.catalog === catalog && kept.note === note && kept.context.path === pathRef.current) return kept.context;
    const out = new Set(note?.outgoing.map((o) => o.path));
    const context = { path: pathRef.current, outgoing: catalog.filter((c) => out.has(c.path)), catalog };
    linkContextRef.current = { catalog, note, context };
    return context;
  };
  const resolveHere = (link: LinkTarget) => resolveLink(link, linkContext());

  // Opening a link: a note (a jump within this one), a file as its asset view, a web address in
  // the browser; a wiki link to no note does nothing (completion offers to create it).
  const openTarget = (link: LinkTarget, beside = false) => {
    const a = linkAction(link, linkContext());
    if (a.kind === "url") void api.openUrl(a.url).catch(() => {});
    else if (a.kind === "note") openNote(a.path, a.heading, beside);
    else if (a.kind === "asset") openTab({ kind: "asset", path: a.path });
  };

  // Keeps the file name equal to the title; without force not while the cursor is on the title.
  const renameRule = async (force: boolean) => {
    const view = viewRef.current ?? closing.current;
    const s = saver.current!;
    if (!view || !note?.writable || busy.current || s.dirty) return;
    const h = firstHeading(view.state.doc.toString());
    if ((h?.text ?? undefined) === lastTitle.current) return;
    if (!force && (titleFocus.current || (h && view.state.doc.lineAt(view.state.selection.main.head).number === h.line))) return;
    lastTitle.current = h?.text;
    busy.current = true;
    try {
      const moved = await api.renameToTitle(pathRef.current);
      if (moved.path !== pathRef.current) {
        const from = pathRef.current;
        pathRef.current = moved.path;
        followMove(from, moved.path);
        announceLinks(moved, from);
        await refresh();
      }
    } catch (e) {
      setError(`Couldn't rename the file: ${e instanceof Error ? e.message : String(e)}`);
    } finally {
      busy.current = false;
    }
  };
  const renameRef = useRef(renameRule);
  renameRef.current = renameRule;

  // The attached files and the headings, after load and after each pause in typing.
  const listFiles = () => {
    const view = viewRef.current;
    if (!view) return;
    const hs = noteHeadings(view.state);
    setHeadings((old) => (JSON.stringify(old) === JSON.stringify(hs) ? old : hs));
    const next = filesInText(view.state.doc.toString(), pathRef.current);
    setFiles((prev) => (prev.length === next.length && prev.every((p, i) => p === next[i]) ? prev : next));
  };

  const saveNow = async (force = false) => {
    clearTimeout(timer.current);
    const view = viewRef.current ?? closing.current;
    if (view) formatPendingTables(view, view.hasFocus);
    await saver.current!.save();
    await renameRef.current(force);
  };
  const saveRef = useRef(saveNow);
  saveRef.current = saveNow;

  // Loading, once per pane.
  useEffect(() => {
    let live = true;
    void loadNotesPrefs();
    void noteCatalog().catch(() => {});
    api.readNote(tabPath).then(
      (n) => {
        if (!live) return;
        setNote(n);
        saver.current!.adopt(n.content);
        lastTitle.current = firstHeading(n.content)?.text;
        const view = new EditorView({
          parent: host.current!,
          state: EditorState.create({ doc: n.content, extensions: extensions(n.writable) }),
        });
        viewRef.current = view;
        registerDictationToggle(view, () => toggleDictation.current(view));
        const handle = registerEditor({
          path: () => pathRef.current,
          visible: () => visibleRef.current,
          writable: () => n.writable,
          source: () => sourceRef.current,
          canDictate: () => !!blockHost.dictate,
          find: () => openFind(view),
          replace: () => openReplace(view),
          toggleSource: () => toggleSourceRef.current(),
          dictate: () => blockHost.dictate?.(view),
          insertLink: () => insertNoteLink(view),
          insertBlock: (id) => applyBlockById(view, id, blockHost),
          openBlockMenu: () => openBlockMenu(view),
          cursor: () => ({ text: view.state.doc.toString(), head: view.state.selection.main.head }),
          insertTemplate: (text) => n.writable && insertTemplate(view, text),
          save: () => saveRef.current(true),
        });
        unregister.current = handle.remove;
        view.contentDOM.addEventListener("focus", handle.used);
        setHead(n.content.slice(0, FRONT_MATTER_WINDOW));
        listFiles();
        setTitleText(hiddenTitle(view.state)?.text);
        const untitled = placeCursor(view, n.content);
        const j = takeJump(tabPath);
        if (j) jump(view, j);
        // A new "Untitled" note selects its title once the title field shows it, so that typing
        // replaces it; any other note focuses its text.
        if (untitled) setSelectTitle(true);
        else if (mayTakeFocus(n.writable)) view.focus();
      },
      (e) => live && setError(e instanceof Error ? e.message : String(e)),
    );
    return () => {
      live = false;
      unregister.current();
      dictation.current?.stop();
      const view = viewRef.current;
      if (view) {
        // The closing save and rename read the text from the view, which goes after them.
        closing.current = view;
        viewRef.current = null;
        void saveRef.current(true).finally(() => {
          closing.current = null;
          view.destroy();
        });
      }
    };
    // The pane loads its note once; later paths arrive through the change handling below.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const unregister = useRef(() => {});

  // The note takes the focus when the person opened it and has not moved on since.
  const mayTakeFocus = (writable: boolean) => writable && !document.activeElement?.closest("[role=dialog]") && takeEditWish(tabPath, root.current);
  // Set by the load of a new "Untitled" note: its title is selected once the field holds it.
  const [selectTitle, setSelectTitle] = useState(false);
  useEffect(() => {
    if (!selectTitle || titleText === undefined) return;
    setSelectTitle(false);
    if (mayTakeFocus(!!noteRef.current?.writable)) titleField.current?.selectAll();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [selectTitle, titleText]);

  function extensions(writable: boolean): Extension {
    return [
      history(),
      // A snippet's fields of one name are edited together, with a cursor each.
      EditorState.allowMultipleSelections.of(true),
      drawSelection(),
      highlightActiveLine(),
      EditorView.lineWrapping,
      markdown({ base: markdownLanguage, codeLanguages: languages, addKeymap: true }),
      mode.current.of(preview()),
      leaveBlocks,
      linkCompletion({
        create: (title) =>
          void api.createNote("", title).then(
            () => refresh(),
            (e) => setError(`Couldn't create the note: ${e instanceof Error ? e.message : String(e)}`),
          ),
      }),
      fileDrops(() => pathRef.current, setError),
      lineFlash,
      dictationSpan,
      placeholder("Start writing…"),
      editable.current.of([EditorState.readOnly.of(!writable), EditorView.editable.of(writable)]),
      // The formatting keys before the find keys: Ctrl+Shift+H is highlight, not replace.
      keymap.of(formatKeymap),
      findPanel(),
      keymap.of([
        { key: "Mod-s", preventDefault: true, run: () => (void saveRef.current(), true) },
        { key: "Mod-e", preventDefault: true, run: () => (toggleSource(), true) },
        { key: "ArrowUp", run: (v) => upIntoTitle(v, () => titleField.current?.focusEnd()) },
        ...defaultKeymap,
        ...historyKeymap,
        indentWithTab,
      ]),
      EditorView.domEventHandlers({
        blur: () => void saveRef.current(true),
        contextmenu: (e, view) => {
          e.preventDefault();
          const pos = view.posAtCoords({ x: e.clientX, y: e.clientY }) ?? view.state.selection.main.head;
          const items = textMenu(view, pos, { source: sourceRef.current, toggleSource: () => toggleSourceRef.current(), openLink: openTarget, host: blockHost });
          openMenuAt("Text", items, e.clientX, e.clientY);
          return true;
        },
      }),
      EditorView.updateListener.of((u) => {
        setTitleText(hiddenTitle(u.state)?.text);
        if (u.docChanged && u.changes.touchesRange(0, frontMatterEnd(u.startState.doc.sliceString(0, FRONT_MATTER_WINDOW)) + 1)) {
          setHead(u.state.doc.sliceString(0, FRONT_MATTER_WINDOW));
        }
        if (u.docChanged && u.transactions.some((t) => !t.annotation(wholeText))) {
          saver.current!.changed();
          clearTimeout(timer.current);
          timer.current = setTimeout(() => (listFilesRef.current(), void saveRef.current(false)), 600);
        } else if (u.selectionSet && !u.docChanged) {
          void renameRef.current(false);
          // Tables edited are tidied once the cursor moves on without typing.
          queueMicrotask(() => formatPendingTables(u.view, true));
        }
      }),
    ];
  }

  function preview(): Extension {
    return [
      previewHighlighting,
      livePreview({
        open: (link, beside) => openTargetRef.current(link, beside),
        ended: (link) => {
          const to = resolveHereRef.current(link)?.path;
          return !!to && to !== pathRef.current && endedStatus(to) !== undefined;
        },
      }),
      codeBlocks,
      richPreview,
      linkPreviews((link) => resolveHereRef.current(link)),
      embedText,
      tables,
      imageBlocks(() => pathRef.current),
      noteEmbedBoxes({ path: () => pathRef.current, open: (p, heading) => openNoteRef.current(p, heading) }),
      blockMenu(blockHost, setBlockModel),
    ];
  }
  const listFilesRef = useRef(listFiles);
  listFilesRef.current = listFiles;
  const openNoteRef = useRef(openNote);
  openNoteRef.current = openNote;
  const openTargetRef = useRef(openTarget);
  openTargetRef.current = openTarget;
  const resolveHereRef = useRef(resolveHere);
  resolveHereRef.current = resolveHere;

  const sourceRef = useRef(source);
  sourceRef.current = source;
  function toggleSource() {
    const view = viewRef.current;
    if (!view) return;
    const next = !sourceRef.current;
    sourceRef.current = next;
    setSource(next);
    view.dispatch({ effects: mode.current.reconfigure(next ? EditorView.editorAttributes.of({ class: "cm-raw" }) : preview()) });
  }
  const toggleSourceRef = useRef(toggleSource);
  toggleSourceRef.current = toggleSource;

  useEffect(() => {
    const field = titleField.current?.element();
    if (!field || !scroll.current) return;
    const watch = new IntersectionObserver(([e]) => setTitleAway(!e.isIntersecting), { root: scroll.current });
    watch.observe(field);
    return () => watch.disconnect();
  }, [note !== null, source]);

  // A new catalog can end or revive the notes links lead to: the links are drawn again.
  useEffect(
    () =>
      useCatalog.subscribe((s, old) => {
        if (s.notes !== old.notes || s.ended !== old.ended) viewRef.current?.dispatch({ effects: linksChanged.of(null) });
      }),
    [],
  );

  // Changes on disk, and a new path after a rename or move elsewhere.
  useEffect(() => {
    const view = viewRef.current;
    const changed = externalChange(pathRef.current);
    const moved = tabPath !== pathRef.current;
    if (!view) return;
    if (!changed && !moved) {
      // Another note changed: its title or its links to this one may have, so the note's links
      // and summary are read again; the text stays as it is.
      api.readNote(pathRef.current).then(
        (n) => viewRef.current === view && setNote((old) => (old && JSON.stringify({ ...old, content: "" }) === JSON.stringify({ ...n, content: "" }) ? old : n)),
        () => {},
      );
      return;
    }
    if (moved) pathRef.current = tabPath;
    const s = saver.current!;
    api.readNote(pathRef.current).then(
      async (n) => {
        if (viewRef.current !== view) return;
        setNote(n);
        s.base = n.content;
        const doc = view.state.doc.toString();
        if (n.content === doc || (!moved && s.isOwn(n.content))) return;
        // Another writer's text, where a quiet save of ours was expected: the lists may differ.
        if (useShell.getState().shape < revision) listsMayHaveChanged();
        s.remember(n.content);
        if (s.dirty) {
          // Ours goes over it on the next save; theirs is kept beside the note first.
          await keepConflictCopy(pathRef.current, n.content);
          setError(CHANGED_WHILE_EDITING);
          return;
        }
        view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: n.content }, annotations: wholeText.of(true) });
        if (moved) lastTitle.current = firstHeading(n.content)?.text;
        setState("saved");
      },
      () => {},
    );
  }, [revision, tabPath]);

  // The properties panel's edits: one step that may touch the front matter.
  const editProperties = (make: (text: string, fm: FrontMatter | undefined) => TextChange) => {
    const view = viewRef.current;
    if (!view || !note?.writable) return;
    const text = view.state.doc.sliceString(0, FRONT_MATTER_WINDOW);
    const c = make(text, readFrontMatter(text));
    if (c.from === c.to && !c.insert) return;
    view.dispatch({ changes: c, userEvent: "input.properties" });
  };

  // The note's cards need a pane at least 760 pixels wide.
  useEffect(() => {
    const el = root.current!;
    const seen = new ResizeObserver(() => setWide(el.clientWidth >= 760));
    seen.observe(el);
    return () => seen.disconnect();
  }, []);

  // Jump requests for this note while it is open.
  useEffect(() => {
    if (jumpSignal.path !== pathRef.current || !viewRef.current) return;
    const j = takeJump(pathRef.current);
    if (j) jump(viewRef.current, j);
  }, [jumpSignal]);

  useLayoutEffect(() => {
    if (visible) viewRef.current?.requestMeasure();
  }, [visible]);

  const writable = note?.writable ?? false;
  const status = note?.summary.status ?? null;
  const menu = () => {
    const b = { type: "file" as const, path: pathRef.current };
    return moreActionsMenu({
      source,
      toggleSource,
      writable,
      title: note?.summary.title ?? lastName(pathRef.current),
      path: pathRef.current,
      bookmarked: isBookmarked(b),
      toggleBookmark: () => void toggleBookmark(b),
      reveal: () => void api.revealPath(pathRef.current).catch(() => {}),
      attach: blockHost.attach && (() => viewRef.current && blockHost.attach!(viewRef.current)),
      dictate: blockHost.dictate && (() => viewRef.current && blockHost.dictate!(viewRef.current)),
      dictating: listening,
      remove: () => void remove(),
    });
  };

  const remove = async () => {
    clearTimeout(timer.current);
    saver.current!.dirty = false;
    busy.current = true;
    const path = pathRef.current;
    const name = lastName(path);
    try {
      const trashed = await api.deleteNote(path);
      showNotice(`Moved ${name} to the trash.`, {
        action: {
          label: "Undo",
          run: () =>
            void api.trashRestore(trashed).then(
              () => refresh(),
              (e) => reportError(`Couldn't restore ${name}:`, e),
            ),
        },
      });
      await refresh();
    } catch (e) {
      busy.current = false;
      setError(`Couldn't delete the note: ${e instanceof Error ? e.message : String(e)}`);
    }
  };

  const parts = pathRef.current.replace(/\.md$/, "").split("/");
  // The title field names the note while it is in view; the breadcrumbs then leave the name out.
  const showName = !note || source || titleAway;
  const daily = dailyDateOf(pathRef.current, prefs);
  const cards = wide && cardsOpen && !!note;
  const ended = ENDED.has(status ?? scalarOf(readFrontMatter(head), "status") ?? "");
  return (
    <div ref={root} className={`note-editor${source ? " source" : ""}${writable ? "" : " read-only"}`} data-path={pathRef.current}>
      <div className="editor-bar">
        <nav className="crumbs" data-tip={pathRef.current} aria-label="Path">
          {parts.slice(0, showName ? parts.length : -1).map((p, i) => (
            <span key={i} className={i === parts.length - 1 ? `crumb name${writable ? ` ${state === "saved" && !saver.current!.savedOnce ? "" : state}` : ""}${ended ? " ended" : ""}` : `crumb${i === 0 && note && note.summary.folder !== "user" && parts.length > 1 ? ` folder-badge ${note.summary.folder}` : ""}`}>
              {p}
            </span>
          ))}
          {!showName && (state === "saving" || state === "dirty") && <span className="save-dot" aria-label="Saving" data-tip="Saving…" />}
          {!showName && state === "error" && <span className="save-dot error" aria-label="Not saved" data-tip="Couldn't save" />}
        </nav>
        {daily && (
          <span className="daily-steps">
            <button className="icon-btn" aria-label="Previous daily note" data-tip="Previous daily note" onClick={() => runCommand("daily.previous")}>
              ‹
            </button>
            <span className="daily-day" data-tip={formatDate(daily, "dddd, MMMM D, YYYY")}>
              {formatDate(daily, "ddd")}
            </span>
            <button className="icon-btn" aria-label="Next daily note" data-tip="Next daily note" onClick={() => runCommand("daily.next")}>
              ›
            </button>
          </span>
        )}
        {!writable && note && <span className="read-only-mark">Read-only · managed by agents</span>}
        {listening && (
          <button className="dictation-listening" aria-label="Stop dictating" data-tip="Stop dictating" onClick={() => dictation.current?.stop()}>
            <span className="dictation-dot" aria-hidden="true" />
            Listening…
          </button>
        )}
        <button className="icon-btn" aria-label="More actions" data-tip="More actions" onClick={(e) => {
            // A second press closes the menu it opened.
            if (useMenu.getState().open?.anchor === e.currentTarget) useMenu.setState({ open: null });
            else openMenuUnder("More actions", menu(), e.currentTarget);
          }}>
          <Ellipsis size={15} />
        </button>
        {wide && (
          <button
            className={`icon-btn${cards ? " on" : ""}`}
            aria-label="About this note"
            aria-pressed={cards}
            data-tip={cards ? "Hide the note's cards" : "Properties, graph, links and more about this note"}
            onClick={() => setCardsOpen(!cardsOpen)}
          >
            <PanelRight size={15} />
          </button>
        )}
      </div>
      {error && (
        <div className="editor-error" role="alert" onClick={() => setError(null)}>
          {error}
        </div>
      )}
      <div className="note-body">
      <div ref={scroll} className="editor-scroll">
        {note && !source && (
          <PropertiesPanel
            note={note}
            text={head}
            edit={editProperties}
            openNote={(p) => openPath(p)}
            aside={cards}
            title={
              <TitleField
                ref={titleField}
                text={titleText ?? (writable ? "" : note.summary.title)}
                placeholder={displayTitle(scalarOf(readFrontMatter(head), "title") ?? "", pathRef.current)}
                editable={writable}
                ended={ended}
                onFocus={() => (titleFocus.current = true)}
                onBlur={() => {
                  titleFocus.current = false;
                  void saveRef.current(true);
                }}
                onChange={(t) => viewRef.current && setTitle(viewRef.current, t)}
                onLeave={() => viewRef.current && enterText(viewRef.current)}
              />
            }
          />
        )}
        {!!note && !cards && <AttachedFiles files={files} />}
        <div ref={host} className="editor-host" />
        <input
          ref={attach}
          type="file"
          multiple
          hidden
          aria-label="Attach a file"
          onChange={(e) => {
            const chosen = [...(e.currentTarget.files ?? [])];
            e.currentTarget.value = "";
            if (viewRef.current) void addFiles(viewRef.current, pathRef.current, chosen, setError);
          }}
        />
        {blockModel && <BlockMenu model={blockModel} host={blockHost} />}
        {note && !cards && (note.outgoing.length > 0 || note.backlinks.length > 0) && (
          <footer className="links">
            {note.outgoing.length > 0 && <LinkRow label="Links to" notes={note.outgoing} />}
            {note.backlinks.length > 0 && <LinkRow label="Linked from" notes={note.backlinks} />}
          </footer>
        )}
      </div>
      {note && cards && (
        <NoteCards
          note={note}
          properties={<PropertiesPanel note={note} text={head} edit={editProperties} openNote={(p) => openPath(p)} cardOnly />}
          headings={headings}
          files={files}
          view={() => viewRef.current}
          scroller={() => scroll.current}
          openNote={openPath}
          openAsset={(p) => openTab({ kind: "asset", path: p })}
          showLocalGraph={() => update((l) => openInGraphPane(l, { kind: "local" }))}
          visible={visible}
        />
      )}
      </div>
    </div>
  );
}

function LinkRow({ label, notes }: { label: string; notes: NoteView["backlinks"] }) {
  return (
    <div className="link-row">
      <span className="link-label">{label}</span>
      {notes.map((n) => (
        <button key={n.path} className={`chip ${n.folder}${n.status && ENDED.has(n.status) ? " ended" : ""}`} data-tip={n.path} onClick={(e) => openPath(n.path, mac ? e.metaKey : e.ctrlKey)} {...previewHandlers({ path: n.path })}>
          {displayTitle(n.title, n.path)}
        </button>
      ))}
    </div>
  );
}

// The cursor's first place: an "Untitled" title selected (in the title field when the title is
// hidden, which the caller does: true), else the end of a body that is only the title, else the
// title end.
function placeCursor(view: EditorView, text: string): boolean {
  const h = firstHeading(text);
  const hidden = hiddenTitle(view.state);
  if (h && UNTITLED.test(h.text)) {
    if (hidden) return true;
    const line = view.state.doc.line(h.line);
    const from = line.from + line.text.indexOf(h.text);
    view.dispatch({ selection: { anchor: from, head: from + h.text.length } });
    return false;
  }
  const end = h ? view.state.doc.line(h.line).to : titleEnd(view.state);
  const rest = view.state.doc.sliceString(end).trim();
  view.dispatch({ selection: { anchor: rest || !h ? titleEnd(view.state) : view.state.doc.length } });
  return false;
}
