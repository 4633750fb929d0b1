// The dictation client: whether dictation can run, the speech model's download offer, and one
// dictation into a note editor. Inside the application the words come from its speech engine
// (dictation_start's events); in a browser from the browser's own speech recognition.
import { StateEffect, StateField } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import { Channel, insideApp, invoke } from "../bridge/native";
import { dismissNotice, errorDetail, reportError, showNotice, updateNotice } from "../bridge/notices";
import {
  dictatedText,
  leadingSeparator,
  NEEDS_APP,
  offerText,
  progressText,
  readinessOf,
  stopsDictation,
  type DictationEvent,
  type DictationStatus,
  type Readiness,
} from "../lib/dictation";

// The span of the note that dictation writes into, mapped through every change of the document:
// an edit elsewhere, a template, a property or a reload moves it and never makes dictation write
// over other text. Text put in right at its start goes before it.
type Span = { from: number; to: number } | null;
export const setSpan = StateEffect.define<Span>();
export const dictationSpan = StateField.define<Span>({
  create: () => null,
  update(span, tr) {
    for (const e of tr.effects) if (e.is(setSpan)) return e.value;
    if (!span || !tr.docChanged) return span;
    const from = tr.changes.mapPos(span.from, 1);
    return { from, to: Math.max(from, tr.changes.mapPos(span.to, -1)) };
  },
});

let modelInstalled = false;

export async function dictationReadiness(): Promise<Readiness> {
  if (modelInstalled) return { state: "ready" };
  if (insideApp) {
    try {
      const readiness = readinessOf(await invoke<DictationStatus>("dictation_status"));
      if (readiness.state === "ready") modelInstalled = true;
      return readiness;
    } catch (e) {
      return { state: "unavailable", reason: errorDetail(e) };
    }
  }
  return browserRecognition() ? { state: "ready" } : { state: "unavailable", reason: NEEDS_APP };
}

export function downloadSpeechModel(onProgress: (received: number, total: number) => void): Promise<void> {
  const progress = new Channel<[number, number]>(([received, total]) => onProgress(received, total));
  return invoke<null>("dictation_download", { progress }).then(() => undefined);
}

// Each open note editor's start-or-stop, so that a finished download starts dictating at once.
const toggles = new WeakMap<EditorView, () => void>();
export function registerDictationToggle(view: EditorView, toggle: () => void): void {
  toggles.set(view, toggle);
}

export function offerSpeechModel(view: EditorView, bytes: number): void {
  showNotice(offerText(bytes), { sticky: true, action: { label: "Download", run: () => download(view) } });
}

function download(view: EditorView): void {
  const notice = showNotice(progressText(0, 0), { sticky: true });
  downloadSpeechModel((received, total) => updateNotice(notice, progressText(received, total))).then(
    () => {
      dismissNotice(notice);
      if (view.dom.isConnected) toggles.get(view)?.();
    },
    (e) => {
      dismissNotice(notice);
      reportError("The speech model didn't download.", e);
    },
  );
}

type Recogniser = { stop(): void };
type OnMessage = (m: DictationEvent) => void;

export async function startDictation(
  view: EditorView,
  onState: (active: boolean, message?: string) => void,
  onLevel?: (value: number) => void,
): Promise<{ stop(): void } | undefined> {
  const readiness = await dictationReadiness();
  if (readiness.state === "needs-model") {
    onState(false);
    offerSpeechModel(view, readiness.bytes);
    return undefined;
  }
  if (readiness.state === "unavailable") {
    onState(false, readiness.reason);
    return undefined;
  }
  // The selection goes; the words come where it began.
  const { from, to } = view.state.selection.main;
  const separator = leadingSeparator(from > 0 ? view.state.sliceDoc(from - 1, from) : undefined);
  view.dispatch({
    changes: { from, to },
    selection: { anchor: from },
    effects: setSpan.of({ from, to: from }),
    userEvent: "input.dictation",
  });
  let ended = false;
  let typedOver = false;  // a key stopped it: the cursor is the person's again
  let recogniser: Recogniser | undefined;
  const onKey = (e: KeyboardEvent) => {
    if (ended || !stopsDictation(e)) return;
    if (e.key === "Escape") e.preventDefault();
    else typedOver = true;
    recogniser?.stop();
  };
  const finish = (message?: string) => {
    if (ended) return;
    ended = true;
    view.contentDOM.removeEventListener("keydown", onKey, true);
    if (view.dom.isConnected) view.dispatch({ effects: setSpan.of(null) });
    onState(false, message);
  };
  const onMessage: OnMessage = (m) => {
    if (ended) return;
    if (m.kind === "level") onLevel?.(m.value);
    else if (m.kind === "text") write(view, dictatedText(m.committed, m.partial, separator), !typedOver);
    else finish(m.kind === "error" ? m.message : undefined);
  };
  view.contentDOM.addEventListener("keydown", onKey, true);
  view.focus();  // the cursor stands where the words go, also after a press on the download offer
  try {
    recogniser = insideApp ? await appRecogniser(onMessage) : browserRecogniser(onMessage, !!onLevel);
  } catch (e) {
    finish(errorDetail(e));
    return undefined;
  }
  if (ended) return undefined;
  onState(true);
  return { stop: () => recogniser?.stop() };
}

