// Drives the host's /mcp with the official MCP TypeScript SDK's streamable-HTTP client and
// prints what it saw as one JSON object; the C++ test around it checks the values.
//
// node mcp_http_client.mjs <deps folder> <url> <token> <cortex header value>
import { join } from "node:path";
import { pathToFileURL } from "node:url";

const [, , depsDir, url, token, cortex] = process.argv;
const sdk = join(depsDir, "mcp-sdk/node_modules/@modelcontextprotocol/sdk/dist/esm");
const { Client } = await import(pathToFileURL(join(sdk, "client/index.js")).href);
const { StreamableHTTPClientTransport } = await import(pathToFileURL(join(sdk, "client/streamableHttp.js")).href);

const transport = new StreamableHTTPClientTransport(new URL(url), {
  requestInit: {
    headers: { authorization: `Bearer ${token}`, "x-quillvane-cortex": cortex, "x-quillvane-client": "sdk-agent" },
  },
});
const client = new Client({ name: "e2e-client", version: "1.2.3" });
const out = {};
try {
  await client.connect(transport);
  out.session = transport.sessionId ?? null;
  out.server = client.getServerVersion();
  out.tools = (await client.listTools()).tools.map((t) => t.name);
  const w = await client.callTool({
    name: "write_memory",
    arguments: { content: "Wombats dig burrows.", title: "Wombat homes" },
  });
  out.written = JSON.parse(w.content[0].text).source;
  const s = await client.callTool({ name: "search_memory", arguments: { query: "wombats" } });
  out.found = JSON.parse(s.content[0].text).map((h) => h.path);
  await transport.terminateSession();
  out.terminated = transport.sessionId ?? null;
  await client.close();
} catch (e) {
  out.error = String(e?.stack ?? e);
}
console.log(JSON.stringify(out));
process.exit(0);
