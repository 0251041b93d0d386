// The live view in headless Chromium: the arena plays a realtime game with
// two bots and --live; one page follows it from the start, another opens
// late, and both end on the replay's last tick.
//
// KELVANOR_ARENA: the arena to run; KELVANOR_PLAYER: the bot it starts twice.
// KELVANOR_PYBOT and KELVANOR_GREEDY (optional): the commands of the sample
// players, for a game whose drawings a page shows while it is played.
// The game's arena listens on port 1986: run this in a network namespace of
// its own (scripts/test viewer does, with unshare -n).

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtempSync, readlinkSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { launchChromium, openFile } from "./browser.mjs";

const arena_path = process.env.KELVANOR_ARENA;
const player_path = process.env.KELVANOR_PLAYER;
const pybot_command = process.env.KELVANOR_PYBOT;
const greedy_path = process.env.KELVANOR_GREEDY;
if (!arena_path || !player_path) {
  throw new Error("KELVANOR_ARENA and KELVANOR_PLAYER name the arena and the bot to run");
}

// Port 1986 is the machine's in its own network; this test needs one of its own.
function ownNetwork() {
  try {
    return readlinkSync("/proc/self/ns/net") !== readlinkSync("/proc/1/ns/net");
  } catch {
    return true;  // not readable: nothing to compare
  }
}
if (!ownNetwork()) {
  throw new Error("run the live view test in a network namespace of its own: " +
                  "unshare -n bash -c 'ip link set lo up; node --test tests/live.test.mjs'");
}

const out_dir = mkdtempSync(path.join(os.tmpdir(), "kelvanor-live-"));
let browser;
let arena;
before(async () => {
  browser = await launchChromium();
});
after(async () => {
  await browser?.close();
  if (arena && arena.exitCode === null) arena.kill("SIGTERM");
  rmSync(out_dir, { recursive: true, force: true });
});

// Starts the arena; resolves with the live view's address once it is printed.
function startArena(args) {
  arena = spawn(arena_path, args, { stdio: ["ignore", "pipe", "pipe"] });
  let output = "";
  let errors = "";
  arena.stderr.on("data", (d) => { errors += d; });
  const exited = new Promise((resolve) => arena.on("exit", (code) => resolve({ code, output, errors })));
  const url = new Promise((resolve, reject) => {
    arena.stdout.on("data", (d) => {
      output += d;
      const m = /^live view: (\S+)$/m.exec(output);
      if (m) resolve(m[1]);
    });
    exited.then(() => reject(new Error("the arena ended before it printed its live view: " + errors)));
  });
  return { url, exited };
}

async function open(url) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  const errors = [];
  page.on("console", (message) => {
    if (message.type() === "error") errors.push(message.text());
  });
  page.on("pageerror", (error) => errors.push(String(error)));
  await page.goto(url);
  return { page, errors };
}

const arrived = (page) => page.evaluate(() => document.getElementById("slider").max | 0);

