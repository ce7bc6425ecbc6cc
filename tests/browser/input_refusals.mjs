// An action that the program's state overtook on its way is refused through
// no fault of the page: its window is gone (404), or its view shows another
// document or a dialog has disabled its window meanwhile (409). The browser
// logs every refused request as an error; these two are left out of a test's
// problems, while a malformed action or one of an unknown type (400) still
// fails it.
export function isOvertakenActionLog(message) {
  return /status of 40[49] /.test(message.text()) &&
    new URL(message.location().url || "about:blank").pathname === "/input";
}
