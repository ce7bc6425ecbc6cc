// The program's windows as the event stream gives them: one entry per id
// (docs/display.md, "The windows on the screen"), and the questions the
// drawing asks of them.
import { EntryKind } from "./protocol.js";

export const entries = new Map();

// Takes a batch of the stream: the whole state when `full`, else changes.
export function applyBatch(batch) {
  if (batch.full) entries.clear();
  for (const [id, value] of Object.entries(batch.set)) entries.set(id, value);
  for (const id of batch.removed) entries.delete(id);
}

export function visible(kind) {
  return [...entries].filter(([, e]) => e.kind === kind && e.visible);
}

export function childrenOf(id) {
  return [...entries].filter(([, e]) => e.parent === id);
}

const modalKinds = new Set([EntryKind.DIALOG, EntryKind.MESSAGE_BOX, EntryKind.FILE_CHOOSER]);

// The open dialogs, message boxes and file choosers, the most recent last.
export function modals() {
  return [...entries]
    .filter(([, e]) => modalKinds.has(e.kind) && e.visible)
    .sort((a, b) => (BigInt(a[0]) < BigInt(b[0]) ? -1 : 1));
}

export function mainWindow() {
  const mains = visible(EntryKind.MAIN_WINDOW);
  return mains.find(([, e]) => e.foreground) || mains[mains.length - 1] || null;
}

// Where keys go: the topmost dialog or message box, else the main window.
export function keyTarget() {
  const open = modals();
  if (open.length > 0) return open[open.length - 1][0];
  const main = mainWindow();
  return main ? main[0] : null;
}
