// The screen page in a headless browser, driving orvella_demo: the user's
// actions go through the page, the display server and the platform, and the
// program's answers come back to the page.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { createServer } from "node:http";
import path from "node:path";
import { createInterface } from "node:readline";
import { isOvertakenActionLog } from "./input_refusals.mjs";
import { launchChromium } from "./launch_chromium.mjs";
import { waitFor, waitUntil } from "./waits.mjs";

const demoPath = process.env.ORVELLA_DEMO ??
  path.resolve(import.meta.dirname, "../../build-test/tests/display/demo/orvella_demo");
const timeout = 10_000;

let browser;
// A web server the view's page names in an image; the page must never ask it.
let probe;
const probeRequests = [];

// launch() gives the browser a fresh profile of its own, removed on close.
before(async () => {
  probe = createServer((request, response) => {
    probeRequests.push(request.url);
    response.end();
  });
  await new Promise((resolve) => probe.listen(0, "127.0.0.1", resolve));
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  probe?.close();
});

// Starts the demo on a free port; resolves to { demo, address, exited,
// notices }, `notices` the view's notifications as the demo prints them.
async function startDemo(extra) {
  const demo = spawn(demoPath, ["--port", "0", "--no-browser",
                                "--probe-port", String(probe.address().port), ...extra], {
    stdio: ["ignore", "pipe", "inherit"],
    env: { ...process.env, ASAN_OPTIONS: "detect_leaks=0" },
  });
  const exited = new Promise((resolve) => demo.once("exit", (code) => resolve(code)));
  const lines = createInterface({ input: demo.stdout });
  const address = await new Promise((resolve, reject) => {
    lines.once("line", resolve);
    demo.once("exit", () => reject(new Error("orvella_demo ended before printing its address")));
  });
  const notices = [];
  lines.on("line", (line) => notices.push(JSON.parse(line)));
  return { demo, address, exited, notices };
}

// The security policy refusing the onclick= and style= attributes of the
// demo's pages as the page parses a document to sanitise it: the handler
// never runs, the style never applies, and the policy says so.
const documentHandlerBlocked = /^(Executing inline event handler|Applying inline style) violates/;

// A page on a fresh demo, the main window drawn; stops the demo after `body`.
// `prepare` gets the page before it opens.
async function withScreen(body, extra = [], prepare = async () => {}) {
  const running = await startDemo(extra);
  const context = await browser.newContext();
  const page = await context.newPage();
  page.setDefaultTimeout(timeout);
  // A script error or a refusal by the page's security policy fails the test.
  const problems = [];
  page.on("pageerror", (error) => problems.push(error.message));
  // Once the program is told to end (`running.ending`), the page's requests
  // find no server, and an image still loading finds its window gone: that
  // is no fault of the page.
  const ended = () => running.ending || running.demo.exitCode !== null;
  const goneWithTheProgram = (message) => {
    const text = message.text();
    return text.startsWith("Failed to load resource: net::ERR_") ||
      (text.includes("status of 404") &&
       new URL(message.location().url || "about:blank").pathname.startsWith("/image/"));
  };
  page.on("console", (message) => {
    if (message.type() === "error" && !documentHandlerBlocked.test(message.text()) &&
        !isOvertakenActionLog(message) && !(ended() && goneWithTheProgram(message))) {
      problems.push(message.text());
    }
  });
  try {
    await prepare(page);
    await page.goto(running.address);
    await waitFor(page.getByRole("button", { name: "Tools" }), "the main window's Tools button");
    await body(page, running);
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
    if (running.demo.exitCode === null) running.demo.kill("SIGTERM");
    await running.exited;
  }
}

