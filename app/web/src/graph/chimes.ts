// The graph's chimes: a soft two-partial tone per firing note, pitched on a two-octave major
// pentatonic scale by the note's id, lower for busy notes. One sound output for the whole
// application, made on first use; where none can be made (no output device) chimes are silent.
import { fnv1a, typeOfFolder } from "../lib/filterQuery";

const STEPS = [0, 2, 4, 7, 9, 12, 14, 16, 19, 21];
const PARTIAL: Record<string, number> = { memory: 2, fact: 3, decision: 2.76, note: 4, file: 1.5 };

let output: { ctx: AudioContext; out: AudioNode } | null | undefined;
const recent: Chimed[] = [];

function sound(): { ctx: AudioContext; out: AudioNode } | null {
  if (output !== undefined) return output;
  try {
    const ctx = new AudioContext();
    const comp = ctx.createDynamicsCompressor();
    comp.threshold.value = -18;
    comp.connect(ctx.destination);
    output = { ctx, out: comp };
  } catch {
    output = null;
  }
  return output;
}

export type Chimed = { id: string; at: number };

// Whether a chime of note `id` at time `at` may sound, given those of the last second (which it
// joins when it may): not when the same note chimes within 0.1 s of it, nor when 3 chimes lie
// within 0.06 s of it, so that many notes reached at once do not blare.
export function admit(recent: Chimed[], id: string, at: number): boolean {
  while (recent.length && recent[0].at < at - 1) recent.shift();
  if (recent.some((r) => r.id === id && Math.abs(r.at - at) < 0.1)) return false;
  if (recent.filter((r) => Math.abs(r.at - at) < 0.06).length >= 3) return false;
  recent.push({ id, at });
  return true;
}

export type ChimeNote = { id: string; degree: number; folder: string };

export function chime(note: ChimeNote, delay: number, strength = 1, via = false): void {
  const s = sound();
  if (!s) return;
  if (s.ctx.state === "suspended") void s.ctx.resume().catch(() => {});
  const at = s.ctx.currentTime + delay + 0.01;
  if (!admit(recent, note.id, at)) return;
  let pitch = 523.25 * 2 ** (STEPS[fnv1a(note.id) % 10] / 12);
  if (note.degree >= 8) pitch /= 2;
  const o = Math.min(Math.max(strength, 0), 1);
  const peak = 0.07 * (0.45 + 0.55 * o) * (via ? 0.5 : 1);
  const end = at + 0.9 + (0.6 * 523.25) / pitch;
  const env = s.ctx.createGain();
  env.gain.setValueAtTime(0, at);
  env.gain.linearRampToValueAtTime(peak, at + 0.006);
  env.gain.exponentialRampToValueAtTime(0.0001, end);
  env.connect(s.out);
  for (const [f, g] of [[pitch, 1], [pitch * PARTIAL[typeOfFolder(note.folder)], 0.12 + 0.18 * o]]) {
    const osc = s.ctx.createOscillator();
    const gain = s.ctx.createGain();
    osc.frequency.value = f;
    gain.gain.value = g;
    osc.connect(gain).connect(env);
    osc.start(at);
    osc.stop(end + 0.05);
  }
}
