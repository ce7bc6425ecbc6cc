// The display server under a flood, against a Release orvella_demo: a
// thousand idle connections, slow senders of one header byte a second, a
// request of endless headers without the token and twenty open event
// streams (many tabs) must neither keep the page's own requests waiting nor
// make the program grow.
//
//   node --test tests/flood/flood.test.mjs
//
// ORVELLA_DEMO names the program (build-release/tests/display/demo/orvella_demo
// unless it says). Node raises its own limit of open files to the hard one,
// and the program inherits it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import http from "node:http";
import net from "node:net";
import path from "node:path";
import { createInterface } from "node:readline";

const demoPath = process.env.ORVELLA_DEMO ??
  path.resolve(import.meta.dirname, "../../build-release/tests/display/demo/orvella_demo");

const idleConnections = 1000;
const slowSenders = 16;
const eventStreams = 20;
const floodBytes = 200 * 1024 * 1024;
const answerWithin = 1000;  // ms
const memoryCeiling = 64 * 1024;  // kB

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function startDemo() {
  const demo = spawn(demoPath, ["--port", "0", "--no-browser"], { stdio: ["ignore", "pipe", "inherit"] });
  const exited = new Promise((resolve) => demo.once("exit", resolve));
  const lines = createInterface({ input: demo.stdout });
  const address = await new Promise((resolve, reject) => {
    lines.once("line", resolve);
    demo.once("exit", () => reject(new Error("orvella_demo ended before printing its address")));
  });
  lines.on("line", () => {});
  const url = new URL(address);
  return { demo, exited, port: Number(url.port), token: url.searchParams.get("token") };
}

// The largest the program's resident memory has been, in kB.
function peakMemory(pid) {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  return Number(/^VmHWM:\s+(\d+) kB/m.exec(status)[1]);
}

function connect(port) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, "127.0.0.1", () => resolve(socket));
    socket.once("error", reject);
  });
}

// One request on a connection of its own; resolves to { status, ms }.
function timedRequest(port, method, requestPath, headers, body) {
  const start = performance.now();
  return new Promise((resolve, reject) => {
    const request = http.request({ host: "127.0.0.1", port, method, path: requestPath, agent: false,
                                   headers: { Host: `127.0.0.1:${port}`, ...headers } }, (response) => {
      response.resume();
      response.on("end", () => resolve({ status: response.statusCode, ms: performance.now() - start }));
    });
    request.setTimeout(10_000, () => request.destroy(new Error(`${method} ${requestPath} timed out`)));
    request.once("error", reject);
    request.end(body);
  });
}

test("a flood of idle, slow and oversized connections and open streams keeps no one waiting", async () => {
  const running = await startDemo();
  const { port, token } = running;
  const sockets = [];
  const timers = [];
  try {
    for (let i = 0; i < idleConnections; i++) {
      const socket = await connect(port);
      socket.on("error", () => {});
      sockets.push(socket);
    }

    const slowHead = `GET / HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nX-Slow: ${"s".repeat(64)}\r\n`;
    for (let i = 0; i < slowSenders; i++) {
      const socket = await connect(port);
      socket.on("error", () => {});
      sockets.push(socket);
      let at = 0;
      timers.push(setInterval(() => {
        if (!socket.destroyed) socket.write(slowHead[at++ % slowHead.length]);
      }, 1000));
    }

    // Endless header lines without the token, as fast as the server takes
    // them; it must stop taking them long before they end.
    const flood = await connect(port);
    sockets.push(flood);
    let flooded = 0;
    const floodEnded = new Promise((resolve) => {
      flood.once("close", resolve);
      flood.on("error", () => {});
    });
    (async () => {
      const line = `X-Flood: ${"f".repeat(1000)}\r\n`;
      flood.write(`GET /events HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n`);
      while (flooded < floodBytes && !flood.destroyed) {
        flooded += line.length;
        if (!flood.write(line)) {
          await Promise.race([new Promise((resolve) => flood.once("drain", resolve)), floodEnded]);
        }
      }
    })();

    const streams = [];
    for (let i = 0; i < eventStreams; i++) {
      streams.push(new Promise((resolve, reject) => {
        const request = http.get({ host: "127.0.0.1", port, path: "/events", agent: false,
                                   headers: { Authorization: `Bearer ${token}` } }, (response) => {
          response.once("data", () => resolve(response));
          response.on("error", () => {});
        });
        request.once("error", reject);
        sockets.push(request);
      }));
    }
    for (const stream of await Promise.all(streams)) assert.equal(stream.statusCode, 200);

    // An empty batch: taken by the program, whatever its windows.
    const action = JSON.stringify({ type: "actions", actions: [] });
    for (let round = 0; round < 5; round++) {
      const page = await timedRequest(port, "GET", "/", {});
      assert.equal(page.status, 200);
      assert.ok(page.ms < answerWithin, `the page took ${page.ms.toFixed(0)} ms`);
      const input = await timedRequest(port, "POST", "/input",
        { Authorization: `Bearer ${token}`, "Content-Type": "application/json" }, action);
      assert.equal(input.status, 204);
      assert.ok(input.ms < answerWithin, `an action took ${input.ms.toFixed(0)} ms`);
      await sleep(500);
    }

    await Promise.race([floodEnded, sleep(5000)]);
    assert.ok(flood.destroyed || flood.readableEnded, "the header flood was never cut off");
    assert.ok(flooded < floodBytes / 4, `the server read ${flooded} bytes of headers`);
    const peak = peakMemory(running.demo.pid);
    assert.ok(peak < memoryCeiling, `the program grew to ${peak} kB`);
    console.log(`peak memory ${peak} kB; the header flood was cut after ${flooded} bytes`);
  } finally {
    for (const timer of timers) clearInterval(timer);
    for (const socket of sockets) socket.destroy();
    running.demo.kill("SIGTERM");
    await running.exited;
  }
});
