// The main window's menu bar: its menus, its toolbar and its status label.
import { scheduleDraw } from "./draw_schedule.js";
import { element } from "./elements.js";
import { ActionType, EntryKind } from "./protocol.js";
import { screenParts } from "./screen_parts.js";
import { post } from "./transport.js";
import { childrenOf } from "./windows.js";

let openMenu = null;

// The menu whose button takes the focus back once the dialogs it opened close.
let focusAfterModals = null;

export function menuIsOpen() {
  return openMenu !== null;
}

export function closeMenu() {
  openMenu = null;
  scheduleDraw();
}

// A click anywhere but the menus closes the open menu.
export function closeMenuOnClickElsewhere(event) {
  if (openMenu !== null && !screenParts.menus.contains(event.target)) closeMenu();
}

function focusMenuButton(index) {
  screenParts.menus.querySelector(`[data-menu="${index}"] > .menu-button`)?.focus();
}

// Once the dialogs are closed, the menu whose item opened them has the focus
// again, unless the user put it elsewhere on the screen meanwhile.
export function focusMenuAfterModals() {
  if (focusAfterModals !== null && !screenParts.screen.contains(document.activeElement)) {
    focusMenuButton(focusAfterModals);
  }
  focusAfterModals = null;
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

export function drawMenuBar(main) {
  const { menus, toolbar, status } = screenParts;
  const bar = main ? childrenOf(main[0]).find(([, e]) => e.kind === EntryKind.MENU_BAR) : null;
  if (!bar) {
    menus.replaceChildren();
    toolbar.replaceChildren();
    status.textContent = "";
    return;
  }
  const [barId, barEntry] = bar;
  screenParts.menubar.dataset.box = barId;
  const usable = barEntry.enabled && main[1].enabled;
  const label = childrenOf(barId).find(([, e]) => e.kind === EntryKind.STATIC);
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
              post({ type: ActionType.COMMAND, window: barId, command: item.command });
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
      onclick: () => post({ type: ActionType.COMMAND, window: barId, command: button.command }),
    }, image ? element("img", { src: image, alt: "", width: 16, height: 16 }) : name);
  }));
}
