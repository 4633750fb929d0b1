// The one Markdown view of answers, note previews and embeds: the small reader's blocks drawn as
// elements (every text inserted as text, so markup in a note or an answer never runs), links shown
// but not followed, and [[citations]] as the numbered buttons of the answer's sources. Also the
// paced reveal that lets a streamed answer read evenly however its tokens arrive.
import { Fragment, useEffect, useRef, useState, type PointerEvent as ReactPointerEvent, type ReactNode } from "react";
import type { Source } from "../bridge/facade";
import { publish } from "../lib/graphEvents";
import { citationOrder, nameKey, parseReply, revealStep, type Block, type Inline } from "../lib/markdown";
import { previewHandlers } from "./NotePreview";
import "./reply.css";
import { displayTitle } from "../lib/displayTitle";

// What citations are matched against: the answer's numbered sources, whether the answer is
// complete (an unmatched citation waits faded until then), and how a source opens.
export type CiteContext = { sources: Source[]; final: boolean; open: (path: string) => void };

type Draw = { cite: (name: string) => ReactNode; words: boolean };

const NO_CITES: CiteContext = { sources: [], final: true, open: () => {} };

export function MarkdownReply({ text, streaming = false, cite = NO_CITES }: { text: string; streaming?: boolean; cite?: CiteContext }) {
  // Words fade in one by one only in a text that was still arriving when it first showed.
  const words = useRef(streaming).current;
  const byKey = new Map<string, Source>();
  for (const s of cite.sources) {
    if (!byKey.has(nameKey(s.title))) byKey.set(nameKey(s.title), s);
    if (!byKey.has(nameKey(s.path))) byKey.set(nameKey(s.path), s);
  }
  const order = citationOrder(text);
  const draw: Draw = {
    words,
    cite: (name) => {
      const s = byKey.get(nameKey(name));
      if (!s) return cite.final ? null : <span className="cite pending">{order.get(nameKey(name)) ?? "·"}</span>;
      return (
        <button className="cite" data-tip={displayTitle(s.title, s.path)} aria-label={`Source ${s.n}: ${displayTitle(s.title, s.path)}`} onClick={() => cite.open(s.path)} {...sourceHandlers(s)}>
          {s.n}
        </button>
      );
    },
  };
  return <div className="reply">{blocks(parseReply(text, streaming), draw)}</div>;
}

// Resting on a source (its citation or its row) lights its note in the graph; holding Ctrl (⌘)
// previews it.
export function sourceHandlers(s: Source) {
  const preview = previewHandlers({ path: s.path });
  return {
    ...preview,
    onPointerEnter: (e: ReactPointerEvent<HTMLElement>) => (publish({ kind: "highlight", id: s.note_id }), preview.onPointerEnter(e)),
    onPointerLeave: (e: ReactPointerEvent<HTMLElement>) => (publish({ kind: "highlight", id: null }), preview.onPointerLeave(e)),
  };
}

// The part of a growing text to show now: from nothing when it was streaming at first sight, at
// least 60 characters a second and three times the backlog, from nothing again when the text
// shrank (the model dropped what it had written).
export function useRevealText(text: string, streaming: boolean): string {
  const [shown, setShown] = useState(streaming ? 0 : text.length);
  const target = useRef(text.length);
  target.current = text.length;
  const shrank = text.length < shown;
  useEffect(() => {
    if (shrank) setShown(0);
  }, [shrank]);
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
  return shrank ? "" : text.slice(0, Math.floor(shown));
}

function blocks(list: Block[], d: Draw): ReactNode {
  return list.map((b, i) => <Fragment key={i}>{block(b, d)}</Fragment>);
}

const alignClass = (a: string) => (a === "none" ? undefined : `align-${a}`);

function block(b: Block, d: Draw): ReactNode {
  switch (b.kind) {
    case "paragraph":
      return <p>{inlines(b.inlines, d)}</p>;
    case "heading": {
      // Two levels smaller than written: a reply sits inside a view that has its own headings.
      const H = `h${Math.min(6, b.level + 2)}` as "h3";
      return <H>{inlines(b.inlines, d)}</H>;
    }
    case "quote":
      return <blockquote>{blocks(b.blocks, d)}</blockquote>;
    case "list": {
      const items = b.items.map((item, i) => <li key={i}>{blocks(item, d)}</li>);
      return b.ordered ? <ol start={b.start}>{items}</ol> : <ul>{items}</ul>;
    }
    case "code":
      return (
        <div className="reply-code">
          {b.lang && <span className="reply-code-lang">{b.lang}</span>}
          <pre>
            <code>{b.text}</code>
          </pre>
        </div>
      );
    case "rule":
      return <hr />;
    case "table":
      return (
        <div className="reply-table">
          <table>
            <thead>
              <tr>
                {b.head.map((c, i) => (
                  <th key={i} className={alignClass(b.align[i])}>
                    {inlines(c, d)}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {b.rows.map((r, i) => (
                <tr key={i}>
                  {r.map((c, j) => (
                    <td key={j} className={alignClass(b.align[j])}>
                      {inlines(c, d)}
                    </td>
                  ))}
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      );
  }
}

function words(text: string): ReactNode {
  return text.split(/(\s+)/).map((w, i) => (w === "" || /^\s+$/.test(w) ? w : <span key={i} className="w">{w}</span>));
}

function inlines(list: Inline[], d: Draw): ReactNode {
  return list.map((x, i) => {
    switch (x.kind) {
      case "text":
        return <Fragment key={i}>{d.words ? words(x.text) : x.text}</Fragment>;
      case "br":
        return <br key={i} />;
      case "code":
        return <code key={i}>{x.text}</code>;
      case "strong":
        return <strong key={i}>{inlines(x.children, d)}</strong>;
      case "em":
        return <em key={i}>{inlines(x.children, d)}</em>;
      case "strike":
        return <s key={i}>{inlines(x.children, d)}</s>;
      case "link":
        // Shown, not followed: the address is only told.
        return (
          <span key={i} className="reply-link" data-tip={x.href}>
            {inlines(x.children, d)}
          </span>
        );
      case "cite":
        return <Fragment key={i}>{d.cite(x.name)}</Fragment>;
    }
  });
}
