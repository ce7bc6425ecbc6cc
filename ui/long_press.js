// A long press (or a right click) on the view: the view's context menu.
import { ViewAction } from "./protocol.js";

// How long the stylus is held on the view for its context menu.
const longPressMs = 600;
// How far it may move meanwhile, in CSS pixels.
const longPressSlack = 8;

// A long press (or a right click) on the view asks the program for its
// context menu; the click that ends a long press follows no link.
export function reportLongPress(content, viewAction) {
  let timer = null;
  let start = null;
  let pressed = false;
  const stop = () => {
    clearTimeout(timer);
    timer = null;
  };
  content.addEventListener("pointerdown", (event) => {
    if (event.button !== 0) return;
    pressed = false;
    start = { x: event.clientX, y: event.clientY };
    stop();
    timer = setTimeout(() => {
      timer = null;
      pressed = true;
      viewAction({ action: ViewAction.CONTEXT_MENU });
    }, longPressMs);
  });
  content.addEventListener("pointermove", (event) => {
    if (timer && Math.hypot(event.clientX - start.x, event.clientY - start.y) > longPressSlack) stop();
  });
  for (const name of ["pointerup", "pointercancel", "pointerleave"]) content.addEventListener(name, stop);
  content.addEventListener("click", (event) => {
    if (!pressed) return;
    pressed = false;
    event.preventDefault();
    event.stopPropagation();
  }, true);
  // A touch screen's own long press: one context menu, not two.
  content.addEventListener("contextmenu", (event) => {
    event.preventDefault();
    if (pressed) return;
    stop();
    pressed = event.button === 0;
    viewAction({ action: ViewAction.CONTEXT_MENU });
  });
}
