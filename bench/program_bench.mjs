// Times the program in headless Chromium against a Release build of
// orvella: from its start to the list page drawn with a store of 1000
// applications, against rebuilding that store's index alone (pqa list);
// from a tap on an application's icon to its first page drawn, against the
// pqa tool serving the same page rewritten; and the program's peak memory
// while it runs the end-to-end scenario (an application, its links, a form
// posted to a loopback web server, the history, help and the settings).
//
//   node bench/program_bench.mjs [PROGRAM]
//
// PROGRAM (or ORVELLA_PROGRAM) defaults to build/orvella; the pqa tool and
// the store's pictures are taken from the same build directory.
// ORVELLA_BENCH_RUNS (10) is the number of starts and pqa runs, three times
// as many taps. These are measurements, not tests: the script fails only
// when something does not happen at all.
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdtempSync, readdirSync } from "node:fs";
import { createServer } from "node:http";
import os from "node:os";
import path from "node:path";
import { launchBrowser, median, ms, newPage, pageErrors, peakMemoryKiB, quantile, root, startProgram,
  stopProgram }
  from "./bench_support.mjs";

const programPath = path.resolve(process.argv[2] ?? process.env.ORVELLA_PROGRAM ??
  path.join(root, "build/orvella"));
const buildDir = path.dirname(programPath);
process.env.ORVELLA_BUILD = buildDir;
const { makeStore, pqaTool } = await import("../tests/browser/store_fixture.mjs");

const runs = Number.parseInt(process.env.ORVELLA_BENCH_RUNS ?? "10", 10);
const applications = 1000;
const memoryTargetKiB = 32 * 1024;
const settleMs = 150;

// The web server of the scenario's form: its answer is a Palm page.
const web = createServer((request, response) => {
  request.resume();
  request.on("end", () => {
    response.writeHead(200, { "Content-Type": "text/html" });
    response.end(`<html><head><title>Thank you</title><meta name="PalmComputingPlatform"
      content="true"></head><body><h2>Thank you</h2><p><a href="/later">Later</a></p></body></html>`);
  });
});
await new Promise((resolve) => web.listen(0, "127.0.0.1", resolve));
const webPort = web.address().port;

// A store of `applications` applications: copies of the City Guide beside
// the help.
function bigStore() {
  const store = makeStore(webPort);
  for (let i = 1; i < applications; i += 1) {
    copyFileSync(path.join(store, "Guide.pqa"), path.join(store, `App${String(i).padStart(4, "0")}.pqa`));
  }
  return store;
}

const scratch = () => mkdtempSync(path.join(os.tmpdir(), "orvella-bench-"));
const programEnv = () => ({ ...process.env, XDG_CONFIG_HOME: scratch(), XDG_CACHE_HOME: scratch() });
const start = (store, env = programEnv()) =>
  startProgram(programPath, ["--store", store, "--port", "0", "--no-browser"], env);
// Runs in the page before its own script: the time each click was taken,
// and `probe.when(test)`, which resolves to the time of the frame that
// first shows the page where `test()` holds, watched from the next click on
// (at once when `fromNow`).
function pageProbe() {
  const probe = {};
  window.__probe = probe;
  const clock = () => performance.timeOrigin + performance.now();
  addEventListener("click", () => { probe.tapAt = clock(); }, true);
  probe.when = (test) => new Promise((resolve) => {
    const check = () => {
      if (!test()) return false;
      const seenAt = clock();
      requestAnimationFrame(() => setTimeout(() => resolve({ seenAt, drawnAt: clock() }), 0));
      return true;
    };
    if (check()) return;
    const observer = new MutationObserver(() => { if (check()) observer.disconnect(); });
    // The view's document is drawn in the page region's shadow root.
    for (const root of [document.documentElement, document.getElementById("page")?.shadowRoot]) {
      if (root) observer.observe(root, { childList: true, subtree: true, characterData: true });
    }
  });
}

// From the program's start until its page shows every application.
async function startToList(browser, store) {
  const env = programEnv();
  const { context, page } = await newPage(browser, pageProbe);
  const running = await start(store, env);
  try {
    await page.goto(running.address);
    const drawn = await page.evaluate(([count]) =>
      window.__probe.when(() => document.getElementById("page").shadowRoot.querySelectorAll("a").length >= count), [applications]);
    const startedAt = performance.timeOrigin + running.startedAt;
    return { total: drawn.drawnAt - startedAt,
             toAddress: running.addressAt - running.startedAt };
  } finally {
    await context.close();
    await stopProgram(running);
  }
}

function timeProcess(file, args) {
  const begin = performance.now();
  execFileSync(file, args, { stdio: ["ignore", "ignore", "inherit"] });
  return performance.now() - begin;
}

