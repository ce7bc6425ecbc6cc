// Drawing the screen from the entries: the caption and the tab's title, the
// menu bar, the view and the modals, then where each window was drawn.
import { drawMenuBar } from "./menu_bar.js";
import { drawModals } from "./modals.js";
import { ActionType } from "./protocol.js";
import { screenParts, screenPoint } from "./screen_parts.js";
import { hasEnded } from "./stream.js";
import { post } from "./transport.js";
import { drawView, shownDocument } from "./view.js";
import { entries, mainWindow } from "./windows.js";

// Tells the platform where each window was drawn, when that changes.
const reportedBoxes = new Map();
function reportBoxes() {
  const seen = new Set();
  for (const node of [...document.querySelectorAll("[data-box]"), ...(shownDocument()?.querySelectorAll("[data-box]") ?? [])]) {
    const id = node.dataset.box;
    if (!id || !entries.has(id) || seen.has(id)) continue;
    seen.add(id);
    const rect = node.getBoundingClientRect();
    const topLeft = screenPoint(rect.left, rect.top);
    const bottomRight = screenPoint(rect.right, rect.bottom);
    const box = [topLeft.x, topLeft.y, bottomRight.x, bottomRight.y];
    if (reportedBoxes.get(id) === box.join()) continue;
    reportedBoxes.set(id, box.join());
    post({ type: ActionType.BOX, window: id, box });
  }
  for (const id of reportedBoxes.keys()) if (!entries.has(id)) reportedBoxes.delete(id);
}

let shownTabTitle = "";

export function draw() {
  const main = mainWindow();
  screenParts.screen.dataset.box = main ? main[0] : "";
  const { title, ok } = screenParts;
  title.textContent = main ? main[1].text : "";
  // The tab is named after what the screen shows, as a window would be;
  // set only when the caption changes.
  const tabTitle = main && main[1].text ? `${main[1].text} – Orvella` : "Orvella";
  if (tabTitle !== shownTabTitle && !hasEnded()) {
    document.title = tabTitle;
    shownTabTitle = tabTitle;
  }
  ok.hidden = !(main && main[1].okButton);
  ok.disabled = !(main && main[1].enabled);
  ok.dataset.window = main ? main[0] : "";
  drawMenuBar(main);
  drawView(main);
  drawModals();
  reportBoxes();
}
