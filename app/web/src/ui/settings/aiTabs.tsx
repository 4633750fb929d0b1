// The settings tabs "AI chat" (who answers, with which model, and the Anthropic API key) and
// "Agents" (agent memory, the agents' cortex, Claude Code's connection, the set-up command for the
// other agents and the connection report).
import { useEffect, useRef, useState } from "react";
import { api, type Provider, type SettingsView } from "../../bridge/facade";
import { folderName, problemsBox, sameFolder, stateLine } from "../../lib/agentState";
import * as A from "../../lib/aiSettings";
import { PAGES } from "../../lib/outsidePages";
import { setupCommand, type Agent } from "../../lib/shellQuote";
import { connectClaudeCode, reloadAgentStatus, repairAgentConnection, toggleAgentMemory, useAgents, giveAgentsCortex } from "../../state/agents";
import { saveGeneral, saveKey } from "../../state/settings";
import { ChoiceCards, CopyButton, Details, Link, Segmented, Select, TextField, type TabView } from "./controls";

const PROVIDERS: { value: Provider; title: string; line: string }[] = [
  { value: "ollama", title: "On this computer", line: "Uses Ollama. Nothing leaves your computer." },
  { value: "anthropic", title: "Claude, with an API key", line: "Sends your question and the notes it reads to Anthropic." },
  { value: "claude_code", title: "Claude Code", line: "Uses your Claude Code sign-in. Sends your question and the notes it reads to Anthropic. It can't change your notes." },
];

type Models = { kind: "loading" } | { kind: "list"; names: string[] } | { kind: "error"; text: string };

// The model list of the chosen provider, fetched again when the provider, the Ollama address, the
// key source or the retry counter changes; an answer that a newer fetch overtook is dropped.
function useModels(view: SettingsView | null, retry: number): Models {
  const [models, setModels] = useState<Models>({ kind: "loading" });
  const provider = view?.answer_provider;
  const url = view?.ollama_url;
  const key = view?.anthropic_key;
  useEffect(() => {
    setModels({ kind: "loading" });
    if (!provider || provider === "claude_code" || (provider === "anthropic" && key === "none")) return;
    let live = true;
    (provider === "anthropic" ? api.anthropicModels() : api.ollamaModels()).then(
      (names) => live && setModels({ kind: "list", names }),
      (e) => live && setModels({ kind: "error", text: String(e) }),
    );
    return () => void (live = false);
  }, [provider, url, key, retry]);
  return models;
}

function KeyRow({ view, rejected, saved }: { view: SettingsView; rejected: boolean; saved: () => void }) {
  const [replacing, setReplacing] = useState(false);
  const [text, setText] = useState("");
  const field = useRef<HTMLInputElement>(null);
  const source = view.anthropic_key;
  useEffect(() => {
    if (replacing) field.current?.focus();
  }, [replacing]);
  const submit = () => {
    const key = text.trim();
    if (!key) return;
    setText("");
    setReplacing(false);
    void saveKey(key).then((ok) => ok && saved());
  };
  if (source === "none" || replacing || rejected)
    return (
      <div className="key-field">
        <input
          ref={field}
          type="password"
          className="settings-field"
          aria-label="API key"
          placeholder="Paste your API key"
          autoComplete="off"
          value={text}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => e.key === "Enter" && (e.preventDefault(), submit())}
        />
        <button className="btn small primary" disabled={!text.trim()} onClick={submit}>
          Save
        </button>
      </div>
    );
  return (
    <div className="row-buttons">
      <span className="row-status">{source === "settings" ? "Saved" : "Set on this computer"}</span>
      <button className="btn small quiet" onClick={() => setReplacing(true)}>
        Replace
      </button>
      {source === "settings" && (
        <button className="btn small quiet" onClick={() => void saveKey("").then((ok) => ok && saved())}>
          Remove
        </button>
      )}
    </div>
  );
}

function keyDescription(kind: ReturnType<typeof A.keyDescription>, retry: () => void): React.ReactNode {
  switch (kind) {
    case "rejected":
      return "Anthropic didn't accept this key. Check it and paste it again.";
    case "offline":
      return (
        <>
          Can't reach Anthropic. Check your connection. <Link onClick={retry}>Try again</Link>
        </>
      );
    case "none":
      return (
        <>
          Get a key from the <Link href={PAGES.anthropicKeys}>Anthropic Console</Link>. It's kept in your system's keychain. Until then, the AI chat only finds notes.
        </>
      );
    case "settings":
      return "Kept in your system's keychain.";
    case "env":
      return (
        <>
          Using the key from <code>ANTHROPIC_API_KEY</code>. Paste one here to use it instead.
        </>
      );
  }
}