// A page on a fresh demo, the main window drawn, for a test that expects
// refusals: nothing the console says fails it. Stops the demo after `body`.
async function withBareScreen(body) {
  const running = await startDemo([]);
  const context = await browser.newContext();
  try {
    const page = await context.newPage();
    page.setDefaultTimeout(timeout);
    await page.goto(running.address);
    await waitFor(page.getByRole("button", { name: "Tools" }), "the main window's Tools button");
    await body(page, running, context);
  } finally {
    await context.close();
    if (running.demo.exitCode === null) running.demo.kill("SIGTERM");
    await running.exited;
  }
}

const status = (page) => page.getByRole("status");

const monthNames = ["January", "February", "March", "April", "May", "June", "July", "August",
                    "September", "October", "November", "December"];

test("the date dialog answers with the day picked", async () => {
  await withScreen(async (page) => {
    await page.getByRole("region", { name: "Page" }).getByRole("link", { name: "Picker" }).click();
    const dialog = page.getByRole("dialog", { name: "Select A Date" });
    await waitFor(dialog, "the Select A Date dialog");
    const day = dialog.getByRole("button", { name: /^17 / });
    const label = await day.getAttribute("aria-label");
    await day.click();
    await waitFor(dialog.locator('button[aria-pressed="true"]', { hasText: /^17$/ }), "the 17th marked chosen once picked");
    await dialog.getByRole("button", { name: "Ok" }).click();
    await waitFor(dialog, "the date dialog closed by Ok", { state: "detached" });
    const [, monthName, year] = label.split(" ");
    const month = monthNames.indexOf(monthName) + 1;
    const date = `Date: ${year}-${String(month).padStart(2, "0")}-17`;
    await waitFor(status(page).filter({ hasText: date }), `the status "${date}"`);
  });
});

test("the file-open dialog hands the program the file the user picked", async () => {
  await withScreen(async (page) => {
    const openDialog = async () => {
      await page.getByRole("button", { name: "Tools" }).click();
      await page.getByRole("menuitem", { name: "Import Pqa File..." }).click();
      const dialog = page.getByRole("dialog", { name: "Open" });
      await waitFor(dialog.getByText("Files of type: Web Cliping App(*.pqa)"), "the Open dialog, files of type Web Cliping App(*.pqa)");
      return dialog;
    };
    let dialog = await openDialog();
    const [chooser] = await Promise.all([
      page.waitForEvent("filechooser"),
      dialog.getByRole("button", { name: "Browse…" }).click(),
    ]);
    assert.equal(await chooser.element().getAttribute("accept"), ".pqa");
    const bytes = Buffer.alloc(300_000, 7);
    await chooser.setFiles({ name: "City Guide.pqa", mimeType: "application/octet-stream", buffer: bytes });
    await waitFor(dialog, "the Open dialog closed once a file was picked", { state: "detached" });
    await waitFor(status(page).filter({ hasText: "Opened City Guide.pqa: 300000 bytes" }), 'the status "Opened City Guide.pqa: 300000 bytes"');

    dialog = await openDialog();
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await waitFor(dialog, "the Open dialog closed by Cancel", { state: "detached" });
    await waitFor(status(page).filter({ hasText: "Open: cancelled" }), 'the status "Open: cancelled" after Cancel');

    dialog = await openDialog();
    await page.keyboard.press("Escape");
    await waitFor(dialog, "the Open dialog closed by Escape", { state: "detached" });
    await waitFor(status(page).filter({ hasText: "Open: cancelled" }), 'the status "Open: cancelled" after Escape');
  });
});

test("the time dialog takes a 12-hour time with AM or PM", async () => {
  await withScreen(async (page) => {
    await page.keyboard.press("Control+a");
    const dialog = page.getByRole("dialog", { name: "Select A Time" });
    await waitFor(dialog, "the Select A Time dialog after Ctrl+A");
    await dialog.getByRole("combobox", { name: "Hour" }).selectOption("9");
    await dialog.getByRole("combobox", { name: "Minute" }).selectOption("30");
    await dialog.getByRole("combobox", { name: "AM or PM" }).selectOption("PM");
    await waitUntil(page, "the time picker showing 9:30 PM", () => {
      const picker = document.querySelector(".time-picker");
      return picker && [...picker.querySelectorAll("select")].map((s) => s.value).join() === "9,30,PM";
    });
    await dialog.getByRole("button", { name: "Ok" }).click();
    await waitFor(status(page).filter({ hasText: "Time: 21:30" }), 'the status "Time: 21:30"');
  });
});

