// The page's requests to the program: the key they carry, and the user's
// actions posted in order (docs/display.md, "Access" and "Actions").
import { ActionType } from "./protocol.js";

// The key of the address the program printed (?token=): taken from the
// address once and removed from what the tab shows, kept for this tab and
// this origin (the port included) so that a reload still finds it, and sent
// with every request of the page's own. Without it the program answers
// nothing but the page's files.
export const token = (() => {
  try {
    const address = new URL(location.href);
    const given = address.searchParams.get("token");
    if (given !== null) {
      sessionStorage.setItem("orvella-token", given);
      address.searchParams.delete("token");
      history.replaceState(history.state, "", address.pathname + address.search + address.hash);
    }
    return sessionStorage.getItem("orvella-token");
  } catch {
    return null;
  }
})();

export function withToken(headers = {}) {
  return { ...headers, Authorization: `Bearer ${token}` };
}

// Actions go one after another, so that keys and clicks keep their order.
// Those posted while a request is on its way go together in the next one,
// in order: after a tap the page is busy drawing and takes a request's
// answer late, and a link sent only then would wait for it.
const maxBatchCharacters = 16000;  // well within the server's 64 KiB
const queuedActions = [];
let sending = null;

export function post(action) {
  queuedActions.push(JSON.stringify(action));
  sending ??= Promise.resolve().then(sendQueuedActions);
}

async function sendQueuedActions() {
  while (queuedActions.length > 0) {
    let count = 1;
    let characters = queuedActions[0].length;
    while (count < queuedActions.length && characters + queuedActions[count].length < maxBatchCharacters) {
      characters += queuedActions[count].length + 1;
      count += 1;
    }
    const taken = queuedActions.splice(0, count);
    const body = taken.length === 1
      ? taken[0] : `{"type":"${ActionType.ACTIONS}","actions":[${taken.join(",")}]}`;
    try {
      const response = await fetch("/input", { method: "POST", headers: withToken({ "Content-Type": "application/json" }), body });
      // The program says why it did not take an action; a refusal is no
      // fault of the page when the program overtook the action (404, 409).
      if (!response.ok) console.warn(`Orvella refused an action (${response.status}): ${(await response.text()).trim()}`);
    } catch {
      // The program has gone; the stream says so.
    }
  }
  sending = null;
}
