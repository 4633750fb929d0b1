// The welcome card shown while the saved user name is empty.
import { useEffect, useRef, useState } from "react";
import { api, type ObsidianVault } from "../bridge/facade";
import { errorDetail } from "../bridge/notices";
import { sameFolder, vaultAge } from "../lib/agentState";
import { openCortex, lastSegment } from "../state/shell";
import { saveUserName, useUser } from "../state/user";
import { useThemeInUse } from "../state/appearance";
import { Dialog } from "./layers";
import { Wordmark } from "./Icons";

type Choice = { path: string; name: string; detail: string; tip?: string };

export function Onboarding() {
  const [step, setStep] = useState(0);
  const [name, setName] = useState("");
  const [vaults, setVaults] = useState<ObsidianVault[] | null>(null);
  const [picked, setPicked] = useState<Choice | null>(null);
  const [chosen, setChosen] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const current = useUser((s) => s.cortex);
  const base = useThemeInUse((s) => s.theme.base);
  const start = useRef<HTMLButtonElement>(null);
  const field = useRef<HTMLInputElement>(null);
  const trimmed = name.trim();

  useEffect(() => {
    api.obsidianVaults().then(setVaults, () => setVaults([]));
  }, []);
  useEffect(() => {
    if (vaults && vaults.length && chosen === null) setChosen(vaults[0].path);
  }, [vaults, chosen]);
  useEffect(() => {
    if (step === 0) start.current?.focus();
    if (step === 1) field.current?.focus();
  }, [step]);

  const path = chosen ?? current;
  const now = Date.now();
  const choices: Choice[] = (vaults ?? [])
    .filter((v) => !picked || !sameFolder(v.path, picked.path))
    .map((v) => ({ path: v.path, name: v.name, detail: v.last_opened != null ? `Obsidian · opened ${vaultAge(v.last_opened, now)}` : "Obsidian", tip: v.path }));
  if (picked) choices.push(picked);
  const freshTaken = choices.some((c) => sameFolder(c.path, current));

  const browse = async () => {
    try {
      const folder = await api.pickFolder();
      if (folder === null) return;
      setPicked({ path: folder, name: lastSegment(folder), detail: folder });
      setChosen(folder);
    } catch (e) {
      setError(errorDetail(e));
    }
  };

  // The cortex is switched first and the name saved after, so a failed switch keeps the card
  // on this step with its sentence.
  const finish = async () => {
    if (!trimmed || busy) return;
    setBusy(true);
    setError("");
    try {
      if (sameFolder(path, current)) await saveUserName(trimmed);
      else await openCortex(path, undefined, () => saveUserName(trimmed));
    } catch (e) {
      setError(errorDetail(e));
      setBusy(false);
    }
  };

  const dots = (
    <div className="onboarding-dots" aria-hidden="true">
      {[0, 1, 2].map((i) => (
        <span key={i} className={i === step ? "on" : i < step ? "done" : ""} />
      ))}
    </div>
  );

  return (
    <Dialog label="Welcome to Quillvane" className="onboarding" backdrop="onboarding-backdrop">
      {dots}
      {step === 0 && (
        <div className="onboarding-step">
          <Wordmark base={base} />
          <p className="onboarding-lead">Your notes, and a memory you share with your agents. Everything stays in plain Markdown on this computer.</p>
          <div className="onboarding-actions">
            <button ref={start} className="btn primary" onClick={() => setStep(1)}>Get started</button>
          </div>
        </div>
      )}
      {step === 1 && (
        <form className="onboarding-step" onSubmit={(e) => (e.preventDefault(), trimmed && setStep(2))}>
          <h2>What should we call you?</h2>
          <p className="hint">Just a first name is fine. You can change it any time.</p>
          <input
            ref={field}
            className="field"
            aria-label="Your name"
            placeholder="Your name"
            autoComplete="given-name"
            spellCheck={false}
            maxLength={60}
            value={name}
            onChange={(e) => setName(e.target.value)}
          />
          <div className="onboarding-actions">
            <button type="button" className="btn" onClick={() => setStep(0)}>Back</button>
            <button type="submit" className="btn primary" disabled={!trimmed}>Continue</button>
          </div>
        </form>
      )}
      {step === 2 && (
        <div className="onboarding-step">
          <h2>Welcome, {trimmed}.</h2>
          <p className="hint">
            {vaults === null
              ? "Looking for your notes…"
              : vaults.length
                ? "We found your Obsidian vaults. Pick one to bring your notes along."
                : "Where are your notes? Open a folder of Markdown notes, such as an Obsidian vault, or start fresh."}
          </p>
          <div role="radiogroup" aria-label="Your notes" className="choices">
            {choices.map((c) => (
              <ChoiceRow key={c.path} choice={c} on={sameFolder(path, c.path)} onPick={() => setChosen(c.path)} />
            ))}
            <button className="choice browse" onClick={browse}>
              <span className="choice-name">Choose a folder…</span>
              <span className="choice-detail">Any folder of Markdown notes</span>
            </button>
            {!freshTaken && (
              <ChoiceRow choice={{ path: current, name: "Start fresh", detail: current }} on={sameFolder(path, current)} onPick={() => setChosen(current)} />
            )}
          </div>
          <p className="hint small">
            Quillvane adds <code>memory/</code>, <code>decisions/</code> and <code>facts/</code> beside your notes for your agents, and changes nothing else. Obsidian keeps working on the same files.
          </p>
          {error && <p className="error" role="alert">{error}</p>}
          <div className="onboarding-actions">
            <button className="btn" disabled={busy} onClick={() => setStep(1)}>Back</button>
            <button className="btn primary" disabled={busy || !trimmed} onClick={finish}>{busy ? "Opening…" : "Finish"}</button>
          </div>
        </div>
      )}
    </Dialog>
  );
}

function ChoiceRow({ choice, on, onPick }: { choice: Choice; on: boolean; onPick: () => void }) {
  return (
    <button role="radio" aria-checked={on} className={`choice${on ? " on" : ""}`} data-tip={choice.tip} onClick={onPick}>
      <span className="choice-name">{choice.name}</span>
      <span className="choice-detail">{choice.detail}</span>
    </button>
  );
}