// While searching, the rows of every provider are there to be found, not only the chosen one's.
export function useAiTab(view: SettingsView | null, searching: boolean): TabView {
  const [retry, setRetry] = useState(0);
  const again = () => setRetry((n) => n + 1);
  const models = useModels(view, retry);
  if (!view) return { sections: [] };
  const provider = view.answer_provider;
  // The fetched list belongs to the chosen provider only.
  const of = (p: Provider) => {
    const m: Models = provider === p ? models : { kind: "loading" };
    return { m, listed: m.kind === "list" ? m.names : [], error: m.kind === "error" ? m.text : null };
  };
  const tryAgain = <Link onClick={again}>Try again</Link>;
  const rows: TabView["sections"][number]["rows"] = [
    {
      id: "provider",
      title: "Provider",
      wide: true,
      keywords: "ai chat answers model llm ollama claude code anthropic api key local on this computer privacy nothing leaves sends sign-in",
      control: <ChoiceCards label="Provider" value={provider} options={PROVIDERS} onChange={(answer_provider) => void saveGeneral({ answer_provider })} />,
    },
  ];
  const all = (p: Provider) => provider === p || searching;
  if (all("ollama")) {
    const { m: ollama, listed, error } = of("ollama");
    const kind = error ? A.ollamaErrorKind(error) : null;
    let note: React.ReactNode = null;
    if (kind === "unreachable")
      note = (
        <>
          Ollama isn't running at this address. <Link href={PAGES.ollama}>Get Ollama</Link> {tryAgain}
        </>
      );
    else if (kind === "failed") note = <>Ollama couldn't list its models. {tryAgain}</>;
    else if (ollama.kind === "list" && listed.length === 0)
      note = (
        <>
          Ollama has no models yet. In a terminal, run <code>ollama pull qwen3</code> then try again. <CopyButton text="ollama pull qwen3" /> {tryAgain}
        </>
      );
    else if (ollama.kind === "list" && !view.ollama_model) note = "Choose a model to get written answers. Until then, the AI chat only finds notes.";
    rows.push(
      {
        id: "ollama-model",
        title: "Model",
        desc: "Models that can use tools, like Qwen 3, give better answers.",
        keywords: "ollama local llm qwen",
        control:
          ollama.kind === "loading" ? (
            <Select label="Ollama model" value="" options={[{ value: "", label: "Looking for models…" }]} disabled onChange={() => {}} />
          ) : (
            <Select label="Ollama model" value={view.ollama_model} options={A.ollamaOptions(view.ollama_model, listed)} onChange={(ollama_model) => void saveGeneral({ ollama_model })} />
          ),
        extra: note ? (
          <div className="row-note">
            <p>{note}</p>
            {error && <Details text={error} />}
          </div>
        ) : undefined,
      },
      {
        id: "ollama-url",
        title: "Ollama address",
        keywords: "ollama url host port server",
        control: <TextField label="Ollama address" placeholder={view.default_ollama_url} value={view.ollama_url} onCommit={(ollama_url) => void saveGeneral({ ollama_url })} />,
      },
    );
  }
  if (all("anthropic")) {
    const { listed, error } = of("anthropic");
    const kind = error ? A.anthropicErrorKind(error) : null;
    const current = view.anthropic_model || view.default_anthropic_model;
    rows.push(
      {
        id: "api-key",
        title: "API key",
        desc: keyDescription(A.keyDescription(kind, view.anthropic_key), again),
        keywords: "anthropic token secret credentials keychain",
        control: <KeyRow view={view} rejected={kind === "rejected"} saved={again} />,
      },
      {
        id: "anthropic-model",
        title: "Model",
        keywords: "claude sonnet opus haiku anthropic",
        control: (
          <Select
            label="Claude model"
            value={current}
            options={A.anthropicOptions(view.known_anthropic_models, current, listed, view.default_anthropic_model)}
            onChange={(m) => void saveGeneral({ anthropic_model: m === view.default_anthropic_model ? "" : m })}
          />
        ),
        extra:
          kind === "failed" ? (
            <div className="row-note">
              <p>Anthropic couldn't list its models. {tryAgain}</p>
              <Details text={error!} />
            </div>
          ) : undefined,
      },
    );
  }
  if (all("claude_code")) {
    rows.push({
      id: "claude-code-model",
      title: "Model",
      keywords: "claude code sonnet opus haiku",
      control: (
        <Select label="Claude Code model" value={view.claude_code_model} options={A.claudeCodeOptions(view.known_anthropic_models, view.claude_code_model)} onChange={(claude_code_model) => void saveGeneral({ claude_code_model })} />
      ),
    });
    if (!view.claude_code_found)
      rows.push({
        id: "claude-code-location",
        title: "Claude Code location",
        desc: (
          <>
            Claude Code isn't installed, or isn't where Quillvane looked. <Link href={PAGES.claudeCode}>Get Claude Code</Link> If it's installed somewhere else, paste where.
          </>
        ),
        keywords: "claude code command path cli program install where",
        control: <TextField label="Claude Code location" placeholder={view.default_claude_command} value={view.claude_code_command} onCommit={(claude_code_command) => void saveGeneral({ claude_code_command })} />,
      });
  }
  return { sections: [{ anchor: "ai-model", rows }] };
}


