// What the bots draw (arena/RULES.md, "Drawings"), in headless Chromium: the
// page's parser over a table of lines, the drawings of a replay at the
// places they name under pan and zoom, each player's layer toggled, a mark
// that follows its cloud, and a sample game of the Python bot and greedy.
//
// KELVANOR_VIEWER_REPLAY: a replay written by the arena (two players), whose
// bots' member the tests replace with drawings of their own.
// KELVANOR_SAMPLE_PAGE: the page of a game of the Python bot and greedy
// (optional). KELVANOR_DRAWINGS_SHOT: where to save its screenshot (optional).

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import path from "node:path";
import { launchChromium, openFile, ready, seek } from "./browser.mjs";
import { botsRecords, readReplay, withBots } from "./replay_bytes.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const bare_page = path.join(here, "..", "viewer.html");
const replay_path = process.env.KELVANOR_VIEWER_REPLAY;
const sample_page = process.env.KELVANOR_SAMPLE_PAGE;
const shot_path = process.env.KELVANOR_DRAWINGS_SHOT;
if (!replay_path) throw new Error("KELVANOR_VIEWER_REPLAY names the replay to draw on");
const replay_bytes = readFileSync(replay_path);
const replay_records = readReplay(replay_path);
const replay_ticks = replay_records.filter((r) => r.type === "tick");
const rules = replay_records[0].rules;

let browser;
before(async () => {
  browser = await launchChromium();
});
after(async () => {
  await browser?.close();
});

// The RGB of the canvas pixel that holds the world's point (x, y), drawn now.
// A line 2 pixels wide through a point covers the whole pixel it falls in.
const pixelAt = (page, x, y) => page.evaluate(([x, y]) => {
  window.viewer.drawNow();
  const at = window.viewer.canvasPointOf(x, y);
  const d = document.getElementById("world").getContext("2d").getImageData(Math.floor(at.x), Math.floor(at.y), 1, 1).data;
  return [d[0], d[1], d[2]];
}, [x, y]);
const hex = (rgb) => "#" + rgb.map((v) => v.toString(16).padStart(2, "0")).join("");

// ---- the parser ---------------------------------------------------------------

const parsed = [
  // line, what it draws: [kind, colour, numbers, id, text]
  ["@draw line 1 2 3 4", ["line", null, [1, 2, 3, 4], -1, ""]],
  ["@draw line  -1.5   2e2\t3 .5", ["line", null, [-1.5, 200, 3, 0.5], -1, ""]],  // spaces, tabs, exponents
  ["@draw arrow cyan 0 0 10 10", ["arrow", "#4bd6e8", [0, 0, 10, 10], -1, ""]],
  ["@draw circle #F80 5 5 1", ["circle", "#f80", [5, 5, 1], -1, ""]],
  ["@draw circle #12ab34 5 5 1000000", ["circle", "#12ab34", [5, 5, 1000000], -1, ""]],  // the largest radius
  ["@draw point -1000000 1000000", ["point", null, [-1000000, 1000000], -1, ""]],
  ["@draw point white 3. 4", ["point", "#ffffff", [3, 4], -1, ""]],
  ["@draw mark 17", ["mark", null, [], 17, ""]],
  ["@draw mark red 0 the target", ["mark", "#ff5c5c", [], 0, "the target"]],
  ["@draw mark 2147483647", ["mark", null, [], 2147483647, ""]],
  ["@draw mark-nth 3 aim", ["mark-nth", null, [], 3, "aim"]],
  ["@draw text 1 2 hello  world ", ["text", null, [1, 2], -1, "hello  world"]],
  ["@draw text green 1 2 red", ["text", "#5bd68a", [1, 2], -1, "red"]],  // a colour only right after the kind
  ["@draw text 1 2 " + "é".repeat(80), ["text", null, [1, 2], -1, "é".repeat(64)]],  // cut to 64 characters
  ["@draw text 1 2 <b>&amp;</b>", ["text", null, [1, 2], -1, "<b>&amp;</b>"]],
];
const ordinary = [
  "", "draw line 1 2 3 4", " @draw line 1 2 3 4", "@Draw line 1 2 3 4", "@draw", "@draw ", "@drawline 1 2 3 4",
  "@draw square 1 2 3", "@draw constructor 1", "@draw __proto__ 1",
  "@draw line 1 2 3", "@draw line 1 2 3 4 5", "@draw line 1 2 3 x",
  "@draw line 10px 2 3 4", "@draw circle 5 5 3u", "@draw point 1,5 2",  // units and other decimal marks
  "@draw point NaN 1", "@draw point Infinity 1", "@draw point 0x10 1", "@draw point 1e999 1", "@draw point +1 2",
  "@draw point 1000000.01 0", "@draw point 0 -2e6",  // out of range
  "@draw circle 5 5 0", "@draw circle 5 5 -1", "@draw circle 5 5 1000001",
  "@draw mark -1", "@draw mark 1.5", "@draw mark 2147483648", "@draw mark 99999999999", "@draw mark",
  "@draw mark-nth", "@draw mark-nth x",
  "@draw line #12345 1 2 3 4", "@draw line #ggg 1 2 3 4", "@draw line Red 1 2 3 4",  // no such colour
  "@draw text 1 2", "@draw text 1 2    ", "@draw text red 1 2",
  "@draw point 1 2 " + "x".repeat(600),  // longer than a drawing's line may be
];

