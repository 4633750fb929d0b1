// The graph benchmarks' pan and zoom: about two seconds of dragging the canvas in `box` and then
// wheeling in and out, with the time of every frame the page drew meanwhile. `during` wraps the
// gesture itself (a profiler started and stopped around it); its result is returned beside the
// frame times (ms between frames).
export async function panAndZoom(page, box, during = async (gesture) => gesture()) {
  await page.evaluate(() => {
    window.__frames = [];
    const loop = (t) => {
      window.__frames.push(t);
      if (window.__frames.length < 100000) window.__raf = requestAnimationFrame(loop);
    };
    window.__raf = requestAnimationFrame(loop);
  });
  const cx = box.x + box.width / 2;
  const cy = box.y + box.height / 2;
  const result = await during(async () => {
    await page.mouse.move(cx, cy);
    await page.mouse.down();
    for (let i = 0; i < 60; i++) await page.mouse.move(cx + 80 * Math.sin(i / 6), cy + 60 * Math.cos(i / 9));
    await page.mouse.up();
    for (let i = 0; i < 30; i++) await page.mouse.wheel(0, i < 15 ? -120 : 120);
  });
  const frames = await page.evaluate(() => (cancelAnimationFrame(window.__raf), window.__frames));
  return { frameTimes: frames.slice(1).map((t, i) => t - frames[i]), result };
}