test("a message box returns Yes or No, and Escape closes it", async () => {
  await withScreen(async (page) => {
    for (const [answer, shown] of [["Yes", "Answer: Yes"], ["No", "Answer: No"]]) {
      await page.getByRole("button", { name: "Tools" }).click();
      await page.getByRole("menuitem", { name: "Remove Pqa File" }).click();
      const box = page.getByRole("dialog", { name: "Remove" });
      await box.getByRole("button", { name: answer }).click();
      await waitFor(box, `the message box closed by ${answer}`, { state: "detached" });
      await waitFor(status(page).filter({ hasText: shown }), `the status "${shown}"`);
    }
    await page.getByRole("button", { name: "Tools" }).click();
    await page.getByRole("menuitem", { name: "Remove Pqa File" }).click();
    await waitFor(page.getByRole("dialog", { name: "Remove" }), "the Remove message box");
    await page.keyboard.press("Escape");
    await waitFor(page.getByRole("dialog", { name: "Remove" }), "the Remove message box closed by Escape", { state: "detached" });
    await waitFor(status(page).filter({ hasText: "Answer: No" }), 'the status "Answer: No" after Escape');
  });
});

async function openDateDialog(page) {
  await page.getByRole("region", { name: "Page" }).getByRole("link", { name: "Picker" }).click();
  const dialog = page.getByRole("dialog", { name: "Select A Date" });
  await waitFor(dialog, "the Select A Date dialog");
  return dialog;
}

// The day the calendar shows as chosen, from its name ("17 December 2026").
async function chosenDay(dialog) {
  const [day, month, year] = (await dialog.locator('button[aria-pressed="true"]').getAttribute("aria-label")).split(" ");
  return new Date(Date.UTC(Number(year), monthNames.indexOf(month), Number(day)));
}

const isoDay = (date) => date.toISOString().slice(0, 10);
const addDays = (date, days) => new Date(date.getTime() + days * 24 * 60 * 60 * 1000);

test("the month calendar fills the box its template gives it, its chosen day marked", async () => {
  await withScreen(async (page) => {
    const dialog = await openDateDialog(page);
    const layout = await dialog.getByRole("grid").evaluate((grid) => {
      const box = grid.closest("[data-box]").getBoundingClientRect();
      const calendar = grid.parentElement.getBoundingClientRect();
      const rows = [...grid.querySelectorAll('[role="row"]')].slice(1).map((row) => row.getBoundingClientRect().height);
      const chosen = grid.querySelector('button[aria-pressed="true"]');
      const other = grid.querySelector('button[aria-pressed="false"]');
      return {
        box: [box.left, box.top, box.right, box.bottom],
        calendar: [calendar.left, calendar.top, calendar.right, calendar.bottom],
        rows,
        chosen: getComputedStyle(chosen).backgroundColor,
        other: getComputedStyle(other).backgroundColor,
      };
    });
    layout.calendar.forEach((side, index) => assert.ok(Math.abs(side - layout.box[index]) <= 1,
      `calendar ${layout.calendar} in its box ${layout.box}`));
    assert.equal(layout.rows.length, 6);
    for (const height of layout.rows) assert.ok(Math.abs(height - layout.rows[0]) <= 1, `weeks ${layout.rows}`);
    assert.notEqual(layout.chosen, layout.other);
  });
});

