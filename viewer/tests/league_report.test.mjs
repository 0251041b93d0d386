// The league's report page in headless Chromium, against the results it was
// made from, read here on their own.
//
// KELVANOR_LEAGUE_DIR: a league's results directory (league.json,
// games.jsonl, report.html and the games' replay pages).
// KELVANOR_LEAGUE_SHOT: where to save a screenshot of the page (optional).
// KELVANOR_LEAGUE_AB_DIR: the results directory of a league ab that decided
// (optional; its page's test is skipped without it).

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { launchChromium, openFile } from "./browser.mjs";

const dir = process.env.KELVANOR_LEAGUE_DIR;
const shot_path = process.env.KELVANOR_LEAGUE_SHOT;
if (!dir) throw new Error("KELVANOR_LEAGUE_DIR names the league's results directory to test");
const report_path = path.join(dir, "report.html");
const league = JSON.parse(readFileSync(path.join(dir, "league.json"), "utf8"));
const bots = league.bots.map((b) => b.name);
const games = readFileSync(path.join(dir, "games.jsonl"), "utf8").trim().split("\n")
  .map((l) => JSON.parse(l)).sort((a, b) => a.game - b.game);

// What the row's bot did against the column's in the games both played.
function pairOf(row, column) {
  let met = 0, ahead = 0, rank_sum = 0;
  for (const game of games) {
    const a = game.players.find((p) => p.bot === row);
    const b = game.players.find((p) => p.bot === column);
    if (!a || !b) continue;
    ++met;
    if (a.rank < b.rank) ++ahead;
    rank_sum += a.rank;
  }
  return { met, ahead, mean_rank: met ? rank_sum / met : 0 };
}

const dropped = (left) =>
  left.startsWith("timed out") || left.startsWith("sent ") || left === "does not read what it is sent";

let browser;
before(async () => {
  browser = await launchChromium();
});
after(async () => {
  await browser?.close();
});

test("the league played games with replays, for the page to show", () => {
  assert.ok(bots.length >= 2);
  assert.ok(games.length >= 2);
  assert.ok(games.some((g) => g.replay !== ""), "some game kept its replay");
  // Every bot ran: a bot that cannot start loses every game as a crash.
  const crashed = games.flatMap((g) => g.players).filter((p) => p.crashed);
  assert.deepEqual(crashed, []);
});

test("the ratings chart has one interval per bot, around its rating", async () => {
  const { page, errors } = await openFile(browser, report_path);
  const intervals = await page.$$eval("#intervals g.interval", (marks) => marks.map((m) => ({
    bot: m.dataset.bot, elo: Number(m.dataset.elo), low: Number(m.dataset.low),
    high: Number(m.dataset.high), bar: m.querySelectorAll("line").length,
    dot: m.querySelectorAll("circle").length,
  })));
  assert.deepEqual(intervals.map((i) => i.bot).sort(), [...bots].sort());
  for (const interval of intervals) {
    assert.ok(interval.low <= interval.elo && interval.elo <= interval.high, interval.bot);
    assert.equal(interval.bar, 3, interval.bot);  // the bar and its two ends
    assert.equal(interval.dot, 1, interval.bot);
  }
  // Best first, as in the text table.
  const elos = intervals.map((i) => i.elo);
  assert.deepEqual(elos, [...elos].sort((a, b) => b - a));
  assert.equal(await page.locator("#rated").textContent(), String(games.length));
  assert.deepEqual(errors, []);
  await page.close();
});

test("the ratings chart's intervals are those league.json keeps", async () => {
  const { page, errors } = await openFile(browser, report_path);
  const shown = await page.$$eval("#intervals g.interval", (marks) => marks.map((m) => ({
    bot: m.dataset.bot, elo: m.dataset.elo, low: m.dataset.low, high: m.dataset.high,
  })));
  const kept = league.ratings.bots.map((b) => ({
    bot: b.name, elo: b.elo.toFixed(1), low: b.low.toFixed(1), high: b.high.toFixed(1),
  }));
  const byBot = (a, b) => a.bot.localeCompare(b.bot);
  assert.deepEqual(shown.sort(byBot), kept.sort(byBot));
  assert.equal(league.ratings.games, games.length);
  assert.deepEqual(errors, []);
  await page.close();
});

