// The developer panel's sections that reach beyond the graph: the engine's state, sample notes and
// chats, the first run, simulated updates and What's new, feedback's dry run and the design page.
import { useEffect, useState } from "react";
import { api, type EngineStatus } from "../bridge/facade";
import { errorDetail } from "../bridge/notices";
import { addSampleChats, ageCurrentChat } from "../ask/chat";
import { loadNotesPrefs } from "../notes/prefs";
import { cortexChanged } from "../state/shell";
import { openFeedback, useFeedback } from "../state/feedback";
import { useUpdates } from "../state/updates";
import { blankUserName, saveUserName } from "../state/user";
import { showWhatsNew, useLastSeen } from "../state/whatsNew";
import { Check, Section, TextField } from "./controls";
import { DesignPage, SampleDialog } from "./DesignPage";
import { engineLines } from "./engine";
import { dailyMessage, embedTree, embedTreeMessage, missingDailyNotes, type SampleNote } from "./samples";

const failed = (e: unknown) => `Couldn't: ${errorDetail(e)}`;

// Shown while `engine_status` answers, read every 2 s.
export function EngineSection() {
  const [status, setStatus] = useState<EngineStatus | null>(null);
  useEffect(() => {
    let live = true;
    const poll = () => api.engineStatus().then((s) => live && setStatus(s), () => live && setStatus(null));
    void poll();
    const timer = setInterval(poll, 2000);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, []);
  if (!status) return null;
  const lines = engineLines(status, Date.now());
  return (
    <Section title="Engine">
      <p className="dev-note">Embeds: {lines.embedder}</p>
      <p className="dev-note">Host: {lines.host}</p>
      {lines.sessions.map((s, i) => (
        <p key={i} className="dev-note">
          Session: {s}
        </p>
      ))}
    </Section>
  );
}

// Every path of the tree, for telling which daily notes exist.
async function existingPaths(): Promise<Set<string>> {
  const paths = new Set<string>();
  const walk = (list: Awaited<ReturnType<typeof api.tree>>) => {
    for (const e of list) {
      if (e.is_dir) walk(e.children);
      else paths.add(e.path);
    }
  };
  walk(await api.tree());
  return paths;
}

async function makeAll(notes: SampleNote[]): Promise<string[]> {
  const made: string[] = [];
  for (const n of notes) made.push(await api.createNote(n.folder, n.title, n.body));
  return made;
}

// The made notes reach every view at once, as a change of the cortex does (links and embeds to
// them resolve), without waiting for the application's own announcement.
const announce = (paths: string[]) => paths.length > 0 && cortexChanged(paths);

async function makeDailyNotes(): Promise<string> {
  const [prefs, paths] = await Promise.all([loadNotesPrefs(), existingPaths()]);
  const notes = missingDailyNotes(new Date(), (p) => paths.has(p), prefs);
  announce(await makeAll(notes));
  return dailyMessage(notes.length);
}

async function makeEmbedTree(): Promise<string> {
  const tree = embedTree(new Date());
  announce(await makeAll(tree.notes));
  return embedTreeMessage(tree.root);
}

export function NotesSection() {
  const [message, setMessage] = useState("");
  const run = (make: () => Promise<string>) => make().then(setMessage, (e) => setMessage(failed(e)));
  return (
    <Section title="Notes">
      <div className="dev-row">
        <button className="btn small" onClick={() => run(makeDailyNotes)}>Make a month of daily notes</button>
        <button className="btn small" onClick={() => run(makeEmbedTree)}>Make an embed tree</button>
      </div>
      {message && (
        <p className="dev-note" role="status">
          {message}
        </p>
      )}
    </Section>
  );
}

export function ChatsSection() {
  return (
    <Section title="Chats">
      <div className="dev-row">
        <button className="btn small" data-tip="The next question starts a new chat" onClick={() => ageCurrentChat(2 * 3_600_000)}>
          Age this chat 2 h
        </button>
        <button className="btn small" onClick={() => void addSampleChats(12)}>Add 12 sample chats</button>
        <button className="btn small" onClick={() => api.revealPath(".quillvane/chats").catch((e) => console.error("Couldn't open the chats folder:", e))}>
          Open chats folder
        </button>
      </div>
    </Section>
  );
}

export function FirstRunSection() {
  return (
    <Section title="First run">
      <div className="dev-row">
        <button className="btn small" data-tip="Keeps the saved name until Finish" onClick={blankUserName}>Show onboarding</button>
        <button className="btn small" data-tip="Every start shows onboarding until it is finished" onClick={() => saveUserName("").catch((e) => console.error("Couldn't forget the name:", e))}>
          Forget my name
        </button>
      </div>
    </Section>
  );
}

const SIMULATED_VERSION = "9.9.9";
const SIMULATED_SIZE = 48 * 1024 * 1024;
let downloading = 0;

function simulateReady() {
  clearInterval(downloading);
  useUpdates.setState({ simulated: true, status: { kind: "ready", version: SIMULATED_VERSION } });
}

// The update button fills over 4 s, then the update is ready.
function simulateDownload() {
  clearInterval(downloading);
  let received = 0;
  const step = () => {
    received = Math.min(SIMULATED_SIZE, received + SIMULATED_SIZE / 40);
    if (received >= SIMULATED_SIZE) return simulateReady();
    useUpdates.setState({ simulated: true, status: { kind: "downloading", version: SIMULATED_VERSION, received, total: SIMULATED_SIZE } });
  };
  step();
  downloading = window.setInterval(step, 100);
}

function clearSimulated() {
  clearInterval(downloading);
  useUpdates.setState({ simulated: false, status: { kind: "idle" } });
}

export function UpdatesSection() {
  const simulated = useUpdates((s) => s.simulated);
  const lastSeen = useLastSeen((s) => s.version);
  const [since, setSince] = useState("0.1.0");
  return (
    <Section title="Updates">
      <div className="dev-row">
        <button className="btn small" onClick={simulateReady}>Simulate update available</button>
        <button className="btn small" onClick={simulateDownload}>Simulate download</button>
        {simulated && (
          <button className="btn small" onClick={clearSimulated}>
            Clear
          </button>
        )}
        <button className="btn small" onClick={() => window.dispatchEvent(new Event("quillvane:simulate-model-download"))}>
          Simulate search model download
        </button>
      </div>
      <div className="dev-row">
        <TextField label="What's new since" value={since} onChange={setSince} />
        <button className="btn small" onClick={() => void showWhatsNew(since.trim() || null)}>Show What's new</button>
        <button className="btn small" onClick={() => useLastSeen.setState({ version: null })}>Reset last-seen version</button>
      </div>
      <p className="dev-note">Last seen: {lastSeen ?? "none"}. Clicking a simulated Update just clears it.</p>
    </Section>
  );
}

export function FeedbackSection() {
  const dryRun = useFeedback((s) => s.dryRun);
  return (
    <Section title="Feedback">
      <Check label="Dry run: log feedback instead of filing an issue" on={dryRun} onChange={(on) => useFeedback.setState({ dryRun: on })} />
      <div className="dev-row">
        <button className="btn small" onClick={() => openFeedback()}>Open feedback</button>
      </div>
    </Section>
  );
}

export function DesignSection() {
  const [open, setOpen] = useState<"page" | "dialog" | null>(null);
  return (
    <Section title="Design">
      <div className="dev-row">
        <button className="btn small" onClick={() => setOpen("page")}>Tokens and components</button>
      </div>
      {open === "page" && <DesignPage onClose={() => setOpen(null)} onTryDialog={() => setOpen("dialog")} />}
      {open === "dialog" && <SampleDialog onClose={() => setOpen("page")} />}
    </Section>
  );
}
