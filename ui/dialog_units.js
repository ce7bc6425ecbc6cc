// The size of a dialog's text: the font size at which the page's font fills a
// dialog unit as the template's font does.
import { screenParts } from "./screen_parts.js";
import { childrenOf } from "./windows.js";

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
export function dialogFontSize(id, entry) {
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