// Taps on the first application's icon, each from the list page.
async function tapToPage(browser, store) {
  const { context, page } = await newPage(browser, pageProbe);
  const running = await start(store);
  const view = page.getByRole("region", { name: "Page" });
  const timings = [];
  try {
    await page.goto(running.address);
    await page.evaluate(([count]) =>
      window.__probe.when(() => document.getElementById("page").shadowRoot.querySelectorAll("a").length >= count), [applications]);
    for (let i = 0; i < runs * 3; i += 1) {
      const shown = page.evaluate(() => window.__probe.when(() =>
        [...document.getElementById("page").shadowRoot.querySelectorAll("h1, h2")].some((h) => h.textContent.trim() === "City Guide")));
      await view.getByRole("link", { name: "City Guide" }).first().click();
      const drawn = await shown;
      timings.push(drawn.drawnAt - (await page.evaluate(() => window.__probe.tapAt)));
      await page.waitForTimeout(settleMs);
      await page.getByRole("button", { name: "List", exact: true }).click();
      await page.waitForFunction(([count]) => document.getElementById("page").shadowRoot.querySelectorAll("a").length >= count,
                                 [applications]);
      await page.waitForTimeout(settleMs);
    }
    return { timings, peakKiB: peakMemoryKiB(running.child.pid) };
  } finally {
    await context.close();
    await stopProgram(running);
  }
}

// The end-to-end scenario on a small store; the program's peak memory.
async function scenarioMemory(browser) {
  const { context, page } = await newPage(browser, pageProbe);
  const running = await start(makeStore(webPort));
  const view = page.getByRole("region", { name: "Page" });
  const caption = (text) => page.locator("#title", { hasText: new RegExp(`^${text}$`) }).waitFor();
  const button = (name) => page.getByRole("button", { name, exact: true });
  try {
    await page.goto(running.address);
    for (let round = 0; round < 3; round += 1) {
      await view.getByRole("link", { name: "City Guide" }).click();
      await caption("City Guide");
      await view.getByRole("link", { name: "Places" }).click();
      await view.getByText("The harbour, the old town and the market.").waitFor();
      await button("Back").click();
      await view.getByRole("link", { name: "Opening hours" }).click();
      await view.getByText("Every day from nine to five.").waitFor();
      await button("Back").click();
      await caption("City Guide");
      await view.getByRole("button", { name: "Order" }).click();
      await caption("Thank you");
      await button("Back").click();
      await caption("City Guide");
      await button("Tools").click();
      await page.getByRole("menuitem", { name: "Help" }).click();
      await caption("Orvella Help");
      await button("Tools").click();
      await page.getByRole("menuitem", { name: "Settings..." }).click();
      const settings = page.getByRole("dialog", { name: "Dialog" });
      // The dialog's own OK: the main window's caption has one too.
      await settings.getByRole("button", { name: "OK", exact: true }).click();
      await settings.waitFor({ state: "detached" });
      await button("List").click();
      await caption("Tessaly");
    }
    return peakMemoryKiB(running.child.pid);
  } finally {
    await context.close();
    await stopProgram(running);
  }
}

const browser = await launchBrowser();
try {
  const store = bigStore();
  const listed = readdirSync(store).filter((name) => name.endsWith(".pqa")).length;
  const starts = [];
  const rebuilds = [];
  for (let i = 0; i < runs; i += 1) {
    starts.push(await startToList(browser, store));
    rebuilds.push(timeProcess(pqaTool, ["list", store]));
  }
  const pqaServes = [];
  for (let i = 0; i < runs; i += 1) {
    pqaServes.push(timeProcess(pqaTool, ["serve", store, "/App0001.pqa/", "--rewrite"]));
  }
  const taps = await tapToPage(browser, store);
  const scenarioKiB = await scenarioMemory(browser);

  const startMedian = median(starts.map((s) => s.total));
  const rebuildMedian = median(rebuilds);
  const tapMedian = median(taps.timings);
  const serveMedian = median(pqaServes);
  console.log(`program: ${programPath}`);
  console.log(`machine: ${os.availableParallelism()} cores, load average ${os.loadavg()[0].toFixed(1)} ` +
              "(other work on the machine slows every time below)");
  console.log(`start to the list page drawn, ${listed} applications (${runs} starts): median ` +
              `${ms(startMedian)}, 90th percentile ${ms(quantile(starts.map((s) => s.total), 0.9))}; ` +
              `the address printed after ${ms(median(starts.map((s) => s.toAddress)))}`);
  console.log(`yardstick, the index rebuild alone (pqa list, a process start included): median ` +
              `${ms(rebuildMedian)}; ratio ${(startMedian / rebuildMedian).toFixed(1)}`);
  console.log(`tap on an application's icon to its first page drawn (${taps.timings.length} taps): median ` +
              `${ms(tapMedian)}, 90th percentile ${ms(quantile(taps.timings, 0.9))}`);
  console.log(`yardstick, the same page served and rewritten by pqa serve (a process start included): ` +
              `median ${ms(serveMedian)}; ratio ${(tapMedian / serveMedian).toFixed(1)}`);
  console.log(`peak memory with ${listed} applications listed and opened: ${(taps.peakKiB / 1024).toFixed(1)} MiB`);
  const verdict = scenarioKiB < memoryTargetKiB ? "met" : "MISSED";
  console.log(`peak memory of the end-to-end scenario: ${(scenarioKiB / 1024).toFixed(1)} MiB; ` +
              `target < ${memoryTargetKiB / 1024} MiB: ${verdict}`);
  if (pageErrors.length > 0) {
    console.log(`errors in the page: ${pageErrors.join("; ")}`);
    process.exitCode = 1;
  }
} finally {
  await browser.close();
  web.close();
}
