// The open dialogs, message boxes and file-open dialogs over the screen,
// modal, and where the focus goes among them.
import { forgetClosedCalendars } from "./calendar.js";
import { drawDialog } from "./dialog.js";
import { drawFileChooser, forgetClosedChoosers } from "./file_chooser.js";
import { focusMenuAfterModals } from "./menu_bar.js";
import { drawMessageBox } from "./message_box.js";
import { EntryKind } from "./protocol.js";
import { screenParts } from "./screen_parts.js";
import { childrenOf, entries, modals } from "./windows.js";

// The parts of the screen under the dialogs, which then take no focus.
const underModals = ["caption", "page", "menus", "toolbar"];

const drawers = {
  [EntryKind.MESSAGE_BOX]: drawMessageBox,
  [EntryKind.FILE_CHOOSER]: drawFileChooser,
  [EntryKind.DIALOG]: drawDialog,
};

export function drawModals() {
  const layer = screenParts.modals;
  const open = modals();
  const key = JSON.stringify(open.map(([id]) => [id, entries.get(id),
    childrenOf(id).map(([childId, child]) => [childId, child])]));
  if (layer.dataset.key === key) return;
  layer.dataset.key = key;
  const active = document.activeElement;
  const focused = active && layer.contains(active) ? active.dataset.focus || active.dataset.window : null;
  forgetClosedChoosers();
  forgetClosedCalendars();
  layer.replaceChildren(...open.map(([id, entry]) => drawers[entry.kind](id, entry)));
  for (const id of underModals) screenParts[id].inert = open.length > 0;
  const drawn = [...layer.children];
  drawn.forEach((modal, index) => { modal.inert = index < drawn.length - 1; });
  if (open.length === 0) {
    focusMenuAfterModals();
    return;
  }
  const again = focused &&
    layer.querySelector(`[data-focus="${focused}"]:not([tabindex="-1"]), [data-window="${focused}"]`);
  if (again && !again.closest("[inert]")) again.focus();
  else if (!layer.contains(document.activeElement) || document.activeElement.closest("[inert]")) {
    firstFocus(drawn[drawn.length - 1])?.focus();
  }
}

// Where a dialog opens: its first control (a calendar's chosen day), else its
// answers, else the OK of its caption.
function firstFocus(modal) {
  const usable = (selector) => [...modal.querySelectorAll(selector)]
    .find((node) => !node.disabled && !node.hidden);
  return usable('.modal-body [tabindex="0"]') ||
    usable(".modal-body button, .modal-body input, .modal-body select, .answers button") ||
    usable(".modal-caption button");
}