// Lines that start with "@draw" and draw nothing, and why, as the page says it.
const faults = [
  ["@draw", "no kind of drawing"],
  ["@draw ", "no kind of drawing"],
  ["@drawline 1 2 3 4", "no space after @draw"],
  ["@draw square 1 2 3", 'no kind "square" (line, arrow, circle, point, mark, mark-nth, text)'],
  ["@draw line 1 2 3", "too few numbers (line takes [COLOUR] X1 Y1 X2 Y2)"],
  ["@draw line 1 2 3 4 5", 'more than it takes: "5" (line takes [COLOUR] X1 Y1 X2 Y2)'],
  ["@draw line 10px 2 3 4", '"10px" is not a number (line takes [COLOUR] X1 Y1 X2 Y2)'],
  ["@draw line Red 1 2 3 4", '"Red" is not a number (line takes [COLOUR] X1 Y1 X2 Y2)'],
  ["@draw point 1e999 1", '"1e999" is past 1000000 in size'],
  ["@draw circle 5 5 0", 'the radius "0" is not above 0'],
  ["@draw mark 1.5", '"1.5" is not a whole number from 0 to 2147483647 (mark takes [COLOUR] ID [LABEL])'],
  ["@draw text red 1 2", "no words to write (text takes [COLOUR] X Y WORDS)"],
  ["@draw point 1 2 " + "x".repeat(600), "longer than 512 characters"],
  ["@draw point 1 " + "y".repeat(40), '"' + "y".repeat(24) + '..." is not a number (point takes [COLOUR] X Y)'],
];

test("the parser: drawings, and lines that stay ordinary lines", async () => {
  const { page, errors } = await openFile(browser, bare_page);
  for (const [line, want] of parsed) {
    const got = await page.evaluate((l) => window.viewer.parseDrawing(l), line);
    assert.ok(got, `${JSON.stringify(line)} is a drawing`);
    assert.deepEqual([got.kind, got.colour, got.numbers, got.id, got.text], want, JSON.stringify(line));
    assert.equal(await page.evaluate((l) => window.viewer.drawingFault(l), line), null, JSON.stringify(line));
  }
  for (const line of ordinary) {
    assert.equal(await page.evaluate((l) => window.viewer.parseDrawing(l), line), null, JSON.stringify(line));
    // Each that starts with "@draw" has its reason; any other line none.
    const fault = await page.evaluate((l) => window.viewer.drawingFault(l), line);
    if (line.startsWith("@draw")) assert.ok(fault, JSON.stringify(line));
    else assert.equal(fault, null, JSON.stringify(line));
  }
  for (const [line, want] of faults) {
    assert.equal(await page.evaluate((l) => window.viewer.drawingFault(l), line), want, JSON.stringify(line));
  }
  assert.deepEqual(errors, []);
  await page.close();
});

// ---- drawings on a replay -------------------------------------------------------

// A cloud that is at both ticks `index` and `index + 1` and moves between
// them, away from the plane's edges.
function movingCloud(index) {
  const next = new Map(replay_ticks[index + 1].clouds.map((c) => [c.id, c]));
  return replay_ticks[index].clouds.find((c) => {
    const n = next.get(c.id);
    return n && c.kind === "RAINCLOUD" && Math.hypot(n.x - c.x, n.y - c.y) > 0.5 &&
      c.x > 60 && c.x < 700 && c.y > 60 && c.y < 540;
  });
}

