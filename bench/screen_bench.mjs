// Times the screen in headless Chromium against orvella_demo (a Release
// build): a tap on a link until the next 20 KB page is drawn, next to a tap
// whose answer is only a status label; the status storm (the demo's CPU
// time, the page's longest gap between frames, the last value arriving);
// and the weight of the page and its files.
//
//   node bench/screen_bench.mjs [DEMO]
//
// DEMO (or ORVELLA_DEMO) defaults to build/tests/display/demo/orvella_demo;
// ORVELLA_CHROMIUM to /usr/bin/chromium; ORVELLA_BENCH_RUNS (60) is the
// number of timed taps of each kind. These are measurements, not tests:
// the script fails only when something does not happen at all.
import { readFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { cpuMs, launchBrowser, median, ms, newPage, pageErrors, quantile, root, startProgram, stopProgram, timeout }
  from "./bench_support.mjs";

const demoPath = path.resolve(process.argv[2] ?? process.env.ORVELLA_DEMO ??
  path.join(root, "build/tests/display/demo/orvella_demo"));
const runs = Number.parseInt(process.env.ORVELLA_BENCH_RUNS ?? "60", 10);
// Taps before the timed ones: the first documents warm the page's code.
const warmUpRuns = 5;
// After each timed tap: the view's follow-up actions (title, images, fields,
// boxes) and the program's answers to them settle before the next tap.
const settleMs = 150;
const tapTargetMs = 50;
const stormChanges = 10000;

// The page's limit, read from where the program declares it.
function pageLimitBytes() {
  const header = readFileSync(path.join(root, "src/display/embedded_assets.h"), "utf8");
  const match = /kMaxScreenPageBytes\s*=\s*(\d+)\s*\*\s*(\d+)\s*;/.exec(header);
  if (!match) throw new Error("embedded_assets.h declares no kMaxScreenPageBytes");
  return Number(match[1]) * Number(match[2]);
}

// Starts the demo; resolves to { child, address, exited }.
const startDemo = (extra) => startProgram(demoPath, ["--port", "0", "--no-browser", ...extra]);

// Runs in the page before its own script: notes the time of every click,
// of the answer to the page's first action after it, of every event of the
// stream and of sanitising, and watches a node for the text that ends a
// measurement. "Drawn" is a task posted after the frame that shows the new
// content: posted at once when the content was attached in an animation
// frame callback (the frame's style, layout and paint follow that callback
// in the same task), else from the next animation frame.
function pageProbe() {
  const probe = { messages: [], sanitizeMs: [], actions: [], armed: null, inFrame: false };
  window.__bench = probe;
  addEventListener("click", () => { probe.tapAt = performance.now(); }, true);
  // The page reads its stream through fetch: each event's arrival is
  // noted as its bytes pass on to the page. Only posts to /input are
  // actions.
  const nativeFetch = window.fetch.bind(window);
  const watchEvents = (response) => {
    const decoder = new TextDecoder();
    let pending = "";
    const notes = new TransformStream({
      transform(chunk, controller) {
        pending += decoder.decode(chunk, { stream: true });
        let end;
        while ((end = pending.indexOf("\n\n")) >= 0) {
          const data = pending.slice(0, end).split("\n").filter((line) => line.startsWith("data:"));
          if (data.length > 0) {
            probe.messages.push({ at: performance.now(), bytes: data.join("\n").length });
          }
          pending = pending.slice(end + 2);
        }
        controller.enqueue(chunk);
      },
    });
    return new Response(response.body.pipeThrough(notes),
                        { status: response.status, statusText: response.statusText, headers: response.headers });
  };
  window.fetch = (resource, options) => {
    const url = String(resource);
    if (url.startsWith("/events")) {
      return nativeFetch(resource, options).then((response) => (response.ok ? watchEvents(response) : response));
    }
    if (!url.startsWith("/input")) return nativeFetch(resource, options);
    const action = { start: performance.now() };
    probe.actions.push(action);
    return nativeFetch(resource, options).then((response) => {
      action.end = performance.now();
      return response;
    });
  };
  const nativeFrame = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) => nativeFrame((time) => {
    probe.inFrame = true;
    try {
      callback(time);
    } finally {
      // After the mutation observers the callback woke.
      queueMicrotask(() => { probe.inFrame = false; });
    }
  });
  let purify;
  Object.defineProperty(window, "DOMPurify", {
    configurable: true,
    get: () => purify,
    set: (value) => {
      const sanitize = value.sanitize.bind(value);
      value.sanitize = (...args) => {
        const start = performance.now();
        const result = sanitize(...args);
        probe.sanitizeMs.push([start, performance.now()]);
        return result;
      };
      purify = value;
    },
  });
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    if (probe.armed) probe.armed.drawnAt = performance.now();
    if (probe.armed) probe.result = probe.armed;
    probe.armed = null;
  };
  // Waits for the node `selector` (its first heading, if it has one) to
  // show `text`; the next click starts the measurement.
  probe.arm = (selector, text) => {
    probe.messages = [];
    probe.sanitizeMs = [];
    probe.actions = [];
    probe.result = null;
    probe.tapAt = null;
    // The view's document is drawn in the page region's shadow root.
    const host = document.querySelector(selector);
    const node = host.shadowRoot ?? host;
    const armed = { selector, text };
    probe.armed = armed;
    const observer = new MutationObserver(() => {
      if ((node.querySelector("h1") ?? node).textContent !== text || armed.domAt) return;
      armed.domAt = performance.now();
      observer.disconnect();
      if (probe.inFrame) channel.port2.postMessage(null);
      else nativeFrame(() => channel.port2.postMessage(null));
    });
    observer.observe(node, { childList: true, subtree: true, characterData: true });
  };
  probe.take = () => {
    const result = probe.result;
    const tap = probe.tapAt;
    const documentEvent = probe.messages.reduce((a, b) => (b.bytes > (a?.bytes ?? -1) ? b : a), null);
    const firstEvent = probe.messages[0];
    const firstAction = probe.actions[0];
    const sanitize = probe.sanitizeMs[probe.sanitizeMs.length - 1];
    return {
      total: result.drawnAt - tap,
      toDom: result.domAt - tap,
      toFirstAnswer: firstAction?.end ? firstAction.end - tap : null,
      toFirstEvent: firstEvent ? firstEvent.at - tap : null,
      // An earlier event of the same tap (the status label) made the
      // document wait for the server's next frame.
      documentFirst: probe.messages.indexOf(documentEvent) === 0,
      toDocumentEvent: documentEvent ? documentEvent.at - tap : null,
      documentBytes: documentEvent ? documentEvent.bytes : 0,
      sanitizeStart: sanitize ? sanitize[0] - tap : null,
      sanitize: sanitize ? sanitize[1] - sanitize[0] : null,
      sanitizeEnd: sanitize ? sanitize[1] - tap : null,
    };
  };
}

