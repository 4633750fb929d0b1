// What the local graph's two places share: the notes in view counted by folder and the selector
// of how many links away the neighbourhood reaches.
import type { Graph } from "../bridge/facade";

const IN_VIEW: [string, string][] = [
  ["user", "Your notes"],
  ["memory", "Memory"],
  ["decisions", "Decisions"],
  ["facts", "Facts"],
  ["assets", "Files"],
];

export const reachLabel = (n: number) => `${n} ${n === 1 ? "link" : "links"} away`;

export function InViewStats({ graph }: { graph: Graph }) {
  return (
    <dl className="stats" aria-label="In view">
      {IN_VIEW.map(([folder, name]) => {
        const n = graph.nodes.filter((x) => x.folder === folder).length;
        return n > 0 && (
          <div className="stat" key={folder}>
            <dt>{folder !== "assets" && <i className={`dot ${folder}`} />}{name}</dt>
            <dd>{n}</dd>
          </div>
        );
      })}
      <div className="stat">
        <dt>Links</dt>
        <dd>{graph.edges.length}</dd>
      </div>
    </dl>
  );
}

export function DepthSelector({ depth, onChange }: { depth: number; onChange: (n: 1 | 2 | 3) => void }) {
  return (
    <div role="radiogroup" aria-label="How many links away" className="depth">
      {([1, 2, 3] as const).map((n) => (
        <button
          key={n}
          role="radio"
          aria-checked={depth === n}
          aria-label={reachLabel(n)}
          data-tip={`Show notes up to ${reachLabel(n)}`}
          className={`depth-dot${depth === n ? " on" : depth > n ? " done" : ""}`}
          onClick={() => onChange(n)}
        />
      ))}
      <span className="depth-text">{reachLabel(depth)}</span>
    </div>
  );
}
