// The replay viewer in headless Chromium, driven by playwright-core.
//
// KELVANOR_VIEWER_PAGE: a page written by the arena, with its replay inside.
// KELVANOR_VIEWER_REPLAY: the replay file of that page, for the file picker.
// KELVANOR_VIEWER_LARGE_PAGE: a page of a large game, to time (optional).
// KELVANOR_VIEWER_SHOT: where to save a screenshot (optional).
// KELVANOR_ARENA: the arena, to start a game from a tick of that replay
// with its bots (optional; in a network of its own where it can be).
// Chromium is the one on PATH, or CHROMIUM names it (browser.mjs).

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import { gzipSync } from "node:zlib";
import { fileURLToPath, pathToFileURL } from "node:url";
import path from "node:path";
import { launchChromium, openFile, ready, seek } from "./browser.mjs";
import { botsOffset, botsRecords, readReplay, withBots } from "./replay_bytes.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const page_path = process.env.KELVANOR_VIEWER_PAGE;
const replay_path = process.env.KELVANOR_VIEWER_REPLAY;
const shot_path = process.env.KELVANOR_VIEWER_SHOT;
const arena_path = process.env.KELVANOR_ARENA;
if (!page_path || !replay_path) {
  throw new Error("KELVANOR_VIEWER_PAGE and KELVANOR_VIEWER_REPLAY name the files to test");
}
const replay_bytes = readFileSync(replay_path);
const replay_lines = readReplay(replay_path);
const replay_ticks = replay_lines.filter((r) => r.type === "tick");

let browser;
before(async () => {
  browser = await launchChromium();
});
after(async () => {
  await browser?.close();
});

const open = (file, hash) => openFile(browser, file, hash);

const tickLabel = (page) => page.locator("#tick-label").textContent();

test("the page opens its embedded replay with no console error", async () => {
  const { page, errors } = await open(page_path);
  await ready(page);
  const last = replay_ticks[replay_ticks.length - 1].tick;
  assert.equal(await tickLabel(page), `tick 0 / ${last}`);
  assert.equal(await page.evaluate(() => window.viewer.cloudsAt().length), replay_ticks[0].clouds.length);
  assert.match(await page.locator("#result").textContent(), /Ended: /);
  assert.deepEqual(errors, []);
  await page.close();
});

test("play advances the tick, and pauses again", async () => {
  const { page, errors } = await open(page_path);
  await ready(page);
  await page.selectOption("#speed", "4");
  await page.click("#play");
  await page.waitForFunction(() => window.viewer.tick >= 5, null, { timeout: 10000 });
  await page.click("#play");
  const paused_at = await page.evaluate(() => window.viewer.tick);
  await page.waitForTimeout(300);
  assert.equal(await page.evaluate(() => window.viewer.tick), paused_at);
  assert.deepEqual(errors, []);
  await page.close();
});

test("the slider and the keys move the frame", async () => {
  const { page, errors } = await open(page_path);
  await ready(page);
  const last = replay_ticks.length - 1;
  await page.evaluate(() => {
    const slider = document.getElementById("slider");
    slider.value = 50;
    slider.dispatchEvent(new Event("input"));
  });
  assert.equal(await page.evaluate(() => window.viewer.index), 50);
  assert.equal(await tickLabel(page), `tick ${replay_ticks[50].tick} / ${replay_ticks[last].tick}`);
  await page.keyboard.press("ArrowRight");
  assert.equal(await page.evaluate(() => window.viewer.index), 51);
  await page.keyboard.press("ArrowLeft");
  await page.keyboard.press("ArrowLeft");
  assert.equal(await page.evaluate(() => window.viewer.index), 49);
  await page.keyboard.press("End");
  assert.equal(await page.evaluate(() => window.viewer.index), last);
  await page.keyboard.press("Home");
  assert.equal(await page.evaluate(() => window.viewer.index), 0);
  await page.click("#end");
  assert.equal(await page.evaluate(() => window.viewer.index), last);
  await page.click("#back");
  assert.equal(await page.evaluate(() => window.viewer.index), last - 1);
  assert.deepEqual(errors, []);
  await page.close();
});

