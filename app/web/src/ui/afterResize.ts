// Runs `run` in the animation frame after `el` changes size, once however many changes came in
// between; gives the function that stops watching. For work that changes the size of what it
// watches (a box that grows with its text, a block clipped when tall): done in the observer's own
// callback, such a change is left for a loop the browser has already closed, and it reports
// "ResizeObserver loop completed with undelivered notifications" as a page error. A frame later
// it is a change like any other, and a second run that sizes the box alike changes nothing.
export function afterResize(el: Element, run: () => void): () => void {
  let frame = 0;
  const observer = new ResizeObserver(() => {
    frame ||= requestAnimationFrame(() => {
      frame = 0;
      run();
    });
  });
  observer.observe(el);
  return () => {
    cancelAnimationFrame(frame);
    observer.disconnect();
  };
}
