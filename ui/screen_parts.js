// The screen's own elements, found once as the page starts: a document drawn
// later, whatever its ids and names, cannot stand in for one of them.
export const screenParts = Object.fromEntries(["device", "screen", "caption", "title", "ok", "page", "menubar",
                                               "menus", "toolbar", "status", "modals", "connection"]
  .map((id) => [id, document.getElementById(id)]));

// A point of the browser's viewport in the handheld's screen pixels.
export function screenPoint(clientX, clientY) {
  const screen = screenParts.screen.getBoundingClientRect();
  const ratio = 240 / screen.width;
  return { x: Math.round((clientX - screen.left) * ratio), y: Math.round((clientY - screen.top) * ratio) };
}
