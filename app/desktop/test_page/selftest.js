// The bridge check: runs each check against the real application and reports one console line
// per result ("QVTEST " and JSON), which the application writes to standard output when started
// with QUILLVANE_APP_SELFTEST=1. With "#bench" in the address it measures instead.
const bridge = window.__QUILLVANE__;
const list = document.getElementById("checks");

function report(check, ok, detail) {
  const li = document.createElement("li");
  li.className = ok ? "ok" : "failed";
  li.textContent = `${check}: ${typeof detail === "string" ? detail : JSON.stringify(detail)}`;
  list.appendChild(li);
  console.log("QVTEST " + JSON.stringify({ check, ok, detail }));
}

async function attempt(check, fn) {
  try {
    const [ok, detail] = await fn();
    report(check, ok, detail);
  } catch (e) {
    report(check, false, String(e));
  }
}

async function checks() {
  report("secure-context", window.isSecureContext === true, String(window.isSecureContext));
  await attempt("inline-script-refused", async () => {
    // The page's own inline script did not run; one added now is refused and reported.
    const reported = new Promise((resolve) =>
      document.addEventListener("securitypolicyviolation", (e) => resolve(e.effectiveDirective), { once: true }),
    );
    const script = document.createElement("script");
    script.textContent = "window.__addedRan = true;";
    document.head.appendChild(script);
    const directive = await Promise.race([reported, new Promise((r) => setTimeout(() => r("no report"), 3000))]);
    const refused = window.__inlineRan !== true && window.__addedRan !== true && directive !== "no report";
    return [refused, `refused by ${directive}`];
  });
  if (!bridge) return report("bridge", false, "window.__QUILLVANE__ is missing");

  await bridge.listen("cortex-changed", (paths) => report("cortex-changed", Array.isArray(paths), paths));
  await attempt("invoke", async () => {
    const info = await bridge.invoke("cortex_info");
    return [typeof info.root === "string" && /^\d{4}-\d\d-\d\d$/.test(info.today), info.root];
  });
  await attempt("error-sentence", async () => {
    try {
      await bridge.invoke("open_url", { url: "file:///etc/passwd" });
      return [false, "resolved"];
    } catch (e) {
      return [e === "not a web link: file:///etc/passwd", e];
    }
  });
  await attempt("channel-order", async () => {
    const got = [];
    const channel = new bridge.Channel((m) => got.push(m.n));
    await bridge.invoke("__selftest_channel", { count: 1000, channel });
    const inOrder = got.length === 1000 && got.every((n, i) => n === i);
    return [inOrder, `${got.length} messages${inOrder ? " in order" : ""}`];
  });
  await attempt("raw-bytes", async () => {
    const bytes = new Uint8Array([0, 1, 2, 127, 128, 254, 255]);
    const path = await bridge.invoke("import_asset", bytes, { headers: { "x-file-name": "bridge check.bin" } });
    const back = await bridge.invoke("read_asset", { path });
    const same = back.length === bytes.length && back.every((b, i) => b === bytes[i]);
    return [same, path];
  });
  await attempt("window-operations", async () => {
    const maximized = await bridge.invoke("plugin:window|is_maximized");
    let refused = "";
    try {
      await bridge.invoke("plugin:window|set_position", { x: 0, y: 0 });
    } catch (e) {
      refused = e;
    }
    return [typeof maximized === "boolean" && refused === "plugin:window|set_position isn't allowed", refused];
  });
  await attempt("navigation-refused", async () => {
    // Leaving the app's origin is refused: the page stays (or this check would never report).
    location.assign("https://example.org/");
    const opened = window.open("https://example.org/");
    await new Promise((r) => setTimeout(r, 500));
    return [location.href.startsWith("quillvane://app/") && opened === null, location.href];
  });
  console.log("QVTEST-READY");
}

async function bench() {
  await new Promise((resolve) => requestAnimationFrame(() => resolve()));
  console.log("QVBENCH " + JSON.stringify({ painted_at_ms: performance.timeOrigin + performance.now() }));
  // The page's clock is coarse (WebKit rounds it to a millisecond), so the total of the 1,000
  // sequential calls is taken too.
  const times = [];
  const start = performance.now();
  for (let i = 0; i < 1000; i++) {
    const t0 = performance.now();
    await bridge.invoke("cortex_info");
    times.push(performance.now() - t0);
  }
  const total = performance.now() - start;
  times.sort((a, b) => a - b);
  const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
  console.log("QVBENCH " + JSON.stringify({ invokes: times.length, mean_ms: total / times.length, p50_ms: at(0.5), p95_ms: at(0.95) }));
}

(location.hash === "#bench" ? bench() : checks()).catch((e) => report("page", false, String(e)));
