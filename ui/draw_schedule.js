// Drawing again at the next animation frame, once however often it is asked
// for. What draws the screen is given once at start-up (main.js): the parts
// that ask for it are the parts it draws.
let drawScreen = null;
let drawPending = false;

export function drawWith(draw) {
  drawScreen = draw;
}

export function scheduleDraw() {
  if (drawPending) return;
  drawPending = true;
  requestAnimationFrame(() => {
    drawPending = false;
    drawScreen();
  });
}
