// The screen: draws the program's windows from the display's event stream
// and posts the user's actions back (docs/display.md has both formats).
"use strict";

const entries = new Map();
// Set once the program has ended: the page no longer reconnects, and the
// tab keeps the title that says so.
let ended = false;
let drawPending = false;
let openMenu = null;

// The screen's own elements, found once as the page starts: a document drawn
// later, whatever its ids and names, cannot stand in for one of them.
const screenParts = Object.fromEntries(["device", "screen", "caption", "title", "ok", "page", "menubar",
                                        "menus", "toolbar", "status", "modals", "connection"]
  .map((id) => [id, document.getElementById(id)]));

// The view's document is drawn in a shadow root of the page region: its ids
// are not the page's (document.getElementById never finds them) and its
// names clobber neither `document` nor `window`. The root takes screen.css's
// rules for documents (those of .view-document), copied once.
const viewRoot = screenParts.page.attachShadow({ mode: "open" });
viewRoot.adoptedStyleSheets = [(() => {
  const sheet = new CSSStyleSheet();
  const own = [...document.styleSheets].find((s) => s.href && new URL(s.href).pathname.endsWith("/screen.css"));
  const rules = own ? [...own.cssRules].filter((rule) => rule.selectorText?.startsWith(".view-document")) : [];
  sheet.replaceSync(rules.map((rule) => rule.cssText).join("\n"));
  return sheet;
})()];