// Puts `text` in place of what this dictation wrote so far.
function write(view: EditorView, text: string, moveCursor: boolean): void {
  if (!view.dom.isConnected) return;
  const span = view.state.field(dictationSpan, false);
  if (!span) return;
  const length = view.state.doc.length;
  const from = Math.min(span.from, length);
  const to = Math.min(span.to, length);
  view.dispatch({
    changes: { from, to, insert: text },
    selection: moveCursor ? { anchor: from + text.length } : undefined,
    effects: setSpan.of({ from, to: from + text.length }),
    scrollIntoView: moveCursor,
    userEvent: "input.dictation",
  });
}

async function appRecogniser(onMessage: OnMessage): Promise<Recogniser> {
  const events = new Channel<DictationEvent>(onMessage);
  await invoke<null>("dictation_start", { events });
  return { stop: () => void invoke("dictation_stop").catch(() => {}) };
}

type SpeechResults = ArrayLike<{ isFinal: boolean; 0: { transcript: string } }>;
type BrowserRecognition = {
  continuous: boolean;
  interimResults: boolean;
  lang: string;
  onresult: ((e: { results: SpeechResults }) => void) | null;
  onerror: ((e: { error: string }) => void) | null;
  onend: (() => void) | null;
  start(): void;
  stop(): void;
};

function browserRecognition(): (new () => BrowserRecognition) | undefined {
  const w = window as unknown as Record<string, unknown>;
  return (w.SpeechRecognition ?? w.webkitSpeechRecognition) as (new () => BrowserRecognition) | undefined;
}

function browserRecogniser(onMessage: OnMessage, meter: boolean): Recogniser {
  const Recognition = browserRecognition();
  if (!Recognition) throw new Error(NEEDS_APP);
  const stopMeter = meter ? levelMeter((value) => onMessage({ kind: "level", value })) : () => {};
  const recognition = new Recognition();
  recognition.continuous = true;
  recognition.interimResults = true;
  recognition.lang = navigator.language;
  let failure: string | undefined;
  recognition.onresult = (e) => {
    let committed = "";
    let partial = "";
    for (let i = 0; i < e.results.length; i++) {
      if (e.results[i].isFinal) committed += e.results[i][0].transcript;
      else partial += e.results[i][0].transcript;
    }
    onMessage({ kind: "text", committed: committed.trim(), partial: partial.trim() });
  };
  recognition.onerror = (e) => {
    if (e.error !== "no-speech" && e.error !== "aborted") failure = `Speech recognition failed (${e.error}).`;
  };
  recognition.onend = () => {
    stopMeter();
    onMessage(failure ? { kind: "error", message: failure } : { kind: "end" });
  };
  recognition.start();
  return { stop: () => recognition.stop() };
}

// The browser's microphone level, 0 to 1, once a display frame; gives the function that closes it.
function levelMeter(onLevel: (value: number) => void): () => void {
  let closed = false;
  let close = () => {
    closed = true;
  };
  navigator.mediaDevices
    ?.getUserMedia({ audio: true })
    .then((stream) => {
      const context = new AudioContext();
      const analyser = context.createAnalyser();
      analyser.fftSize = 512;
      context.createMediaStreamSource(stream).connect(analyser);
      const samples = new Float32Array(512);
      let frame = 0;
      const tick = () => {
        analyser.getFloatTimeDomainData(samples);
        let sum = 0;
        for (const s of samples) sum += s * s;
        const r = Math.sqrt(sum / samples.length);
        onLevel(Math.min(1, Math.max(0, (20 * Math.log10(Math.max(r, 0.00001)) + 55) / 45)));
        frame = requestAnimationFrame(tick);
      };
      close = () => {
        cancelAnimationFrame(frame);
        stream.getTracks().forEach((t) => t.stop());
        void context.close();
      };
      if (closed) close();
      else frame = requestAnimationFrame(tick);
    })
    .catch(() => {});  // no microphone or no permission: dictation goes on without the meter
  return () => close();
}