// Taps `count` times, each on the locator `next()` gives after arming the
// probe with what the tap must show; resolves to the timings of each.
async function timeTaps(page, count, next) {
  const timings = [];
  for (let i = 0; i < count; i += 1) {
    const { selector, text, locator } = next();
    await page.evaluate(([s, t]) => window.__bench.arm(s, t), [selector, text]);
    await locator.click();
    await page.waitForFunction(() => window.__bench.result, null, { timeout });
    timings.push(await page.evaluate(() => window.__bench.take()));
    await page.waitForTimeout(settleMs);
  }
  return timings;
}

async function tapBenchmarks(browser) {
  const running = await startDemo(["--bench-pages"]);
  const { context, page } = await newPage(browser, pageProbe);
  // What the page loads: every answer but the stream, the actions and images.
  const loads = [];
  page.on("response", (response) => {
    const url = new URL(response.url());
    if (url.pathname === "/events" || url.pathname === "/input" || url.pathname.startsWith("/image/")) return;
    loads.push(response.body().then((body) => [url.pathname, body.length]));
  });
  try {
    await page.goto(running.address);
    const view = page.getByRole("region", { name: "Page" });
    await view.getByRole("heading", { name: "Page 1", exact: true }).waitFor();
    await page.waitForTimeout(settleMs);
    const files = await Promise.all(loads);

    let shown = 1;
    const nextPage = () => {
      shown += 1;
      return { selector: "#page", text: `Page ${shown}`,
               locator: view.getByRole("link", { name: "Next page", exact: true }) };
    };
    await timeTaps(page, warmUpRuns, nextPage);
    const pages = await timeTaps(page, runs, nextPage);

    await page.getByRole("button", { name: "List", exact: true }).click();
    await page.getByRole("status").filter({ hasText: "List page" }).waitFor();
    let back = false;
    const toggle = () => {
      back = !back;
      const name = back ? "Back" : "Forward";
      return { selector: "#status", text: name,
               locator: page.getByRole("button", { name, exact: true }) };
    };
    await timeTaps(page, warmUpRuns, toggle);
    const labels = await timeTaps(page, runs, toggle);
    return { pages, labels, files };
  } finally {
    await context.close();
    await stopProgram(running);
  }
}

