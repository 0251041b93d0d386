// The compare page (arena compare --html) in headless Chromium: both games
// at the same tick, opening a few ticks before the first difference, one
// slider for both, and the clouds that differ marked in both.
//
// KELVANOR_ARENA: the arena, which compares and writes the page.
// KELVANOR_COMPARE_A, KELVANOR_COMPARE_B: the replays of two lockstep games
// of one seed that part at a tick past the fifth (optional; the tests are
// skipped without them).
// KELVANOR_LEAGUE_AB_DIR: the results directory of a league ab of two bots
// that play differently (optional): its report's compare pages are opened.

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { launchChromium, openFile } from "./browser.mjs";

const arena = process.env.KELVANOR_ARENA;
const replay_a = process.env.KELVANOR_COMPARE_A;
const replay_b = process.env.KELVANOR_COMPARE_B;
const ab_dir = process.env.KELVANOR_LEAGUE_AB_DIR;
const LEAD_TICKS = 5;

let browser;
before(async () => {
  browser = await launchChromium();
});
after(async () => {
  await browser?.close();
});

// What `arena compare --json` says of two replays.
function comparison(a, b) {
  const run = spawnSync(arena, ["compare", "--json", a, b], { encoding: "utf8" });
  assert.equal(run.status, 1, run.stderr);
  return JSON.parse(run.stdout);
}

// The viewer frames of a compare page, once both show tick `tick` drawn.
async function framesAt(page, tick) {
  await page.waitForFunction((t) => {
    const frames = ["frame-a", "frame-b"].map((id) => document.getElementById(id).contentWindow);
    return frames.every((w) => w && w.viewer && w.viewer.ready && w.viewer.tick === t);
  }, tick, { timeout: 15000 });
  const frames = [];
  for (const id of ["frame-a", "frame-b"]) {
    frames.push(await (await page.$("#" + id)).contentFrame());
  }
  return frames;
}

// What a viewer frame shows: its tick, the clouds marked and drawn, and
// where the differing clouds are drawn.
const shownIn = (frame, ids) => frame.evaluate((ids) => ({
  tick: window.viewer.tick,
  marks: window.viewer.marks,
  drawn: window.viewer.marksDrawn(),
  clouds: ids.map((id) => {
    const c = window.viewer.cloudsAt().find((cloud) => cloud.id === id);
    return c ? { id, ...window.viewer.canvasPointOf(c.x, c.y) } : null;
  }).filter((c) => c),
}), ids);

async function checkPage(file, expected) {
  const { page, errors } = await openFile(browser, file);
  const ids = expected.clouds.map((c) => c.id);
  assert.ok(ids.length > 0, "the games differ in some cloud");
  const open_tick = Math.max(expected.from_tick, expected.first_tick - LEAD_TICKS);
  let [a, b] = await framesAt(page, open_tick);
  assert.equal(await page.evaluate(() => window.compare.tick), open_tick);
  assert.equal(await page.$eval("#slider", (s) => Number(s.value)), open_tick);
  for (const frame of [a, b]) {
    const shown = await shownIn(frame, ids);
    assert.equal(shown.tick, open_tick);
    assert.deepEqual(shown.marks, ids);
    // Drawn at each cloud where it is in this game.
    assert.deepEqual(shown.drawn.map((m) => m.id).sort(), shown.clouds.map((c) => c.id).sort());
    for (const c of shown.clouds) {
      const m = shown.drawn.find((d) => d.id === c.id);
      assert.ok(Math.abs(m.x - c.x) < 0.5 && Math.abs(m.y - c.y) < 0.5, JSON.stringify({ m, c }));
    }
  }
  // One slider moves both, to the first difference, where the marked
  // clouds stand apart.
  await page.evaluate((t) => {
    const slider = document.getElementById("slider");
    slider.value = t;
    slider.dispatchEvent(new Event("input"));
  }, expected.first_tick);
  [a, b] = await framesAt(page, expected.first_tick);
  const at_a = await shownIn(a, ids), at_b = await shownIn(b, ids);
  for (const cloud of expected.clouds) {
    const in_a = at_a.clouds.find((c) => c.id === cloud.id);
    const in_b = at_b.clouds.find((c) => c.id === cloud.id);
    if (cloud.a && cloud.b) assert.ok(in_a && in_b);
    if (in_a && in_b && (cloud.change.x || cloud.change.y)) {
      assert.notDeepEqual([in_a.x, in_a.y], [in_b.x, in_b.y], "cloud " + cloud.id + " differs");
    }
  }
  // A step in one viewer moves the other and the slider.
  await a.click("#forward");
  await framesAt(page, expected.first_tick + 1);
  assert.equal(await page.$eval("#slider", (s) => Number(s.value)), expected.first_tick + 1);
  // One over the other, as a user picks.
  const side = await page.$eval("#frame-b", (f) => f.getBoundingClientRect().top);
  await page.click("#stacked");
  const stacked = await page.$eval("#frame-b", (f) => f.getBoundingClientRect().top);
  assert.ok(stacked > side + 100, `B's frame moved down (${side} -> ${stacked})`);
  assert.deepEqual(errors, []);
  await page.close();
}

test("the compare page shows both games at one tick, from before they part",
     { skip: !replay_a || !replay_b || !arena }, async () => {
  const expected = comparison(replay_a, replay_b);
  assert.equal(expected.same, false);
  assert.ok(expected.first_tick > LEAD_TICKS, "the games part after tick " + LEAD_TICKS);
  const file = path.join(mkdtempSync(path.join(os.tmpdir(), "compare-")), "compare.html");
  const run = spawnSync(arena, ["compare", replay_a, replay_b, "--html", file], { encoding: "utf8" });
  assert.equal(run.status, 1, run.stderr);
  await checkPage(file, expected);
});

test("an A/B test's report lists the seeds whose games part, each linked to its compare page",
     { skip: !ab_dir }, async () => {
  const { page, errors } = await openFile(browser, path.join(ab_dir, "report.html"));
  const rows = await page.$$eval("#differences tr[data-seed]", (trs) => trs.map((tr) => ({
    seed: Number(tr.dataset.seed),
    first_tick: Number(tr.dataset.firstTick),
    href: tr.querySelector("a")?.getAttribute("href"),
  })));
  assert.ok(rows.length > 0, "two bots that play differently part on some seed");
  await page.close();
  const seeds = new Set();
  for (const row of rows) {
    assert.ok(!seeds.has(row.seed), "each seed once");
    seeds.add(row.seed);
    assert.ok(row.href && existsSync(path.join(ab_dir, decodeURIComponent(row.href))), row.href);
  }
  // The page of the seed that moved most opens before its first difference.
  const file = path.join(ab_dir, decodeURIComponent(rows[0].href));
  const opened = await openFile(browser, file);
  const expected = await opened.page.evaluate(() => window.compare.comparison);
  assert.equal(expected.first_tick, rows[0].first_tick);
  await framesAt(opened.page, Math.max(expected.from_tick, rows[0].first_tick - LEAD_TICKS));
  assert.deepEqual(opened.errors, []);
  assert.deepEqual(errors, []);
  await opened.page.close();
});
