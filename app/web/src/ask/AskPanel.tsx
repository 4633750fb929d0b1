// The AI side view: the chat head, the log of questions and answers (with steps, sources and
// actions), the question box with the model badge, and the history of chats.
import { ArrowUp, Check, ChevronRight, Copy, History, MessageSquarePlus, Pencil, Square, Terminal, Trash2 } from "lucide-react";
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { api, type Source } from "../bridge/facade";
import * as C from "../lib/chats";
import * as L from "../lib/layout";
import { keyLabelOf } from "../state/commands";
import { openPath } from "../state/shell";
import { useSideFocus } from "../state/side";
import { useUser } from "../state/user";
import { update } from "../state/workspace";
import { newTerminalTab } from "../ui/Workspace";
import { continueBrokenOffChat, deleteChat, openChat, renameChat, saveTurnAsMemory, showChatView, startNewChat, askQuestion, stopAnswer, useChat } from "./chat";
import { MarkdownReply, sourceHandlers, useRevealText } from "../ui/MarkdownReply";
import "./ask.css";
import { displayTitle } from "../lib/displayTitle";
import { useCopied } from "../ui/copied";
import { afterResize } from "../ui/afterResize";
import { openSettings, useSettings } from "../state/settings";

const SUGGESTIONS = ["What did I decide this week?", "Which facts are due for a check?", "What have my agents saved lately?"];
const STICK_PX = 48;
const BOX_MAX = 240;
const COPIED_MS = 1500;

export function AskPanel({ shown }: { shown: boolean }) {
  const view = useChat((s) => s.view);
  const ref = useRef<HTMLElement>(null);
  const box = useRef<HTMLTextAreaElement>(null);
  const focus = useSideFocus();
  useEffect(() => {
    if (focus.view === "ai" && focus.n > 0) (box.current ?? ref.current)?.focus();
  }, [focus]);
  return (
    <section ref={ref} className="side-view ask" hidden={!shown} tabIndex={-1} aria-label="AI">
      <Head focusBox={() => requestAnimationFrame(() => box.current?.focus())} />
      {view === "history" ? <HistoryList /> : <ChatView box={box} shown={shown} />}
    </section>
  );
}

function TitleEdit({ id, title, onDone }: { id: string; title: string; onDone: () => void }) {
  const field = useRef<HTMLInputElement>(null);
  const cancelled = useRef(false);
  useLayoutEffect(() => field.current?.select(), []);
  const finish = () => {
    if (!cancelled.current) void renameChat(id, field.current?.value ?? "");
    onDone();
  };
  return (
    <input
      ref={field}
      className="chat-title-edit"
      aria-label="Chat name"
      defaultValue={title}
      onBlur={finish}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === "Enter") field.current?.blur();
        if (e.key === "Escape") {
          cancelled.current = true;
          field.current!.value = title;
          field.current?.blur();
        }
      }}
    />
  );
}

function Head({ focusBox }: { focusBox: () => void }) {
  const { id, title, view, turns } = useChat();
  const [editing, setEditing] = useState(false);
  const history = view === "history";
  const keys = keyLabelOf("chat.new");
  return (
    <div className="ask-head">
      {history ? (
        <h3 className="chat-title">Chats</h3>
      ) : editing && id ? (
        <TitleEdit id={id} title={title} onDone={() => setEditing(false)} />
      ) : (
        <h3 className={`chat-title${title ? "" : " faint"}`} data-tip={id ? "Double-click to rename" : undefined} onDoubleClick={() => id && setEditing(true)}>
          {title || "New chat"}
        </h3>
      )}
      <button className={`icon-btn${history ? " on" : ""}`} aria-label="Chats" aria-pressed={history} data-tip={history ? "Back to the chat" : "Chats"} onClick={() => showChatView(history ? "chat" : "history")}>
        <History size={15} />
      </button>
      <button
        className="icon-btn"
        aria-label="New chat"
        data-tip={keys ? `New chat · ${keys}` : "New chat"}
        disabled={!history && turns.length === 0}
        onClick={() => {
          startNewChat();
          focusBox();
        }}
      >
        <MessageSquarePlus size={15} />
      </button>
    </div>
  );
}