// The key of the address the program printed (?token=): taken from the
// address once and removed from what the tab shows, kept for this tab and
// this origin (the port included) so that a reload still finds it, and sent
// with every request of the page's own. Without it the program answers
// nothing but the page's files.
const token = (() => {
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
function withToken(headers = {}) {
  return { ...headers, Authorization: `Bearer ${token}` };
}

// Actions go one after another, so that keys and clicks keep their order.
// Those posted while a request is on its way go together in the next one,
// in order: after a tap the page is busy drawing and takes a request's
// answer late, and a link sent only then would wait for it.
const maxBatchCharacters = 16000;  // well within the server's 64 KiB
const queuedActions = [];
let sending = null;
function post(action) {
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
    const body = taken.length === 1 ? taken[0] : `{"type":"actions","actions":[${taken.join(",")}]}`;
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

const VK_CONTROL = 0x11;
const VK_RETURN = 0x0d;
const VK_ESCAPE = 0x1b;

function sendKeys(window, keys) {
  for (const key of keys) post({ type: "key", window, key, down: true });
  for (const key of [...keys].reverse()) post({ type: "key", window, key, down: false });
}

function element(tag, attributes = {}, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) {
    if (value === false || value === null || value === undefined) continue;
    if (name === "className") node.className = value;
    else if (name.startsWith("on")) node.addEventListener(name.slice(2), value);
    else node.setAttribute(name, value === true ? "" : value);
  }
  for (const child of children) node.append(child);
  return node;
}

function visible(kind) {
  return [...entries].filter(([, e]) => e.kind === kind && e.visible);
}
function childrenOf(id) {
  return [...entries].filter(([, e]) => e.parent === id);
}
const modalKinds = new Set(["dialog", "messageBox", "fileChooser"]);
// The open dialogs, message boxes and file choosers, the most recent last.
function modals() {
  return [...entries]
    .filter(([, e]) => modalKinds.has(e.kind) && e.visible)
    .sort((a, b) => (BigInt(a[0]) < BigInt(b[0]) ? -1 : 1));
}
function mainWindow() {
  const mains = visible("mainWindow");
  return mains.find(([, e]) => e.foreground) || mains[mains.length - 1] || null;
}
// Where keys go: the topmost dialog or message box, else the main window.
function keyTarget() {
  const open = modals();
  if (open.length > 0) return open[open.length - 1][0];
  const main = mainWindow();
  return main ? main[0] : null;
}

function scheduleDraw() {
  if (drawPending) return;
  drawPending = true;
  requestAnimationFrame(() => {
    drawPending = false;
    draw();
  });
}

// A point of the browser's viewport in the handheld's screen pixels.
function screenPoint(clientX, clientY) {
  const screen = screenParts.screen.getBoundingClientRect();
  const ratio = 240 / screen.width;
  return { x: Math.round((clientX - screen.left) * ratio), y: Math.round((clientY - screen.top) * ratio) };
}

// Tells the platform where each window was drawn, when that changes.
const reportedBoxes = new Map();
function reportBoxes() {
  const seen = new Set();
  for (const node of [...document.querySelectorAll("[data-box]"), ...viewRoot.querySelectorAll("[data-box]")]) {
    const id = node.dataset.box;
    if (!id || !entries.has(id) || seen.has(id)) continue;
    seen.add(id);
    const rect = node.getBoundingClientRect();
    const topLeft = screenPoint(rect.left, rect.top);
    const bottomRight = screenPoint(rect.right, rect.bottom);
    const box = [topLeft.x, topLeft.y, bottomRight.x, bottomRight.y];
    if (reportedBoxes.get(id) === box.join()) continue;
    reportedBoxes.set(id, box.join());
    post({ type: "box", window: id, box });
  }
  for (const id of reportedBoxes.keys()) if (!entries.has(id)) reportedBoxes.delete(id);
}

let shownTabTitle = "";

function draw() {
  const main = mainWindow();
  screenParts.screen.dataset.box = main ? main[0] : "";
  const { title, ok } = screenParts;
  title.textContent = main ? main[1].text : "";
  // The tab is named after what the screen shows, as a window would be;
  // set only when the caption changes.
  const tabTitle = main && main[1].text ? `${main[1].text} – Orvella` : "Orvella";
  if (tabTitle !== shownTabTitle && !ended) {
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

// The menu whose button takes the focus back once the dialogs it opened close.
let focusAfterModals = null;

function focusMenuButton(index) {
  screenParts.menus.querySelector(`[data-menu="${index}"] > .menu-button`)?.focus();
}

// Up and down, Home and End move through an open menu's items.
function moveInMenu(event) {
  const items = [...event.currentTarget.querySelectorAll('[role="menuitem"]')];
  const at = items.indexOf(document.activeElement);
  const to = { ArrowDown: at + 1, ArrowUp: at - 1, Home: 0, End: items.length - 1 }[event.key];
  if (to === undefined || items.length === 0) return;
  event.preventDefault();
  items[(to + items.length) % items.length].focus();
}

const buttonNames = { "List page": ["List", "list.svg"], Back: ["Back", "back.svg"],
                      Forward: ["Forward", "forward.svg"], Stop: ["Stop", "stop.svg"] };

function drawMenuBar(main) {
  const { menus, toolbar, status } = screenParts;
  const bar = main ? childrenOf(main[0]).find(([, e]) => e.kind === "menuBar") : null;
  if (!bar) {
    menus.replaceChildren();
    toolbar.replaceChildren();
    status.textContent = "";
    return;
  }
  const [barId, barEntry] = bar;
  screenParts.menubar.dataset.box = barId;
  const usable = barEntry.enabled && main[1].enabled;
  const label = childrenOf(barId).find(([, e]) => e.kind === "static");
  const statusText = label ? label[1].text : "";
  if (status.textContent !== statusText) {
    status.textContent = statusText;
    // The whole text, for a label cut short.
    status.title = statusText;
  }

  const key = JSON.stringify([barId, usable, barEntry.menuButtons, barEntry.toolbarButtons, openMenu]);
  if (menus.dataset.key === key) return;
  menus.dataset.key = key;
  // A menu that closes gives the focus back to its button.
  const active = document.activeElement;
  const focusedMenu = menus.contains(active) ? active.closest("[data-menu]")?.dataset.menu : undefined;
  menus.replaceChildren(...barEntry.menuButtons.map((menu, index) => {
    const open = openMenu === index && usable;
    const button = element("button", {
      type: "button", className: "menu-button", "aria-haspopup": "menu",
      "aria-expanded": open ? "true" : "false", disabled: !(usable && menu.enabled),
      onclick: () => { openMenu = openMenu === index ? null : index; scheduleDraw(); },
    }, menu.text);
    const group = element("span", { className: "menu-group", "data-menu": index }, button);
    if (!open) return group;
    const list = element("ul", { className: "menu", role: "menu", "aria-label": menu.text, onkeydown: moveInMenu },
      ...menu.items.map((item) => item.separator
        ? element("li", { role: "separator" }, element("hr"))
        : element("li", { role: "none" }, element("button", {
            type: "button", role: "menuitem",
            onclick: () => {
              openMenu = null;
              focusAfterModals = index;
              scheduleDraw();
              post({ type: "command", window: barId, command: item.command });
            },
          }, item.text))));
    group.append(list);
    queueMicrotask(() => list.querySelector("button")?.focus());
    return group;
  }));
  if (focusedMenu !== undefined) focusMenuButton(focusedMenu);
  toolbar.replaceChildren(...barEntry.toolbarButtons.map((button) => {
    if (button.separator) return element("span", { className: "separator" });
    const [name, image] = buttonNames[button.imageName] || [button.imageName || String(button.command), null];
    return element("button", {
      type: "button", "aria-label": name, title: name, disabled: !(usable && button.enabled),
      onclick: () => post({ type: "command", window: barId, command: button.command }),
    }, image ? element("img", { src: image, alt: "", width: 16, height: 16 }) : name);
  }));
}

// The parts of the screen under the dialogs, which then take no focus.
const underModals = ["caption", "page", "menus", "toolbar"];

function drawModals() {
  const layer = screenParts.modals;
  const open = modals();
  const key = JSON.stringify(open.map(([id]) => [id, entries.get(id),
    childrenOf(id).map(([childId, child]) => [childId, child])]));
  if (layer.dataset.key === key) return;
  layer.dataset.key = key;
  const active = document.activeElement;
  const focused = active && layer.contains(active) ? active.dataset.focus || active.dataset.window : null;
  for (const id of chooserNotes.keys()) if (!entries.has(id)) chooserNotes.delete(id);
  for (const id of shownMonths.keys()) if (!entries.has(id)) shownMonths.delete(id);
  const drawers = { messageBox: drawMessageBox, fileChooser: drawFileChooser, dialog: drawDialog };
  layer.replaceChildren(...open.map(([id, entry]) => drawers[entry.kind](id, entry)));
  for (const id of underModals) screenParts[id].inert = open.length > 0;
  const drawn = [...layer.children];
  drawn.forEach((modal, index) => { modal.inert = index < drawn.length - 1; });
  if (open.length === 0) {
    if (focusAfterModals !== null && !screenParts.screen.contains(document.activeElement)) {
      focusMenuButton(focusAfterModals);
    }
    focusAfterModals = null;
    return;
  }
  const again = focused &&
    layer.querySelector(`[data-focus="${focused}"]:not([tabindex="-1"]), [data-window="${focused}"]`);
  if (again && !again.closest("[inert]")) again.focus();
  else if (!layer.contains(document.activeElement) || document.activeElement.closest("[inert]")) {
    firstFocus(drawn[drawn.length - 1])?.focus();
  }
}

// Where a dialog opens: its first control (a calendar's chosen day), else its
// answers, else the OK of its caption.
function firstFocus(modal) {
  const usable = (selector) => [...modal.querySelectorAll(selector)]
    .find((node) => !node.disabled && !node.hidden);
  return usable('.modal-body [tabindex="0"]') ||
    usable(".modal-body button, .modal-body input, .modal-body select, .answers button") ||
    usable(".modal-caption button");
}

function captionOf(id, entry) {
  const titleId = `caption-${id}`;
  const bar = element("div", { className: "modal-caption" }, element("span", { id: titleId }, entry.text));
  if (entry.okButton) {
    bar.append(element("button", {
      type: "button", className: "caption-ok", "aria-label": "OK", disabled: !entry.enabled,
      "data-focus": `${id}:ok`, onclick: () => post({ type: "ok", window: id }),
    }, "ok"));
  }
  return [bar, titleId];
}

// A message box's icon, drawn as a sign: the box's text says the rest.
const messageIcons = { error: "×", question: "?", warning: "!", information: "i" };

function drawMessageBox(id, entry) {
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
      onclick: () => post({ type: "answer", window: id, answer: answer.id }),
    }, answer.label))));
}