test("the matrix shows each pair's win rate and mean rank from games.jsonl", async () => {
  const { page, errors } = await openFile(browser, report_path);
  const cells = await page.$$eval("#matrix td.pair", (tds) => tds.map((td) => ({
    row: td.dataset.row, column: td.dataset.column, games: Number(td.dataset.games),
    wins: Number(td.dataset.wins), rate: td.querySelector(".rate").textContent,
    rank: td.querySelector(".rank").textContent,
  })));
  assert.equal(cells.length, bots.length * (bots.length - 1));
  for (const cell of cells) {
    const what = `${cell.row} against ${cell.column}`;
    const pair = pairOf(cell.row, cell.column);
    assert.equal(cell.games, pair.met, what);
    assert.equal(cell.wins, pair.ahead, what);
    if (pair.met === 0) {
      assert.equal(cell.rate, "-", what);
      continue;
    }
    const rate = cell.rate.match(/^(\d+) %$/);
    assert.ok(rate, `${what}: ${cell.rate}`);
    // Rounded to whole percent, the mean rank to hundredths.
    assert.ok(Math.abs(Number(rate[1]) - (100 * pair.ahead) / pair.met) <= 0.5, what);
    assert.ok(Math.abs(Number(cell.rank) - pair.mean_rank) <= 0.005, `${what}: ${cell.rank}`);
  }
  assert.deepEqual(errors, []);
  await page.close();
});

test("the ratings table counts each bot's crashes, time-outs and drops", async () => {
  const { page, errors } = await openFile(browser, report_path);
  const rows = await page.$$eval("#ratings tr.bot", (trs) => trs.map((tr) => {
    const cell = (name) => Number(tr.querySelector(`td.${name}`).textContent);
    return { bot: tr.dataset.bot, games: cell("games"), wins: cell("wins"),
             crashes: cell("crashes"), timeouts: cell("timeouts"), dropped: cell("dropped") };
  }));
  assert.equal(rows.length, bots.length);
  for (const row of rows) {
    const played = games.flatMap((g) => g.players).filter((p) => p.bot === row.bot);
    assert.deepEqual(row, {
      bot: row.bot, games: played.length, wins: played.filter((p) => p.rank === 1).length,
      crashes: played.filter((p) => p.crashed).length,
      timeouts: played.filter((p) => p.timeouts > 0).length,
      dropped: played.filter((p) => dropped(p.left)).length,
    });
  }
  assert.deepEqual(errors, []);
  await page.close();
});

test("the ratings as games accumulate: one line per bot, at most 50 points", async () => {
  const { page, errors } = await openFile(browser, report_path);
  const lines = await page.$$eval("#history polyline.history", (ps) => ps.map((p) => ({
    bot: p.dataset.bot, points: p.getAttribute("points").trim().split(/\s+/).length,
    width: p.getBBox().width,
  })));
  assert.deepEqual(lines.map((l) => l.bot).sort(), [...bots].sort());
  for (const line of lines) {
    // A point after every game while there are no more than 50 of them.
    if (games.length <= 50) assert.equal(line.points, games.length, line.bot);
    assert.ok(line.points >= 1 && line.points <= 50, line.bot);
    assert.ok(line.width > 0, `${line.bot}'s line is drawn across the chart`);
  }
  assert.deepEqual(errors, []);
  await page.close();
});

test("every game has its row, linking to its replay page when it kept one", async () => {
  const { page, errors } = await openFile(browser, report_path);
  const rows = await page.$$eval("#games tr.game", (trs) => trs.map((tr) => ({
    game: Number(tr.dataset.game),
    players: [...tr.querySelectorAll(".player")].map((p) => p.textContent),
    ranks: tr.querySelector(".ranks").textContent,
    href: tr.querySelector("a.replay")?.getAttribute("href") ?? null,
  })));
  assert.deepEqual(rows.map((r) => r.game), games.map((g) => g.game));
  for (const [i, row] of rows.entries()) {
    const game = games[i];
    assert.deepEqual(row.players, game.players.map((p) => p.bot), `game ${game.game}`);
    assert.equal(row.ranks, game.players.map((p) => p.rank).join(", "), `game ${game.game}`);
    if (game.replay === "") {
      assert.equal(row.href, null, `game ${game.game} kept no replay`);
      continue;
    }
    assert.ok(row.href, `game ${game.game} links to its replay`);
    assert.doesNotMatch(row.href, /^([a-z]+:|\/)/i, "the link is relative");
    const target = path.resolve(dir, decodeURIComponent(row.href));
    assert.ok(existsSync(target), `${target} exists`);
    assert.equal(path.basename(target), path.basename(game.replay).replace(/\.jsonl(\.gz)?$/, ".html"));
  }
  if (shot_path) await page.screenshot({ path: shot_path, fullPage: true });
  assert.deepEqual(errors, []);
  await page.close();
});

