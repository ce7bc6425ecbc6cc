// A dialog: its controls placed by their boxes, its text sized to its
// template's dialog units.
import { drawCalendar } from "./calendar.js";
import { dialogFontSize } from "./dialog_units.js";
import { element } from "./elements.js";
import { captionOf } from "./modal_caption.js";
import { ActionType, EntryKind } from "./protocol.js";
import { drawTimePicker } from "./time_picker.js";
import { post } from "./transport.js";
import { childrenOf } from "./windows.js";

export function drawDialog(id, entry) {
  const [bar, titleId] = captionOf(id, entry);
  const body = element("div", { className: "modal-body" });
  const modal = element("div", { className: "modal", role: "dialog", "aria-modal": "true",
                                 "aria-labelledby": titleId, "data-window": id, "data-box": id }, bar, body);
  const [left, top, right, bottom] = entry.box;
  if (entry.fullScreen) {
    // Over the whole screen, its caption where the main window's is.
    modal.classList.add("full-screen");
  } else {
    modal.style.left = `${Math.max(0, left)}px`;
    modal.style.top = `${Math.max(0, top)}px`;
    modal.style.width = `${Math.min(240, right - left)}px`;
    body.style.minHeight = `${Math.min(320, bottom - top)}px`;
  }
  const fontSize = dialogFontSize(id, entry);
  if (fontSize !== null) body.style.fontSize = `${fontSize}px`;
  for (const [childId, child] of childrenOf(id)) {
    if (!child.visible) continue;
    const control = drawControl(childId, child, entry.enabled);
    if (!control) continue;
    const [l, t, r, b] = child.box;
    control.style.left = `${l}px`;
    control.style.top = `${t}px`;
    control.style.width = `${r - l}px`;
    control.style.height = `${b - t}px`;
    body.append(control);
  }
  return modal;
}

function drawControl(id, entry, dialogEnabled) {
  const enabled = dialogEnabled && entry.enabled;
  const box = element("div", { className: `control ${entry.kind}`, "data-box": id });
  switch (entry.kind) {
    case EntryKind.STATIC:
      box.textContent = entry.text;
      return box;
    case EntryKind.PUSH_BUTTON:
      box.append(element("button", {
        type: "button", className: "control-button", disabled: !enabled, "data-window": id,
        onclick: () => post({ type: ActionType.CLICK, window: id }),
      }, entry.text));
      return box;
    case EntryKind.RADIO_BUTTON: {
      const input = element("input", { type: "radio", id: `radio-${id}`, checked: entry.checked,
                                       disabled: !enabled, "data-window": id });
      input.addEventListener("click", (event) => {
        event.preventDefault();
        post({ type: ActionType.CLICK, window: id });
      });
      box.append(input, element("label", { for: `radio-${id}` }, entry.text));
      return box;
    }
    case EntryKind.EDIT: {
      const input = element("input", { type: "text", autocomplete: "off", value: entry.text, disabled: !enabled,
                                       "data-window": id, "aria-label": labelBefore(id, entry) });
      if (entry.textLimit > 0) input.maxLength = entry.textLimit;
      input.value = entry.text;
      input.addEventListener("input", () => post({ type: ActionType.TEXT, window: id, text: input.value }));
      box.append(input);
      return box;
    }
    case EntryKind.MONTH_CALENDAR:
      box.append(drawCalendar(id, entry, enabled));
      return box;
    case EntryKind.TIME_PICKER:
      box.append(drawTimePicker(id, entry, enabled));
      return box;
    default:
      return null;
  }
}

// The static text that labels a field: the sibling just above or before it.
function labelBefore(id, entry) {
  const label = childrenOf(entry.parent)
    .filter(([, e]) => e.kind === EntryKind.STATIC && e.box[1] <= entry.box[1] && e.box[0] <= entry.box[0])
    .sort((a, b) => b[1].box[1] - a[1].box[1])[0];
  return label ? label[1].text.replace(/:$/, "") : entry.text;
}