// The average width of the screen's font, in ems, measured as dialog units
// are: over the letters A to Z and a to z.
let averageCharEm = null;
function averageCharWidth() {
  if (averageCharEm === null) {
    const context = document.createElement("canvas").getContext("2d");
    context.font = `100px ${getComputedStyle(screenParts.screen).fontFamily}`;
    const letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    averageCharEm = context.measureText(letters).width / letters.length / 100;
  }
  return averageCharEm;
}

// The line height of dialog text, in ems.
const dialogLineEm = 1.2;

// The font size, in screen pixels, at which the page's font fills a dialog
// unit as the template's font does: a dialog unit is a quarter of the average
// character's width and an eighth of its height. The units are measured on
// the controls, as a full-screen dialog is stretched past its template; on the
// dialog itself when it has none. Without a template, null.
function dialogFontSize(id, entry) {
  const sized = (windows) => windows.filter((window) => window.templateBox && window.box);
  const controls = sized(childrenOf(id).map(([, child]) => child));
  const measured = controls.length > 0 ? controls : sized([entry]);
  // Pixels per dialog unit between two sides of the boxes, over all of them.
  const unit = (start, end) => {
    let pixels = 0;
    let units = 0;
    for (const window of measured) {
      pixels += window.box[end] - window.box[start];
      units += window.templateBox[end] - window.templateBox[start];
    }
    return units > 0 ? pixels / units : NaN;
  };
  const charWidth = unit(0, 2) * 4;
  const charHeight = unit(1, 3) * 8;
  const size = Math.min(charWidth / averageCharWidth(), charHeight / dialogLineEm);
  return Number.isFinite(size) && size > 0 ? Math.round(size * 10) / 10 : null;
}

// The file-open dialog: the browser's own file chooser picks the file, whose
// bytes go to the program as an upload; the program answers by closing the
// dialog, or the page says why it could not take the file.
const chooserNotes = new Map();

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

function drawFileChooser(id, entry) {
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
                          onclick: () => post({ type: "cancel", window: id }) }, "Cancel")));
}

function drawDialog(id, entry) {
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
    case "static":
      box.textContent = entry.text;
      return box;
    case "pushButton":
      box.append(element("button", {
        type: "button", className: "control-button", disabled: !enabled, "data-window": id,
        onclick: () => post({ type: "click", window: id }),
      }, entry.text));
      return box;
    case "radioButton": {
      const input = element("input", { type: "radio", id: `radio-${id}`, checked: entry.checked,
                                       disabled: !enabled, "data-window": id });
      input.addEventListener("click", (event) => {
        event.preventDefault();
        post({ type: "click", window: id });
      });
      box.append(input, element("label", { for: `radio-${id}` }, entry.text));
      return box;
    }
    case "edit": {
      const input = element("input", { type: "text", autocomplete: "off", value: entry.text, disabled: !enabled,
                                       "data-window": id, "aria-label": labelBefore(id, entry) });
      if (entry.textLimit > 0) input.maxLength = entry.textLimit;
      input.value = entry.text;
      input.addEventListener("input", () => post({ type: "text", window: id, text: input.value }));
      box.append(input);
      return box;
    }
    case "monthCalendar":
      box.append(drawCalendar(id, entry, enabled));
      return box;
    case "timePicker":
      box.append(drawTimePicker(id, entry, enabled));
      return box;
    default:
      return null;
  }
}