test("the date dialog moves by month and by day from the keyboard and answers with the day chosen", async () => {
  await withScreen(async (page) => {
    const dialog = await openDateDialog(page);
    const start = await chosenDay(dialog);
    const monthTitle = (monthsAhead) => {
      const date = new Date(Date.UTC(start.getUTCFullYear(), start.getUTCMonth() + monthsAhead, 1));
      return `${monthNames[date.getUTCMonth()]} ${date.getUTCFullYear()}`;
    };
    // The button keeps the focus while the calendar is drawn again.
    await dialog.getByRole("button", { name: "Next month" }).focus();
    await page.keyboard.press("Enter");
    await waitFor(dialog.getByRole("grid", { name: monthTitle(1) }), `the calendar of ${monthTitle(1)} after Next month`);
    await page.keyboard.press("Enter");
    await waitFor(dialog.getByRole("grid", { name: monthTitle(2) }), `the calendar of ${monthTitle(2)} after Next month twice`);
    await dialog.getByRole("button", { name: "Previous month" }).focus();
    for (const months of [1, 0]) {
      await page.keyboard.press("Enter");
      await waitFor(dialog.getByRole("grid", { name: monthTitle(months) }), `the calendar of ${monthTitle(months)} after Previous month`);
    }
    // From the 28th down a week, into the next month, and left a day: each
    // key counts from where the last one went.
    const day28 = `28 ${monthTitle(0)}`;
    await dialog.getByRole("button", { name: day28 }).click();
    await waitFor(dialog.locator('button[aria-pressed="true"]', { hasText: /^28$/ }), "the 28th marked chosen once clicked");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowLeft");
    const chosen = addDays(new Date(Date.UTC(start.getUTCFullYear(), start.getUTCMonth(), 28)), 6);
    await waitUntil(page, `${isoDay(chosen)} chosen and focused, a week down and a day left of the 28th`, (name) => {
      const day = document.querySelector('[role="dialog"] button[aria-pressed="true"]');
      return day && day.getAttribute("aria-label") === name && document.activeElement === day;
    }, `${chosen.getUTCDate()} ${monthNames[chosen.getUTCMonth()]} ${chosen.getUTCFullYear()}`);
    await page.keyboard.press("Tab");
    await page.keyboard.press("Enter");
    await waitFor(dialog, "the date dialog closed by Ok", { state: "detached" });
    await waitFor(status(page).filter({ hasText: `Date: ${isoDay(chosen)}` }), `the status "Date: ${isoDay(chosen)}"`);
  });
});

// The accessible name of the focused element, and whether it lies in a dialog.
const focusedControl = (page) => page.evaluate(() => {
  const node = document.activeElement;
  if (!node || node === document.body) return null;
  return { name: node.getAttribute("aria-label") || node.textContent, inDialog: Boolean(node.closest('[role="dialog"]')) };
});

test("Tab goes through a dialog's controls in order and never behind it", async () => {
  await withScreen(async (page) => {
    await page.keyboard.press("Control+a");
    const dialog = page.getByRole("dialog", { name: "Select A Time" });
    await waitFor(dialog, "the Select A Time dialog after Ctrl+A");
    await waitUntil(page, "the Hour field focused as the time dialog opens", () => document.activeElement?.getAttribute("aria-label") === "Hour");
    const order = ["Minute", "AM or PM", "Ok", "Cancel"];
    for (const name of order) {
      await page.keyboard.press("Tab");
      assert.deepEqual(await focusedControl(page), { name, inDialog: true });
    }
    for (let step = 0; step < 8; step += 1) {
      await page.keyboard.press("Tab");
      const focused = await focusedControl(page);
      assert.ok(focused === null || focused.inDialog, `Tab reached ${focused?.name} behind the dialog`);
    }
    // A choice redraws the dialog; the focus stays on the field it was made in.
    const minute = dialog.getByRole("combobox", { name: "Minute" });
    await minute.focus();
    await minute.evaluate((node) => { node.dataset.before = "drawn"; });
    await minute.selectOption("45");
    await waitUntil(page, "the Minute field drawn again after its choice", () => !document.querySelector('select[aria-label="Minute"][data-before]'));
    assert.deepEqual(await focusedControl(page), { name: "Minute", inDialog: true });
  });
});