test("drawings are drawn where they belong, under zoom, each player's layer toggled", async () => {
  const index = 40;
  const tick = replay_ticks[index].tick;
  const cloud = movingCloud(index);
  assert.ok(cloud, "a raincloud moves at the tick");
  const next = replay_ticks[index + 1].clouds.find((c) => c.id === cloud.id);
  const place = replay_ticks[index].clouds.findIndex((c) => c.id === cloud.id);
  const bytes = withBots(replay_bytes, [
    { type: "bots", first_tick: 0, turn_timeout_ms: 1000, output_tick_bytes: 4096, output_game_bytes: 262144,
      players: [{ player: 0, output: true, reply_ms: [] }, { player: 1, output: true, reply_ms: [] }] },
    { type: "output", tick, player: 0, cut: 0, lines: [
      "thinking", "@draw line #00ff00 100 500 300 500", "@draw circle #ff00ff 600 150 40",
      "@draw point #ffff00 700 520", "@draw mark #00ffff " + cloud.id + " prey", "@draw mark 999999",
      "@draw circle 1 2 -3", "@draw text 20 20 hello"] },
    { type: "output", tick, player: 1, cut: 0, lines: ["@draw line #ff0000 100 560 300 560"] },
    { type: "output", tick: tick + 1, player: 0, cut: 0, lines: ["@draw mark-nth #00ffff " + place] },
  ]);
  const { page, errors } = await openFile(browser, bare_page);
  await page.setInputFiles("#file", { name: "replay-3.jsonl.gz", mimeType: "application/gzip", buffer: bytes });
  await page.waitForFunction(() => window.viewer.ready && window.viewer.tick === 0);
  await seek(page, index);

  // The list beside the output, and the line that is no drawing among the output.
  assert.equal(await page.locator("#output-lines-0").textContent(), "thinking\n@draw circle 1 2 -3");
  assert.match(await page.locator("#output-drawn-0").textContent(), /and 6 drawings/);
  const listed = await page.locator("#drawn-list-0 li").allTextContents();
  assert.deepEqual(listed, ["line (100.00, 500.00) to (300.00, 500.00)", "circle at (600.00, 150.00), radius 40.00",
    "point (700.00, 520.00)", `mark on cloud ${cloud.id}: prey`, "mark on cloud 999999, not there at this tick",
    "text at (20.00, 20.00): hello"]);
  assert.equal(await page.locator("#drawn-list-1 li").count(), 1);

  const green = [0, 255, 0], red = [255, 0, 0], magenta = [255, 0, 255], yellow = [255, 255, 0], cyan = [0, 255, 255];
  // A mark's ring is 5 pixels out from its cloud's edge.
  const ringAt = async (c) => {
    const scale = await page.evaluate(() => window.viewer.canvasPointOf(1, 0).x - window.viewer.canvasPointOf(0, 0).x);
    return c.x + rules.radius_per_sqrt_vapour * Math.sqrt(c.vapour) + 5 / scale;
  };
  const check = async (what) => {
    assert.equal(hex(await pixelAt(page, 200, 500)), hex(green), what + ": the line");
    assert.equal(hex(await pixelAt(page, 640, 150)), hex(magenta), what + ": the circle");
    assert.equal(hex(await pixelAt(page, 700, 520)), hex(yellow), what + ": the point");
    assert.equal(hex(await pixelAt(page, 200, 560)), hex(red), what + ": the other player's line");
    assert.equal(hex(await pixelAt(page, await ringAt(cloud), cloud.y)), hex(cyan), what + ": the mark");
  };
  await check("as opened");
  // Zoomed in around the plane's middle, then panned: the drawings stay on
  // the world.
  const box = await page.locator("#world").boundingBox();
  const spot = await page.evaluate(() => window.viewer.canvasPointOf(400, 300));
  await page.mouse.move(box.x + spot.x, box.y + spot.y);
  await page.mouse.wheel(0, -100);
  await page.mouse.down();
  await page.mouse.move(box.x + spot.x - 10, box.y + spot.y - 8, { steps: 4 });
  await page.mouse.up();
  const zoomed = await page.evaluate(() => window.viewer.canvasPointOf(1, 0).x - window.viewer.canvasPointOf(0, 0).x);
  assert.ok(zoomed > 1.3, `zoomed to ${zoomed} pixels a unit`);
  await check("zoomed");
  await page.click("#reset-view");

  // Player 1's layer off: its line is gone, player 0's stay; and back on.
  await page.locator("#layer-1").uncheck();
  assert.equal(await page.evaluate(() => window.viewer.layerShown(1)), false);
  assert.notEqual(hex(await pixelAt(page, 200, 560)), hex(red));
  assert.equal(hex(await pixelAt(page, 200, 500)), hex(green));
  await page.locator("#layer-0").uncheck();
  for (const [x, y] of [[200, 500], [640, 150], [700, 520]]) {
    assert.ok(![green, magenta, yellow].map(hex).includes(hex(await pixelAt(page, x, y))), `nothing drawn at ${x} ${y}`);
  }
  await page.locator("#layer-0").check();
  await page.locator("#layer-1").check();
  await check("toggled back");

  // The next tick: the mark (by the cloud's place in the state) is on the
  // cloud where it has moved, and the others are gone.
  await seek(page, index + 1);
  assert.equal(hex(await pixelAt(page, await ringAt(next), next.y)), hex(cyan), "the mark follows its cloud");
  assert.notEqual(hex(await pixelAt(page, 200, 500)), hex(green));
  assert.deepEqual(await page.locator("#drawn-list-0 li").allTextContents(), [`mark on cloud line ${place} (cloud ${cloud.id})`]);
  // The layer's switch holds from tick to tick.
  await page.locator("#layer-0").uncheck();
  await seek(page, index);
  assert.equal(await page.locator("#layer-0").isChecked(), false);
  assert.notEqual(hex(await pixelAt(page, 200, 500)), hex(green));
  assert.deepEqual(errors, []);
  await page.close();
});

