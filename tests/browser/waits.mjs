// The browser tests' waits, each told what the test expects at that point:
// when it never comes, the failure says so ("expected the settings dialog
// closed") before the bare timeout and its call log. They keep the page's
// default timeout (10 s, or a test's own), well inside the test's, so this is
// the failure reported.
import assert from "node:assert/strict";

function expected(what, error) {
  return new assert.AssertionError({ message: `expected ${what}\n${error.message}` });
}

// `locator` in `options.state` (visible unless given) within the timeout.
export async function waitFor(locator, what, options) {
  try {
    await locator.waitFor(options);
  } catch (error) {
    throw expected(what, error);
  }
}

// `fn(arg)` true in the page within the timeout; resolves to its handle.
export async function waitUntil(page, what, fn, arg, options) {
  try {
    return await page.waitForFunction(fn, arg, options);
  } catch (error) {
    throw expected(what, error);
  }
}