// The static text that labels a field: the sibling just above or before it.
function labelBefore(id, entry) {
  const label = childrenOf(entry.parent)
    .filter(([, e]) => e.kind === "static" && e.box[1] <= entry.box[1] && e.box[0] <= entry.box[0])
    .sort((a, b) => b[1].box[1] - a[1].box[1])[0];
  return label ? label[1].text.replace(/:$/, "") : entry.text;
}

const monthNames = ["January", "February", "March", "April", "May", "June", "July", "August",
                    "September", "October", "November", "December"];
const weekdayNames = ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"];
// The month shown by each calendar, when the user has moved away from the
// chosen day's month.
const shownMonths = new Map();
// Six weeks hold every month, whatever day it starts on; a fixed count keeps
// the grid's rows the same height from month to month.
const calendarWeeks = 6;
const dayMs = 24 * 60 * 60 * 1000;
// The days that the arrow keys and Page Up and Page Down move the chosen day by.
const calendarKeySteps = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -7, ArrowDown: 7 };
const calendarKeyMonths = { PageUp: -1, PageDown: 1 };

// A date as UTC midnight; the calendar counts in whole days.
function utcDay(year, month, day) {
  return new Date(Date.UTC(year, month - 1, day));
}
function dateParts(date) {
  return { year: date.getUTCFullYear(), month: date.getUTCMonth() + 1, day: date.getUTCDate() };
}

function drawCalendar(id, entry, enabled) {
  const selected = entry.time;
  const shown = shownMonths.get(id) || { year: selected.year, month: selected.month };
  const redraw = () => {
    screenParts.modals.dataset.key = "";
    scheduleDraw();
  };
  const show = (year, month, day = 1) => {
    shownMonths.set(id, { year, month, day });
    redraw();
  };
  const move = (step) => {
    const { year, month } = dateParts(utcDay(shown.year, shown.month + step, 1));
    show(year, month);
  };
  // The focus moves with the chosen day at once, so that keys pressed before
  // the calendar answers count from where the last one went.
  const choose = ({ year, month, day }) => {
    post({ type: "date", window: id, year, month, day });
    grid.querySelector(`[aria-label="${day} ${monthNames[month - 1]} ${year}"]`)?.focus();
    if (year !== shown.year || month !== shown.month) show(year, month, day);
  };
  const title = `${monthNames[shown.month - 1]} ${shown.year}`;
  const head = element("div", { className: "calendar-head" },
    element("button", { type: "button", "aria-label": "Previous month", disabled: !enabled,
                        "data-focus": `${id}:previous`, onclick: () => move(-1) }, "◀"),
    element("span", { className: "calendar-title" }, title),
    element("button", { type: "button", "aria-label": "Next month", disabled: !enabled,
                        "data-focus": `${id}:next`, onclick: () => move(1) }, "▶"));
  const grid = element("div", { className: "calendar-grid", role: "grid", "aria-label": title });
  grid.append(element("div", { className: "calendar-row weekdays", role: "row" },
    ...weekdayNames.map((name) => element("span", { role: "columnheader", "aria-label": name }, name[0]))));
  const first = utcDay(shown.year, shown.month, 1);
  const start = first.getTime() - first.getUTCDay() * dayMs;
  const today = new Date();
  // The one day the Tab key reaches: the chosen one, else the one the keys
  // went to (the calendar has not answered yet), else the month's first.
  const chosenShown = selected.year === shown.year && selected.month === shown.month;
  const cursorDay = chosenShown ? selected.day : shown.day || 1;
  for (let week = 0; week < calendarWeeks; week += 1) {
    const row = element("div", { className: "calendar-row", role: "row" });
    for (let weekday = 0; weekday < 7; weekday += 1) {
      const date = dateParts(new Date(start + (week * 7 + weekday) * dayMs));
      const inMonth = date.month === shown.month;
      const isSelected = date.year === selected.year && date.month === selected.month && date.day === selected.day;
      const isToday = date.year === today.getFullYear() && date.month === today.getMonth() + 1 &&
                      date.day === today.getDate();
      const tabbable = inMonth && date.day === cursorDay;
      const classes = ["calendar-day", inMonth ? "" : "other-month", isToday ? "today" : ""];
      row.append(element("span", { role: "gridcell" }, element("button", {
        type: "button", className: classes.join(" ").trim(), disabled: !enabled,
        "aria-pressed": isSelected ? "true" : "false", "aria-current": isToday ? "date" : false,
        "aria-label": `${date.day} ${monthNames[date.month - 1]} ${date.year}`,
        tabindex: tabbable ? "0" : "-1", "data-focus": `${id}:day`,
        onclick: () => choose(date),
        onkeydown: (event) => {
          const step = calendarKeySteps[event.key];
          const months = calendarKeyMonths[event.key];
          if (step === undefined && months === undefined) return;
          event.preventDefault();
          const at = utcDay(date.year, date.month, date.day);
          if (step !== undefined) {
            choose(dateParts(new Date(at.getTime() + step * dayMs)));
            return;
          }
          // The same day of the next or previous month, or its last day.
          const last = utcDay(date.year, date.month + months + 1, 0).getUTCDate();
          choose({ ...dateParts(utcDay(date.year, date.month + months, 1)), day: Math.min(date.day, last) });
        },
      }, String(date.day))));
    }
    grid.append(row);
  }
  return element("div", { className: "calendar" }, head, grid);
}