test("a click on a replay link opens the viewer with that game", async () => {
  const { page, errors } = await openFile(browser, report_path);
  const game = games.find((g) => g.replay !== "");
  const link = page.locator(`#games tr.game[data-game="${game.game}"] a.replay`);
  await Promise.all([page.waitForNavigation(), link.click()]);
  assert.ok(page.url().endsWith(path.basename(game.replay).replace(/\.jsonl(\.gz)?$/, ".html")));
  await page.waitForFunction(() => window.viewer && window.viewer.cloudsAt().length > 0);
  assert.match(await page.locator("#tick-label").textContent(), /^tick 0 \/ \d+$/);
  assert.match(await page.locator("#result").textContent(), /Ended: /);
  assert.deepEqual(errors, []);
  await page.close();
});

// Whether `bot` lost the game (placed below first) or crashed, was dropped
// or was stopped by a limit in it, as league report --lost-by counts.
function lostBy(game, bot) {
  const player = game.players.find((p) => p.bot === bot);
  if (!player) return false;
  const limit = player.stopped !== "" && !player.stopped.startsWith("killed by signal");
  return player.rank !== 1 || player.crashed || dropped(player.left) || limit;
}

test("the games can be narrowed to those one bot lost or crashed in", async () => {
  const { page, errors } = await openFile(browser, report_path);
  const shown = () => page.$$eval("#games tr.game", (trs) =>
    trs.filter((tr) => getComputedStyle(tr).display !== "none").map((tr) => Number(tr.dataset.game)));
  assert.deepEqual(await shown(), games.map((g) => g.game));
  for (const [index, bot] of bots.entries()) {
    await page.locator(`label[for="show-lost-${index}"]`).click();
    assert.equal(await page.locator(`#show-lost-${index}`).getAttribute("data-bot"), bot);
    assert.deepEqual(await shown(), games.filter((g) => lostBy(g, bot)).map((g) => g.game), bot);
  }
  assert.ok(games.some((g) => bots.some((bot) => !lostBy(g, bot))), "some row is hidden by a choice");
  await page.locator('label[for="show-all"]').click();
  assert.deepEqual(await shown(), games.map((g) => g.game));
  assert.deepEqual(errors, []);
  await page.close();
});

const ab_dir = process.env.KELVANOR_LEAGUE_AB_DIR;

test("an A/B test's page shows its decision, its bounds and its path to the crossing",
  { skip: !ab_dir && "KELVANOR_LEAGUE_AB_DIR names no A/B test" }, async () => {
  const kept = readFileSync(path.join(ab_dir, "games.jsonl"), "utf8").trim().split("\n")
    .map((l) => JSON.parse(l).game);
  const pairs = kept.filter((g) => g % 2 === 0 && kept.includes(g + 1)).length;
  const { page, errors } = await openFile(browser, path.join(ab_dir, "report.html"));
  const sprt = await page.locator("#sprt").evaluate((p) => ({ ...p.dataset }));
  assert.match(sprt.decision, /^H[01]$/, "the test decided");
  assert.equal(Number(sprt.pairs), pairs);
  // No game of a pair after the crossing is kept.
  assert.equal(kept.length, 2 * pairs);
  const upper = Number(sprt.upper), lower = Number(sprt.lower);
  assert.ok(lower < 0 && upper > 0);
  const bounds = await page.$$eval("#llr line.bound", (ls) => ls.map((l) => ({
    llr: Number(l.dataset.llr), y: Number(l.getAttribute("y1")) })));
  assert.deepEqual(bounds.map((b) => b.llr), [lower, upper]);
  const points = await page.locator("#llr polyline.llr").evaluate((p) => ({
    count: Number(p.dataset.points),
    ys: p.getAttribute("points").trim().split(/\s+/).map((xy) => Number(xy.split(",")[1])),
  }));
  assert.equal(points.count, pairs);
  assert.equal(points.ys.length, pairs + 1);  // from 0 before the first pair
  // Screen y grows downwards: the upper bound's line is above the lower's.
  const [low_y, high_y] = [bounds[0].y, bounds[1].y];
  // (to the 0.1 of the page's coordinates)
  for (const y of points.ys.slice(0, -1)) assert.ok(y <= low_y && y >= high_y, `${y} within`);
  const last = points.ys[points.ys.length - 1];
  assert.ok(sprt.decision === "H0" ? last >= low_y : last <= high_y, `${last} past its bound`);
  assert.match(await page.locator("#sprt b").textContent(), /^H[01] accepted: /);
  assert.deepEqual(errors, []);
  await page.close();
});