test("drawings past the count a tick may draw are counted, not drawn", async () => {
  const index = 10;
  const lines = Array.from({ length: 3000 }, (_, i) => `@draw point ${i % 800} ${i % 600}`);
  const bytes = withBots(replay_bytes, [
    { type: "bots", first_tick: 0, turn_timeout_ms: 1000, output_tick_bytes: 4096, output_game_bytes: 262144,
      players: [{ player: 0, output: true, reply_ms: [] }, { player: 1, output: true, reply_ms: [] }] },
    { type: "output", tick: replay_ticks[index].tick, player: 1, cut: 0, lines },
  ]);
  const { page, errors } = await openFile(browser, bare_page);
  await page.setInputFiles("#file", { name: "replay-3.jsonl.gz", mimeType: "application/gzip", buffer: bytes });
  await page.waitForFunction(() => window.viewer.ready && window.viewer.tick === 0);
  await seek(page, index);
  assert.equal(await page.evaluate(() => window.viewer.drawingsAt(1).length), 1024);
  assert.match(await page.locator("#drawn-1").textContent(), /1976 more not drawn \(at most 1024 a tick\)/);
  assert.equal(await page.locator("#drawn-list-1 li").count(), 256);
  assert.match(await page.locator("#drawn-1").textContent(), /768 more drawn, not listed/);
  assert.deepEqual(errors, []);
  await page.close();
});

