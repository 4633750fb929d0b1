// Starts a tray page: the shared tokens first, so the first render already wears the theme; then
// the page's one component. (The demo, tray-demo.html, puts the stand-in tray in place before
// this runs.)
import { StrictMode, type ComponentType } from "react";
import { createRoot } from "react-dom/client";

export async function boot(load: () => Promise<ComponentType>): Promise<void> {
  await import("./tokens");
  const Page = await load();
  createRoot(document.getElementById("root")!).render(
    <StrictMode>
      <Page />
    </StrictMode>,
  );
}
