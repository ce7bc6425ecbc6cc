// The screen: draws the program's windows from the display's event stream
// and posts the user's actions back (docs/display.md has both formats).
// Each concern is a module of its own; this one wires them up as the page
// starts.
import { draw } from "./draw.js";
import { drawWith } from "./draw_schedule.js";
import { handleKey } from "./keys.js";
import { closeMenuOnClickElsewhere } from "./menu_bar.js";
import { ActionType } from "./protocol.js";
import { screenParts } from "./screen_parts.js";
import { connect } from "./stream.js";
import { post } from "./transport.js";

drawWith(draw);

screenParts.ok.addEventListener("click", (event) => {
  const id = event.currentTarget.dataset.window;
  if (id) post({ type: ActionType.OK, window: id });
});

document.addEventListener("keydown", handleKey);
document.addEventListener("click", closeMenuOnClickElsewhere);

connect(draw);
