// The keys the screen takes: the program's accelerators, Enter in a dialog's
// field and Escape (docs/display.md, "The screen page").
import { closeMenu, menuIsOpen } from "./menu_bar.js";
import { ActionType } from "./protocol.js";
import { screenParts } from "./screen_parts.js";
import { post } from "./transport.js";
import { keyTarget, modals } from "./windows.js";

const VK_CONTROL = 0x11;
const VK_RETURN = 0x0d;
const VK_ESCAPE = 0x1b;

// Each key pressed in order, then released in the reverse order.
function sendKeys(window, keys) {
  for (const key of keys) post({ type: ActionType.KEY, window, key, down: true });
  for (const key of [...keys].reverse()) post({ type: ActionType.KEY, window, key, down: false });
}

export function handleKey(event) {
  const target = keyTarget();
  if (!target) return;
  if (event.ctrlKey && !event.altKey && !event.metaKey && /^[aq]$/i.test(event.key)) {
    event.preventDefault();
    sendKeys(target, [VK_CONTROL, event.key.toUpperCase().charCodeAt(0)]);
  } else if (event.key === "Enter" && modals().length > 0 &&
             screenParts.modals.contains(event.target) && event.target.matches('input[type="text"]')) {
    // Enter in a dialog's field is the dialog's OK, as the program's dialogs
    // take it; the text typed before has gone ahead of it.
    event.preventDefault();
    sendKeys(target, [VK_RETURN]);
  } else if (event.key === "Escape") {
    if (menuIsOpen()) {
      closeMenu();
    } else if (modals().length > 0) {
      event.preventDefault();
      sendKeys(target, [VK_ESCAPE]);
    }
  }
}