test("a tick of 900,000 drawings costs a frame what the caps allow (a figure, printed)", async () => {
  // Within the bots' member's bounds (32 MiB, 128 MiB once parsed): a tick
  // of each player holding 600,000 drawings, half of the first's not well
  // formed.
  const index = 12;
  const many = (bad) => Array.from({ length: 600000 }, (_, i) => (i % 2 && bad ? "@draw point 1 2 3" : `@draw point ${i % 800} 7`));
  const bytes = withBots(replay_bytes, [
    { type: "bots", first_tick: 0, turn_timeout_ms: 1000, output_tick_bytes: 4096, output_game_bytes: 262144,
      players: [{ player: 0, output: true, reply_ms: [] }, { player: 1, output: true, reply_ms: [] }] },
    { type: "output", tick: replay_ticks[index].tick, player: 0, cut: 0, lines: many(true) },
    { type: "output", tick: replay_ticks[index].tick, player: 1, cut: 0, lines: many(false) },
  ]);
  const { page, errors } = await openFile(browser, bare_page);
  await page.setInputFiles("#file", { name: "replay-3.jsonl.gz", mimeType: "application/gzip", buffer: bytes });
  await page.waitForFunction(() => window.viewer.ready && window.viewer.tick === 0, null, { timeout: 60000 });
  const started = Date.now();
  await seek(page, index);
  const opened = Date.now() - started;
  assert.deepEqual(await page.evaluate(() => [0, 1].map((p) => window.viewer.drawingsAt(p).length)), [1024, 1024]);
  assert.match(await page.locator("#drawn-0").textContent(), /298976 more not drawn/);
  assert.match(await page.locator("#output-0").textContent(), /and 300000 drawings/);
  assert.equal(await page.evaluate(() => window.viewer.drawNow() >= 0), true);
  const frame = await page.evaluate(() => { window.viewer.drawNow(); return window.viewer.drawNow(); });
  console.log(`viewer: 2 x 600,000 drawings in a tick, read in ${opened} ms, a frame ${frame.toFixed(1)} ms`);
  // The page still answers.
  await page.keyboard.press("ArrowRight");
  await page.waitForFunction((i) => window.viewer.index === i + 1 && window.viewer.ready, index);
  assert.deepEqual(await page.evaluate(() => window.viewer.drawingsAt(0)), []);
  assert.deepEqual(errors, []);
  await page.close();
});

// ---- a sample game --------------------------------------------------------------

test("a game of the Python bot and greedy shows what each one draws", { skip: !sample_page }, async () => {
  const { page, errors } = await openFile(browser, sample_page);
  await ready(page);
  const names = await page.evaluate(() => window.viewer.header.players.map((p) => p.name));
  assert.deepEqual([...names].sort(), ["greedy", "pybot"]);
  // A tick at which both draw their target, where they mean to meet it, and
  // one steers.
  const count = await page.evaluate(() => Number(document.getElementById("slider").max) + 1);
  let found = -1;
  for (let i = 1; i < count && found < 0; ++i) {
    await seek(page, i);
    const kinds = await page.evaluate(() => [0, 1].map((p) => window.viewer.drawingsAt(p).map((d) => d.kind)));
    if (kinds.every((k) => k.includes("mark-nth") && k.includes("point")) && kinds.some((k) => k.includes("arrow"))) found = i;
  }
  assert.ok(found >= 0, "both players draw their target and their meeting point");
  await page.evaluate(() => window.viewer.drawNow());
  for (const p of [0, 1]) {
    const point = await page.evaluate((p) => window.viewer.drawingsAt(p).find((d) => d.kind === "point"), p);
    // The meeting point's cross is white, at its place in the world (or
    // under the player's cyan arrow, drawn after it).
    assert.ok(["#ffffff", "#4bd6e8"].includes(hex(await pixelAt(page, point.numbers[0], point.numbers[1]))), `player ${p}'s point`);
    assert.match(await page.locator(`#drawn-list-${p}`).textContent(), /mark on cloud line \d+ \(cloud \d+\): target/);
  }
  if (shot_path) await page.screenshot({ path: shot_path });
  // Both layers off: the crosses are gone (unless a cloud's arrow passes there).
  const points = await page.evaluate(() => [0, 1].map((p) => window.viewer.drawingsAt(p).find((d) => d.kind === "point")));
  await page.locator("#layer-0").uncheck();
  await page.locator("#layer-1").uncheck();
  let gone = 0;
  for (const d of points) if (hex(await pixelAt(page, d.numbers[0], d.numbers[1])) !== "#ffffff") ++gone;
  assert.ok(gone >= 1, "the layers are off");
  await page.locator("#layer-0").check();
  await page.locator("#layer-1").check();
  for (const d of points) assert.ok(["#ffffff", "#4bd6e8"].includes(hex(await pixelAt(page, d.numbers[0], d.numbers[1]))));
  assert.deepEqual(errors, []);
  await page.close();
});

// ---- a turn: the lines, the drawings and the commands that answer one state -------

