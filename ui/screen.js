"use strict";

// The screen for now: every window's state, as text, kept current from the
// server's event stream. Values are shown with textContent only, never
// parsed as markup.

const windows = new Map();
const list = document.getElementById("windows");
const connection = document.getElementById("connection");

// Ids are decimal texts of up to 64 bits: shorter is smaller, then by digits.
function compareIds(a, b) {
  return a.length - b.length || (a < b ? -1 : a > b ? 1 : 0);
}

function render() {
  const items = [...windows.keys()].sort(compareIds).map((id) => {
    const item = document.createElement("li");
    item.textContent = id + ": " + JSON.stringify(windows.get(id));
    return item;
  });
  list.replaceChildren(...items);
}

// A batch is {"full", "version", "set": {id: value}, "removed": [id]}; a full
// batch is the whole state.
function applyBatch(batch) {
  if (batch.full) {
    windows.clear();
  }
  for (const [id, value] of Object.entries(batch.set)) {
    windows.set(id, value);
  }
  for (const id of batch.removed) {
    windows.delete(id);
  }
  render();
}

const events = new EventSource("events");
events.onopen = () => {
  connection.textContent = "Connected";
};
events.onerror = () => {
  connection.textContent = "Reconnecting…";
};
events.onmessage = (message) => {
  let batch;
  try {
    batch = JSON.parse(message.data);
  } catch {
    return;
  }
  applyBatch(batch);
};