test("a click on a cloud shows its values and its player's commands", async () => {
  const { page, errors } = await open(page_path);
  // A tick whose state a player answered with a WIND (kept in the record of
  // the tick after), and that player's cloud.
  const index = replay_ticks.findIndex((t, i) => i + 1 < replay_ticks.length && replay_ticks[i + 1].commands.length > 0);
  assert.ok(index >= 0, "the replay has a WIND");
  const tick = replay_ticks[index];
  const player = replay_lines[0].players[replay_ticks[index + 1].commands[0].player];
  const cloud = tick.clouds.find((c) => c.id === player.cloud);
  await seek(page, index);
  const at = await page.evaluate((id) => window.viewer.screenPositionOf(id), cloud.id);
  const box = await page.locator("#world").boundingBox();
  await page.mouse.click(box.x + at.x, box.y + at.y);
  assert.equal(await page.locator("#inspect-id").textContent(), String(cloud.id));
  assert.equal(await page.locator("#inspect-kind").textContent(), "THUNDERSTORM");
  assert.equal(await page.locator("#inspect-vapour").textContent(), cloud.vapour.toFixed(2));
  assert.equal(await page.locator("#inspect-position").textContent(),
               `${cloud.x.toFixed(2)}, ${cloud.y.toFixed(2)}`);
  assert.match(await page.locator("#inspect-commands").textContent(), /^WIND -?\d+ -?\d+/);
  assert.deepEqual(errors, []);
  await page.close();
});

// `word` as the viewer quotes it for the shell.
const shellWord = (word) => (/^[\w.\/:=@%+-]+$/.test(word) ? word : `'${word.replace(/'/g, "'\\''")}'`);

