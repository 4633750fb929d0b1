import "@fontsource-variable/ibm-plex-sans";
import "@fontsource-variable/ibm-plex-sans/wght-italic.css";
import "@fontsource-variable/newsreader/opsz.css";
import "@fontsource-variable/newsreader/opsz-italic.css";
import "@fontsource/ibm-plex-mono/400.css";
import "@fontsource/ibm-plex-mono/500.css";
import "./styles/tokens.css";
import "./styles/app.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { insideApp, setBackend } from "./bridge/facade";
import { startAppearance } from "./state/appearance";
import { loadUser } from "./state/user";
import { App } from "./ui/App";

// Outside the application window the page runs on the browser demo, an in-memory cortex; the
// application itself never loads it.
if (!insideApp) setBackend(() => import("./demo/backend"));
// The appearance is on the root before the first render, so the window never flashes a theme.
startAppearance();
void loadUser();
createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