test("a bot's drawings and the WIND it sent in one turn show together, at the tick it answered",
     { skip: !sample_page }, async () => {
  const records = readReplay(sample_page.replace(/\.html$/, ".jsonl.gz"));
  const ticks = records.filter((r) => r.type === "tick");
  const players = records[0].players;
  const said = botsRecords(readFileSync(sample_page.replace(/\.html$/, ".jsonl.gz"))).filter((r) => r.type === "output");
  // A tick at which a player draws an arrow and sends a WIND in reply, which
  // the replay keeps in the record of the tick after; it sent none before.
  const sent = (i, player) => ticks[i].commands.filter((k) => k.player === player && /^WIND -?\d+ -?\d+$/.test(k.command));
  const index = ticks.findIndex((t, i) => i + 1 < ticks.length && said.some((r) =>
    r.tick === t.tick && r.lines.some((l) => l.startsWith("@draw arrow")) &&
    sent(i + 1, r.player).length === 1 && sent(i, r.player).length === 0 && sent(i + 1, r.player)[0].command !== "WIND 0 0"));
  assert.ok(index >= 0, "a player steers and draws its change of velocity");
  const player = said.find((r) => r.tick === ticks[index].tick && sent(index + 1, r.player).length === 1).player;
  const wind = sent(index + 1, player)[0];
  const place = players.findIndex((p) => p.number === player);
  const cloud = ticks[index].clouds.find((c) => c.id === players[place].cloud);

  const { page, errors } = await openFile(browser, sample_page);
  await seek(page, index);
  // The players' table and the inspector give the WIND at the tick its drawings are of.
  const row = page.locator("#players tr").nth(place + 1);
  assert.equal(await row.locator("td").nth(2).textContent(), wind.command);
  const at = await page.evaluate((id) => window.viewer.screenPositionOf(id), cloud.id);
  const box = await page.locator("#world").boundingBox();
  await page.mouse.click(box.x + at.x, box.y + at.y);
  assert.equal(await page.locator("#inspect-commands").textContent(), `${wind.command} (${wind.result})`);
  assert.equal(await page.locator("#turn").textContent(),
               `Tick ${ticks[index].tick}: the state after it, and what the bots sent in reply (lines, drawings, ` +
               `commands); the commands take effect in tick ${ticks[index].tick + 1}, where the replay records them.`);
  // The WIND's arrow starts where the cloud is at this tick: white, three
  // world units per unit of the change, past the end of the bot's own arrow.
  const [, dx, dy] = /^WIND (-?\d+) (-?\d+)$/.exec(wind.command).map(Number);
  assert.equal(hex(await pixelAt(page, cloud.x + dx * 3 * 0.8, cloud.y + dy * 3 * 0.8)), "#ffffff");
  // The tick after shows the turn after: not this WIND.
  await seek(page, index + 1);
  assert.notEqual(await row.locator("td").nth(2).textContent(), wind.command);
  assert.deepEqual(errors, []);
  await page.close();
});

test("a line that starts with @draw and draws nothing is listed with the bot's lines, with why", async () => {
  const index = 30;
  const tick = replay_ticks[index].tick;
  const bytes = withBots(replay_bytes, [
    { type: "bots", first_tick: 0, turn_timeout_ms: 1000, output_tick_bytes: 4096, output_game_bytes: 262144,
      players: [{ player: 0, output: true, reply_ms: [] }, { player: 1, output: true, reply_ms: [] }] },
    { type: "output", tick, player: 0, cut: 0, lines: [
      "thinking", "@draw arrow 1 2 3", "@draw point 5 5", "@drawing <b>it</b>", "@draw circle 1 1 -2"] },
  ]);
  const { page, errors } = await openFile(browser, bare_page);
  await page.setInputFiles("#file", { name: "replay-3.jsonl.gz", mimeType: "application/gzip", buffer: bytes });
  await page.waitForFunction(() => window.viewer.ready && window.viewer.tick === 0);
  await seek(page, index);
  assert.equal(await page.locator("#output-lines-0").textContent(),
               "thinking\n@draw arrow 1 2 3\n@drawing <b>it</b>\n@draw circle 1 1 -2");
  assert.deepEqual(await page.locator("#output-undrawn-0 li").allTextContents(), [
    "not drawn: @draw arrow 1 2 3: too few numbers (arrow takes [COLOUR] X1 Y1 X2 Y2)",
    "not drawn: @drawing <b>it</b>: no space after @draw",
    'not drawn: @draw circle 1 1 -2: the radius "-2" is not above 0',
  ]);
  assert.equal(await page.locator("#output-undrawn-1").count(), 0);
  assert.equal(await page.evaluate(() => window.viewer.drawingsAt(0).length), 1);
  assert.deepEqual(errors, []);
  await page.close();
});
