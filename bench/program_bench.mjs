// Times the program in headless Chromium against a Release build of
// orvella: from its start to the list page drawn with a store of 1001
// applications (and to its icons shown), against the same browser showing
// the same list document, with its icons, as a static page of a plain
// loopback server, from navigation to drawn; from a tap on an
// application's icon of that list to its first page drawn, against the pqa
// tool serving the same page rewritten; and the program's peak memory
// while it runs the end-to-end scenario (an application, its links, a form
// posted to a loopback web server, the history, help and the settings).
//
//   node bench/program_bench.mjs [PROGRAM]
//
// PROGRAM (or ORVELLA_PROGRAM) defaults to build/orvella; the pqa tool and
// the store's pictures are taken from the same build directory.
// ORVELLA_BENCH_RUNS (10) is the number of starts, static pages and pqa
// runs, three times as many taps. These are measurements, not tests: the
// script fails only when something does not happen at all.
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdtempSync, readdirSync } from "node:fs";
import { createServer, request as httpRequest } from "node:http";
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
// The help, the City Guide and its copies.
const applications = 1001;
const memoryTargetKiB = 32 * 1024;
// The start to the list drawn, at most this many times the static page's.
const startRatioTarget = 1.5;
const tapTargetMs = 50;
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
  for (let i = 1; i <= applications - 2; i += 1) {
    copyFileSync(path.join(store, "Guide.pqa"), path.join(store, `App${String(i).padStart(4, "0")}.pqa`));
  }
  return store;
}

const scratch = () => mkdtempSync(path.join(os.tmpdir(), "orvella-bench-"));
const programEnv = () => ({ ...process.env, XDG_CONFIG_HOME: scratch(), XDG_CACHE_HOME: scratch() });
const start = (store, env = programEnv()) =>
  startProgram(programPath, ["--store", store, "--port", "0", "--no-browser"], env);
// The time since the epoch in milliseconds, alike in node and in the page.
const now = () => performance.timeOrigin + performance.now();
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

// Runs in a page: resolves to the time of the frame after the first one in
// which `count` images of the document (the view's, else the page's own)
// all show their pictures, checked at each animation frame.
function iconsShown(count) {
  return new Promise((resolve) => {
    const clock = () => performance.timeOrigin + performance.now();
    const check = () => {
      const root = document.getElementById("page")?.shadowRoot ?? document;
      const images = root.querySelectorAll("img");
      if (images.length >= count && [...images].every((image) => image.complete && image.naturalWidth > 0)) {
        requestAnimationFrame(() => setTimeout(() => resolve(clock()), 0));
        return;
      }
      requestAnimationFrame(check);
    };
    check();
  });
}

// Runs in the static page before it is parsed: `window.__static` resolves
// to the time of the frame that first shows `count` links, watched as the
// parser adds them.
function staticProbe(count) {
  const clock = () => performance.timeOrigin + performance.now();
  window.__static = new Promise((resolve) => {
    const observer = new MutationObserver(() => {
      if (document.querySelectorAll("a").length < count) return;
      observer.disconnect();
      const seenAt = clock();
      requestAnimationFrame(() => setTimeout(() => resolve({ seenAt, drawnAt: clock() }), 0));
    });
    observer.observe(document, { childList: true, subtree: true });
  });
}

// A GET of the program's with its key; resolves to the response, whose
// body the caller reads.
function programGet(address, pathname) {
  const url = new URL(address);
  const key = url.searchParams.get("token");
  return new Promise((resolve, reject) => {
    const sent = httpRequest({ host: url.hostname, port: url.port, path: pathname,
                               headers: { Authorization: `Bearer ${key}` } }, resolve);
    sent.on("error", reject);
    sent.end();
  });
}

async function bodyOf(response) {
  const chunks = [];
  for await (const chunk of response) chunks.push(chunk);
  return Buffer.concat(chunks);
}

