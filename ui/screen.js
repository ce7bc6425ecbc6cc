// The screen: draws the program's windows from the display's event stream
// and posts the user's actions back (docs/display.md has both formats).
"use strict";

const entries = new Map();
let drawPending = false;
let openMenu = null;

// Actions go one after another, so that keys and clicks keep their order.
let sending = Promise.resolve();
function post(action) {
  sending = sending
    .then(() => fetch("/input", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(action),
    }))
    .catch(() => {});
  return sending;
}

const VK_CONTROL = 0x11;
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
  const screen = document.getElementById("screen").getBoundingClientRect();
  const ratio = 240 / screen.width;
  return { x: Math.round((clientX - screen.left) * ratio), y: Math.round((clientY - screen.top) * ratio) };
}

// Tells the platform where each window was drawn, when that changes.
const reportedBoxes = new Map();
function reportBoxes() {
  const seen = new Set();
  for (const node of document.querySelectorAll("[data-box]")) {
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

function draw() {
  const main = mainWindow();
  document.getElementById("screen").dataset.box = main ? main[0] : "";
  const title = document.getElementById("title");
  const ok = document.getElementById("ok");
  title.textContent = main ? main[1].text : "";
  ok.hidden = !(main && main[1].okButton);
  ok.disabled = !(main && main[1].enabled);
  ok.dataset.window = main ? main[0] : "";
  drawMenuBar(main);
  drawView(main);
  drawModals();
  reportBoxes();
}

const buttonNames = { "List page": ["List", "list.svg"], Back: ["Back", "back.svg"],
                      Forward: ["Forward", "forward.svg"], Stop: ["Stop", "stop.svg"] };

function drawMenuBar(main) {
  const menus = document.getElementById("menus");
  const toolbar = document.getElementById("toolbar");
  const status = document.getElementById("status");
  const bar = main ? childrenOf(main[0]).find(([, e]) => e.kind === "menuBar") : null;
  if (!bar) {
    menus.replaceChildren();
    toolbar.replaceChildren();
    status.textContent = "";
    return;
  }
  const [barId, barEntry] = bar;
  document.getElementById("menubar").dataset.box = barId;
  const usable = barEntry.enabled && main[1].enabled;
  const label = childrenOf(barId).find(([, e]) => e.kind === "static");
  if (status.textContent !== (label ? label[1].text : "")) status.textContent = label ? label[1].text : "";

  const key = JSON.stringify([barId, usable, barEntry.menuButtons, barEntry.toolbarButtons, openMenu]);
  if (menus.dataset.key === key) return;
  menus.dataset.key = key;
  menus.replaceChildren(...barEntry.menuButtons.map((menu, index) => {
    const open = openMenu === index && usable;
    const button = element("button", {
      type: "button", className: "menu-button", "aria-haspopup": "menu",
      "aria-expanded": open ? "true" : "false", disabled: !(usable && menu.enabled),
      onclick: () => { openMenu = openMenu === index ? null : index; scheduleDraw(); },
    }, menu.text);
    if (!open) return button;
    const list = element("ul", { className: "menu", role: "menu", "aria-label": menu.text },
      ...menu.items.map((item) => item.separator
        ? element("li", { role: "separator" }, element("hr"))
        : element("li", { role: "none" }, element("button", {
            type: "button", role: "menuitem",
            onclick: () => {
              openMenu = null;
              scheduleDraw();
              post({ type: "command", window: barId, command: item.command });
            },
          }, item.text))));
    const group = element("span", {}, button, list);
    queueMicrotask(() => list.querySelector("button")?.focus());
    return group;
  }));
  toolbar.replaceChildren(...barEntry.toolbarButtons.map((button) => {
    if (button.separator) return element("span", { className: "separator" });
    const [name, image] = buttonNames[button.imageName] || [button.imageName || String(button.command), null];
    return element("button", {
      type: "button", "aria-label": name, title: name, disabled: !(usable && button.enabled),
      onclick: () => post({ type: "command", window: barId, command: button.command }),
    }, image ? element("img", { src: image, alt: "", width: 16, height: 16 }) : name);
  }));
}

function drawModals() {
  const layer = document.getElementById("modals");
  const open = modals();
  const key = JSON.stringify(open.map(([id]) => [id, entries.get(id),
    childrenOf(id).map(([childId, child]) => [childId, child])]));
  if (layer.dataset.key === key) return;
  layer.dataset.key = key;
  const focused = document.activeElement && document.activeElement.dataset.window;
  for (const id of chooserNotes.keys()) if (!entries.has(id)) chooserNotes.delete(id);
  const drawers = { messageBox: drawMessageBox, fileChooser: drawFileChooser, dialog: drawDialog };
  layer.replaceChildren(...open.map(([id, entry]) => drawers[entry.kind](id, entry)));
  const again = focused && layer.querySelector(`[data-window="${focused}"]`);
  if (again) again.focus();
  else if (open.length > 0 && !layer.contains(document.activeElement)) {
    layer.querySelector("button, input, select")?.focus();
  }
}

function captionOf(id, entry) {
  const titleId = `caption-${id}`;
  const bar = element("div", { className: "modal-caption" }, element("span", { id: titleId }, entry.text));
  if (entry.okButton) {
    bar.append(element("button", {
      type: "button", "aria-label": "OK", disabled: !entry.enabled,
      onclick: () => post({ type: "ok", window: id }),
    }, "ok"));
  }
  return [bar, titleId];
}

function drawMessageBox(id, entry) {
  const [bar, titleId] = captionOf(id, entry);
  return element("div", { className: "modal message-box", role: "dialog", "aria-modal": "true",
                          "aria-labelledby": titleId, "data-window": id, "data-box": id },
    bar,
    element("div", { className: "modal-body" }, entry.message),
    element("div", { className: "answers" }, ...entry.answers.map((answer) => element("button", {
      type: "button", disabled: !entry.enabled,
      onclick: () => post({ type: "answer", window: id, answer: answer.id }),
    }, answer.label))));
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
    document.getElementById("modals").dataset.key = "";
    scheduleDraw();
  };
  if (file.size > entry.maxBytes) {
    note(`${file.name} is larger than ${megabytes(entry.maxBytes)} and cannot be opened.`);
    return;
  }
  note(`Opening ${file.name}…`, true);
  try {
    const response = await fetch(`/upload/${id}?name=${encodeURIComponent(file.name)}`, {
      method: "POST", headers: { "Content-Type": "application/octet-stream" }, body: file,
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
  const [left, top, right, bottom] = entry.fullScreen ? [0, 0, 240, 320] : entry.box;
  const modal = element("div", { className: "modal", role: "dialog", "aria-modal": "true",
                                 "aria-labelledby": titleId, "data-window": id, "data-box": id }, bar, body);
  modal.style.left = `${Math.max(0, left)}px`;
  modal.style.top = `${Math.max(0, top)}px`;
  modal.style.width = `${Math.min(240, right - left)}px`;
  body.style.minHeight = `${Math.min(320, bottom - top)}px`;
  for (const [childId, child] of childrenOf(id)) {
    if (!child.visible) continue;
    const control = drawControl(childId, child, entry.enabled);
    if (!control) continue;
    const [l, t, r, b] = child.box;
    control.style.left = `${l}px`;
    control.style.top = `${t}px`;
    control.style.width = `${r - l}px`;
    control.style.minHeight = `${b - t}px`;
    body.append(control);
  }
  return modal;
}

function drawControl(id, entry, dialogEnabled) {
  const enabled = dialogEnabled && entry.enabled;
  const box = element("div", { className: "control", "data-box": id });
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
      box.classList.add("radio");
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
      const input = element("input", { type: "text", value: entry.text, disabled: !enabled,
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
const shownMonths = new Map();

function drawCalendar(id, entry, enabled) {
  const selected = entry.time;
  const shown = shownMonths.get(id) || { year: selected.year, month: selected.month };
  const move = (step) => {
    let month = shown.month + step;
    let year = shown.year;
    if (month < 1) { month = 12; year -= 1; }
    if (month > 12) { month = 1; year += 1; }
    shownMonths.set(id, { year, month });
    document.getElementById("modals").dataset.key = "";
    scheduleDraw();
  };
  const head = element("div", { className: "calendar-head" },
    element("button", { type: "button", "aria-label": "Previous month", disabled: !enabled,
                        onclick: () => move(-1) }, "◀"),
    element("span", {}, `${monthNames[shown.month - 1]} ${shown.year}`),
    element("button", { type: "button", "aria-label": "Next month", disabled: !enabled,
                        onclick: () => move(1) }, "▶"));
  const table = element("table", { role: "grid", "aria-label": `${monthNames[shown.month - 1]} ${shown.year}` });
  table.append(element("tr", {}, ..."SMTWTFS".split("").map((d) => element("th", {}, d))));
  const first = new Date(Date.UTC(shown.year, shown.month - 1, 1)).getUTCDay();
  const days = new Date(Date.UTC(shown.year, shown.month, 0)).getUTCDate();
  let row = element("tr");
  for (let i = 0; i < first; i += 1) row.append(element("td"));
  for (let day = 1; day <= days; day += 1) {
    const isSelected = selected.year === shown.year && selected.month === shown.month && selected.day === day;
    row.append(element("td", {}, element("button", {
      type: "button", disabled: !enabled, "aria-pressed": isSelected ? "true" : "false",
      "aria-label": `${day} ${monthNames[shown.month - 1]} ${shown.year}`,
      onclick: () => post({ type: "date", window: id, year: shown.year, month: shown.month, day }),
    }, String(day))));
    if ((first + day) % 7 === 0) {
      table.append(row);
      row = element("tr");
    }
  }
  if (row.childElementCount > 0) table.append(row);
  return element("div", { className: "calendar" }, head, table);
}

function drawTimePicker(id, entry, enabled) {
  const now = new Date();
  const time = entry.time || { year: now.getFullYear(), month: now.getMonth() + 1, day: now.getDate(),
                               hour: 0, minute: 0, second: 0 };
  const hour12 = time.hour % 12 === 0 ? 12 : time.hour % 12;
  const options = (values, chosen, text) => values.map((v) => element("option", { value: v, selected: v === chosen }, text(v)));
  const range = (from, to) => Array.from({ length: to - from + 1 }, (_, i) => from + i);
  const hours = element("select", { "aria-label": "Hour", disabled: !enabled, "data-window": id },
    ...options(range(1, 12), hour12, String));
  const minutes = element("select", { "aria-label": "Minute", disabled: !enabled },
    ...options(range(0, 59), time.minute, (m) => String(m).padStart(2, "0")));
  const half = element("select", { "aria-label": "AM or PM", disabled: !enabled },
    ...options(["AM", "PM"], time.hour < 12 ? "AM" : "PM", String));
  const send = () => {
    const hour = (Number(hours.value) % 12) + (half.value === "PM" ? 12 : 0);
    post({ type: "time", window: id, year: time.year, month: time.month, day: time.day,
           hour, minute: Number(minutes.value), second: 0 });
  };
  for (const select of [hours, minutes, half]) select.addEventListener("change", send);
  return element("div", { className: "time-picker", role: "group", "aria-label": "Time" }, hours, minutes, half);
}

// The HTML view: the document sanitised and stripped of every address the
// browser would fetch; images only from the view's own image addresses;
// links and forms become actions, never navigation.
const drawnViews = new Map();

function drawView(main) {
  const page = document.getElementById("page");
  const view = main ? childrenOf(main[0]).find(([, e]) => e.kind === "htmlView" && e.visible) : null;
  if (!view || typeof view[1].document !== "string") {
    if (page.childElementCount > 0) page.replaceChildren();
    return;
  }
  const [id, entry] = view;
  page.dataset.box = id;
  const drawn = drawnViews.get(id);
  if (!drawn || drawn.documentNumber !== entry.documentNumber) {
    const content = renderDocument(id, entry);
    page.replaceChildren(content);
    drawnViews.set(id, { documentNumber: entry.documentNumber, content });
  }
  updateViewImages(id, entry, page);
  updateViewFields(id, page);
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

const urlAttributes = ["src", "srcset", "background", "href", "action", "lowsrc", "dynsrc",
                       "poster", "data", "codebase", "cite", "longdesc", "usemap", "formaction", "xlink:href"];

function renderDocument(id, entry) {
  const viewAction = (fields) => post({ type: "view", window: id, document: entry.documentNumber, ...fields });
  const fragment = window.DOMPurify.sanitize(entry.document, {
    RETURN_DOM_FRAGMENT: true, WHOLE_DOCUMENT: false, ALLOW_DATA_ATTR: false,
    // Targets of the program's own schemes ("pick:date") stay as written;
    // script addresses still go, and every address attribute is taken off
    // below, before the fragment is attached.
    ALLOW_UNKNOWN_PROTOCOLS: true,
    ADD_TAGS: ["font", "center"], ADD_ATTR: ["color", "bgcolor", "text", "size", "face", "align"],
    FORBID_TAGS: ["style", "link", "meta", "base", "iframe", "object", "embed", "video", "audio", "source", "picture", "svg", "math"],
  });
  const sources = [];
  const titleMatch = /<title[^>]*>([\s\S]*?)<\/title>/i.exec(entry.document);
  for (const node of fragment.querySelectorAll("*")) {
    for (const name of urlAttributes) {
      if (!node.hasAttribute(name)) continue;
      const value = node.getAttribute(name);
      node.removeAttribute(name);
      if (node.tagName === "IMG" && name === "src") {
        node.dataset.index = String(sources.length);
        sources.push(value);
      } else if (name === "href" || name === "action") {
        node.dataset.target = value;
      }
    }
    if (node.hasAttribute("style")) {
      const style = node.getAttribute("style");
      if (/url\s*\(|expression|@import/i.test(style)) node.removeAttribute("style");
    }
    if (node.tagName === "A" && node.dataset.target !== undefined) {
      node.setAttribute("href", "#");
      node.addEventListener("click", (event) => {
        event.preventDefault();
        const point = screenPoint(event.clientX, event.clientY);
        viewAction({ action: "tap", x: point.x, y: point.y });
        viewAction({ action: "link", target: node.dataset.target });
      });
    }
    if (node.tagName === "FORM") {
      node.addEventListener("submit", (event) => {
        event.preventDefault();
        const fields = [];
        for (const [name, value] of new FormData(node, event.submitter || undefined)) {
          if (typeof value === "string") fields.push([name, value]);
        }
        viewAction({ action: "submit", target: node.dataset.target || "",
                     method: (node.getAttribute("method") || "get").toLowerCase() === "post" ? "post" : "get",
                     fields });
      });
    }
  }
  const content = element("div", { className: "view-document" });
  content.append(fragment);
  reportLongPress(content, viewAction);
  // Images that arrive change the document's width.
  content.addEventListener("load", () => scheduleDraw(), true);
  // Every text field is an Edit of the view; its limit is the Edit's, as
  // maxlength 0 means no limit there.
  const fields = [];
  for (const input of content.querySelectorAll("input")) {
    if (!textInputTypes.has((input.getAttribute("type") || "").toLowerCase())) continue;
    const limit = Number.parseInt(input.getAttribute("maxlength") || "0", 10);
    input.removeAttribute("maxlength");
    input.dataset.field = String(fields.length);
    fields.push({ index: fields.length, name: input.getAttribute("name") || "", value: input.value,
                  maxlength: Number.isInteger(limit) && limit > 0 ? limit : 0 });
    input.addEventListener("input", () => {
      if (!input.dataset.window) return;
      typedTexts(input).push(input.value);
      post({ type: "text", window: input.dataset.window, text: input.value });
    });
  }
  if (titleMatch) viewAction({ action: "title", text: titleMatch[1].trim() });
  viewAction({ action: "images", sources });
  if (fields.length > 0) viewAction({ action: "fields", fields });
  return content;
}

function updateViewImages(id, entry, page) {
  const images = new Map((entry.images || []).map((image) => [String(image.index), image]));
  for (const img of page.querySelectorAll("img[data-index]")) {
    const image = images.get(img.dataset.index);
    const url = image && image.state === "shown" && typeof image.url === "string" && image.url.startsWith("/image/")
      ? image.url : null;
    if (url && img.getAttribute("src") !== url) img.setAttribute("src", url);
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

// Each text field shows its Edit's text, takes its limit, and reports its
// place as the Edit's.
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

function connect() {
  const connection = document.getElementById("connection");
  const events = new EventSource("/events");
  events.onopen = () => {
    connection.textContent = "Connected";
    connection.classList.add("connected");
  };
  events.onerror = () => {
    connection.textContent = "Reconnecting…";
    connection.classList.remove("connected");
  };
  events.onmessage = (message) => {
    const batch = JSON.parse(message.data);
    if (batch.full) entries.clear();
    for (const [id, value] of Object.entries(batch.set)) entries.set(id, value);
    for (const id of batch.removed) entries.delete(id);
    // Drawn at once, not at the next animation frame: the server sends at
    // most one event a frame, and a new document's sanitising and layout
    // then fit before the frame that shows it instead of delaying it.
    draw();
  };
}

document.getElementById("ok").addEventListener("click", (event) => {
  const id = event.currentTarget.dataset.window;
  if (id) post({ type: "ok", window: id });
});

document.addEventListener("keydown", (event) => {
  const target = keyTarget();
  if (!target) return;
  if (event.ctrlKey && !event.altKey && !event.metaKey && /^[aq]$/i.test(event.key)) {
    event.preventDefault();
    sendKeys(target, [VK_CONTROL, event.key.toUpperCase().charCodeAt(0)]);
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
  if (openMenu !== null && !event.target.closest("#menus")) {
    openMenu = null;
    scheduleDraw();
  }
});

connect();
