// The quick note's dictation controls: the microphone button, the level wave while it listens,
// the speech model's download offer with its progress, and the request that Ctrl+Alt+M leaves
// for the page. The words go into the editor through the desktop page's dictation client.
import type { EditorView } from "@codemirror/view";
import { Mic, Square } from "lucide-react";
import { useEffect, useImperativeHandle, useRef, useState, type Ref } from "react";
import { progressText } from "../lib/dictation";
import { shortcutText } from "../lib/keys";
import { dictationReadiness, downloadSpeechModel, startDictation } from "../notes/dictation";
import { tray } from "./bridge";
import type { QuickNote, Status } from "./quickNote";
import { mac } from "./tokens";

export type Dictation = { attach(view: EditorView | null): void; active(): boolean; stop(): void; takeRequest(): void };

type Prompt = { bytes: number; done?: number; total?: number } | null;

const KEY = shortcutText("Ctrl+Alt+M", mac);
const sentence = (e: unknown) => (typeof e === "string" ? e : e instanceof Error ? e.message : String(e));

export const offerText = (bytes: number) => `Dictation needs a speech model (${Math.round(bytes / 1_000_000)} MB, once, stays on this device).`;

export function DictationPanel({ ref, note, status }: { ref: Ref<Dictation>; note: QuickNote; status: Status }) {
  const [dictating, setDictating] = useState(false);
  const [level, setLevel] = useState(0);
  const [prompt, setPrompt] = useState<Prompt>(null);
  const view = useRef<EditorView | null>(null);
  const session = useRef<{ stop(): void } | null>(null);
  const starting = useRef(false);
  const promptRef = useRef<Prompt>(null);
  promptRef.current = prompt;

  const fail = (text: string) => note.setStatus({ text, error: true });

  async function start(): Promise<void> {
    const editor = view.current;
    if (!editor || session.current || starting.current) return;
    starting.current = true;
    try {
      const readiness = await dictationReadiness();
      if (readiness.state === "unavailable") return fail(readiness.reason);
      if (readiness.state === "needs-model") return setPrompt({ bytes: readiness.bytes });
      editor.focus();
      setLevel(0);
      session.current = await startDictation(
        editor,
        (active, error) => {
          setDictating(active);
          if (!active) session.current = null;
          if (error) fail(error);
          else if (active) note.setStatus(null);
        },
        setLevel,
      ) ?? null;
    } finally {
      starting.current = false;
    }
  }

  const stop = () => session.current?.stop();

  async function takeRequest(): Promise<void> {
    const wanted = await tray.quickTakeDictate().catch(() => false);
    if (!wanted) return;
    if (session.current) return stop();
    await note.newNote();
    await start();
  }

  function download(): void {
    downloadSpeechModel((done, total) => {
      if (promptRef.current) setPrompt({ ...promptRef.current, done, total });
    }).then(
      () => {
        setPrompt(null);
        void start();
      },
      (e) => {
        setPrompt(null);
        fail(`Couldn't download the speech model: ${sentence(e)}`);
      },
    );
  }

  useImperativeHandle(ref, () => ({
    attach: (v) => {
      if (!v) stop();
      view.current = v;
    },
    active: () => session.current !== null,
    stop,
    takeRequest: () => void takeRequest(),
  }));

  const promptText = prompt && (prompt.done === undefined ? offerText(prompt.bytes) : progressText(prompt.done, prompt.total || prompt.bytes));
  return (
    <>
      <button
        type="button"
        className={`quick-mic${dictating ? " on" : ""}`}
        aria-label={dictating ? "Stop dictating" : "Dictate"}
        aria-pressed={dictating}
        title={dictating ? `Stop (Esc or ${KEY})` : `Dictate (${KEY})`}
        onClick={() => (dictating ? stop() : void start())}
      >
        {dictating ? <Square size={11} fill="currentColor" /> : <Mic size={15} />}
      </button>
      {dictating ? (
        <div className="quick-listening">
          <LevelMeter level={level} />
        </div>
      ) : prompt ? (
        <div className="quick-model">
          {promptText}
          {prompt.done === undefined && (
            <button type="button" className="quick-model-get" onClick={download}>
              Download
            </button>
          )}
        </div>
      ) : (
        <div className={`quick-status${status?.error ? " error" : ""}`} role="status" title={status?.text}>
          {status?.text}
        </div>
      )}
    </>
  );
}

// The input level as a wave of bars: the newest level in the centre, older ones moving outward
// on both sides and fading, about 24 steps a second.
function LevelMeter({ level }: { level: number }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const latest = useRef(level);
  latest.current = level;
  useEffect(() => {
    const c = canvas.current!;
    const g = c.getContext("2d");
    if (!g) return;
    let width = 0;
    let sides = 1;
    let history = [0, 0];
    const measure = () => {
      const ratio = devicePixelRatio;
      width = c.clientWidth;
      c.width = Math.round(width * ratio);
      c.height = Math.round(c.clientHeight * ratio);
      g.setTransform(ratio, 0, 0, ratio, 0, 0);
      sides = Math.max(1, Math.floor((width / 6 - 1) / 2));
      history = history.concat(Array(sides + 1).fill(0)).slice(0, sides + 1);
    };
    const observer = new ResizeObserver(measure);
    observer.observe(c);
    measure();
    const colour = getComputedStyle(c).getPropertyValue("--accent").trim() || "#c6f24e";
    let smoothed = 0;
    let start: number | undefined;
    let previous = 0;
    let steps = 0;
    let frame = requestAnimationFrame(function draw(t) {
      start ??= t;
      const input = Math.min(1, latest.current);
      const rate = input > smoothed ? 0.45 : 0.14;
      smoothed += (input - smoothed) * (1 - Math.pow(1 - rate, (t - (previous || t)) / 16.7));
      previous = t;
      for (; (t - start) / 42 >= steps + 1; steps++) history = [smoothed, ...history].slice(0, sides + 1);
      const height = c.clientHeight;
      const usable = height - 4;
      g.clearRect(0, 0, width, height);
      g.fillStyle = colour;
      g.shadowColor = colour;
      g.shadowBlur = 4 + 10 * smoothed;
      for (let k = -sides; k <= sides; k++) {
        const n = Math.abs(k);
        const v = history[n] ?? 0;
        const wobble = 0.8 + 0.2 * Math.sin(t / 260 - 0.5 * n);
        const h = Math.max(3, Math.min(usable, Math.pow(v, 0.7) * usable * wobble));
        g.globalAlpha = 1 - Math.pow(n / (sides + 1), 1.5) * 0.85;
        g.beginPath();
        g.roundRect(width / 2 + 6 * k - 1.5, (height - h) / 2, 3, h, 1.5);
        g.fill();
      }
      frame = requestAnimationFrame(draw);
    });
    return () => {
      cancelAnimationFrame(frame);
      observer.disconnect();
    };
  }, []);
  return <canvas className="quick-wave" ref={canvas} />;
}
