// A message box: its icon, its text and its answers.
import { element } from "./elements.js";
import { captionOf } from "./modal_caption.js";
import { ActionType } from "./protocol.js";
import { post } from "./transport.js";

// A message box's icon, drawn as a sign: the box's text says the rest.
const messageIcons = { error: "×", question: "?", warning: "!", information: "i" };

export function drawMessageBox(id, entry) {
  const [bar, titleId] = captionOf(id, entry);
  const body = element("div", { className: "modal-body message-body" });
  if (messageIcons[entry.icon]) {
    body.append(element("span", { className: `message-icon ${entry.icon}`, "aria-hidden": "true" },
                        messageIcons[entry.icon]));
  }
  body.append(element("p", { className: "message" }, entry.message));
  return element("div", { className: "modal message-box", role: "dialog", "aria-modal": "true",
                          "aria-labelledby": titleId, "data-window": id, "data-box": id },
    bar, body,
    element("div", { className: "answers" }, ...entry.answers.map((answer) => element("button", {
      type: "button", disabled: !entry.enabled, "data-focus": `${id}:answer:${answer.id}`,
      onclick: () => post({ type: ActionType.ANSWER, window: id, answer: answer.id }),
    }, answer.label))));
}
