// The column of small foldable cards beside a main view (a note's cards, the local graph tab, the
// cards about the cortex over the graph): the cards in the order the person set by dragging, one
// order and one set of folded cards shared by every column.
import { ChevronDown, GripVertical } from "lucide-react";
import type { ReactNode } from "react";
import { orderCards } from "../lib/inspector";
import { startCardDrag } from "./CardDrag";
import { setOrder, toggleFold, useInspector } from "./inspector";

export type Card = { id: string; title: string; meta?: string; action?: ReactNode; body: ReactNode };

export function CardColumn({ cards, label, className = "" }: { cards: Card[]; label: string; className?: string }) {
  const { order, folded } = useInspector();
  return (
    <aside className={`note-cards card-column${className ? ` ${className}` : ""}`} aria-label={label}>
      {orderCards(cards, order).map((c) => {
        const shut = folded.includes(c.id);
        return (
          <section key={c.id} className={`card${shut ? " folded" : ""}`} data-card={c.id} aria-label={c.title}>
            <header className="card-head">
              <span className="card-grip" data-tip="Drag to reorder" onPointerDown={(e) => startCardDrag(e.nativeEvent, e.currentTarget, setOrder)}>
                <GripVertical size={12} />
              </span>
              <button className="card-fold" aria-expanded={!shut} aria-label={`${shut ? "Unfold" : "Fold"} ${c.title}`} onClick={() => toggleFold(c.id)}>
                <ChevronDown size={12} />
                <span className="card-title">{c.title}</span>
                {c.meta && <span className="card-meta">{c.meta}</span>}
              </button>
              {c.action}
            </header>
            {!shut && <div className="card-body">{c.body}</div>}
          </section>
        );
      })}
    </aside>
  );
}
