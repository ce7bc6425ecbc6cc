// A store for the real program in a temporary directory: the build's own
// pictures and help, and the test applications of apps/, built with the pqa
// tool after their PORT is replaced by the test web server's port.
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdtempSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

const buildDir = process.env.ORVELLA_BUILD ?? path.resolve(import.meta.dirname, "../../build-test");
export const pqaTool = path.join(buildDir, "tools/pqa/pqa");
const makePicture = path.join(buildDir, "tools/assets/make_store_picture");
const builtStore = path.join(buildDir, "PqaStore");

// Builds apps/NAME into FILE in `directory`, with PORT replaced in its pages.
export function buildApplication(name, file, title, directory, port) {
  const source = path.resolve(import.meta.dirname, "apps", name);
  const work = mkdtempSync(path.join(tmpdir(), `orvella-app-${name}-`));
  for (const entry of readdirSync(source)) {
    const from = path.join(source, entry);
    if (entry.endsWith(".pbm")) {
      execFileSync(makePicture, [from, path.join(work, entry.replace(/\.pbm$/, ".bmp"))]);
    } else {
      writeFileSync(path.join(work, entry), readFileSync(from, "latin1").replaceAll("PORT", String(port)), "latin1");
    }
  }
  const output = path.join(directory, file);
  execFileSync(pqaTool, ["build", work, "-o", output, "--name", file, "--title", title]);
  return output;
}

// A fresh store directory with the build's pictures, Help.pqa and the
// City Guide (Guide.pqa) pointing at `port`.
export function makeStore(port) {
  const store = mkdtempSync(path.join(tmpdir(), "orvella-store-"));
  for (const file of ["bigIcon.bmp", "smallIcon.bmp", "calendar.bmp", "time.bmp", "Help.pqa"]) {
    copyFileSync(path.join(builtStore, file), path.join(store, file));
  }
  buildApplication("guide", "Guide.pqa", "City Guide", store, port);
  return store;
}

// A directory outside the store, for a file the user imports.
export function scratchDirectory() {
  const directory = mkdtempSync(path.join(tmpdir(), "orvella-import-"));
  mkdirSync(directory, { recursive: true });
  return directory;
}
