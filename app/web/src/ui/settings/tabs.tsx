// The settings tabs General, Appearance, Notes, Terminal and Keyboard shortcuts, each as the
// sections of rows the overlay shows and searches.
import { Minus, Plus } from "lucide-react";
import { useEffect, useState } from "react";
import { api, insideApp, type SettingsView } from "../../bridge/facade";
import { NOTES_DEFAULTS, type NotesPrefs } from "../../lib/daily";
import { formatDate } from "../../lib/dates";
import { PAGES } from "../../lib/outsidePages";
import { previewColours, themeList, ZOOM_STEPS, type Theme } from "../../lib/theme";
import { updateDescription } from "../../lib/updateText";
import { setShowAssets, useExplorerLayout } from "../../notes/explorerState";
import { loadNotesPrefs, saveNotesPrefs, useNotesPrefs } from "../../notes/prefs";
import { setAppearance, stepZoom, systemReducesMotion, useAppearance, useOwnThemes } from "../../state/appearance";
import { commandKeyLabel, keyLabelOf, useRegistry } from "../../state/commands";
import { closeSettings, saveGeneral, saveName, SAVE_FAILED, showBanner } from "../../state/settings";
import { checkForUpdate, installUpdate, setAutoUpdate, useUpdates } from "../../state/updates";
import { runningVersion, showWhatsNew } from "../../state/whatsNew";
import { usePaneButtons } from "../../state/workspace";
import { Details, Keys, Link, TextField, type TabView } from "./controls";

export function useGeneralTab(view: SettingsView | null): TabView {
  const updates = useUpdates();
  const [version, setVersion] = useState("");
  useEffect(() => void runningVersion().then(setVersion), []);
  if (!view) return { sections: [] };
  const s = updates.status;
  const busy = s.kind === "checking" || s.kind === "downloading";
  const restart = s.kind === "ready" || s.kind === "installing";
  return {
    sections: [
      {
        rows: [
          {
            id: "name",
            title: "Your name",
            desc: "Used on your avatar and to greet you in the AI chat.",
            keywords: "profile avatar greeting",
            control: <TextField label="Your name" placeholder="Your name" value={view.user_name} required onCommit={(v) => void saveName(v)} />,
          },
        ],
      },
      ...(insideApp
        ? [
            {
              title: "Updates",
              rows: [
                {
                  id: "version",
                  title: `Quillvane ${version}`,
                  desc: updateDescription(s, updates.lastChecked, Date.now()),
                  keywords: "version about update check release notes changelog what's new restart install",
                  extra: s.kind === "error" ? <Details text={s.message} /> : undefined,
                  control: (
                    <div className="row-buttons">
                      {restart ? (
                        <button className="btn small primary" disabled={s.kind === "installing"} onClick={() => void installUpdate()}>Restart to update</button>
                      ) : (
                        <button className="btn small" disabled={busy} onClick={() => void checkForUpdate()}>Check now</button>
                      )}
                      <button className="btn small quiet" onClick={() => (closeSettings(), void showWhatsNew())}>What's new</button>
                    </div>
                  ),
                },
                {
                  id: "auto",
                  title: "Automatic updates",
                  desc: "Downloads new versions in the background. You choose when to install them.",
                  keywords: "auto download check",
                  toggle: { checked: updates.auto, onChange: setAutoUpdate },
                },
                {
                  id: "count",
                  title: "Count me in daily users",
                  desc: "Once a day, the update check also says which system this is (like Quillvane-Count: linux), so Quillvane knows how many people use it. No ID, no notes, nothing else.",
                  keywords: "telemetry analytics privacy usage statistics anonymous count tracking",
                  toggle: { checked: updates.count, onChange: (count: boolean) => useUpdates.setState({ count }) },
                },
              ],
            },
          ]
        : []),
    ],
  };
}

function ThemeCard({ theme, chosen, tip }: { theme: Theme | null; chosen: boolean; tip: string }) {
  const mini = (t: Theme) => {
    const c = previewColours(t);
    return (
      <span className="theme-mini" style={{ background: c.bg, color: c.text }}>
        <span className="theme-mini-bar" style={{ background: c.surface }} />
        <span className="theme-mini-line" style={{ background: c.text }} />
        <span className="theme-mini-dot" style={{ background: c.accent }} />
      </span>
    );
  };
  const [dark, light] = themeList([]);
  const id = theme?.id ?? "system";
  return (
    <button type="button" role="radio" aria-checked={chosen} className={`theme-card${chosen ? " on" : ""}`} data-tip={tip} onClick={() => setAppearance({ theme: id })}>
      <span className="theme-preview">{theme ? mini(theme) : [mini(light), mini(dark)].map((m, i) => <span key={i} className="half">{m}</span>)}</span>
      <span className="theme-name">{theme?.name ?? "System"}</span>
    </button>
  );
}

