// The state's event stream (docs/display.md, "State and the event stream").
import { screenParts } from "./screen_parts.js";
import { token, withToken } from "./transport.js";
import { applyBatch } from "./windows.js";

// Set once the program has ended: the page no longer reconnects, and the
// tab keeps the title that says so.
let ended = false;

export function hasEnded() {
  return ended;
}

// The state's stream, read with fetch (an EventSource could not send the
// key): Server-Sent Events, parsed here. A stream that breaks is opened
// again after the server's retry time, until the program says it has ended.
// `draw` draws the screen after each batch.
export function connect(draw) {
  const connection = screenParts.connection;
  const say = (text, connected = false) => {
    connection.textContent = text;
    connection.classList.toggle("connected", connected);
  };
  if (!token) {
    say("This address lacks its key: open the address that Orvella printed when it started.");
    return;
  }
  let retry = 1000;
  const reconnect = () => {
    if (ended) return;
    say("Reconnecting…");
    setTimeout(open, retry);
  };
  // The program has ended: nothing would answer a reconnection, and the
  // screen takes no more input.
  const end = () => {
    ended = true;
    say("Orvella has ended. Start it again to go on.");
    screenParts.device.classList.add("ended");
    screenParts.screen.inert = true;
    document.title = "Orvella (ended)";
  };
  const receive = (data) => {
    applyBatch(JSON.parse(data));
    // Drawn at once, not at the next animation frame: the server sends at
    // most one event a frame, and a new document's sanitising and layout
    // then fit before the frame that shows it instead of delaying it.
    draw();
  };
  const open = async () => {
    let reader;
    try {
      const response = await fetch("/events", { headers: withToken({ Accept: "text/event-stream" }) });
      if (response.status === 403) {
        // Another start of the program has another key.
        say("This page's key is not Orvella's: open the address that Orvella printed when it started.");
        return;
      }
      if (!response.ok || !response.body) {
        reconnect();
        return;
      }
      reader = response.body.pipeThrough(new TextDecoderStream()).getReader();
    } catch {
      reconnect();
      return;
    }
    say("Connected", true);
    let buffer = "";
    let name = "";
    let data = [];
    try {
      for (;;) {
        const { value, done } = await reader.read();
        if (done) break;
        buffer += value;
        let newline;
        while ((newline = buffer.indexOf("\n")) >= 0) {
          const line = buffer.slice(0, newline).replace(/\r$/, "");
          buffer = buffer.slice(newline + 1);
          if (line === "") {
            if (name === "ended") {
              end();
              reader.cancel().catch(() => {});
              return;
            }
            if (name === "" && data.length > 0) receive(data.join("\n"));
            name = "";
            data = [];
            continue;
          }
          if (line.startsWith(":")) continue;
          const colon = line.indexOf(":");
          const field = colon < 0 ? line : line.slice(0, colon);
          const fieldValue = colon < 0 ? "" : line.slice(colon + 1).replace(/^ /, "");
          if (field === "event") name = fieldValue;
          else if (field === "data") data.push(fieldValue);
          else if (field === "retry" && /^\d+$/.test(fieldValue)) retry = Number(fieldValue);
        }
      }
    } catch {
      // A broken stream is opened again, as one that ended.
    }
    reconnect();
  };
  open();
}