// The log sticks to its end while the reader is near it.
function useStickyLog(log: React.RefObject<HTMLDivElement | null>, turns: number) {
  const stuck = useRef(true);
  useLayoutEffect(() => {
    const el = log.current;
    if (!el) return;
    stuck.current = true;
    const smooth = !matchMedia("(prefers-reduced-motion: reduce)").matches;
    el.scrollTo({ top: el.scrollHeight, behavior: smooth ? "smooth" : "auto" });
  }, [turns, log]);
  useEffect(() => {
    const el = log.current;
    if (!el) return;
    const onScroll = () => (stuck.current = el.scrollHeight - el.scrollTop - el.clientHeight < STICK_PX);
    const grown = new ResizeObserver(() => stuck.current && (el.scrollTop = el.scrollHeight));
    el.addEventListener("scroll", onScroll);
    if (el.firstElementChild) grown.observe(el.firstElementChild);
    return () => {
      el.removeEventListener("scroll", onScroll);
      grown.disconnect();
    };
  }, [log]);
}

function ChatView({ box, shown }: { box: React.RefObject<HTMLTextAreaElement | null>; shown: boolean }) {
  const { turns, brokeOff, list } = useChat();
  const name = useUser((s) => s.name);
  const log = useRef<HTMLDivElement>(null);
  const [draft, setDraft] = useState("");
  useStickyLog(log, turns.length);
  const put = (text: string) => {
    setDraft(text);
    requestAnimationFrame(() => box.current?.focus());
  };
  return (
    <>
      <div className="ask-log" ref={log}>
        <div className="ask-log-inner">
          {brokeOff && (
            <p className="broke-off">
              New chat after a break ·{" "}
              <button className="link-btn" onClick={() => void continueBrokenOffChat()}>
                Continue “{brokeOff.title}”
              </button>
            </p>
          )}
          {turns.length === 0 ? (
            <div className="ask-empty">
              <p className="greeting">{name ? `What do you want to recall, ${name}?` : "What do you want to recall?"}</p>
              <p className="hint">Answers come from your notes, with the ones used shown as sources.</p>
              <div className="suggestions">
                {SUGGESTIONS.map((s) => (
                  <button key={s} className="suggestion" onClick={() => put(s)}>
                    {s}
                  </button>
                ))}
              </div>
              {list.length > 0 && (
                <div className="recent">
                  <div className="recent-head">
                    <span>Recent</span>
                    <button className="link-btn" onClick={() => showChatView("history")}>
                      All chats
                    </button>
                  </div>
                  {list.slice(0, 3).map((c) => (
                    <button key={c.id} className="recent-chat" onClick={() => void openChat(c.id)}>
                      <span className="recent-title">{c.title || "Untitled chat"}</span>
                      <span className="when">{C.relativeTime(c.updated, Date.now())}</span>
                    </button>
                  ))}
                </div>
              )}
            </div>
          ) : (
            turns.map((t) => <TurnView key={t.id} turn={t} />)
          )}
        </div>
      </div>
      <QuestionBox box={box} draft={draft} setDraft={setDraft} shown={shown} />
    </>
  );
}

function QuestionBox({ box, draft, setDraft, shown }: { box: React.RefObject<HTMLTextAreaElement | null>; draft: string; setDraft: (s: string) => void; shown: boolean }) {
  const turns = useChat((s) => s.turns);
  const working = turns.some((t) => t.state === "working");
  const answered = turns.some((t) => t.state === "done");
  const [badge, setBadge] = useState<string | null>(null);
  const saved = useSettings((s) => s.view);
  useEffect(() => {
    if (!shown) return;
    let live = true;
    api.settings().then(
      (s) => live && setBadge(C.modelBadge(s)),
      () => live && setBadge(null),
    );
    return () => void (live = false);
  }, [shown]);
  // A change made in Settings shows at once.
  useEffect(() => void (saved && setBadge(C.modelBadge(saved))), [saved]);
  // The box grows with its text, and is measured again when its width changes.
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    const fit = () => {
      el.style.height = "auto";
      el.style.height = `${Math.min(BOX_MAX, el.scrollHeight)}px`;
    };
    fit();
    return afterResize(el, fit);
  }, [draft, box]);
  const ask = () => {
    if (!draft.trim()) return;
    askQuestion(draft);
    setDraft("");
  };
  return (
    <div className="ask-box" onPointerDown={(e) => e.target === e.currentTarget && (e.preventDefault(), box.current?.focus())}>
      <textarea
        ref={box}
        rows={1}
        aria-label="Ask your memory"
        placeholder={answered ? "Ask a follow-up…" : "Ask your memory…"}
        value={draft}
        onChange={(e) => setDraft(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter" && !e.shiftKey && !e.nativeEvent.isComposing) {
            e.preventDefault();
            ask();
          }
        }}
      />
      <div className="ask-box-row">
        <button className="model-badge" data-tip={badge ? "Change the model in Settings" : undefined} onClick={() => openSettings("ai", "ai-model")}>
          {badge ?? "Choose a model"}
        </button>
        {working && !draft ? (
          <button className="ask-send" aria-label="Stop" onClick={stopAnswer}>
            <Square size={12} />
          </button>
        ) : (
          <button className="ask-send" aria-label="Ask" data-tip="Enter" disabled={!draft.trim()} onClick={ask}>
            <ArrowUp size={15} />
          </button>
        )}
      </div>
    </div>
  );
}

