// What the browser benchmarks share: starting a program that prints the
// screen's address, the headless browser, its process figures and medians.
import { spawn, execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import path from "node:path";
import { createInterface } from "node:readline";

export const root = path.resolve(import.meta.dirname, "..");
export const timeout = 30_000;

export function quantile(values, q) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
}
export const median = (values) => quantile(values, 0.5);
export const ms = (value) => `${value.toFixed(1)} ms`;

// Starts `program` with `args`; resolves to { child, address, exited,
// startedAt, addressAt } once it printed the screen's address. Its later
// output is read and dropped, so that a full pipe never stalls it.
export async function startProgram(program, args, env = process.env) {
  const startedAt = performance.now();
  const child = spawn(program, args, { stdio: ["ignore", "pipe", "inherit"], env });
  const exited = new Promise((resolve) => child.once("exit", resolve));
  const lines = createInterface({ input: child.stdout });
  const address = await new Promise((resolve, reject) => {
    lines.on("line", (line) => {
      const found = /(http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]+)/.exec(line);
      if (found) resolve(found[1]);
    });
    child.once("error", reject);
    child.once("exit", () => reject(new Error(`${program} ended before printing its address`)));
  });
  return { child, address, exited, startedAt, addressAt: performance.now() };
}

export async function stopProgram(running) {
  if (running.child.exitCode === null) running.child.kill("SIGTERM");
  await running.exited;
}

// A process's CPU time so far (user and system), in milliseconds.
const ticksPerSecond = Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }));
export function cpuMs(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  // Fields after the command name, which is in parentheses and may hold spaces.
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return ((Number(fields[11]) + Number(fields[12])) * 1000) / ticksPerSecond;
}

// A process's peak resident memory so far, in KiB.
export function peakMemoryKiB(pid) {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  return Number(/^VmHWM:\s+(\d+) kB/m.exec(status)[1]);
}

// The errors of every page made by newPage, for the benchmark to report.
export const pageErrors = [];

// A page of a fresh context that runs `init(argument)` before the page's own
// script.
export async function newPage(browser, init, argument) {
  const context = await browser.newContext();
  const page = await context.newPage();
  page.setDefaultTimeout(timeout);
  page.on("pageerror", (error) => pageErrors.push(error.message));
  await page.addInitScript(init, argument);
  return { context, page };
}

// Chromium as the browser tests launch it (playwright-core from their
// node_modules).
export { launchChromium as launchBrowser } from "../tests/browser/launch_chromium.mjs";
