// Follows the pointer from a press until its release, with a body class for the cursor.
export function followPointer(bodyClass: string, move: (e: PointerEvent) => void, done: () => void = () => {}): void {
  document.body.classList.add(bodyClass);
  const up = () => {
    document.body.classList.remove(bodyClass);
    window.removeEventListener("pointermove", move);
    window.removeEventListener("pointerup", up);
    done();
  };
  window.addEventListener("pointermove", move);
  window.addEventListener("pointerup", up);
}
