// What every tray page shares and runs before its own code: the fonts and design tokens of the
// desktop page, and the desktop page's theme, followed from the tray program (its answer to
// tray_theme, then every "tray-theme"), else the one kept from an earlier run, else the system's
// built-in dark or light theme.
import "@fontsource-variable/ibm-plex-sans";
import "@fontsource-variable/ibm-plex-sans/wght-italic.css";
import "@fontsource-variable/newsreader/opsz.css";
import "@fontsource-variable/newsreader/opsz-italic.css";
import "@fontsource/ibm-plex-mono/400.css";
import "@fontsource/ibm-plex-mono/500.css";
import "../styles/tokens.css";
import { isMacPlatform } from "../lib/keys";
import { followTheme, watchSystemAppearance } from "../state/appearance";
import { subscribe, tray } from "./bridge";

watchSystemAppearance();
followTheme();
tray.theme().then((theme) => followTheme(theme), () => {});
subscribe("tray-theme", (theme) => followTheme(theme));

export const mac = typeof navigator !== "undefined" && isMacPlatform(navigator.platform, navigator.userAgent);
