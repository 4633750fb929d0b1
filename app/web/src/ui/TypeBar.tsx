// The bar of counts by note type (notes, memories, decisions, facts).
import { TYPE_PARTS, typeBarLabel, type TypeCounts } from "../lib/typeBar";

export function TypeBar({ counts }: { counts: TypeCounts }) {
  const total = TYPE_PARTS.reduce((a, p) => a + counts[p.key], 0) || 1;
  const fmt = (n: number) => n.toLocaleString();
  return (
    <div className="type-bar" role="img" aria-label={typeBarLabel(counts, fmt)}>
      {TYPE_PARTS.map((p) =>
        counts[p.key] ? (
          <span key={p.key} style={{ width: `${(counts[p.key] / total) * 100}%`, background: `var(${p.colour})` }} data-tip={`${fmt(counts[p.key])} ${counts[p.key] === 1 ? p.one : p.many}`} />
        ) : null,
      )}
    </div>
  );
}
