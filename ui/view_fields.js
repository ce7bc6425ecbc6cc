// The view's text fields: each stands for an Edit child of the view, shows
// its text and sends the user's typing to it, and loses nothing typed while
// the Edit is on its way.
import { ActionType, EntryKind } from "./protocol.js";
import { post } from "./transport.js";
import { childrenOf } from "./windows.js";

// The text fields the view reports: the input types a user types a line in.
const textInputTypes = new Set(["", "text", "password"]);
// The view's Edit children: the first field's control id.
const firstFieldControlId = 1000;

// The texts typed into a field that its Edit has not reported back yet: an
// older one coming back must not undo later typing.
const pendingTexts = new WeakMap();
function typedTexts(input) {
  if (!pendingTexts.has(input)) pendingTexts.set(input, []);
  return pendingTexts.get(input);
}

// The fields typed into before their Edits were known: what the user typed
// is sent to the Edit once the field is tied to it.
const typedBeforeTied = new WeakSet();

function sendTypedText(input) {
  typedTexts(input).push(input.value);
  post({ type: ActionType.TEXT, window: input.dataset.window, text: input.value });
}

// Each text field shows its Edit's text, takes its limit, and reports its
// place as the Edit's. A field the user changed keeps the user's text until
// the program changes the Edit's text again.
export function updateViewFields(id, content) {
  const edits = new Map(childrenOf(id).filter(([, e]) => e.kind === EntryKind.EDIT)
    .map(([editId, e]) => [String(e.controlId - firstFieldControlId), [editId, e]]));
  for (const input of content.querySelectorAll("input[data-field]")) {
    const edit = edits.get(input.dataset.field);
    if (!edit) continue;
    const [editId, entry] = edit;
    input.dataset.window = editId;
    input.dataset.box = editId;
    if (entry.textLimit > 0) input.maxLength = entry.textLimit;
    if (typedBeforeTied.has(input)) {
      // The Edit's text is older than the user's.
      typedBeforeTied.delete(input);
      input.dataset.shown = entry.text;
      sendTypedText(input);
      continue;
    }
    if (input.dataset.shown === entry.text) continue;
    input.dataset.shown = entry.text;
    const typed = typedTexts(input);
    const echoed = typed.indexOf(entry.text);
    if (echoed >= 0) {
      typed.splice(0, echoed + 1);
      if (typed.length > 0) continue;
    } else {
      typed.length = 0;
    }
    if (input.value !== entry.text) input.value = entry.text;
  }
}

// The text fields of a drawn document, numbered for the view's `fields`
// action. Every text field is an Edit of the view; its limit is the Edit's,
// as maxlength 0 means no limit there. The browser fills in nothing of its
// own and remembers nothing typed here: a field's text is the program's.
export function textFieldsOf(content) {
  const fields = [];
  for (const input of content.querySelectorAll("input")) {
    input.autocomplete = "off";
    if (!textInputTypes.has((input.getAttribute("type") || "").toLowerCase())) continue;
    const limit = Number.parseInt(input.getAttribute("maxlength") || "0", 10);
    input.removeAttribute("maxlength");
    input.dataset.field = String(fields.length);
    fields.push({ index: fields.length, name: input.getAttribute("name") || "", value: input.value,
                  maxlength: Number.isInteger(limit) && limit > 0 ? limit : 0 });
    input.addEventListener("input", () => {
      if (input.dataset.window) sendTypedText(input);
      else typedBeforeTied.add(input);
    });
  }
  return fields;
}
