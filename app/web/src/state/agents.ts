// The agent status store shared by the title bar, the cortex picker and Settings, and the agent
// actions they start.
import { create } from "zustand";
import { api, type Brief, type Report } from "../bridge/facade";
import { reportError, showNotice } from "../bridge/notices";
import { agentCortex, folderName, repairNotice, sameFolder, sessionsOf } from "../lib/agentState";

// `summary`: what the last connect of Claude Code printed, until another action runs.
export const useAgents = create<{ status: Report | null; brief: Brief | null; busy: boolean; summary: string | null }>(() => ({
  status: null,
  brief: null,
  busy: false,
  summary: null,
}));

function store(report: Report): void {
  useAgents.setState({
    status: report,
    brief: { enabled: report.agents?.enabled ?? false, cortex: report.agents?.cortex ?? null, live: report.live },
  });
}

export async function reloadAgentStatus(): Promise<Report | null> {
  try {
    const r = await api.agentsStatus();
    store(r);
    return r;
  } catch {
    return null;
  }
}

export async function reloadAgentBrief(): Promise<void> {
  try {
    useAgents.setState({ brief: await api.agentsBrief() });
  } catch {
    // A failed poll keeps what is shown.
  }
}

async function action(run: () => Promise<Report>, failure: string): Promise<Report | null> {
  useAgents.setState({ busy: true, summary: null });
  try {
    const r = await run();
    store(r);
    return r;
  } catch (e) {
    reportError(failure, e);
    return null;
  } finally {
    useAgents.setState({ busy: false });
  }
}

export async function toggleAgentMemory(openCortex: string): Promise<void> {
  const brief = useAgents.getState().brief;
  if (brief?.enabled) {
    if (await action(() => api.setAgentsEnabled(false), "Couldn't turn agent memory off."))
      showNotice("Agent memory is off. New sessions start without it.");
    return;
  }
  const cortex = brief?.cortex ?? openCortex;
  if (!cortex) return;
  const run = brief?.cortex ? () => api.setAgentsEnabled(true) : () => api.useCortexForAgents(openCortex);
  if (await action(run, "Couldn't turn agent memory on.")) showNotice(`Agent memory is on. New sessions use ${folderName(cortex)}.`);
}

export async function repairAgentConnection(): Promise<void> {
  const r = await action(() => api.repairAgents(), "Couldn't connect Claude Code.");
  if (r) showNotice(repairNotice(r));
}

// Connects Claude Code to the open cortex, keeps what set-up printed to show it, and says what the
// connection is now.
export async function connectClaudeCode(): Promise<void> {
  let summary = "";
  const r = await action(async () => {
    summary = await api.connectClaudeCode(false);
    return api.agentsStatus();
  }, "Couldn't connect Claude Code.");
  if (!r) return;
  useAgents.setState({ summary });
  showNotice(repairNotice(r));
}

export async function giveAgentsCortex(path: string, name: string): Promise<void> {
  const { brief } = useAgents.getState();
  const old = agentCortex(brief);
  const running = old && !sameFolder(old, path) ? sessionsOf(brief!.live, old).length : 0;
  if (!(await action(() => api.useCortexForAgents(path), `Couldn't give agents ${name}.`))) return;
  showNotice(`Agents now use ${name}.` + (running ? ` Sessions already running keep ${folderName(old!)} until they restart.` : ""));
}