test("the Tools menu works from the keyboard and takes the focus back when its dialog closes", async () => {
  await withScreen(async (page) => {
    const tools = page.getByRole("button", { name: "Tools" });
    await tools.focus();
    await page.keyboard.press("Enter");
    await waitFor(page.getByRole("menuitem", { name: "Import Pqa File..." }), "the Tools menu open from the keyboard");
    await page.keyboard.press("ArrowDown");
    assert.deepEqual(await focusedControl(page), { name: "Remove Pqa File", inDialog: false });
    await page.keyboard.press("Enter");
    const box = page.getByRole("dialog", { name: "Remove" });
    await waitFor(box, "the Remove message box from the Tools menu");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Enter");
    await waitFor(box, "the Remove message box closed by No", { state: "detached" });
    await waitFor(status(page).filter({ hasText: "Answer: No" }), 'the status "Answer: No"');
    await waitUntil(page, "the focus back on Tools after the message box closed", () => document.activeElement?.textContent === "Tools");
    await page.keyboard.press("Enter");
    await waitFor(page.getByRole("menu"), "the Tools menu open again from the keyboard");
    await page.keyboard.press("Escape");
    await waitFor(page.getByRole("menu"), "the Tools menu closed by Escape", { state: "detached" });
    assert.deepEqual(await focusedControl(page), { name: "Tools", inDialog: false });
  });
});

test("the toolbar buttons follow what the program enables", async () => {
  await withScreen(async (page) => {
    const button = (name) => page.getByRole("button", { name, exact: true });
    const expectEnabled = async (when, states) => {
      for (const [name, enabled] of Object.entries(states)) {
        await waitUntil(page, `the ${name} button ${enabled ? "enabled" : "disabled"} ${when}`, ([n, e]) => {
          const b = document.querySelector(`#toolbar button[aria-label="${n}"]`);
          return b && b.disabled === !e;
        }, [name, enabled]);
      }
    };
    await expectEnabled("at the start", { List: true, Back: false, Forward: false, Stop: false });
    await button("List").click();
    await expectEnabled("after List", { Back: true, Forward: false, Stop: true });
    await button("Back").click();
    await expectEnabled("after Back", { Back: false, Forward: true });
    await button("Forward").click();
    await expectEnabled("after Forward", { Back: true, Forward: false });
    await waitFor(status(page).filter({ hasText: "Forward" }), 'the status "Forward"');
  });
});

// The key leaves the shown address for the tab's own storage, no cookie
// carries it to other servers of 127.0.0.1, a reload finds it again, and
// the server answers the stream, the images and the actions only with it.
// (A reload reports the view's document again, which the program may
// refuse: the console is not held to silence here.)
test("the page keeps its key out of its address and cookies, and the server wants it", async () => {
  await withBareScreen(async (page, running, context) => {
    const origin = new URL(running.address).origin;
    const token = new URL(running.address).searchParams.get("token");
    assert.equal(page.url(), `${origin}/`);
    assert.deepEqual(await context.cookies(origin), []);
    await page.reload();
    await waitFor(page.getByRole("button", { name: "Tools" }), "the Tools button after a reload");
    await waitFor(page.locator("#connection.connected"), "the page connected again after a reload", { state: "attached" });

    for (const path of ["/events", "/image/1/1"]) {
      assert.equal((await fetch(`${origin}${path}`)).status, 403, path);
    }
    const action = JSON.stringify({ type: "ok", window: "1" });
    const keyless = await fetch(`${origin}/input`, {
      method: "POST", body: action, headers: { "Content-Type": "application/json" },
    });
    assert.equal(keyless.status, 403);
    const foreign = await fetch(`${origin}/input`, {
      method: "POST", body: action,
      headers: { Authorization: `Bearer ${token}`, Origin: "http://example.test", "Content-Type": "application/json" },
    });
    assert.equal(foreign.status, 403);
    const fromPage = await page.evaluate(async (key) => {
      const response = await fetch("/events", { headers: { Authorization: `Bearer ${key}` } });
      await response.body.cancel();
      return response.status;
    }, token);
    assert.equal(fromPage, 200);
    const batch = await page.evaluate(async (key) => (await fetch("/input", {
      method: "POST", headers: { "Content-Type": "application/json", Authorization: `Bearer ${key}` },
      body: JSON.stringify({ type: "actions", actions: [] }),
    })).status, token);
    assert.equal(batch, 204);

    // Another tab has no key of its own and says where to find one.
    const bare = await context.newPage();
    await bare.goto(`${origin}/`);
    await waitFor(bare.getByText(/open the address that Orvella printed/), "a keyless tab saying where to find the address with the key");
  });
});

