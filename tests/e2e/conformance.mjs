// Runs the MCP conformance suite against a running host's /mcp. The suite cannot send headers of
// its own, so a loopback forwarder in front of the host adds the bearer token and the cortex
// header to every request and passes everything else (the Host and Origin headers included)
// through unchanged. Exits with the suite's status: 0 when every scenario passes except those
// listed in the expected-failures file, which must fail.
//
// node conformance.mjs <deps folder> <host /mcp url> <token> <cortex folder> <expected failures> <results folder>
import { spawn } from "node:child_process";
import { request as httpRequest, createServer } from "node:http";
import { join } from "node:path";

const [, , depsDir, hostUrl, token, cortex, expectedFailures, resultsDir] = process.argv;
const target = new URL(hostUrl);
const cli = join(depsDir, "mcp-conformance/node_modules/@modelcontextprotocol/conformance/dist/index.js");

// The host's own percent-encoding of header values: letters, digits, space and - . / : \ _ ~
// stay, every other byte is %XX.
function percentEncode(text) {
  let out = "";
  for (const byte of Buffer.from(text, "utf8")) {
    const c = String.fromCharCode(byte);
    out += /[A-Za-z0-9 \-./:\\_~]/.test(c) ? c : "%" + byte.toString(16).toUpperCase().padStart(2, "0");
  }
  return out;
}

const added = {
  authorization: `Bearer ${token}`,
  "x-quillvane-cortex": percentEncode(cortex),
  "x-quillvane-client": "conformance",
};
const hopByHop = new Set(["connection", "keep-alive", "proxy-connection", "upgrade"]);

const forwarder = createServer((req, res) => {
  const headers = {};
  for (const [name, value] of Object.entries(req.headers)) {
    if (!hopByHop.has(name)) headers[name] = value;
  }
  Object.assign(headers, added);
  const upstream = httpRequest(
    { host: target.hostname, port: target.port, method: req.method, path: req.url, headers },
    (reply) => {
      const out = {};
      for (const [name, value] of Object.entries(reply.headers)) {
        if (!hopByHop.has(name)) out[name] = value;
      }
      res.writeHead(reply.statusCode, out);
      res.flushHeaders();
      reply.pipe(res);
      reply.on("error", () => res.destroy());
    },
  );
  upstream.on("error", () => res.destroy());
  // A client that goes away (an event stream it closed) ends the host's side too.
  res.on("close", () => upstream.destroy());
  req.pipe(upstream);
});

await new Promise((resolve) => forwarder.listen(0, "127.0.0.1", resolve));
const url = `http://127.0.0.1:${forwarder.address().port}/mcp`;

const suite = spawn(
  process.execPath,
  [cli, "server", "--url", url, "--suite", "all", "--expected-failures", expectedFailures, "--output-dir", resultsDir],
  { stdio: ["ignore", "inherit", "inherit"], cwd: resultsDir },
);
// Bounded: a scenario that hangs ends the run as a failure rather than holding the tests up.
const limit = setTimeout(() => {
  console.error("conformance: the suite did not finish within 180 s");
  suite.kill("SIGKILL");
}, 180_000);
const status = await new Promise((resolve) => suite.on("exit", (code, signal) => resolve(code ?? (signal ? 2 : 1))));
clearTimeout(limit);
forwarder.closeAllConnections();
forwarder.close();
process.exit(status);