function Steps({ turn }: { turn: C.Turn }) {
  const [open, setOpen] = useState(false);
  if (turn.state === "working" && !turn.text) {
    const done = turn.steps.slice(0, -1);
    const current = turn.steps[turn.steps.length - 1] ?? "Thinking";
    return (
      <div className="steps">
        {done.map((s, i) => (
          <div key={i} className="step done">
            <Check size={12} /> {s}
          </div>
        ))}
        <div className="step current shimmer">{current}…</div>
      </div>
    );
  }
  if (!turn.steps.length) return null;
  return (
    <div className="steps">
      <button className="steps-summary" aria-expanded={open} onClick={() => setOpen(!open)}>
        <ChevronRight size={12} className={open ? "turned" : ""} /> {C.stepsSummary(turn.steps)}
      </button>
      {open &&
        turn.steps.map((s, i) => (
          <div key={i} className="step done">
            {s}
          </div>
        ))}
    </div>
  );
}

function SourceList({ sources, heading }: { sources: Source[]; heading: boolean }) {
  return (
    <div className="sources">
      {heading && <div className="sources-head">Sources</div>}
      {sources.map((s) => (
        <SourceRow key={s.note_id} source={s} />
      ))}
    </div>
  );
}

function SourceRow({ source: s }: { source: Source }) {
  return (
    <button className="source" onClick={() => openPath(s.path)} {...sourceHandlers(s)}>
      <span className="source-n">{s.n}</span>
      <span className="source-title">{displayTitle(s.title, s.path)}</span>
      <span className="source-path">{C.folderOf(s.path)}</span>
    </button>
  );
}