test("two pages follow a realtime game, one opened late, to the replay's last tick", async () => {
  const ticks = 50;
  const { url, exited } = startArena(["--seed", "11", "--ticks", String(ticks), "--rate", "10",
    "--live", "0", "--out", out_dir, "--bot", player_path, "--bot", player_path]);
  const early = await open(await url);
  assert.match(await early.page.locator("#live-status").textContent(), /^live: /);
  await early.page.waitForFunction(() => window.viewer.tick >= 15, null, { timeout: 20000 });
  // The page knows the replay being written and the bots' folder, whole,
  // for its command that starts a game from one of its ticks.
  const place = await early.page.evaluate(() => ({
    replay: window.viewer.live.model.fileName, folder: window.viewer.live.model.bots.folder }));
  assert.ok(path.isAbsolute(place.replay || "") && place.replay.endsWith("replay-11.jsonl.gz"),
            JSON.stringify(place));
  assert.ok(path.isAbsolute(place.folder || ""), JSON.stringify(place));
  assert.equal(await early.page.evaluate(() => window.viewer.live.following), true);

  // Opened late: it is sent the game so far, from tick 0, and follows.
  const late = await open(await url);
  await late.page.waitForFunction(() => window.viewer.tick >= 15, null, { timeout: 10000 });
  assert.equal(await late.page.evaluate(() => window.viewer.live.following), true);
  await late.page.keyboard.press("Home");
  assert.equal(await late.page.evaluate(() => window.viewer.tick), 0);
  assert.match(await late.page.locator("#live-status").textContent(), /held/);

  // Pause holds the view while the game goes on; "live" goes back to the head.
  await early.page.click("#play");
  const held_at = await early.page.evaluate(() => window.viewer.index);
  const had = await arrived(early.page);
  await early.page.waitForFunction((n) => (document.getElementById("slider").max | 0) >= n + 5, had,
                                   { timeout: 10000 });
  assert.equal(await early.page.evaluate(() => window.viewer.index), held_at);
  assert.match(await early.page.locator("#live-status").textContent(), /held/);
  await early.page.click("#live");
  const head = await arrived(early.page);
  assert.ok(await early.page.evaluate(() => window.viewer.index) >= head - 1);
  assert.equal(await early.page.evaluate(() => window.viewer.live.following), true);
  await late.page.click("#live");

  const { code, errors: arena_errors } = await exited;
  assert.equal(code, 0, arena_errors);
  // The replay file (format 2) opened from disk in the page the arena wrote
  // beside it: the same viewer, its last tick decoded from a keyframe and
  // the changes after it.
  const run = path.join(out_dir, "seed-11");
  const file = await openFile(browser, path.join(run, "replay-11.html"));
  await file.page.waitForFunction(() => window.viewer.ready);
  await file.page.keyboard.press("End");
  await file.page.waitForFunction(() => window.viewer.ready);
  const shown = (page) => page.evaluate(() => ({
    tick: window.viewer.tick,
    count: (document.getElementById("slider").max | 0) + 1,
    clouds: window.viewer.cloudsAt().map(({ id, kind, owner, vapour, vx, vy, x, y }) =>
      ({ id, kind, owner, vapour, vx, vy, x, y })),
  }));
  const from_file = await shown(file.page);
  assert.equal(await file.page.evaluate(() => window.viewer.header.format), 2);
  assert.ok(from_file.count > 30, "the game has its ticks");
  assert.ok(from_file.clouds.length > 0);
  assert.deepEqual(file.errors, []);

  const ended = /after (\d+) ticks/.exec(await file.page.locator("#result").textContent());
  assert.ok(ended, "the replay has its footer");
  assert.equal(from_file.tick, Number(ended[1]));
  await file.page.close();
  for (const { page } of [early, late]) {
    await page.waitForFunction(() => window.viewer.live.ended, null, { timeout: 10000 });
    assert.deepEqual(await shown(page), from_file);
    assert.equal(await page.locator("#live-status").textContent(), "live: game over");
    assert.match(await page.locator("#result").textContent(), /Ended: /);
  }

  // The replay file opened in a live page, then "live" goes back to the game.
  await late.page.setInputFiles("#file", path.join(run, "replay-11.jsonl.gz"));
  await late.page.waitForFunction(() => window.viewer.ready &&
    window.viewer.header !== window.viewer.live.header && window.viewer.header.format === 2);
  assert.equal(await late.page.evaluate(() => window.viewer.live.following), false);
  await late.page.keyboard.press("End");
  await late.page.waitForFunction(() => window.viewer.ready);
  assert.deepEqual(await shown(late.page), from_file);
  await late.page.click("#live");
  assert.equal(await late.page.evaluate(() => window.viewer.live.following), true);
  assert.deepEqual(await shown(late.page), from_file);

  for (const { page, errors } of [early, late]) {
    assert.deepEqual(errors, []);
    await page.close();
  }
});