test("the page tells why the program refused one of its actions", async () => {
  await withBareScreen(async (page) => {
    // The action may go in one batch with the page's own (its place first).
    const warned = page.waitForEvent("console", (message) => message.type() === "warning" &&
      /^Orvella refused an action \(400\): (Action \d+ of \d+: )?Unknown action type "nonsense"\.$/.test(message.text()));
    await page.evaluate(() => import("/transport.js").then(({ post }) => post({ type: "nonsense" })));
    await warned;
  });
});

test("a status label changed 10,000 times ends on its last text", async () => {
  await withScreen(async (page) => {
    await waitFor(status(page).filter({ hasText: /^Status 10000$/ }), 'the status "Status 10000" after 10,000 changes');
    // The page stays usable: a command still reaches the program.
    await page.getByRole("button", { name: "List", exact: true }).click();
    await waitFor(status(page).filter({ hasText: "List page" }), 'the status "List page" after the storm');
  }, ["--status-storm"]);
});

test("Ctrl+Q ends the program through its accelerator", async () => {
  await withScreen(async (page, running) => {
    await page.locator("body").click();
    running.ending = true;
    await page.keyboard.press("Control+q");
    assert.equal(await running.exited, 0);
  });
});

// Resolves to the first notice of the demo's view that `wanted` accepts.
async function notice(running, wanted) {
  const end = Date.now() + timeout;
  for (;;) {
    const found = running.notices.find(wanted);
    if (found) return found;
    if (Date.now() > end) throw new Error(`no such notice in ${JSON.stringify(running.notices)}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

const hotspot = (target) => (n) => n.notice === "NM_HOTSPOT" && n.target === target;

test("the view's links and forms reach the program as written", async () => {
  await withScreen(async (page, running) => {
    const view = page.getByRole("region", { name: "Page" });
    await notice(running, (n) => n.notice === "NM_TITLE" && n.target === "Demo page");
    // The program's caption, changed on the title's notice, is drawn.
    await waitFor(page.locator("#title", { hasText: /^Demo page$/ }), 'the caption "Demo page"');
    const cases = [
      [view.getByRole("link", { name: "Next page" }), "next.html?a=1&b=2", null],
      [view.getByRole("button", { name: "Send" }), "post.cgi", "who=Jo+Ann&tag=a%26b"],
      [view.getByRole("button", { name: "Find" }), "find.cgi?q=x+y", null],
      // Last: the demo answers it with the date dialog.
      [view.getByRole("link", { name: "Picker" }), "pick:date", null],
    ];
    for (const [control, target, data] of cases) {
      await control.click();
      assert.equal((await notice(running, hotspot(target))).data, data);
    }
  });
});

test("the view shows the program's images and runs nothing of the document", async () => {
  await withScreen(async (page, running) => {
    const view = page.getByRole("region", { name: "Page" });
    const shown = (alt, width, height) => waitUntil(page, `the image "${alt}" shown at ${width}×${height}`, ([a, w, h]) => {
      const img = document.getElementById("page").shadowRoot.querySelector(`img[alt="${a}"]`);
      return img && img.complete && img.naturalWidth === 8 && img.width === w && img.height === h;
    }, [alt, width, height]);
    await shown("one", 24, 12);
    await shown("two", 40, 30);
    await waitFor(view.locator('img.missing[alt="three"]'), 'the image "three" shown as missing');
    await notice(running, (n) => n.notice === "NM_INLINE_IMAGE" && n.target.endsWith("/should-not-load"));
    // The script and the handler would have changed the title or posted.
    await view.getByRole("link", { name: "Picker" }).click();
    await notice(running, hotspot("pick:date"));
    assert.equal(await page.title(), "Demo page – Orvella");
    assert.deepEqual(running.notices.filter((n) => n.notice === "NM_TITLE").map((n) => n.target),
                     ["Demo page"]);
    assert.deepEqual(probeRequests, []);
  });
});

test("a field of the view is the program's Edit, where it lies on the screen", async () => {
  await withScreen(async (page) => {
    const view = page.getByRole("region", { name: "Page" });
    const field = view.locator('input[name="note"]');
    await waitUntil(page, "the note field tied to its Edit", () => document.getElementById("page").shadowRoot.querySelector('input[name="note"]')?.dataset.window);
    // maxlength=0 is no limit of the field's own.
    await field.pressSequentially("typed here");
    await view.getByRole("link", { name: "Set field" }).click();
    await waitFor(status(page).filter({ hasText: "Field was: typed here" }), 'the status "Field was: typed here"');
    await waitUntil(page, 'the note field set to "Set by program"', () => document.getElementById("page").shadowRoot.querySelector('input[name="note"]').value === "Set by program");
    await view.getByRole("link", { name: "▼" }).click();
    await waitFor(status(page).filter({ hasText: "Left of the tap: 1002" }), 'the status "Left of the tap: 1002"');
  });
});

test("text typed as the page draws a field reaches its Edit, and the program's own change then shows", async () => {
  // The field is filled in the task that draws it, before the program has
  // made its Edit.
  const typeAtOnce = (page) => page.addInitScript(() => {
    const observer = new MutationObserver(() => {
      const field = document.getElementById("page").shadowRoot.querySelector('input[name="note"]');
      if (!field) return;
      observer.disconnect();
      field.value = "typed at once";
      field.dispatchEvent(new Event("input", { bubbles: true }));
      window.typedBeforeTied = field.dataset.window === undefined;
    });
    // The view's document is drawn in the page region's shadow root,
    // which the page makes as its script starts.
    const attachShadow = Element.prototype.attachShadow;
    Element.prototype.attachShadow = function (options) {
      const root = attachShadow.call(this, options);
      if (this.id === "page") observer.observe(root, { childList: true, subtree: true });
      return root;
    };
  });
  await withScreen(async (page) => {
    const view = page.getByRole("region", { name: "Page" });
    await waitUntil(page, "the note field tied to its Edit", () => document.getElementById("page").shadowRoot.querySelector('input[name="note"]')?.dataset.window);
    assert.equal(await page.evaluate(() => window.typedBeforeTied), true);
    assert.equal(await view.locator('input[name="note"]').inputValue(), "typed at once");
    await view.getByRole("link", { name: "Set field" }).click();
    await waitFor(status(page).filter({ hasText: "Field was: typed at once" }), 'the status "Field was: typed at once"');
    await waitUntil(page, 'the note field set to "Set by program" after the typed text', () => document.getElementById("page").shadowRoot.querySelector('input[name="note"]').value === "Set by program");
  }, [], typeAtOnce);
});

test("a long press or a right click asks for the context menu, and follows no link", async () => {
  await withScreen(async (page, running) => {
    const view = page.getByRole("region", { name: "Page" });
    const contextMenus = () => running.notices.filter((n) => n.notice === "NM_CONTEXTMENU").length;
    await view.getByText("Welcome.").click({ button: "right" });
    await notice(running, (n) => n.notice === "NM_CONTEXTMENU");
    const link = view.getByRole("link", { name: "Next page" });
    const box = await link.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.waitForTimeout(900);
    await page.mouse.up();
    // A short tap on the same link afterwards is a link again.
    await link.click();
    await notice(running, hotspot("next.html?a=1&b=2"));
    assert.equal(contextMenus(), 2);
    assert.equal(running.notices.filter(hotspot("next.html?a=1&b=2")).length, 1);
  });
});

// The actions the page posts from now on, batches taken apart, in order.
function postedActions(page) {
  const actions = [];
  page.on("request", (request) => {
    if (request.method() !== "POST" || new URL(request.url()).pathname !== "/input") return;
    const body = JSON.parse(request.postData());
    actions.push(...(body.type === "actions" ? body.actions : [body]));
  });
  return actions;
}

test("a tapped link is one action that carries its point, and the program follows it", async () => {
  await withScreen(async (page, running) => {
    const view = page.getByRole("region", { name: "Page" });
    await notice(running, (n) => n.notice === "NM_TITLE" && n.target === "Demo page");
    const actions = postedActions(page);
    const link = view.getByRole("link", { name: "Wide page" });
    const box = await link.boundingBox();
    const screen = await page.locator("#screen").boundingBox();
    await link.click();
    await waitFor(page.locator("#title", { hasText: /^Wide page$/ }), 'the caption "Wide page" after the tapped link');
    // The point the link was clicked at (its middle), in the screen's
    // pixels; the browser may round the click to a whole CSS pixel.
    const ratio = 240 / screen.width;
    const expected = { x: (box.x + box.width / 2 - screen.x) * ratio,
                       y: (box.y + box.height / 2 - screen.y) * ratio };
    const links = actions.filter((action) => action.type === "view" && action.action === "link");
    assert.deepEqual(links.map(({ target }) => target), ["wide"]);
    const [{ x, y }] = links;
    assert.ok(Number.isInteger(x) && Number.isInteger(y), `${x}, ${y}`);
    assert.ok(Math.abs(x - expected.x) <= 1 && Math.abs(y - expected.y) <= 1,
              `tapped at ${x}, ${y}, the link's middle is ${expected.x}, ${expected.y}`);
    assert.ok(!actions.some((action) => action.type === "tap" || action.action === "tap"));
  });
});