export function useAgentsTab(view: SettingsView | null, shown: boolean): TabView {
  const { status, brief, busy, summary } = useAgents();
  const [agent, setAgent] = useState<Agent>("codex");
  useEffect(() => {
    if (shown) void reloadAgentStatus();
  }, [shown]);
  if (!view) return { sections: [] };
  const open = view.cortex;
  const on = !!brief?.enabled;
  const line = stateLine(status, brief);
  const box = problemsBox(status);
  const agentsCortex = brief?.cortex ?? null;
  const memory = {
    id: "agent-memory",
    title: "Agent memory",
    desc: on ? "Agents get your cortex when a session starts." : "New agent sessions start without memory.",
    keywords: "agents memory mcp on off enable",
    toggle: { checked: on, disabled: busy || !brief, onChange: () => void toggleAgentMemory(open) },
  };
  const rows = !on
    ? []
    : [
        {
          id: "agents-cortex",
          title: "Cortex",
          desc: "Agents use one cortex, even when you open another one here.",
          keywords: "agents memory which cortex",
          control: (
            <div className="row-buttons">
              <span className="row-status" data-tip={agentsCortex ?? undefined}>
                {agentsCortex ? folderName(agentsCortex) : "None yet"}
              </span>
              {(!agentsCortex || !sameFolder(agentsCortex, open)) && (
                <button className={`btn small${agentsCortex ? "" : " primary"}`} disabled={busy} onClick={() => void giveAgentsCortex(open, folderName(open))}>
                  Use {folderName(open)}
                </button>
              )}
            </div>
          ),
        },
        {
          id: "claude-code",
          title: "Claude Code",
          desc: (
            <>
              <span className={`agents-state state-${line.state}`}>{line.status}</span>
              {line.detail ? ` ${line.detail}` : ""}
            </>
          ),
          keywords: "agents connection status connect repair install",
          control: (
            <div className="row-buttons">
              {box?.action && (
                <button className="btn small primary" disabled={busy} onClick={() => void (box.action === "Connect" ? connectClaudeCode() : repairAgentConnection())}>
                  {busy ? (box.action === "Connect" ? "Connecting…" : "Repairing…") : box.action}
                </button>
              )}
              {status && status.status !== "connected" && !status.claude_found && <Link href={PAGES.claudeCode}>Get Claude Code</Link>}
            </div>
          ),
          extra: (
            <>
              {summary && <pre className="setup-summary">{summary}</pre>}
              {status && status.problems.length > 0 && <Details text={status.problems.map((p) => p.message).join("\n")} />}
            </>
          ),
        },
        {
          id: "other-agents",
          title: "Codex, Cursor and Gemini",
          desc: "To connect one, run this in a terminal.",
          keywords: "agents connect setup terminal command",
          wide: true,
          control: (
            <div className="setup-command">
              <Segmented
                label="Agent"
                value={agent}
                options={[
                  { value: "codex", label: "Codex" },
                  { value: "cursor", label: "Cursor" },
                  { value: "gemini", label: "Gemini" },
                ]}
                onChange={setAgent}
              />
              <div className="command-line">
                <code>{setupCommand(agent, agentsCortex ?? open)}</code>
                <CopyButton text={setupCommand(agent, agentsCortex ?? open)} />
              </div>
            </div>
          ),
        },
      ];
  return {
    hint: "Claude Code and other AI agents can keep what they learn as notes in a cortex, and read it back in later sessions. They can read all your notes, but only change their own.",
    sections: [
      { rows: [memory, ...rows] },
      {
        rows: [
          {
            id: "report",
            title: "Connection report",
            desc: "Copies details about how agents are connected, to add to a bug report.",
            keywords: "agents doctor status debug bug report support diagnostics",
            control: <CopyButton label="Copy report" text={async () => JSON.stringify((await reloadAgentStatus()) ?? useAgents.getState().status, null, 2)} />,
          },
        ],
      },
    ],
  };
}