// The time each picker was last given and has not shown back yet: the three
// lists make one value, so a list changed before the picker's answer to the
// previous change arrives must start from what the user chose, not from the
// older value still shown.
const pendingTimes = new Map();

function drawTimePicker(id, entry, enabled) {
  const now = new Date();
  let time = entry.time || { year: now.getFullYear(), month: now.getMonth() + 1, day: now.getDate(),
                             hour: 0, minute: 0, second: 0 };
  for (const picker of pendingTimes.keys()) if (!entries.has(picker)) pendingTimes.delete(picker);
  const pending = pendingTimes.get(id);
  if (pending && entry.time && entry.time.hour === pending.hour && entry.time.minute === pending.minute) {
    pendingTimes.delete(id);
  } else if (pending) {
    time = { ...time, hour: pending.hour, minute: pending.minute };
  }
  const hour12 = time.hour % 12 === 0 ? 12 : time.hour % 12;
  const options = (values, chosen, text) => values.map((v) => element("option", { value: v, selected: v === chosen }, text(v)));
  const range = (from, to) => Array.from({ length: to - from + 1 }, (_, i) => from + i);
  const hours = element("select", { "aria-label": "Hour", disabled: !enabled, "data-window": id,
                                    "data-focus": `${id}:hour` },
    ...options(range(1, 12), hour12, String));
  const minutes = element("select", { "aria-label": "Minute", disabled: !enabled, "data-focus": `${id}:minute` },
    ...options(range(0, 59), time.minute, (m) => String(m).padStart(2, "0")));
  const half = element("select", { "aria-label": "AM or PM", disabled: !enabled, "data-focus": `${id}:half` },
    ...options(["AM", "PM"], time.hour < 12 ? "AM" : "PM", String));
  const send = () => {
    const hour = (Number(hours.value) % 12) + (half.value === "PM" ? 12 : 0);
    const minute = Number(minutes.value);
    pendingTimes.set(id, { hour, minute });
    post({ type: "time", window: id, year: time.year, month: time.month, day: time.day,
           hour, minute, second: 0 });
  };
  for (const select of [hours, minutes, half]) select.addEventListener("change", send);
  return element("div", { className: "time-picker", role: "group", "aria-label": "Time" },
                 hours, element("span", { className: "time-separator", "aria-hidden": "true" }, ":"), minutes, half);
}

// The HTML view: the document sanitised and stripped of every address the
// browser would fetch; images only from the view's own image addresses;
// links and forms become actions, never navigation.
const drawnViews = new Map();

function drawView(main) {
  const page = screenParts.page;
  const view = main ? childrenOf(main[0]).find(([, e]) => e.kind === "htmlView" && e.visible) : null;
  if (!view) {
    if (viewRoot.childElementCount > 0) viewRoot.replaceChildren();
    return;
  }
  const [id, entry] = view;
  page.dataset.box = id;
  const drawn = drawnViews.get(id);
  if (!drawn || drawn.documentNumber !== entry.documentNumber) {
    // The text is an entry of its own, which comes with the view's new
    // number or before it.
    const text = entries.get(entry.documentEntry);
    if (!text || text.documentNumber !== entry.documentNumber || typeof text.document !== "string") return;
    const content = renderDocument(id, entry, text.document);
    viewRoot.replaceChildren(content);
    if (drawn) revokeViewImages(drawn);
    drawnViews.set(id, { documentNumber: entry.documentNumber, content, images: new Map(), revoked: false });
  }
  updateViewImages(id, entry, viewRoot);
  updateViewFields(id, viewRoot);
  fitView(entry, page, drawnViews.get(id).content);
}

// The view's zoom levels, smallest to largest, as text sizes; 2 is the
// handheld's own.
const zoomScales = [0.8, 0.9, 1, 1.15, 1.3];

// The zoom level's text size, and in shrink mode a document wider than the
// page fitted to its width.
function fitView(entry, page, content) {
  const scale = zoomScales[entry.zoomLevel] ?? 1;
  content.style.fontSize = `${scale * 100}%`;
  content.style.zoom = "";
  if (!entry.shrink) return;
  const wide = content.scrollWidth;
  const room = page.clientWidth;
  if (wide > room) content.style.zoom = String(room / wide);
}

// How long the stylus is held on the view for its context menu.
const longPressMs = 600;
// How far it may move meanwhile, in CSS pixels.
const longPressSlack = 8;