test("a page wider than the screen is fitted to its width", async () => {
  await withScreen(async (page, running) => {
    const view = page.getByRole("region", { name: "Page" });
    await view.getByRole("link", { name: "Wide page" }).click();
    await waitFor(page.locator("#title", { hasText: /^Wide page$/ }), 'the caption "Wide page"');
    // Fitted in the frame after it is drawn: the table, 600 pixels wide as
    // written, no wider than the page region and not shrunk further.
    const fitted = await waitUntil(page, "the wide table fitted to the page's width", () => {
      const table = document.getElementById("page").shadowRoot.querySelector("table")?.getBoundingClientRect();
      const region = document.getElementById("page").getBoundingClientRect();
      return table && table.width <= region.width + 1 && table.width > region.width * 0.8
        && { table: table.width, region: region.width };
    });
    assert.ok(await fitted.jsonValue());
    // Of the document's style attribute, which would fix a box over the
    // menu bar, only how the box looks is kept: it flows in the page, red.
    assert.deepEqual(await page.evaluate(() => {
      const overlay = document.getElementById("page").shadowRoot.getElementById("overlay");
      const style = getComputedStyle(overlay);
      return [style.position, style.bottom, style.backgroundColor, overlay.style.width];
    }), ["static", "auto", "rgb(255, 0, 0)", "240px"]);
    await view.getByRole("link", { name: "Start page" }).click();
    await waitFor(page.locator("#title", { hasText: /^Demo page$/ }), 'the caption "Demo page" back from the wide page');
    assert.ok(running.notices.some(hotspot("wide")));
  });
});