test("a page shows the bots' drawings on their tick while a realtime game is played", { skip: !pybot_command || !greedy_path }, async () => {
  const { url, exited } = startArena(["--seed", "5", "--ticks", "80", "--rate", "10", "--live", "0",
    "--out", out_dir, "--bot", pybot_command, "--bot", greedy_path]);
  const { page, errors } = await open(await url);
  // Following the game: at some tick on show both players have drawn, the
  // game still going on.
  const seen = await (await page.waitForFunction(() => {
    const v = window.viewer;
    if (v.tick <= 0 || ![0, 1].every((p) => v.drawingsAt(p).some((d) => d.kind === "point"))) return null;
    return { tick: v.tick, ended: v.live.ended, listed: document.getElementById("drawn-list-0").children.length };
  }, null, { timeout: 30000, polling: 20 })).jsonValue();
  assert.equal(seen.ended, false, "the drawings came while the game was played");
  assert.ok(seen.listed > 0, "the list beside the output names them");
  // Held there (the game's first tick is 0, so a tick is its index), each
  // player's meeting point is drawn at its place.
  const seek = (p, tick) => p.evaluate((t) => {
    const slider = document.getElementById("slider");
    slider.value = t;
    slider.dispatchEvent(new Event("input"));
  }, tick);
  const held = seen.tick;
  await seek(page, held);
  assert.equal(await page.evaluate(() => window.viewer.live.following), false);
  assert.equal(await page.evaluate(() => window.viewer.tick), held);
  const points = await page.evaluate(() => [0, 1].map((p) => window.viewer.drawingsAt(p).find((d) => d.kind === "point")));
  assert.equal(points.filter(Boolean).length, 2);
  for (const point of points) {
    const rgb = await page.evaluate(([x, y]) => {
      window.viewer.drawNow();
      const at = window.viewer.canvasPointOf(x, y);
      return [...document.getElementById("world").getContext("2d").getImageData(Math.floor(at.x), Math.floor(at.y), 1, 1).data.slice(0, 3)];
    }, point.numbers);
    assert.ok([[255, 255, 255], [0x4b, 0xd6, 0xe8]].some((c) => c.every((v, i) => v === rgb[i])), `the point at ${point.numbers}: ${rgb}`);
  }

  const { code, errors: arena_errors } = await exited;
  assert.equal(code, 0, arena_errors);
  // What the page was streamed of that tick is what the replay file holds.
  await page.waitForFunction(() => window.viewer.live.ended, null, { timeout: 10000 });
  const drawn = (p) => p.evaluate(() => [0, 1].map((i) => window.viewer.drawingsAt(i)));
  const streamed = await drawn(page);
  const file = await openFile(browser, path.join(out_dir, "seed-5", "replay-5.html"));
  await file.page.waitForFunction(() => window.viewer.ready);
  await seek(file.page, held);
  await file.page.waitForFunction((t) => window.viewer.ready && window.viewer.tick === t, held);
  assert.deepEqual(await drawn(file.page), streamed);
  assert.deepEqual(file.errors, []);
  await file.page.close();
  assert.deepEqual(errors, []);
  await page.close();
});

test("a page opened at a tick holds there once it is played, and the address follows the view", async () => {
  const { url, exited } = startArena(["--seed", "12", "--ticks", "60", "--rate", "20", "--live", "0",
    "--out", out_dir, "--bot", player_path, "--bot", player_path]);
  const address = await url;
  // Opened before its tick is played: held, waiting for it, then on it.
  const early = await open(address + "#tick=30");
  await early.page.waitForFunction(() => window.viewer.tick === 30, null, { timeout: 20000 });
  assert.equal(await early.page.evaluate(() => window.viewer.live.following), false);
  const had = await arrived(early.page);
  await early.page.waitForFunction((n) => (document.getElementById("slider").max | 0) >= n + 5, had, { timeout: 10000 });
  assert.equal(await early.page.evaluate(() => window.viewer.tick), 30);
  assert.match(await early.page.locator("#live-status").textContent(), /^live: held$/);
  // Opened at a tick already played: at once on it.
  const late = await open(address + "#tick=5");
  await late.page.waitForFunction(() => window.viewer.tick === 5 && window.viewer.ready, null, { timeout: 10000 });
  assert.equal(await late.page.evaluate(() => window.viewer.live.following), false);
  // A step writes the tick into the address; "live" follows the game again,
  // and the address names no tick then, so that opening it again follows too.
  await late.page.keyboard.press("ArrowRight");
  await late.page.waitForFunction(() => location.hash === "#tick=6", null, { timeout: 5000 });
  await late.page.click("#live");
  await late.page.waitForFunction(() => location.hash === "", null, { timeout: 5000 });
  assert.equal(await late.page.evaluate(() => window.viewer.live.following), true);
  const { code, errors: arena_errors } = await exited;
  assert.equal(code, 0, arena_errors);
  for (const { page, errors } of [early, late]) {
    assert.deepEqual(errors, []);
    await page.close();
  }
});
