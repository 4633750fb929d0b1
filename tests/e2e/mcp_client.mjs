// Drives `quillvane mcp serve` with the official MCP TypeScript SDK client and prints what it
// saw as one JSON object; the C++ test around it checks the values.
//
// node mcp_client.mjs <deps folder> <scenario> <quillvane binary> <cortex folder or "">
// The server's environment comes as JSON in QV_E2E_ENV.
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

const [, , depsDir, scenario, binary, cortex] = process.argv;
const sdk = join(depsDir, "mcp-sdk/node_modules/@modelcontextprotocol/sdk/dist/esm");
const { Client } = await import(pathToFileURL(join(sdk, "client/index.js")).href);
const { StdioClientTransport } = await import(pathToFileURL(join(sdk, "client/stdio.js")).href);

const args = ["mcp", "serve", "--client", "e2e-harness"];
if (cortex) args.push("--cortex", cortex);
const transport = new StdioClientTransport({
  command: binary,
  args,
  env: JSON.parse(process.env.QV_E2E_ENV ?? "{}"),
  stderr: "pipe",
});
let stderr = "";
transport.stderr?.on("data", (d) => (stderr += d));

const client = new Client({ name: "e2e-client", version: "1.2.3" });
const out = {};

// A tool call's outcome: its text and error flag, or the protocol error it was refused with.
async function call(name, args) {
  try {
    const r = await client.callTool({ name, arguments: args });
    return { text: r.content?.[0]?.text ?? "", isError: r.isError ?? false };
  } catch (e) {
    return { code: e.code, message: e.message };
  }
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

try {
  await client.connect(transport);
  out.server = client.getServerVersion();
  out.tools = (await client.listTools()).tools.map((t) => t.name);
  out.unknown = await call("no_such_tool", {});

  if (scenario === "local") {
    // The session's presence file, once the client's name and version are in it.
    const dataDir = JSON.parse(process.env.QV_E2E_ENV).QUILLVANE_DATA_DIR;
    const presenceFile = join(dataDir, "run", `${transport.pid}.json`);
    for (const started = Date.now(); Date.now() - started < 5000; await sleep(20)) {
      if (!existsSync(presenceFile)) continue;
      const record = JSON.parse(readFileSync(presenceFile, "utf8"));
      if (record.client_info) {
        out.presence = record;
        break;
      }
    }
    out.bad = await call("search_memory", { query: 5 });
    out.write = await call("write_memory", {
      content: "The deploy pipeline bakes every release for five minutes (zebrafinch).",
      title: "Deploy bake time",
    });
    if (!out.write.isError) {
      // Every tool runs even when an earlier one is not in this build yet.
      out.search = await call("search_memory", { query: "zebrafinch" });
      out.get = await call("get_note", { id: JSON.parse(out.write.text).id ?? "" });
      out.decision = await call("record_decision", {
        title: "Use blue-green deploys",
        context: "Downtime during releases",
        decision: "Deploy blue-green",
        consequences: "Two environments to pay for",
      });
      out.fact = await call("add_fact", { claim: "The bake time is five minutes", source_ref: "deploy.yml" });

      // A note written by hand while the session runs reaches the index through the watcher.
      mkdirSync(join(cortex, "notes"), { recursive: true });
      writeFileSync(join(cortex, "notes/hand.md"), "# Hand note\n\nThe wombatcrane runbook lives here.\n");
      const started = Date.now();
      out.hand = null;
      while (!out.search.isError && Date.now() - started < 10000) {
        const r = await call("search_memory", { query: "wombatcrane" });
        if (r.text && r.text.includes("notes/hand.md")) {
          out.hand = { found_after_ms: Date.now() - started };
          break;
        }
        await sleep(50);
      }
    }
  }
} catch (e) {
  out.failure = String(e?.stack ?? e);
} finally {
  await client.close().catch(() => {});
}
out.stderr = stderr;
console.log(JSON.stringify(out));