// The list page as the program shows it: its document, from the first
// event of the stream (the whole state) once every image of the view is
// shown, and each image's bytes by the source the document gives it.
async function captureListPage(address) {
  for (let attempt = 0; attempt < 100; attempt += 1) {
    const stream = await programGet(address, "/events");
    let text = "";
    for await (const chunk of stream) {
      text += chunk.toString("utf8");
      if (text.includes("\n\n") && text.includes("data:")) break;
    }
    stream.destroy();
    const data = text.split("\n").find((line) => line.startsWith("data:")).slice(5);
    const entries = Object.values(JSON.parse(data).set);
    const view = entries.find((entry) => entry.kind === "htmlView" && entry.visible);
    const document = entries.find((entry) => entry.kind === "document" && entry.documentNumber === view?.documentNumber);
    if (view && document && view.images.length >= applications &&
        view.images.every((image) => image.state === "shown")) {
      const sources = [...document.document.matchAll(/<img[^>]*\ssrc=([^\s>]+)/gi)].map((found) => found[1]);
      const images = new Map();
      for (const image of view.images) {
        const response = await programGet(address, image.url);
        images.set(sources[image.index], { type: response.headers["content-type"], bytes: await bodyOf(response) });
      }
      return { html: document.document, images };
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error("the program never showed every image of its list page");
}

// A plain loopback server of the list page: its document at /list, its
// images at their sources.
async function serveStatically(listPage) {
  const server = createServer((request, response) => {
    const path = request.url.split("?")[0];
    const image = listPage.images.get(path);
    if (path === "/list") {
      response.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
      response.end(listPage.html);
    } else if (image) {
      response.writeHead(200, { "Content-Type": image.type });
      response.end(image.bytes);
    } else {
      response.writeHead(404);
      response.end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return server;
}

// From the navigation to the static list page until every link is drawn,
// and until every icon shows.
async function staticList(browser, address) {
  const { context, page } = await newPage(browser, staticProbe, applications);
  try {
    const startedAt = now();
    await page.goto(address, { waitUntil: "commit" });
    const drawn = await page.evaluate(() => window.__static);
    const iconsAt = await page.evaluate(iconsShown, applications);
    return { total: drawn.drawnAt - startedAt, icons: iconsAt - startedAt };
  } finally {
    await context.close();
  }
}

// From the program's start until its page shows every application, and
// until every icon shows; the first start also captures the list page as
// the program shows it.
async function startToList(browser, store, capture) {
  const env = programEnv();
  const { context, page } = await newPage(browser, pageProbe);
  const running = await start(store, env);
  try {
    await page.goto(running.address);
    const drawn = await page.evaluate(([count]) =>
      window.__probe.when(() => document.getElementById("page").shadowRoot.querySelectorAll("a").length >= count), [applications]);
    const iconsAt = await page.evaluate(iconsShown, applications);
    const startedAt = performance.timeOrigin + running.startedAt;
    return { total: drawn.drawnAt - startedAt, icons: iconsAt - startedAt,
             toAddress: running.addressAt - running.startedAt,
             listPage: capture ? await captureListPage(running.address) : null };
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
  for (let i = 0; i < runs; i += 1) {
    starts.push(await startToList(browser, store, i === 0));
  }
  const staticServer = await serveStatically(starts[0].listPage);
  const statics = [];
  try {
    const address = `http://127.0.0.1:${staticServer.address().port}/list`;
    for (let i = 0; i < runs; i += 1) statics.push(await staticList(browser, address));
  } finally {
    staticServer.close();
  }
  const pqaServes = [];
  for (let i = 0; i < runs; i += 1) {
    pqaServes.push(timeProcess(pqaTool, ["serve", store, "/App0001.pqa/", "--rewrite"]));
  }
  const taps = await tapToPage(browser, store);
  const scenarioKiB = await scenarioMemory(browser);

  const startMedian = median(starts.map((s) => s.total));
  const iconsMedian = median(starts.map((s) => s.icons));
  const staticMedian = median(statics.map((s) => s.total));
  const staticIconsMedian = median(statics.map((s) => s.icons));
  const startRatio = startMedian / staticMedian;
  const tapMedian = median(taps.timings);
  const serveMedian = median(pqaServes);
  console.log(`program: ${programPath}`);
  console.log(`machine: ${os.availableParallelism()} cores, load average ${os.loadavg()[0].toFixed(1)} ` +
              "(other work on the machine slows every time below)");
  console.log(`start to the list page drawn, ${listed} applications (${runs} starts): median ` +
              `${ms(startMedian)}, 90th percentile ${ms(quantile(starts.map((s) => s.total), 0.9))}; ` +
              `the address printed after ${ms(median(starts.map((s) => s.toAddress)))}; ` +
              `every icon shown after ${ms(iconsMedian)}`);
  console.log(`yardstick, the same list document (${starts[0].listPage.html.length} bytes, ` +
              `${starts[0].listPage.images.size} images) as a static page of a loopback server, from navigation ` +
              `(${runs} loads): drawn after ${ms(staticMedian)}, every icon shown after ${ms(staticIconsMedian)}; ` +
              `ratio ${startRatio.toFixed(2)} (icons ${(iconsMedian / staticIconsMedian).toFixed(2)}); ` +
              `target <= ${startRatioTarget}: ${startRatio <= startRatioTarget ? "met" : "MISSED"}`);
  console.log(`tap on an application's icon of that list to its first page drawn (${taps.timings.length} taps): ` +
              `median ${ms(tapMedian)}, 90th percentile ${ms(quantile(taps.timings, 0.9))}; ` +
              `target < ${tapTargetMs} ms: ${tapMedian < tapTargetMs ? "met" : "MISSED"}`);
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