// A long press (or a right click) on the view asks the program for its
// context menu; the click that ends a long press follows no link.
function reportLongPress(content, viewAction) {
  let timer = null;
  let start = null;
  let pressed = false;
  const stop = () => {
    clearTimeout(timer);
    timer = null;
  };
  content.addEventListener("pointerdown", (event) => {
    if (event.button !== 0) return;
    pressed = false;
    start = { x: event.clientX, y: event.clientY };
    stop();
    timer = setTimeout(() => {
      timer = null;
      pressed = true;
      viewAction({ action: "contextmenu" });
    }, longPressMs);
  });
  content.addEventListener("pointermove", (event) => {
    if (timer && Math.hypot(event.clientX - start.x, event.clientY - start.y) > longPressSlack) stop();
  });
  for (const name of ["pointerup", "pointercancel", "pointerleave"]) content.addEventListener(name, stop);
  content.addEventListener("click", (event) => {
    if (!pressed) return;
    pressed = false;
    event.preventDefault();
    event.stopPropagation();
  }, true);
  // A touch screen's own long press: one context menu, not two.
  content.addEventListener("contextmenu", (event) => {
    event.preventDefault();
    if (pressed) return;
    stop();
    pressed = event.button === 0;
    viewAction({ action: "contextmenu" });
  });
}

// The text fields the view reports: the input types a user types a line in.
const textInputTypes = new Set(["", "text", "password"]);
// The view's Edit children: the first field's control id.
const firstFieldControlId = 1000;

const urlAttributeNames = new Set(["src", "srcset", "background", "href", "action", "lowsrc", "dynsrc",
                       "poster", "data", "codebase", "cite", "longdesc", "usemap", "formaction", "xlink:href"]);

// What a document's style attributes may say: how its text and boxes look
// and flow. Where a box is placed (position, offsets, layers, transforms),
// anything fetched and negative sizes are never taken, so no box of a
// document leaves the page region or covers the caption, the menu bar or a
// dialog. The page's security policy refuses the attributes themselves;
// the properties kept are set through the style object, which it allows.
const keptStyleProperties = [
  "color", "background-color", "font-family", "font-size", "font-style", "font-weight",
  "text-align", "text-decoration", "text-indent", "text-transform", "vertical-align", "white-space",
  "margin-top", "margin-right", "margin-bottom", "margin-left",
  "padding-top", "padding-right", "padding-bottom", "padding-left", "width", "height",
];
const styleReader = document.createElement("div").style;

