// Headless Chromium for the page tests: the system's Chromium (the one on
// PATH, or CHROMIUM names it) driven by playwright-core, and pages opened
// with every console error and uncaught exception collected.

import { execFileSync } from "node:child_process";
import { pathToFileURL } from "node:url";
import { chromium } from "playwright-core";

function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  return execFileSync("sh", ["-c", "command -v chromium || command -v chromium-browser"], {
    encoding: "utf8",
  }).trim();
}

export function launchChromium() {
  return chromium.launch({
    executablePath: chromiumPath(),
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync"],
  });
}

// Opens `file` in a new page, at the address's `hash` when one is given;
// `errors` collects what the page reports, from this page and from any page
// it navigates to.
export async function openFile(browser, file, hash = "") {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  const errors = [];
  page.on("console", (message) => {
    if (message.type() === "error") errors.push(message.text());
  });
  page.on("pageerror", (error) => errors.push(String(error)));
  await page.goto(pathToFileURL(file).href + hash);
  return { page, errors };
}

// Waits until the tick on show is decoded and drawn from.
export const ready = (page) => page.waitForFunction(() => window.viewer.ready, null, { timeout: 10000 });

// Moves the slider to `index`, once the replay is open, and waits for that
// tick to be decoded.
export async function seek(page, index) {
  await ready(page);
  await page.evaluate((i) => {
    const slider = document.getElementById("slider");
    slider.value = i;
    slider.dispatchEvent(new Event("input"));
  }, index);
  await ready(page);
}
