// The caption of a dialog, message box or file-open dialog: its title, and
// the OK button when the window has one.
import { element } from "./elements.js";
import { ActionType } from "./protocol.js";
import { post } from "./transport.js";

// The caption's bar and the id of its title, which names the modal.
export function captionOf(id, entry) {
  const titleId = `caption-${id}`;
  const bar = element("div", { className: "modal-caption" }, element("span", { id: titleId }, entry.text));
  if (entry.okButton) {
    bar.append(element("button", {
      type: "button", className: "caption-ok", "aria-label": "OK", disabled: !entry.enabled,
      "data-focus": `${id}:ok`, onclick: () => post({ type: ActionType.OK, window: id }),
    }, "ok"));
  }
  return [bar, titleId];
}
