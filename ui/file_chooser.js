// The file-open dialog: the browser's own file chooser picks the file, whose
// bytes go to the program as an upload; the program answers by closing the
// dialog, or the page says why it could not take the file.
import { scheduleDraw } from "./draw_schedule.js";
import { element } from "./elements.js";
import { captionOf } from "./modal_caption.js";
import { ActionType } from "./protocol.js";
import { screenParts } from "./screen_parts.js";
import { post, withToken } from "./transport.js";
import { entries } from "./windows.js";

const chooserNotes = new Map();

// The notes of file-open dialogs that have gone.
export function forgetClosedChoosers() {
  for (const id of chooserNotes.keys()) if (!entries.has(id)) chooserNotes.delete(id);
}

function acceptOf(entry) {
  const filter = entry.filters[entry.filterIndex] || entry.filters[0];
  if (!filter) return null;
  const suffixes = filter.pattern.split(";").map((p) => p.trim())
    .filter((p) => /^\*\.[^*?.]+$/.test(p)).map((p) => p.slice(1));
  return suffixes.length > 0 ? suffixes.join(",") : null;
}

function megabytes(bytes) {
  return `${Math.floor(bytes / (1024 * 1024))} MB`;
}

async function upload(id, entry, file) {
  const note = (text, busy = false) => {
    chooserNotes.set(id, { text, busy });
    screenParts.modals.dataset.key = "";
    scheduleDraw();
  };
  if (file.size > entry.maxBytes) {
    note(`${file.name} is larger than ${megabytes(entry.maxBytes)} and cannot be opened.`);
    return;
  }
  note(`Opening ${file.name}…`, true);
  try {
    const response = await fetch(`/upload/${id}?name=${encodeURIComponent(file.name)}`, {
      method: "POST", headers: withToken({ "Content-Type": "application/octet-stream" }), body: file,
    });
    if (response.ok) {
      chooserNotes.delete(id);
      return;
    }
    note((await response.text()).trim() || "The file could not be opened.");
  } catch {
    note("The file could not be sent to Orvella.");
  }
}

export function drawFileChooser(id, entry) {
  const [bar, titleId] = captionOf(id, entry);
  const note = chooserNotes.get(id) || { text: "", busy: false };
  const usable = entry.enabled && !note.busy;
  const filter = entry.filters[entry.filterIndex] || entry.filters[0];
  const accept = acceptOf(entry);
  const input = element("input", { type: "file", hidden: true, accept });
  input.addEventListener("change", () => {
    if (input.files.length > 0) upload(id, entry, input.files[0]);
  });
  return element("div", { className: "modal message-box file-chooser", role: "dialog", "aria-modal": "true",
                          "aria-labelledby": titleId, "data-window": id, "data-box": id },
    bar,
    element("div", { className: "modal-body" },
      element("p", {}, "Choose a file on this computer to open."),
      filter ? element("p", { className: "file-types" }, `Files of type: ${filter.description}`) : "",
      element("p", { className: "file-note", role: "alert" }, note.text),
      input),
    element("div", { className: "answers" },
      element("button", { type: "button", disabled: !usable, "data-window": id,
                          onclick: () => input.click() }, "Browse…"),
      element("button", { type: "button", disabled: !usable,
                          onclick: () => post({ type: ActionType.CANCEL, window: id }) }, "Cancel")));
}