// Runs in the page before its own script: from the first "Status N" drawn
// until "Status LAST", the longest time between two animation frames.
function stormProbe(last) {
  const storm = { firstSeen: null, lastSeenAt: null, longestGap: 0, frames: 0 };
  window.__storm = storm;
  let previous = null;
  const frame = (now) => {
    const text = document.getElementById("status")?.textContent ?? "";
    const match = /^Status (\d+)$/.exec(text);
    if (match && storm.firstSeen === null) {
      storm.firstSeen = Number(match[1]);
      storm.startedAt = now;
    } else if (storm.firstSeen !== null && previous !== null) {
      storm.longestGap = Math.max(storm.longestGap, now - previous);
      storm.frames += 1;
    }
    previous = now;
    if (match && Number(match[1]) === last) {
      storm.lastSeenAt = now;
      return;
    }
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
}

async function stormBenchmark(browser) {
  const { context, page } = await newPage(browser, stormProbe, stormChanges);
  const startedAt = performance.now();
  const running = await startDemo(["--status-storm"]);
  try {
    const cpuBefore = cpuMs(running.child.pid);
    await page.goto(running.address);
    const arrived = await page.waitForFunction(() => window.__storm.lastSeenAt !== null, null, { timeout })
      .then(() => true, () => false);
    const cpuAfter = cpuMs(running.child.pid);
    const wall = performance.now() - startedAt;
    const storm = await page.evaluate(() => window.__storm);
    return { arrived, cpu: cpuAfter - cpuBefore, wall, ...storm };
  } finally {
    await context.close();
    await stopProgram(running);
  }
}

const browser = await launchBrowser();
try {
  const { pages, labels, files } = await tapBenchmarks(browser);
  const storm = await stormBenchmark(browser);
  const limit = pageLimitBytes();
  const weight = files.reduce((sum, [, bytes]) => sum + bytes, 0);

  const totals = pages.map((t) => t.total);
  const stage = (pick) => ms(median(pages.map(pick).filter((v) => v !== null)));
  const labelTotals = labels.map((t) => t.total);
  console.log(`demo: ${demoPath}`);
  console.log(`machine: ${os.availableParallelism()} cores, load average ${os.loadavg()[0].toFixed(1)} ` +
              "(other work on the machine slows every time below)");
  console.log(`page weight: ${weight} bytes in ${files.length} files ` +
              `(${files.map(([name, bytes]) => `${name} ${bytes}`).join(", ")}); ` +
              `limit ${limit}: ${weight < limit ? "met" : "MISSED"}`);
  console.log(`status storm: the last value ${storm.arrived ? "arrived" : "did NOT arrive"}; ` +
              `the demo's CPU time ${storm.cpu.toFixed(0)} ms for ${stormChanges} changes ` +
              `(${ms(storm.wall)} from its start to the last value drawn); ` +
              `the page drew from "Status ${storm.firstSeen}" on in ${storm.frames} frames, ` +
              `longest gap between frames ${ms(storm.longestGap)}`);
  console.log("tap to drawn, where the time goes (medians, from the tap): " +
              `tap action answered ${stage((t) => t.toFirstAnswer)}, ` +
              `document event (${median(pages.map((t) => t.documentBytes))} bytes) ` +
              `${stage((t) => t.toDocumentEvent)} (the tap's first event in ` +
              `${pages.filter((t) => t.documentFirst).length} of ${pages.length} taps), drawing starts ${stage((t) => t.sanitizeStart)}, ` +
              `sanitising takes ${stage((t) => t.sanitize)}, in the DOM ${stage((t) => t.toDom)}, ` +
              `drawn ${stage((t) => t.total)}`);
  console.log(`yardstick, tap to status label drawn (${runs} taps): median ${ms(median(labelTotals))}, ` +
              `90th percentile ${ms(quantile(labelTotals, 0.9))}; its event ` +
              `${ms(median(labels.map((t) => t.toFirstEvent)))} after the tap`);
  const verdict = median(totals) < tapTargetMs ? "met" : "MISSED";
  console.log(`tap to drawn (${runs} taps, 20 KB page): median ${ms(median(totals))}, ` +
              `90th percentile ${ms(quantile(totals, 0.9))}; target < ${tapTargetMs} ms: ${verdict}`);
  if (pageErrors.length > 0) {
    console.log(`errors in the page: ${pageErrors.join("; ")}`);
    process.exitCode = 1;
  }
  if (!storm.arrived) process.exitCode = 1;
} finally {
  await browser.close();
}
