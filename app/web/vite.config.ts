/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import { resolve } from "node:path";
import { TRAY_PAGES, trayPages } from "./trayPages";

// The page is served from the application's own scheme and, for the demo, from any static
// server: every asset address is relative to the page. The tray program's three pages (quick
// note, menu, overlay pill) are built beside it and share its modules; what they load is also
// gathered into dist-tray, which the tray program stores.
export default defineConfig({
  base: "./",
  plugins: [react(), trayPages("dist-tray")],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    chunkSizeWarningLimit: 1024,
    // The tray pages' demo (tray-demo.html, on the stand-in tray) is built beside them, and stays
    // out of dist-tray: no page the program stores reaches it.
    rollupOptions: { input: Object.fromEntries(["index", ...TRAY_PAGES, "tray-demo"].map((page) => [page, resolve(import.meta.dirname, `${page}.html`)])) },
  },
  // Workers are modules (every one is started with type "module"), so a worker's own address is
  // its module's: the layout worker finds its helpers' module beside its own.
  worker: { format: "es" },
  preview: { host: "127.0.0.1" },
  // A test that imports a module afresh compiles its whole import graph first: on a loaded
  // machine that alone outlasted Vitest's 5 s default, so only a test that is really stuck fails.
  test: { include: ["src/**/*.test.ts"], environment: "node", testTimeout: 60_000, hookTimeout: 60_000 },
});