function TurnView({ turn }: { turn: C.Turn }) {
  const [copied, copy] = useCopied(COPIED_MS);
  const working = turn.state === "working";
  const visible = useRevealText(turn.text, working);
  const shownAll = !working && visible.length >= turn.text.length;
  const empty = turn.state === "done" && !turn.text;
  return (
    <div className={`turn ${turn.state}`}>
      <div className="question">{turn.question}</div>
      <Steps turn={turn} />
      {turn.text && <MarkdownReply text={visible} streaming={working || !shownAll} cite={{ sources: turn.sources, final: !working, open: (p) => openPath(p) }} />}
      {turn.state === "error" && <p className="turn-error">Couldn't answer: {turn.error}</p>}
      {turn.state === "stopped" && <p className="turn-note">Stopped.</p>}
      {empty && <p className="turn-note">{turn.sources.length ? "Choose a model in Settings to get answers. These notes match:" : "Nothing in your memory about this."}</p>}
      {turn.sources.length > 0 && (empty || (shownAll && !working && turn.text)) && <SourceList sources={turn.sources} heading={!!turn.text} />}
      {turn.state === "done" && turn.text && shownAll && (
        <div className="turn-actions">
          <button className="turn-action" onClick={() => copy(turn.text)}>
            {copied ? <Check size={13} /> : <Copy size={13} />} {copied ? "Copied" : "Copy"}
          </button>
          <button className="turn-action" disabled={turn.saved === "saving" || turn.saved === "saved"} onClick={() => void saveTurnAsMemory(turn.id)}>
            {turn.saved === "saving" ? "Saving…" : turn.saved === "saved" ? "Saved to memory" : turn.saved === "failed" ? "Couldn't save. Try again" : "Save as memory"}
          </button>
          {turn.session?.agent === "Claude Code" && <SessionButtons agent={turn.session.agent} id={turn.session.id} />}
        </div>
      )}
    </div>
  );
}

// The resume command is always asked afresh by session id: a stored chat could have been changed.
function SessionButtons({ agent, id }: { agent: string; id: string }) {
  const [command, setCommand] = useState<string | null>(null);
  const [copied, copy] = useCopied(COPIED_MS);
  useEffect(() => {
    let live = true;
    api.claudeCodeResume(id).then(
      (c) => live && setCommand(c),
      () => {},
    );
    return () => void (live = false);
  }, [id]);
  if (!command) return null;
  const run = () => update((l) => L.moveTab(l, newTerminalTab(command, "Claude"), L.currentPane(l).id, "bottom"));
  return (
    <>
      <button className="turn-action" data-tip={`Resume ${agent} session ${id}`} onClick={run}>
        <Terminal size={13} /> Continue in {agent}
      </button>
      <button className="turn-action" aria-label="Copy the resume command" data-tip="Copy the resume command" onClick={() => copy(command)}>
        {copied ? "Copied" : <Copy size={13} />}
      </button>
    </>
  );
}

function HistoryList() {
  const { list, id: current } = useChat();
  const [query, setQuery] = useState("");
  const [editing, setEditing] = useState<string | null>(null);
  const groups = useMemo(() => C.groupChats(list, query, Date.now()), [list, query]);
  return (
    <div
      className="chat-history"
      onKeyDown={(e) => {
        if (e.key !== "Escape" || editing) return;
        e.stopPropagation();
        e.nativeEvent.stopImmediatePropagation();
        if (query) setQuery("");
        else showChatView("chat");
      }}
    >
      <input className="chat-find" autoFocus aria-label="Find a chat" placeholder="Find a chat" value={query} onChange={(e) => setQuery(e.target.value)} />
      <div className="chat-groups">
        {list.length === 0 ? (
          <p className="hint small">No chats yet. They're kept here once you ask something.</p>
        ) : groups.length === 0 ? (
          <p className="hint small">No chat is called that.</p>
        ) : (
          groups.map((g) => (
            <div key={g.label} className="chat-group">
              <div className="chat-group-label">{g.label}</div>
              {g.chats.map((c) => (
                <div key={c.id} className={`chat-row${c.id === current ? " current" : ""}`} aria-current={c.id === current || undefined}>
                  {editing === c.id ? (
                    <TitleEdit id={c.id} title={c.title} onDone={() => setEditing(null)} />
                  ) : (
                    <button className="chat-open" onClick={() => void openChat(c.id)}>
                      <span className="chat-row-title">{c.title || "Untitled chat"}</span>
                      <span className="when">
                        {C.relativeTime(c.updated, Date.now())} · {c.turns} {c.turns === 1 ? "question" : "questions"}
                      </span>
                    </button>
                  )}
                  <button className="icon-btn" aria-label="Rename" data-tip="Rename" onClick={() => setEditing(c.id)}>
                    <Pencil size={13} />
                  </button>
                  <DeleteButton id={c.id} />
                </div>
              ))}
            </div>
          ))
        )}
      </div>
    </div>
  );
}

// Two clicks delete: the first arms the button for a few seconds.
function DeleteButton({ id }: { id: string }) {
  const [armed, setArmed] = useState(false);
  useEffect(() => {
    if (!armed) return;
    const t = setTimeout(() => setArmed(false), 3000);
    return () => clearTimeout(t);
  }, [armed]);
  return (
    <button
      className={`icon-btn delete${armed ? " armed" : ""}`}
      aria-label={armed ? "Delete?" : "Delete"}
      data-tip={armed ? "Click again to delete" : "Move to the trash"}
      onPointerLeave={() => setArmed(false)}
      onClick={() => (armed ? void deleteChat(id) : setArmed(true))}
    >
      {armed ? "Delete?" : <Trash2 size={13} />}
    </button>
  );
}
