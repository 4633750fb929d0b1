// The tray program stores only what its three pages load, not the whole front-end build: after
// the build, the files its pages reach are copied into dist-tray. A file is reached when its name
// appears in the text of a reached file (an import, a dynamic import, a preload list, a CSS url):
// every built name carries its content hash, so a name found is a reference, and a stray match
// only stores one file too many.
import { copyFileSync, mkdirSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { dirname, join, relative } from "node:path";
import type { Plugin } from "vite";

export const TRAY_PAGES = ["quick", "menu", "pill"];

function files(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true, recursive: true })
    .filter((e) => e.isFile())
    .map((e) => relative(folder, join(e.parentPath, e.name)).split("\\").join("/"));
}

// The built files that the `pages` reach, the pages among them.
export function reached(folder: string, pages: string[]): string[] {
  const all = files(folder);
  const named = all.filter((f) => f.startsWith("assets/")).map((f) => ({ file: f, name: f.slice("assets/".length) }));
  const seen = new Set(pages);
  const queue = [...pages];
  while (queue.length > 0) {
    const text = readFileSync(join(folder, queue.pop()!), "latin1");
    for (const { file, name } of named) {
      if (!seen.has(file) && text.includes(name)) {
        seen.add(file);
        queue.push(file);
      }
    }
  }
  return [...seen].sort();
}

export function trayPages(out: string): Plugin {
  let root = "";
  let dist = "";
  return {
    name: "quillvane-tray-pages",
    apply: "build",
    configResolved(config) {
      root = config.root;
      dist = join(config.root, config.build.outDir);
    },
    closeBundle() {
      const target = join(root, out);
      rmSync(target, { recursive: true, force: true });
      for (const file of reached(dist, TRAY_PAGES.map((p) => `${p}.html`))) {
        mkdirSync(dirname(join(target, file)), { recursive: true });
        copyFileSync(join(dist, file), join(target, file));
      }
    },
  };
}
