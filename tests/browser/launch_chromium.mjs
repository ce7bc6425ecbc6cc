// Debian's Chromium, headless, with a fresh profile of its own (removed on
// close) and none of its own traffic, for the browser tests and benchmarks.
import { chromium } from "playwright-core";

const chromiumPath = process.env.ORVELLA_CHROMIUM ?? "/usr/bin/chromium";

export function launchChromium() {
  return chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking",
           "--disable-component-update", "--disable-sync", "--no-first-run"],
  });
}
