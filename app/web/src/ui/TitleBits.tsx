// The title bar's progress of the search model's first download and its update button.
import { useEffect, useState } from "react";
import { api, insideApp } from "../bridge/facade";
import { installUpdate, useUpdates } from "../state/updates";

const SIMULATED_MODEL = 218_727_651;

export function SearchModelProgress() {
  const [pair, setPair] = useState<[number, number] | null>(null);
  useEffect(() => {
    let stop = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const poll = async () => {
      if (!insideApp) return;
      try {
        const p = await api.searchModelDownload();
        if (stop) return;
        setPair(p);
        if (p) timer = setTimeout(poll, 1000);
      } catch {
        setPair(null);
      }
    };
    void poll();
    // The developer panel's simulated download: 6 s in 100 ms ticks.
    const simulate = () => {
      let done = 0;
      clearTimeout(timer);
      const tick = () => {
        done = Math.min(SIMULATED_MODEL, done + SIMULATED_MODEL / 60);
        setPair(done >= SIMULATED_MODEL ? null : [done, SIMULATED_MODEL]);
        if (done < SIMULATED_MODEL) timer = setTimeout(tick, 100);
      };
      tick();
    };
    window.addEventListener("quillvane:simulate-model-download", simulate);
    return () => {
      stop = true;
      clearTimeout(timer);
      window.removeEventListener("quillvane:simulate-model-download", simulate);
    };
  }, []);
  if (!pair) return null;
  const [done, total] = pair;
  const percent = total ? Math.round((done / total) * 100) : 0;
  return (
    <div className="model-progress" data-tip={`Downloading the search model, once (${Math.round(total / 1_000_000)} MB). Search uses keywords until it's ready.`}>
      <span>Search model {percent}%</span>
      <progress aria-label="Search model download" max={total || 1} value={done} />
    </div>
  );
}

export function UpdateButton() {
  const status = useUpdates((s) => s.status);
  if (status.kind !== "downloading" && status.kind !== "ready" && status.kind !== "installing") return null;
  let fill = 1;
  let label: string;
  if (status.kind === "downloading") {
    fill = status.total ? Math.min(1, status.received / status.total) : 0;
    label = `Quillvane ${status.version} is downloading` + (status.total ? ` (${Math.round(fill * 100)}%)` : "");
  } else if (status.kind === "installing") label = `Installing Quillvane ${status.version}…`;
  else label = `Restart into Quillvane ${status.version}`;
  return (
    <button className="update-btn" aria-label={label} data-tip={label} disabled={status.kind !== "ready"} onClick={() => void installUpdate()}>
      <span className="update-fill" style={{ width: `${fill * 100}%` }} />
      <span className="update-text">Update</span>
    </button>
  );
}