function keptStyle(text) {
  styleReader.cssText = text;
  const kept = [];
  for (const property of keptStyleProperties) {
    const value = styleReader.getPropertyValue(property);
    if (value && !/url\(|image|var\(|calc\(|^\s*-/i.test(value)) kept.push([property, value]);
  }
  styleReader.cssText = "";
  return kept;
}

// A document's names and ids, set aside while it is sanitised and looked
// over: a field named "nodeName" or "attributes" stands for that property
// of its form (the sanitiser then drops the whole form), one named "action"
// or "dataset" for what the page reads of the form. Each name and id is a
// stand-in meanwhile (its number in `names`), given back by giveNamesBack.
function setNamesAside(html) {
  const parsed = new DOMParser().parseFromString(html, "text/html");
  const names = [];
  for (const node of Document.prototype.querySelectorAll.call(parsed, "[name], [id]")) {
    for (const attribute of ["name", "id"]) {
      const value = Element.prototype.getAttribute.call(node, attribute);
      if (value === null) continue;
      Element.prototype.setAttribute.call(node, attribute, String(names.length));
      names.push(value);
    }
  }
  return { body: parsed.body, names };
}

function giveNamesBack(content, names) {
  for (const node of content.querySelectorAll("[name], [id]")) {
    for (const attribute of ["name", "id"]) {
      const value = Element.prototype.getAttribute.call(node, attribute);
      if (value !== null) Element.prototype.setAttribute.call(node, attribute, names[Number(value)] ?? "");
    }
  }
}

// Words every property takes, which name no colour.
const cssWideKeywords = new Set(["inherit", "initial", "unset", "revert", "currentcolor"]);

// A colour of the document's BODY, as its attributes may give it: six hex
// digits (with or without "#"), three with "#", or a colour's name; anything
// else is not taken.
function documentColour(value) {
  const text = (value || "").trim();
  if (/^#?[0-9a-f]{6}$/i.test(text)) return text.startsWith("#") ? text : `#${text}`;
  if (/^#[0-9a-f]{3}$/i.test(text)) return text;
  if (/^[a-z]{3,20}$/i.test(text) && !cssWideKeywords.has(text.toLowerCase()) && CSS.supports("color", text)) {
    return text;
  }
  return null;
}

// Everything after a PLAINTEXT tag is text, as the parser reads it; the
// sanitiser would drop the element and all it holds, so each one becomes a
// PRE of the same text before the document is sanitised. The end tags the
// decoder closes the document with are not part of that text.
function plainTextAsPre(html) {
  if (!/<plaintext/i.test(html)) return html;
  const parsed = new DOMParser().parseFromString(html, "text/html");
  for (const plain of parsed.querySelectorAll("plaintext")) {
    const pre = parsed.createElement("pre");
    pre.textContent = plain.textContent.replace(/(\s*<\/[a-z][a-z0-9]*>)+\s*$/i, "");
    plain.replaceWith(pre);
  }
  return parsed.documentElement.outerHTML;
}

// The place a link's "#name" names in the drawn document: an element of
// that id, else an anchor of that name.
function namedPlace(content, name) {
  const places = [...content.querySelectorAll("[id], a[name]")];
  return places.find((node) => node.id === name) ||
    places.find((node) => node.tagName === "A" && node.getAttribute("name") === name) || null;
}

// A picture's HSPACE or VSPACE in pixels, when it is a plain number.
function pictureSpace(value) {
  const text = (value || "").trim();
  return /^\d{1,3}$/.test(text) ? `${Number(text)}px` : null;
}

function renderDocument(id, entry, html) {
  const viewAction = (fields) => post({ type: "view", window: id, document: entry.documentNumber, ...fields });
  // The BODY's colours: the sanitiser takes the BODY's place, so its
  // attributes are read as it passes them.
  const bodyColours = { background: null, text: null };
  window.DOMPurify.addHook("afterSanitizeAttributes", (node) => {
    if (node.nodeName !== "BODY") return;
    bodyColours.background = documentColour(node.getAttribute("bgcolor"));
    bodyColours.text = documentColour(node.getAttribute("text"));
  });
  const { body, names } = setNamesAside(plainTextAsPre(html));
  const fragment = window.DOMPurify.sanitize(body, {
    RETURN_DOM_FRAGMENT: true, WHOLE_DOCUMENT: false, ALLOW_DATA_ATTR: false,
    // Names and ids are kept whatever they say: the document is drawn in a
    // shadow root of its own, where they clobber nothing of the page.
    SANITIZE_DOM: false,
    // Targets of the program's own schemes ("pick:date") stay as written;
    // script addresses still go, and every address attribute is taken off
    // below, before the fragment is attached.
    ALLOW_UNKNOWN_PROTOCOLS: true,
    ADD_TAGS: ["font", "center"], ADD_ATTR: ["color", "bgcolor", "text", "size", "face", "align", "hspace", "vspace"],
    FORBID_TAGS: ["style", "link", "meta", "base", "iframe", "object", "embed", "video", "audio", "source", "picture", "svg", "math"],
  });
  window.DOMPurify.removeHook("afterSanitizeAttributes");
  const sources = [];
  const titleMatch = /<title[^>]*>([\s\S]*?)<\/title>/i.exec(html);
  const styled = [];
  for (const node of fragment.querySelectorAll("*")) {
    // Most elements have no attribute at all: their own few are looked at,
    // not every address attribute asked for (a list page of a thousand
    // applications is tens of thousands of elements).
    for (const name of node.getAttributeNames()) {
      if (name === "style") {
        const kept = keptStyle(node.getAttribute(name));
        node.removeAttribute(name);
        if (kept.length > 0) styled.push([node, kept]);
        continue;
      }
      if (!urlAttributeNames.has(name)) continue;
      const value = node.getAttribute(name);
      node.removeAttribute(name);
      if (node.tagName === "IMG" && name === "src") {
        node.dataset.index = String(sources.length);
        sources.push(value);
      } else if (name === "href" || name === "action") {
        node.dataset.target = value;
      }
    }
    if (node.tagName === "A" && node.dataset.target !== undefined) node.setAttribute("href", "#");
    if (node.tagName === "IMG") {
      // The space around a picture, as margins of plain pixel numbers.
      const across = pictureSpace(node.getAttribute("hspace"));
      const down = pictureSpace(node.getAttribute("vspace"));
      node.removeAttribute("hspace");
      node.removeAttribute("vspace");
      if (across) styled.push([node, [["margin-left", across], ["margin-right", across]]]);
      if (down) styled.push([node, [["margin-top", down], ["margin-bottom", down]]]);
    }
    // The decoder gives a TEXTAREA's text as its value, and marks a chosen
    // radio button or check box "selected": shown as the document says.
    if (node.tagName === "TEXTAREA" && node.hasAttribute("value")) {
      if (node.textContent.trim() === "") node.textContent = node.getAttribute("value");
      node.removeAttribute("value");
    }
    if (node.tagName === "INPUT" && node.hasAttribute("selected") &&
        /^(radio|checkbox)$/i.test(node.getAttribute("type") || "")) {
      node.removeAttribute("selected");
      node.setAttribute("checked", "");
    }
    if (node.tagName === "FORM") {
      // Read now: once the fields have their names, one named "dataset" or
      // "getAttribute" is what the form's property of that name gives.
      const target = node.dataset.target || "";
      const method = (node.getAttribute("method") || "get").toLowerCase() === "post" ? "post" : "get";
      node.addEventListener("submit", (event) => {
        event.preventDefault();
        const fields = [];
        for (const [name, value] of new FormData(node, event.submitter || undefined)) {
          if (typeof value === "string") fields.push([name, value]);
        }
        viewAction({ action: "submit", target, method, fields });
      });
    }
  }
  const content = element("div", { className: "view-document" });
  content.append(fragment);
  if (bodyColours.background) content.style.backgroundColor = bodyColours.background;
  if (bodyColours.text) content.style.color = bodyColours.text;
  for (const [node, kept] of styled) {
    for (const [property, value] of kept) node.style.setProperty(property, value);
  }
  giveNamesBack(content, names);
  // One listener for every link of the document.
  content.addEventListener("click", (event) => {
    // A form's own closest() may be a field of that name.
    const link = event.target instanceof Element
      ? Element.prototype.closest.call(event.target, "a[data-target]") : null;
    if (!link || !content.contains(link)) return;
    event.preventDefault();
    // Where it was tapped goes with the link: the program looks there for
    // the field a picker link fills.
    const point = screenPoint(event.clientX, event.clientY);
    viewAction({ action: "link", target: link.dataset.target, x: point.x, y: point.y });
    // A link to a place of this document shows that place at the top.
    if (link.dataset.target.startsWith("#")) {
      const place = namedPlace(content, link.dataset.target.slice(1));
      const page = screenParts.page;
      if (place) {
        // The places are measured on the screen, drawn larger than the page's
        // own pixels.
        const box = page.getBoundingClientRect();
        const scale = page.offsetHeight > 0 ? box.height / page.offsetHeight : 1;
        page.scrollTop += (place.getBoundingClientRect().top - box.top) / scale;
      }
    }
  });
  reportLongPress(content, viewAction);
  // Images that arrive change the document's width.
  content.addEventListener("load", () => scheduleDraw(), true);
  // Every text field is an Edit of the view; its limit is the Edit's, as
  // maxlength 0 means no limit there. The browser fills in nothing of its
  // own and remembers nothing typed here: a field's text is the program's.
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
  if (titleMatch) viewAction({ action: "title", text: titleMatch[1].trim() });
  viewAction({ action: "images", sources });
  if (fields.length > 0) viewAction({ action: "fields", fields });
  return content;
}

// An image of the view, fetched with the page's key and shown through a
// blob: address (an <img> could not send the key); each is fetched once per
// document, and its address revoked when the document goes.
function viewImage(drawn, url) {
  if (!drawn.images.has(url)) {
    drawn.images.set(url, fetch(url, { headers: withToken() })
      .then((response) => (response.ok ? response.blob() : null))
      .then((blob) => (blob && !drawn.revoked ? URL.createObjectURL(blob) : null))
      .catch(() => null));
  }
  return drawn.images.get(url);
}

function revokeViewImages(drawn) {
  drawn.revoked = true;
  for (const shown of drawn.images.values()) {
    shown.then((blobUrl) => blobUrl && URL.revokeObjectURL(blobUrl));
  }
}

function updateViewImages(id, entry, page) {
  const drawn = drawnViews.get(id);
  const images = new Map((entry.images || []).map((image) => [String(image.index), image]));
  for (const img of page.querySelectorAll("img[data-index]")) {
    const image = images.get(img.dataset.index);
    const url = image && image.state === "shown" && typeof image.url === "string" && image.url.startsWith("/image/")
      ? image.url : null;
    if (url && img.dataset.source !== url) {
      img.dataset.source = url;
      viewImage(drawn, url).then((blobUrl) => {
        if (blobUrl && img.dataset.source === url) img.setAttribute("src", blobUrl);
      });
    }
    img.classList.toggle("missing", Boolean(image) && image.state === "failed");
    if (image && image.width > 0 && !img.hasAttribute("width")) img.width = image.width;
    if (image && image.height > 0 && !img.hasAttribute("height")) img.height = image.height;
  }
}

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
  post({ type: "text", window: input.dataset.window, text: input.value });
}

// Each text field shows its Edit's text, takes its limit, and reports its
// place as the Edit's. A field the user changed keeps the user's text until
// the program changes the Edit's text again.
function updateViewFields(id, page) {
  const edits = new Map(childrenOf(id).filter(([, e]) => e.kind === "edit")
    .map(([editId, e]) => [String(e.controlId - firstFieldControlId), [editId, e]]));
  for (const input of page.querySelectorAll("input[data-field]")) {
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

// The state's stream, read with fetch (an EventSource could not send the
// key): Server-Sent Events, parsed here. A stream that breaks is opened
// again after the server's retry time, until the program says it has ended.
function connect() {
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
    const batch = JSON.parse(data);
    if (batch.full) entries.clear();
    for (const [id, value] of Object.entries(batch.set)) entries.set(id, value);
    for (const id of batch.removed) entries.delete(id);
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

screenParts.ok.addEventListener("click", (event) => {
  const id = event.currentTarget.dataset.window;
  if (id) post({ type: "ok", window: id });
});

document.addEventListener("keydown", (event) => {
  const target = keyTarget();
  if (!target) return;
  if (event.ctrlKey && !event.altKey && !event.metaKey && /^[aq]$/i.test(event.key)) {
    event.preventDefault();
    sendKeys(target, [VK_CONTROL, event.key.toUpperCase().charCodeAt(0)]);
  } else if (event.key === "Enter" && modals().length > 0 &&
             screenParts.modals.contains(event.target) && event.target.matches('input[type="text"]')) {
    // Enter in a dialog's field is the dialog's OK, as the program's dialogs
    // take it; the text typed before has gone ahead of it.
    event.preventDefault();
    sendKeys(target, [VK_RETURN]);
  } else if (event.key === "Escape") {
    if (openMenu !== null) {
      openMenu = null;
      scheduleDraw();
    } else if (modals().length > 0) {
      event.preventDefault();
      sendKeys(target, [VK_ESCAPE]);
    }
  }
});

document.addEventListener("click", (event) => {
  if (openMenu !== null && !screenParts.menus.contains(event.target)) {
    openMenu = null;
    scheduleDraw();
  }
});

connect();