test("the inspector shows the command that starts a game from the tick on show", async () => {
  const { page, errors } = await open(page_path);
  const header = replay_lines[0];
  const bots = header.players.flatMap((p) => ["--bot", shellWord(p.bot)]);
  // The command runs in the folder the bots ran in, which the replay names,
  // so that it works from anywhere.
  const folder = botsRecords(replay_bytes)[0].folder;
  assert.match(folder, /^\//, "the replay names the bots' folder, absolute");
  const expected = (file, index) =>
    `(cd ${shellWord(folder)} && ` +
    ["arena", "--from", file, "--tick", String(replay_ticks[index].tick), "--clock", "lockstep", ...bots].join(" ") + ")";
  // The page names the replay beside it, whatever tick is on show.
  for (const index of [0, 37, replay_ticks.length - 1]) {
    await seek(page, index);
    assert.equal(await page.locator("#restart-command").textContent(), expected(shellWord(path.resolve(replay_path)), index));
  }
  await page.keyboard.press("ArrowLeft");
  assert.equal(await page.locator("#restart-command").textContent(),
               expected(shellWord(path.resolve(replay_path)), replay_ticks.length - 2));
  // A file opened with the picker goes by its name; players started by
  // hand are waited for.
  const lines = replay_lines.map((r) => JSON.stringify(
    r.type === "header" ? { ...r, format: 1, players: r.players.map((p, i) => ({ ...p, bot: i === 0 ? "./my bot" : "" })) } : r));
  await page.setInputFiles("#file", { name: "replay-3.jsonl", mimeType: "text/plain",
                                      buffer: Buffer.from(lines.join("\n") + "\n") });
  await page.waitForFunction(() => window.viewer.header.format === 1);
  await seek(page, 12);
  assert.equal(await page.locator("#restart-command").textContent(),
               `arena --from replay-3.jsonl --tick ${replay_ticks[12].tick} --clock lockstep --bot './my bot' --wait 1`);
  assert.deepEqual(errors, []);
  await page.close();
});

test("the folder the replay names goes into the command quoted, and only a path of at most 4096 characters", async () => {
  const page_text = readFileSync(page_path, "utf8");
  const data = /(<script id="replay-data" type="application\/base64">)([^<]*)(<\/script>)/;
  const summary = botsRecords(replay_bytes)[0];
  const bots = replay_lines[0].players.flatMap((p) => ["--bot", shellWord(p.bot)]).join(" ");
  const dir = mkdtempSync(path.join(os.tmpdir(), "kelvanor-folder-"));
  const file = path.join(dir, "replay-3.jsonl.gz");
  const command = `arena --from ${shellWord(file)} --tick 0 --clock lockstep ${bots}`;
  const cases = [
    // the bots' folder, the command the page gives
    ["/srv/ann's bots", `(cd '/srv/ann'\\''s bots' && ${command})`],
    ["/" + "d".repeat(4095), `(cd /${"d".repeat(4095)} && ${command})`],
    ["/" + "d".repeat(4096), command],  // past any path a system takes
    [7, command],
    ["", command],
  ];
  for (const [folder, expected] of cases) {
    const bytes = withBots(replay_bytes, [{ ...summary, folder }, ...botsRecords(replay_bytes).slice(1)]);
    const written = path.join(dir, "replay-3.html");
    writeFileSync(written, page_text.replace(data, (m, a, b, c) => a + bytes.toString("base64") + c));
    const { page, errors } = await open(written);
    await ready(page);
    assert.equal(await page.locator("#restart-command").textContent(), expected, String(folder).slice(0, 40));
    assert.deepEqual(errors, []);
    await page.close();
  }
  rmSync(dir, { recursive: true, force: true });
});

test("pan and zoom change the view, and reset brings it back", async () => {
  const { page, errors } = await open(page_path);
  await ready(page);
  const id = replay_ticks[0].clouds[0].id;
  const before_view = await page.evaluate((i) => window.viewer.screenPositionOf(i), id);
  const box = await page.locator("#world").boundingBox();
  await page.mouse.move(box.x + 300, box.y + 300);
  await page.mouse.wheel(0, -400);
  await page.mouse.down();
  await page.mouse.move(box.x + 360, box.y + 340, { steps: 4 });
  await page.mouse.up();
  const moved = await page.evaluate((i) => window.viewer.screenPositionOf(i), id);
  assert.notDeepEqual(moved, before_view);
  await page.click("#reset-view");
  assert.deepEqual(await page.evaluate((i) => window.viewer.screenPositionOf(i), id), before_view);
  assert.deepEqual(errors, []);
  await page.close();
});

test("a screenshot shows clouds", async () => {
  const { page, errors } = await open(page_path);
  await ready(page);
  // Two thirds into the game, with a player's cloud selected.
  const index = Math.floor(replay_ticks.length * 2 / 3);
  await seek(page, index);
  const cloud = replay_ticks[index].clouds.find((c) => c.owner >= 0);
  if (cloud) {
    const at = await page.evaluate((id) => window.viewer.screenPositionOf(id), cloud.id);
    const box = await page.locator("#world").boundingBox();
    await page.mouse.click(box.x + at.x, box.y + at.y);
  }
  await page.evaluate(() => window.viewer.drawNow());
  if (shot_path) await page.screenshot({ path: shot_path });
  // Pixels of the canvas that are neither of its two background colours.
  const share = await page.evaluate(() => {
    const canvas = document.getElementById("world");
    const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
    let drawn = 0;
    for (let i = 0; i < data.length; i += 4) {
      const rgb = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
      if (rgb !== 0x0c1118 && rgb !== 0x141c27) ++drawn;
    }
    return drawn / (data.length / 4);
  });
  assert.ok(share > 0.02, `only ${(share * 100).toFixed(2)} % of the canvas is drawn`);
  assert.deepEqual(errors, []);
  await page.close();
});

// A cloud's fields that the viewer shows, for comparing a tick with the file's.
const shown = (clouds) => clouds.map((c) => [c.id, c.kind, c.owner, c.x, c.y, c.vx, c.vy, c.vapour]);

test("the page seeks through the segments to any tick, as the file holds it", async () => {
  const { page, errors } = await open(page_path);
  await ready(page);
  const last = replay_ticks.length - 1;
  const keyframe_every = replay_lines[0].keyframe_every;
  assert.equal(replay_lines[0].format, 2);
  assert.ok(last > 2 * keyframe_every, "the game spans several segments");
  // The end first, then back, into a segment's first and last ticks.
  for (const index of [last, 0, keyframe_every - 1, keyframe_every, 2 * keyframe_every + 7, last - 1]) {
    await seek(page, index);
    assert.equal(await tickLabel(page), `tick ${replay_ticks[index].tick} / ${replay_ticks[last].tick}`);
    assert.deepEqual(shown(await page.evaluate(() => window.viewer.cloudsAt())),
                     shown(replay_ticks[index].clouds), `tick ${index}`);
  }
  assert.deepEqual(errors, []);
  await page.close();
});

test("a format 1 file still opens and seeks", async () => {
  const { page, errors } = await open(path.join(here, "..", "viewer.html"));
  const lines = replay_lines.map((r) => JSON.stringify(r.type === "header" ? { ...r, format: 1 } : r));
  await page.setInputFiles("#file", { name: "replay-3.jsonl", mimeType: "text/plain",
                                      buffer: Buffer.from(lines.join("\n") + "\n") });
  await page.waitForFunction(() => window.viewer.tick === 0 && window.viewer.cloudsAt().length > 0);
  const last = replay_ticks.length - 1;
  await seek(page, last);
  assert.deepEqual(shown(await page.evaluate(() => window.viewer.cloudsAt())),
                   shown(replay_ticks[last].clouds));
  assert.match(await page.locator("#result").textContent(), /Ended: /);
  assert.deepEqual(errors, []);
  await page.close();
});

test("a replay cut short or of an unknown format is refused with a message", async () => {
  const cases = [
    [replay_bytes.subarray(0, replay_bytes.length - 1), /cut short: its end holds no index/],
    [replay_bytes.subarray(0, Math.floor(replay_bytes.length / 2)), /cut short: its end holds no index/],
    [replay_bytes.subarray(0, 12), /the replay's header is cut short/],
    [gzipSync('{"type":"header","format":3}\n'), /replay format 3 is not known to this viewer/],
    [Buffer.from('{"type":"header","format":7}\n'), /replay format 7 is not known to this viewer/],
  ];
  for (const [bytes, message] of cases) {
    const { page, errors } = await open(path.join(here, "..", "viewer.html"));
    await page.setInputFiles("#file", { name: "replay.jsonl.gz", mimeType: "application/gzip",
                                        buffer: Buffer.from(bytes) });
    await page.waitForFunction(() => document.getElementById("error").textContent !== "");
    assert.match(await page.locator("#error").textContent(), message);
    assert.deepEqual(errors, []);
    await page.close();
  }
});

test("a large game opens and seeks (a figure, printed)", { skip: !process.env.KELVANOR_VIEWER_LARGE_PAGE }, async () => {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  const errors = [];
  page.on("pageerror", (error) => errors.push(String(error)));
  const started = Date.now();
  await page.goto(pathToFileURL(process.env.KELVANOR_VIEWER_LARGE_PAGE).href);
  await page.waitForFunction(() => window.viewer.ready, null, { timeout: 60000 });
  const first_tick_ms = Date.now() - started;
  const figure = await page.evaluate(async () => {
    const slider = document.getElementById("slider");
    const last = Number(slider.max);
    const every = window.viewer.header.keyframe_every;
    // The last tick, then a segment's last tick (its longest walk), then the first.
    const seeks = [];
    for (const index of [last, Math.floor(last / 2 / every) * every + every - 1, 0, last - 1]) {
      const t0 = performance.now();
      slider.value = index;
      slider.dispatchEvent(new Event("input"));
      while (!window.viewer.ready) await new Promise((r) => setTimeout(r, 1));
      window.viewer.drawNow();
      seeks.push(performance.now() - t0);
    }
    return { seeks, clouds: window.viewer.cloudsAt().length, ticks: last + 1, every };
  });
  console.log(`viewer: large game of ${figure.clouds} clouds at its last tick, ${figure.ticks} ticks, ` +
              `a keyframe every ${figure.every}: ` +
              `first tick shown ${first_tick_ms} ms after the page was asked for; seeks to the last, ` +
              `a segment's last, the first and the last but one: ` +
              figure.seeks.map((t) => t.toFixed(0) + " ms").join(", "));
  assert.ok(figure.clouds > 0);
  assert.deepEqual(errors, []);
  await page.close();
});

test("the bare page opens a replay chosen with the file picker", async () => {
  const { page, errors } = await open(path.join(here, "..", "viewer.html"));
  assert.match(await page.locator("#empty").textContent(), /Open a replay/);
  await page.setInputFiles("#file", replay_path);
  await page.waitForFunction(() => window.viewer.tick === 0 && window.viewer.cloudsAt().length > 0);
  assert.equal(await page.evaluate(() => window.viewer.cloudsAt().length), replay_ticks[0].clouds.length);
  assert.deepEqual(errors, []);
  await page.close();
});

test("a file that is no replay is refused with a message", async () => {
  const { page, errors } = await open(path.join(here, "..", "viewer.html"));
  await page.setInputFiles("#file", { name: "notes.jsonl", mimeType: "text/plain",
                                      buffer: Buffer.from("hello\n") });
  await page.waitForFunction(() => document.getElementById("error").textContent !== "");
  assert.match(await page.locator("#error").textContent(), /Cannot open the replay: line 1 is not JSON/);
  assert.deepEqual(errors, []);
  await page.close();
});

test("frames at 2,000 clouds (a figure, printed)", async () => {
  const { page, errors } = await open(path.join(here, "..", "viewer.html"));
  const figure = await page.evaluate(async () => {
    const header = { type: "header", format: 1, seed: 1, clock: "lockstep",
      rules: { width: 800, height: 600, radius_per_sqrt_vapour: 2 },
      players: [{ number: 0, name: "a", cloud: 0 }, { number: 1, name: "b", cloud: 1 }] };
    const lines = [JSON.stringify(header)];
    for (let t = 0; t < 100; ++t) {
      const clouds = [];
      for (let id = 0; id < 2000; ++id) {
        clouds.push({ id, kind: id < 2 ? "THUNDERSTORM" : "RAINCLOUD", owner: id < 2 ? id : -1,
          x: (id * 37 + t * 3) % 800, y: (id * 53 + t * 2) % 600, vx: 1, vy: 1, vapour: 20 + id % 100 });
      }
      lines.push(JSON.stringify({ type: "tick", tick: t, clouds,
        commands: [{ player: 0, command: "WIND 3 4", result: "OK" }], events: [] }));
    }
    const loaded = await window.viewer.load(lines.join("\n"));
    const times = [];
    for (let t = 0; loaded && t < 100; ++t) {
      document.getElementById("slider").value = t;
      document.getElementById("slider").dispatchEvent(new Event("input"));
      times.push(window.viewer.drawNow());
    }
    return { loaded, longest: Math.max(...times), mean: times.reduce((a, b) => a + b, 0) / times.length };
  });
  assert.equal(figure.loaded, true);
  console.log(`viewer: 2000 clouds, 100 frames, longest ${figure.longest.toFixed(2)} ms, ` +
              `mean ${figure.mean.toFixed(2)} ms`);
  assert.deepEqual(errors, []);
  await page.close();
});

// ---- what the bots printed, and their reply times ---------------------------

// An RGB pixel of a canvas, in the canvas's own pixels.
const pixelOf = (page, id, x, y) => page.evaluate(([id, x, y]) => {
  const d = document.getElementById(id).getContext("2d").getImageData(Math.round(x), Math.round(y), 1, 1).data;
  return [d[0], d[1], d[2]];
}, [id, x, y]);
const near = (a, b) => a.every((v, i) => Math.abs(v - b[i]) <= 40);

test("the page shows what a bot printed at the tick on show", async () => {
  const said = botsRecords(replay_bytes).filter((r) => r.type === "output" && r.lines.length > 0);
  assert.ok(said.length > 0, "the players printed something");
  const { page, errors } = await open(page_path);
  await ready(page);
  for (const entry of said.slice(0, 3)) {
    const index = replay_ticks.findIndex((t) => t.tick === entry.tick);
    await seek(page, index);
    assert.equal(await page.locator(`#output-lines-${entry.player}`).textContent(), entry.lines.join("\n"));
  }
  assert.deepEqual(errors, []);
  await page.close();
});

test("a bot's lines of each tick, what was cut, and its reply times against the time-out", async () => {
  const ticks = replay_ticks.length;
  const header = replay_lines[0];
  const reply0 = Array.from({ length: ticks }, (_, i) => (i === 30 ? 1500 : 2.5));
  const reply1 = Array.from({ length: ticks }, (_, i) => (i === 10 ? null : 0.8));
  const bytes = withBots(replay_bytes, [
    { type: "bots", first_tick: 0, turn_timeout_ms: 1000, output_tick_bytes: 64, output_game_bytes: 4096,
      players: [{ player: 0, output: true, reply_ms: reply0, kept_bytes: 0, cut_bytes: 0 },
                { player: 1, output: true, reply_ms: reply1, kept_bytes: 44, cut_bytes: 12 }] },
    { type: "output", tick: 57, player: 1, lines: ["thinking about tick 57", "<b>not markup</b>"], cut: 12 },
  ]);
  assert.equal(header.players.length, 2);
  const { page, errors } = await open(path.join(here, "..", "viewer.html"));
  await page.setInputFiles("#file", { name: "replay-3.jsonl.gz", mimeType: "application/gzip", buffer: bytes });
  await page.waitForFunction(() => window.viewer.ready && window.viewer.tick === 0);
  await seek(page, 57);
  assert.equal(await page.locator("#output-lines-1").textContent(), "thinking about tick 57\n<b>not markup</b>");
  assert.match(await page.locator("#output-cut-1").textContent(), /^12 bytes cut \(at most 64 a tick, 4096 a game\)/);
  assert.match(await page.locator("#output-0").textContent(), /nothing$/);
  await seek(page, 58);
  assert.equal(await page.locator("#output-lines-1").count(), 0);
  assert.match(await page.locator("#output-1").textContent(), /nothing$/);

  assert.equal(await page.locator("#reply-figures-0").textContent(),
               "median 2.50 ms, longest 1500 ms, 1 past the time-out");
  assert.equal(await page.locator("#reply-figures-1").textContent(),
               "median 0.80 ms, longest 0.80 ms, 0 past the time-out");
  await page.evaluate(() => window.viewer.drawNow());
  const past = await page.evaluate(() => window.viewer.replyPoint(0, 30));
  const usual = await page.evaluate(() => window.viewer.replyPoint(0, 90));
  assert.ok(past.y < past.timeoutY && usual.y > past.timeoutY, JSON.stringify([past, usual]));
  // The reply past the time-out is marked red, the others drawn in the player's colour.
  assert.ok(near(await pixelOf(page, "reply-chart-0", past.x, past.y), [0xff, 0x6b, 0x6b]));
  assert.ok(near(await pixelOf(page, "reply-chart-0", usual.x, usual.y), [0xf2, 0xb8, 0x4b]));
  assert.ok(near(await pixelOf(page, "reply-chart-1", usual.x,
                               (await page.evaluate(() => window.viewer.replyPoint(1, 90))).y), [0xe8, 0x57, 0x7e]));
  // The time-out is a dashed line across the chart.
  const dashes = await page.evaluate((y) => {
    const c = document.getElementById("reply-chart-1");
    const d = c.getContext("2d").getImageData(0, y, c.width, 1).data;
    let red = 0;
    for (let i = 0; i < d.length; i += 4) if (d[i] > 200 && d[i + 1] < 140) ++red;
    return red / c.width;
  }, past.timeoutY);
  assert.ok(dashes > 0.4 && dashes < 0.8, `the time-out line covers ${dashes}`);
  // A click on the chart seeks to that tick.
  await page.locator("#reply-chart-0").scrollIntoViewIfNeeded();
  const box = await page.locator("#reply-chart-0").boundingBox();
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  assert.equal(await page.evaluate(() => window.viewer.index), Math.round((ticks - 1) / 2));
  assert.deepEqual(errors, []);
  await page.close();
});

test("a replay without the bots' member says it holds no output", async () => {
  const at = botsOffset(replay_bytes);
  assert.ok(at > 0);
  const bytes = Buffer.concat([replay_bytes.subarray(0, at), replay_bytes.subarray(replay_bytes.length - 34)]);
  const { page, errors } = await open(path.join(here, "..", "viewer.html"));
  await page.setInputFiles("#file", { name: "replay-3.jsonl.gz", mimeType: "application/gzip", buffer: bytes });
  await page.waitForFunction(() => window.viewer.ready && window.viewer.tick === 0);
  assert.equal(await page.locator("#output").textContent(), "This replay holds no output of the bots.");
  assert.match(await page.locator("#replies").textContent(), /no reply times/);
  assert.equal(await page.evaluate(() => window.viewer.replyPoint(0, 0)), null);
  assert.deepEqual(errors, []);
  await page.close();
});

// ---- the address names the tick -----------------------------------------------

test("the page opens at the tick its address names, and the address follows the tick in place", async () => {
  const last = replay_ticks.length - 1;
  const { page, errors } = await open(page_path, `#tick=${replay_ticks[65].tick}`);
  await ready(page);
  assert.equal(await page.evaluate(() => window.viewer.index), 65);
  assert.equal(await tickLabel(page), `tick ${replay_ticks[65].tick} / ${replay_ticks[last].tick}`);
  const entries = await page.evaluate(() => history.length);
  // The slider, the keys and the buttons write the tick on show into the
  // address, in place: no entry of the history per move.
  const hashIs = (index) => page.waitForFunction((h) => location.hash === h, `#tick=${replay_ticks[index].tick}`,
                                                 { timeout: 5000 });
  for (const index of [30, 31, 90]) {
    await seek(page, index);
    await hashIs(index);
  }
  await page.keyboard.press("ArrowRight");
  await hashIs(91);
  await page.click("#start");
  await hashIs(0);
  assert.equal(await page.evaluate(() => history.length), entries);
  // An address given to the open page goes to its tick.
  await page.evaluate((t) => { location.hash = `#tick=${t}`; }, replay_ticks[12].tick);
  await page.waitForFunction((t) => window.viewer.tick === t && window.viewer.ready, replay_ticks[12].tick);
  assert.deepEqual(errors, []);
  await page.close();

  // Opened with no tick in the address, it stays so until the view moves.
  const plain = await open(page_path);
  await ready(plain.page);
  assert.equal(await plain.page.evaluate(() => window.viewer.index), 0);
  await plain.page.waitForTimeout(300);
  assert.equal(await plain.page.evaluate(() => location.hash), "");
  await plain.page.close();
  // A tick the replay does not hold: its last tick, and a word why.
  const past = await open(page_path, "#tick=99999");
  await ready(past.page);
  assert.equal(await past.page.evaluate(() => window.viewer.index), last);
  assert.match(await past.page.locator("#error").textContent(),
               new RegExp(`The address names tick 99999, which this replay does not hold \\(it holds ticks 0 to ${replay_ticks[last].tick}\\)`));
  assert.deepEqual(past.errors, []);
  await past.page.close();
  // A file opened with the picker leaves the page's address alone.
  const bare = await open(path.join(here, "..", "viewer.html"), "#tick=7");
  await bare.page.setInputFiles("#file", { name: "replay-3.jsonl.gz", mimeType: "application/gzip", buffer: replay_bytes });
  await bare.page.waitForFunction(() => window.viewer.ready && window.viewer.tick === 0);
  await seek(bare.page, 20);
  assert.equal(await bare.page.evaluate(() => location.hash), "#tick=7");
  await bare.page.close();
});

// `command` run in a network of its own where the system allows it, so
// that its port 1986 is no other test's (as scripts/test runs the arena).
function ownNetworkCommand(command) {
  // As root, or else in a user namespace of its own where the system lets one be made.
  const flags = ["-n", "-rn"].find((f) => spawnSync("unshare", [f, "true"]).status === 0);
  if (!flags) return command;
  return ["unshare", flags, "bash", "-c", 'ip link set lo up && exec "$@"', "bash", ...command];
}

// A game the arena starts from tick `tick` of the page's replay, run in
// `folder`; resolves with the folder of its files once the arena has ended.
function playFrom(tick, folder) {
  const out = mkdtempSync(path.join(os.tmpdir(), "kelvanor-from-"));
  const [program, ...args] = ownNetworkCommand([
    arena_path, "--clock", "lockstep", "--from", path.resolve(replay_path), "--tick", String(tick), "--out", out,
    ...replay_lines[0].players.flatMap((p) => ["--bot", p.bot])]);
  return new Promise((resolve, reject) => {
    const arena = spawn(program, args, { cwd: folder, stdio: ["ignore", "ignore", "pipe"] });
    let errors = "";
    arena.stderr.on("data", (d) => { errors += d; });
    arena.on("exit", (code) => (code === 0 ? resolve(out) : reject(new Error(`the arena ended with ${code}: ${errors}`))));
  });
}
const pagesUnder = (folder) => readdirSync(folder, { recursive: true }).filter((f) => /replay-\d+\.html$/.test(f))
  .map((f) => path.join(folder, f));

test("a game started from a tick names the replay and tick it came from, with commands of absolute paths",
     { skip: !arena_path }, async () => {
  const folder = mkdtempSync(path.join(os.tmpdir(), "kelvanor-cwd-"));
  const out = await playFrom(40, folder);
  const pages = pagesUnder(out);
  assert.equal(pages.length, 1, pages.join(", "));
  const from_page = pages[0];
  const from_replay = from_page.replace(/\.html$/, ".jsonl.gz");
  const bots = replay_lines[0].players.flatMap((p) => ["--bot", shellWord(p.bot)]).join(" ");
  const { page, errors } = await open(from_page);
  await ready(page);
  assert.equal(await page.evaluate(() => window.viewer.tick), 40);
  const original = path.resolve(replay_path);
  assert.equal(await page.locator("#from").textContent(),
               `Started from tick 40 of ${original}, with:` +
               `(cd ${shellWord(folder)} && arena --from ${shellWord(original)} --tick 40 --clock lockstep ${bots})`);
  await seek(page, 10);
  assert.equal(await page.locator("#restart-command").textContent(),
               `(cd ${shellWord(folder)} && arena --from ${shellWord(from_replay)} --tick 50 --clock lockstep ${bots})`);
  // The link opens the page of the replay it came from, at that tick.
  assert.equal(await page.locator("#from-link").getAttribute("href"),
               pathToFileURL(original.replace(/\.jsonl\.gz$/, ".html")).href + "#tick=40");
  await page.click("#from-link");
  await page.waitForFunction(() => window.viewer.ready && window.viewer.tick === 40 && !window.viewer.header.from);
  assert.deepEqual(errors, []);
  await page.close();
  rmSync(out, { recursive: true, force: true });
  rmSync(folder, { recursive: true, force: true });
});