export function useAppearanceTab(): TabView {
  const appearance = useAppearance();
  const own = useOwnThemes((s) => s.own);
  useRegistry((s) => s.commands);
  const systemMotion = systemReducesMotion();
  const zoom = appearance.zoom;
  return {
    sections: [
      {
        rows: [
          {
            id: "theme",
            title: "Theme",
            desc: "Also used by the quick note and the tray menu.",
            keywords: "color dark light mode accent look system custom own themes folder add",
            wide: true,
            control: (
              <>
                <div role="radiogroup" aria-label="Theme" className="theme-grid">
                  <ThemeCard theme={null} chosen={appearance.theme === "system"} tip="Matches your computer's light or dark mode" />
                  {themeList(own).map((t) => (
                    <ThemeCard key={t.id} theme={t} chosen={appearance.theme === t.id} tip={[t.description, t.author && `by ${t.author}`].filter(Boolean).join(" · ")} />
                  ))}
                </div>
                <div className="row-links">
                  <Link onClick={() => void api.themesReveal().catch(() => {})}>Add your own theme…</Link>
                  <Link href={PAGES.themes}>How themes work</Link>
                </div>
              </>
            ),
          },
        ],
      },
      {
        title: "Display",
        rows: [
          {
            id: "zoom",
            title: "Zoom",
            keywords: "scale size font bigger smaller",
            control: (
              <div className="zoom-row">
                <button className="icon-btn" aria-label="Zoom out" data-tip="Zoom out" data-tip-keys={keyLabelOf("app.zoomOut")} disabled={zoom === ZOOM_STEPS[0]} onClick={() => stepZoom(-1)}>
                  <Minus size={14} />
                </button>
                <span className="zoom-value">{Math.round(zoom * 100)}%</span>
                <button className="icon-btn" aria-label="Zoom in" data-tip="Zoom in" data-tip-keys={keyLabelOf("app.zoomIn")} disabled={zoom === ZOOM_STEPS[ZOOM_STEPS.length - 1]} onClick={() => stepZoom(1)}>
                  <Plus size={14} />
                </button>
                {zoom !== 1 && (
                  <button className="btn small quiet" onClick={() => setAppearance({ zoom: 1 })}>Reset</button>
                )}
              </div>
            ),
          },
          {
            id: "motion",
            title: "Reduce motion",
            desc: systemMotion ? "On because your computer is set to reduce motion." : "Turns off animations.",
            keywords: "animation animations motion transitions still",
            toggle: { checked: systemMotion || appearance.reduceMotion, disabled: systemMotion, onChange: (reduceMotion: boolean) => setAppearance({ reduceMotion }) },
          },
          {
            id: "graph",
            title: "Graph view, colors and sound",
            desc: "Set them in the graph: click the sliders button.",
            keywords: "graph 2d 3d view rotate rotation orbit idle speed animate appearing chimes sound audio music group color filter tags types hide unlinked reset",
            searching: true,
          },
        ],
      },
    ],
  };
}

// The template note's path as shown: without ".md", in any case.
const withoutMd = (p: string) => p.replace(/\.md$/i, "");

function useTemplateExists(path: string): boolean {
  const [exists, setExists] = useState(true);
  useEffect(() => {
    if (!path) return setExists(true);
    let live = true;
    api.readNote(path).then(
      () => live && setExists(true),
      () => live && setExists(false),
    );
    return () => void (live = false);
  }, [path]);
  return exists;
}

