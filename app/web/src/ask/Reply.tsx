// An answer in Markdown with its [[citations]] as numbered buttons that open the cited note. While
// the answer streams the text is revealed at a steady pace, so tokens arriving in bursts read
// evenly; `onShown` says when all of it is on screen.
import { Fragment, useEffect, useRef, useState, type ReactNode } from "react";
import type { Source } from "../bridge/facade";
import { citationOrder, nameKey, parseReply, revealStep, type Block, type Inline } from "../lib/markdown";

type Cite = (name: string) => ReactNode;

export function Reply({ text, streaming, sources, openNote, onShown }: { text: string; streaming: boolean; sources: Source[]; openNote: (path: string) => void; onShown: (shown: boolean) => void }) {
  const shown = useReveal(text, streaming);
  const all = shown >= text.length;
  useEffect(() => onShown(all && !streaming), [all, streaming, onShown]);
  const visible = all ? text : text.slice(0, Math.floor(shown));
  const byKey = new Map<string, Source>();
  for (const s of sources) {
    byKey.set(nameKey(s.title), s);
    if (!byKey.has(nameKey(s.path))) byKey.set(nameKey(s.path), s);
  }
  const order = citationOrder(text);
  // A citation no source matches waits faded while the answer is written, and goes once it is final.
  const cite: Cite = (name) => {
    const s = byKey.get(nameKey(name));
    if (!s) return streaming ? <span className="cite pending">{order.get(nameKey(name)) ?? "·"}</span> : null;
    return (
      <button className="cite" data-tip={s.title} aria-label={`Source ${s.n}: ${s.title}`} onClick={() => openNote(s.path)}>
        {s.n}
      </button>
    );
  };
  return <div className="reply">{blocks(parseReply(visible, streaming || !all), cite)}</div>;
}

function useReveal(text: string, streaming: boolean): number {
  const [shown, setShown] = useState(streaming ? 0 : text.length);
  const target = useRef(text.length);
  target.current = text.length;
  const behind = shown < text.length;
  useEffect(() => {
    if (!behind) return;
    if (matchMedia("(prefers-reduced-motion: reduce)").matches) {
      setShown(target.current);
      return;
    }
    let last = performance.now();
    let frame = requestAnimationFrame(function tick(t) {
      setShown((s) => revealStep(s, target.current, t - last));
      last = t;
      frame = requestAnimationFrame(tick);
    });
    return () => cancelAnimationFrame(frame);
  }, [behind, text.length]);
  return Math.min(shown, text.length);
}

function blocks(list: Block[], cite: Cite): ReactNode {
  return list.map((b, i) => <Fragment key={i}>{block(b, cite)}</Fragment>);
}

function block(b: Block, cite: Cite): ReactNode {
  switch (b.kind) {
    case "paragraph":
      return <p>{inlines(b.inlines, cite)}</p>;
    case "heading": {
      const H = `h${Math.min(6, b.level + 2)}` as "h3";
      return <H>{inlines(b.inlines, cite)}</H>;
    }
    case "quote":
      return <blockquote>{blocks(b.blocks, cite)}</blockquote>;
    case "list": {
      const items = b.items.map((item, i) => <li key={i}>{blocks(item, cite)}</li>);
      return b.ordered ? <ol start={b.start}>{items}</ol> : <ul>{items}</ul>;
    }
    case "code":
      return (
        <pre>
          <code>{b.text}</code>
        </pre>
      );
    case "rule":
      return <hr />;
    case "table":
      return (
        <table>
          <thead>
            <tr>{b.head.map((c, i) => <th key={i} style={{ textAlign: b.align[i] === "none" ? undefined : b.align[i] }}>{inlines(c, cite)}</th>)}</tr>
          </thead>
          <tbody>
            {b.rows.map((r, i) => (
              <tr key={i}>{r.map((c, j) => <td key={j} style={{ textAlign: b.align[j] === "none" ? undefined : b.align[j] }}>{inlines(c, cite)}</td>)}</tr>
            ))}
          </tbody>
        </table>
      );
  }
}

function inlines(list: Inline[], cite: Cite): ReactNode {
  return list.map((x, i) => {
    switch (x.kind) {
      case "text":
        return <Fragment key={i}>{x.text}</Fragment>;
      case "br":
        return <br key={i} />;
      case "code":
        return <code key={i}>{x.text}</code>;
      case "strong":
        return <strong key={i}>{inlines(x.children, cite)}</strong>;
      case "em":
        return <em key={i}>{inlines(x.children, cite)}</em>;
      case "strike":
        return <s key={i}>{inlines(x.children, cite)}</s>;
      case "link":
        return /^https?:\/\//i.test(x.href) ? (
          <a key={i} href={x.href} target="_blank" rel="noopener noreferrer">
            {inlines(x.children, cite)}
          </a>
        ) : (
          <Fragment key={i}>{inlines(x.children, cite)}</Fragment>
        );
      case "cite":
        return <Fragment key={i}>{cite(x.name)}</Fragment>;
    }
  });
}
