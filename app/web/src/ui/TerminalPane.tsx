// A terminal tab: the emulator over a shell the application runs on a pseudo-terminal, in the
// theme's colours, fitted to the pane, with the copy and paste keys of a terminal and a new shell
// on Enter after the last one ended.
import { useEffect, useRef } from "react";
import { FitAddon } from "@xterm/addon-fit";
import { Terminal as Emulator } from "@xterm/xterm";
import "@xterm/xterm/css/xterm.css";
import { openTerminal, type TerminalHandle } from "../bridge/facade";
import { endedLine, terminalColours, terminalKey } from "../lib/terminalLook";
import { onAppearanceApplied } from "../state/appearance";

function cssVariable(name: string): string {
  return getComputedStyle(document.documentElement).getPropertyValue(name);
}

function colours() {
  return terminalColours(cssVariable, document.documentElement.dataset.theme !== "light");
}

function fontFamily(): string {
  return cssVariable("--mono").trim() || "ui-monospace, monospace";
}

export default function TerminalPane({ run }: { run?: string }) {
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const container = box.current;
    if (!container) return;
    const term = new Emulator({
      fontFamily: fontFamily(),
      fontSize: 13,
      lineHeight: 1.2,
      cursorBlink: true,
      scrollback: 10_000,
      theme: colours(),
    });
    const fit = new FitAddon();
    term.loadAddon(fit);
    term.open(container);
    let handle: TerminalHandle | null = null;
    let ended = false;
    let disposed = false;

    const fitNow = () => {
      if (disposed || container.clientWidth === 0 || container.clientHeight === 0) return;
      fit.fit();
      term.refresh(0, term.rows - 1);
    };

    term.attachCustomKeyEventHandler((e) => {
      const choice = terminalKey(e, term.hasSelection());
      if (choice === "app" || choice === "paste") return false;
      if (choice === "copy") {
        e.preventDefault();
        const text = term.getSelection();
        if (text) navigator.clipboard?.writeText(text).catch(() => {});
        term.clearSelection();
        return false;
      }
      return true;
    });

    const start = async (command?: string) => {
      ended = false;
      fitNow();
      // The shell may end before its open has answered (a shell that exits at once): its end
      // arrives first, and the handle that comes after is never the current one.
      let exited = false;
      let opened: TerminalHandle | null = null;
      try {
        opened = await openTerminal({
          cols: term.cols,
          rows: term.rows,
          run: command ?? null,
          onData: (bytes) => term.write(bytes),
          onExit: (code) => {
            exited = true;
            if (handle !== null && handle === opened) handle = null;
            ended = true;
            term.write(`\r\n\x1b[2m${endedLine(code)}\x1b[22m\r\n`);
          },
        });
        if (disposed) {
          if (!exited) void opened.close().catch(() => {});
          return;
        }
        if (!exited) handle = opened;
      } catch (e) {
        term.write(`\x1b[31m${e instanceof Error ? e.message : String(e)}\x1b[39m\r\n`);
      }
    };

    const typed = term.onData((data) => {
      if (handle) void handle.write(data).catch(() => {});
      else if (ended && data === "\r") void start();
    });
    const resized = term.onResize(({ cols, rows }) => void handle?.resize(cols, rows).catch(() => {}));
    const stopTheme = onAppearanceApplied(() => {
      term.options.theme = colours();
    });
    const sizes = new ResizeObserver(() => fitNow());
    sizes.observe(container);
    void document.fonts?.ready.then(() => {
      if (disposed) return;
      term.options.fontFamily = fontFamily();
      fitNow();
    });

    void start(run);
    term.focus();

    return () => {
      disposed = true;
      stopTheme();
      sizes.disconnect();
      typed.dispose();
      resized.dispose();
      void handle?.close().catch(() => {});
      handle = null;
      term.dispose();
    };
  }, [run]);
  return <div ref={box} className="term-pane" />;
}