export function useNotesTab(): TabView {
  const prefs = useNotesPrefs((s) => s.prefs);
  const showAssets = useExplorerLayout((s) => s.showAssets);
  useEffect(() => void loadNotesPrefs(), []);
  const templateThere = useTemplateExists(prefs.dailyTemplate);
  const now = new Date();
  const save = (changes: Partial<NotesPrefs>) => void saveNotesPrefs(changes).catch((e) => showBanner(SAVE_FAILED, e));
  const field = (key: keyof NotesPrefs, label: string, placeholder: string) => (
    <TextField label={label} placeholder={placeholder} value={key === "dailyTemplate" ? withoutMd(prefs[key]) : prefs[key]} onCommit={(v) => save({ [key]: key === "dailyTemplate" && v && !/\.md$/i.test(v) ? `${v}.md` : v })} />
  );
  const dateCodes = <Link href={PAGES.dateCodes}>Date codes</Link>;
  const dailyFormat = prefs.dailyFormat || NOTES_DEFAULTS.dailyFormat;
  return {
    sections: [
      {
        title: "Daily notes",
        rows: [
          { id: "daily-folder", title: "Folder", keywords: "daily journal", control: field("dailyFolder", "Daily note folder", "Top of the cortex") },
          {
            id: "daily-format",
            title: "File name",
            keywords: "daily journal date format moment name",
            desc: (
              <>
                Today's note: <b>{(prefs.dailyFolder ? `${prefs.dailyFolder}/` : "") + formatDate(now, dailyFormat)}</b>. Use <code>/</code> to make folders, like <code>YYYY/MM/YYYY-MM-DD</code>. {dateCodes}
              </>
            ),
            control: field("dailyFormat", "Daily note file name", "YYYY-MM-DD"),
          },
          {
            id: "daily-template",
            title: "Template",
            keywords: "daily journal",
            desc: "New daily notes start with this note's text.",
            control: field("dailyTemplate", "Daily note template", "No template"),
            extra: prefs.dailyTemplate && !templateThere ? (
              <p className="row-note">
                There's no note at <code>{prefs.dailyTemplate}</code> yet, so daily notes start empty.
              </p>
            ) : undefined,
          },
        ],
      },
      {
        title: "Templates",
        rows: [
          {
            id: "templates-folder",
            title: "Folder",
            keywords: "templates",
            desc: (
              <>
                Notes here are offered as templates. They can use <code>{"{{title}}"}</code>, <code>{"{{date}}"}</code> and <code>{"{{time}}"}</code>.
              </>
            ),
            control: field("templatesFolder", "Templates folder", "Templates"),
          },
          {
            id: "date-format",
            title: "Date format",
            keywords: "template {{date}} moment",
            desc: (
              <>
                <code>{"{{date}}"}</code> becomes {formatDate(now, prefs.dateFormat || NOTES_DEFAULTS.dateFormat)}. {dateCodes}
              </>
            ),
            control: field("dateFormat", "Date format", "YYYY-MM-DD"),
          },
          {
            id: "time-format",
            title: "Time format",
            keywords: "template {{time}} moment",
            desc: (
              <>
                <code>{"{{time}}"}</code> becomes {formatDate(now, prefs.timeFormat || NOTES_DEFAULTS.timeFormat)}
              </>
            ),
            control: field("timeFormat", "Time format", "HH:mm"),
          },
        ],
      },
      {
        title: "Explorer",
        rows: [
          {
            id: "assets",
            title: "Assets folder",
            desc: "Where pasted images and files are kept. Hiding it doesn't delete them.",
            keywords: "show hide images attachments files explorer",
            toggle: { checked: showAssets, onChange: setShowAssets },
          },
        ],
      },
    ],
    footnote: "Daily notes and templates are saved in this cortex, so each cortex can have its own.",
  };
}

export function useTerminalTab(view: SettingsView | null): TabView {
  const buttons = usePaneButtons();
  return {
    sections: [
      {
        title: "Buttons beside tabs",
        rows: [
          { id: "terminal-button", title: "Terminal button", keywords: "pane tab bar button open terminal", toggle: { checked: buttons.terminal, onChange: (terminal: boolean) => usePaneButtons.setState({ terminal }) } },
          {
            id: "claude-button",
            title: "Claude Code button",
            desc: "Opens Claude Code in a new terminal.",
            keywords: "pane tab bar button agent claude",
            toggle: { checked: buttons.claude, onChange: (claude: boolean) => usePaneButtons.setState({ claude }) },
          },
        ],
      },
      ...(view
        ? [
            {
              title: "Commands",
              rows: [
                {
                  id: "shell",
                  title: "Shell",
                  desc: "Used for new terminals.",
                  keywords: "terminal powershell bash zsh cmd",
                  control: <TextField label="Shell" placeholder={view.default_shell.name} value={view.shell} onCommit={(shell) => void saveGeneral({ shell })} />,
                },
                {
                  id: "agent-command",
                  title: "Claude Code command",
                  desc: (
                    <>
                      What the Claude Code button runs. You can add options, like <code>claude --continue</code>.
                    </>
                  ),
                  keywords: "agent claude code terminal button options flags",
                  control: <TextField label="Claude Code command" placeholder={view.default_claude_command} value={view.agent_command} onCommit={(agent_command) => void saveGeneral({ agent_command })} />,
                },
              ],
            },
          ]
        : []),
    ],
  };
}

export function useKeysTab(): TabView {
  const commands = useRegistry((s) => s.commands);
  const categories: string[] = [];
  for (const c of commands) if (c.keys && !c.alias && !categories.includes(c.category)) categories.push(c.category);
  return {
    hint: (
      <>
        Every command is in the command palette (<Keys label={keyLabelOf("app.palette") ?? ""} />), even ones without a shortcut.
      </>
    ),
    sections: categories.map((category) => ({
      title: category,
      rows: commands
        .filter((c) => c.keys && !c.alias && c.category === category)
        .map((c) => {
          const keys = commandKeyLabel(c) ?? "";
          return { id: c.id, title: c.title, searchText: `shortcuts keyboard keys ${category} ${c.title} ${keys}`, control: <Keys label={keys} /> };
        }),
    })),
  };
}
