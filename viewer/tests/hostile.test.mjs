// The replay viewer against replay files made to hurt it, in headless
// Chromium driven by playwright-core: members that inflate far past their
// ceilings, indexes that claim more ticks than the file holds, segments
// that overlap or leave the file, header numbers out of range. Each is
// refused (or, for the bots' member, left out) with a message in the page,
// and the page still answers afterwards.
//
// KELVANOR_VIEWER_REPLAY: a replay written by the arena (optional), for a
// bots' member bomb in a real game.
// Chromium is the one on PATH, or CHROMIUM names it (browser.mjs).

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { createGzip, gzipSync } from "node:zlib";
import { fileURLToPath, pathToFileURL } from "node:url";
import path from "node:path";
import { launchChromium, openFile } from "./browser.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const bare_page = path.join(here, "..", "viewer.html");
const replay_path = process.env.KELVANOR_VIEWER_REPLAY;
const MiB = 1024 * 1024;

let browser;
before(async () => {
  browser = await launchChromium();
});
after(async () => {
  await browser?.close();
});

// ---- making replay files (REPLAY_FORMAT.md) ----------------------------------

const lines = (records) => Buffer.from(records.map((r) => JSON.stringify(r)).join("\n") + "\n");
// A gzip member of `bytes` zeros: 64 MiB of them take about 64 KB.
const zeros = (bytes) => gzipSync(Buffer.alloc(bytes));
const bomb = zeros(64 * MiB);

function header(over = {}) {
  return { type: "header", format: 2, arena: "0.1.0", seed: 1, clock: "lockstep", keyframe_every: 3,
           rules: { width: 100, height: 100, tick_limit: 10, radius_per_sqrt_vapour: 1 },
           players: [{ number: 0, name: "a", cloud: 0, bot: "" }], ...over };
}
// The segments of a game of one thunderstorm that moves 1 along x a tick,
// from tick `first` for `count` ticks, a keyframe every `every`.
function gameSegments(first = 0, count = 7, every = 3) {
  const segments = [];
  for (let t = first; t < first + count; t += every) {
    const ticks = Math.min(every, first + count - t);
    const records = [];
    for (let i = 0; i < ticks; ++i) {
      records.push(i === 0
        ? { type: "tick", tick: t, commands: [], events: [],
            clouds: [{ id: 0, kind: "THUNDERSTORM", owner: 0, vapour: 10, vx: 1, vy: 0, x: 10 + t, y: 50 }] }
        : { changed: [], commands: [], events: [], gone: [], moved: [0, 100, 0], tick: t + i, type: "delta" });
    }
    segments.push({ member: gzipSync(lines(records)), tick: t, ticks });
  }
  return segments;
}
// Empty gzip members (20 bytes each) claimed as `count` segments of
// `every` ticks.
function emptySegments(count, every, total = count * every) {
  const member = gzipSync(Buffer.alloc(0));
  return Array.from({ length: count }, (_, i) => ({ member, tick: i * every, ticks: Math.min(every, total - i * every) }));
}
function trailer(kind, offset) {
  const t = Buffer.from([0x1f, 0x8b, 0x08, 0x04, 0, 0, 0, 0, 0, 0xff, 12, 0, 0x4b, kind, 8, 0,
                         0, 0, 0, 0, 0, 0, 0, 0, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0]);
  t.writeBigUInt64LE(BigInt(offset), 16);
  return t;
}
// A format 2 file: its header member, its segments (each a member with the
// tick and ticks its index entry claims), the index made from where they
// lie (`claims` may change the entries first), the bots' member if any, and
// the trailers.
function replayFile({ head = header(), headMember = gzipSync(lines([head])), segments = gameSegments(),
                      claims = (entries) => entries, tracks, indexMember, bots } = {}) {
  let at = headMember.length;
  const entries = claims(segments.map((s) => {
    const entry = { offset: at, bytes: s.member.length, tick: s.tick, ticks: s.ticks };
    at += s.member.length;
    return entry;
  }));
  const ticks = segments.reduce((n, s) => n + s.ticks, 0);
  const index = indexMember ?? gzipSync(lines([
    { type: "footer", end: "tick limit", ticks, ranks: [], statistics: {} },
    { segments: entries, type: "index",
      tracks: tracks ?? head.players.map(() => Array.from({ length: ticks }, (_, i) => [10 + i, 50, 10, 0])) }]));
  const parts = [headMember, ...segments.map((s) => s.member), index];
  if (bots) parts.push(bots, trailer(0x42, at + index.length));
  parts.push(trailer(0x49, at));
  return Buffer.concat(parts);
}
// The arena's replay with `member` as its bots' member.
function withBotsMember(bytes, member) {
  const t = bytes.subarray(bytes.length - 68, bytes.length - 34);
  const kept = t[12] === 0x4b && t[13] === 0x42
    ? bytes.subarray(0, Number(Buffer.from(t.subarray(16, 24)).readBigUInt64LE())) : bytes.subarray(0, bytes.length - 34);
  return Buffer.concat([kept, member, trailer(0x42, kept.length), bytes.subarray(bytes.length - 34)]);
}

// ---- the files, and what the page says of each --------------------------------

const at = "\\(at byte \\d+\\)";
const cases = [
  // The files of this making open: the refusals below are of what was changed.
  { name: "a small replay", file: () => replayFile(), opens: true, message: /^$/ },
  // Its bots printed before the tick it started from (kept at tick 0).
  { name: "a small replay started from tick 2",
    file: () => replayFile({ head: header({ from: { replay: "r.jsonl.gz", tick: 2 } }), segments: gameSegments(2, 7),
                             bots: gzipSync(lines([
                               { type: "bots", first_tick: 2, turn_timeout_ms: 1000, output_tick_bytes: 64, output_game_bytes: 4096,
                                 players: [{ player: 0, output: true, reply_ms: [1, 1], kept_bytes: 6, cut_bytes: 0 }] },
                               { type: "output", tick: 0, player: 0, lines: ["hi"], cut: 0 },
                               { type: "output", tick: 8, player: 0, lines: ["end"], cut: 0 }])) }),
    opens: true, message: /^$/, output: /^1 aend$/ },
  { name: "a header line that never ends (a header bomb)",
    file: () => replayFile({ headMember: gzipSync(Buffer.concat([Buffer.from('{"type":"header","format":2,"pad":"'),
                                                                 Buffer.alloc(64 * MiB)])) }),
    message: /^Cannot open the replay: the header inflates past 1 MiB$/ },
  { name: "a header line, then a bomb in its member",
    file: () => replayFile({ headMember: gzipSync(Buffer.concat([lines([header()]), Buffer.alloc(64 * MiB)])) }),
    message: /^Cannot open the replay: the header inflates past 1 MiB$/ },
  { name: "an index bomb", file: () => replayFile({ indexMember: bomb }),
    message: /^Cannot open the replay: the index inflates past 32 MiB$/ },
  { name: "a segment bomb", file: () => replayFile({ segments: [{ member: bomb, tick: 0, ticks: 1 }] }),
    message: new RegExp(`^Cannot open the replay: segment 1 ${at} inflates past 32 MiB$`) },
  { name: "a bots' member bomb", file: () => replayFile({ bots: bomb }), opens: true,
    message: /^The bots' lines are left out: the bots' member inflates past 32 MiB\.$/ },
  { name: "a bots' member of more output records than one per player and tick", opens: true,
    file: () => replayFile({ bots: gzipSync(lines([
      { type: "bots", first_tick: 0, turn_timeout_ms: 1000, output_tick_bytes: 64, output_game_bytes: 4096,
        players: [{ player: 0, output: true, reply_ms: [], kept_bytes: 0, cut_bytes: 0 }] },
      ...Array.from({ length: 8 }, () => ({ type: "output", tick: 1, player: 0, lines: [], cut: 1 }))])) }),
    message: /^The bots' lines are left out: it holds 8 output records, more than one per player and tick \(7\)\.$/ },
  // As before: a bots' member that is no gzip is damaged, not too large.
  { name: "a bots' member that is damaged", file: () => replayFile({ bots: Buffer.from("x".repeat(40)) }),
    message: /^Cannot open the replay: the replay's member of the bots is damaged$/ },
  { name: "a bots' member bomb in the arena's replay", skip: !replay_path,
    file: () => withBotsMember(readFileSync(replay_path), bomb), opens: true,
    message: /^The bots' lines are left out: the bots' member inflates past 32 MiB\.$/ },
  { name: "an index of 2^31-1 ticks in one segment",
    file: () => replayFile({ claims: (e) => [{ ...e[0], ticks: 2 ** 31 - 1 }, ...e.slice(1)] }),
    message: /segment 1 claims 2147483647 ticks, not 1 to the header's keyframe_every 3$/ },
  { name: "an index of 2^31-1 ticks in segments of 100000",
    file: () => replayFile({ head: header({ keyframe_every: 100000, rules: { ...header().rules, tick_limit: 100000000 } }),
                             segments: emptySegments(21475, 100000, 2 ** 31 - 1), tracks: [[]] }),
    message: /the replay's index claims more than 100000001 ticks \(the header's tick_limit 100000000, and the first\)$/ },
  { name: "an index of 10^8 ticks in a small file, its track short",
    file: () => replayFile({ head: header({ keyframe_every: 100000, rules: { ...header().rules, tick_limit: 100000000 } }),
                             segments: emptySegments(1000, 100000), tracks: [[]] }),
    message: /the track of player 1 holds 0 entries for its 100000000 ticks$/ },
  // With no player there would be no track to pay for the ticks.
  { name: "an index of 10^8 ticks in a small file, no players",
    file: () => replayFile({ head: header({ keyframe_every: 100000, players: [],
                                            rules: { ...header().rules, tick_limit: 100000000 } }),
                             segments: emptySegments(1000, 100000) }),
    message: /^Cannot open the replay: the header lists no player$/ },
  { name: "an index without the players' tracks", file: () => replayFile({ tracks: [] }),
    message: /the replay's index holds 0 tracks for 1 players$/ },
  { name: "segments that overlap",
    file: () => replayFile({ claims: (e) => [e[0], { ...e[1], offset: e[1].offset - 5 }, e[2]] }),
    message: /segment 2 begins at byte \d+, not where segment 1 ends \(\d+\)$/ },
  { name: "a segment that leaves the file",
    file: () => replayFile({ claims: (e) => [e[0], e[1], { ...e[2], bytes: 1e9 }] }),
    message: /segment 3 ends at byte \d+, past the index member at byte \d+$/ },
  { name: "a segment of fewer bytes than a gzip member",
    file: () => replayFile({ claims: (e) => [e[0], { ...e[1], bytes: 10 }, e[2]] }),
    message: /segment 2 takes 10 bytes, fewer than a gzip member's 20$/ },
  // 3 million empty objects in 9 MB of text: 192 MiB reckoned.
  { name: "a keyframe that would take too much once parsed",
    file: () => replayFile({ segments: [{ tick: 0, ticks: 1, member: gzipSync(
      `{"type":"tick","tick":0,"commands":[],"events":[],"clouds":[],"pad":[${"{},".repeat(3e6)}{}]}\n`) }] }),
    message: new RegExp(`segment 1 ${at}: line 1 would take its records past 128 MiB once parsed$`) },
  { name: "a segment of more ticks than keyframe_every",
    file: () => replayFile({ segments: gameSegments(0, 7, 4) }),
    message: /segment 1 claims 4 ticks, not 1 to the header's keyframe_every 3$/ },
  { name: "a first segment that does not begin at the replay's first tick",
    file: () => replayFile({ head: header({ from: { replay: "r.jsonl.gz", tick: 2 } }) }),
    message: /segment 1 begins at tick 0, not 2$/ },
  { name: "a segment that holds fewer ticks than its entry",
    file: () => replayFile({ segments: [{ ...gameSegments(0, 2)[0], ticks: 3 }, ...gameSegments(3, 4)] }),
    message: new RegExp(`segment 1 ${at} holds 2 ticks where the index says 3$`) },
  { name: "a segment whose keyframe is another tick",
    file: () => replayFile({ segments: [{ ...gameSegments(1, 3)[0], tick: 0 }, ...gameSegments(3, 4)] }),
    message: new RegExp(`segment 1 ${at}: line 1 is tick 1 where the index says 0$`) },
  ...[0, 100001, 2.5, "3"].map((k) => ({
    name: `keyframe_every ${JSON.stringify(k)}`, file: () => replayFile({ head: header({ keyframe_every: k }) }),
    message: new RegExp(`the header's keyframe_every ${JSON.stringify(k).replace(".", "\\.")} is not a whole number from 1 to 100000$`) })),
  ...[0, 100000001].map((limit) => ({
    name: `tick_limit ${limit}`, file: () => replayFile({ head: header({ rules: { ...header().rules, tick_limit: limit } }) }),
    message: new RegExp(`the header's rules.tick_limit ${limit} is not a whole number from 1 to 100000000$`) })),
  { name: "20001 players", file: () => replayFile({ head: header({ players: Array(20001).fill({}) }) }),
    message: /the header lists 20001 players, more than 20000$/ },
  { name: "a start past the tick limit", file: () => replayFile({ head: header({ from: { replay: "r.jsonl.gz", tick: 11 } }) }),
    message: /the header's from.tick 11 is not a whole number from 0 to its tick_limit 10$/ },
];

// Opens `file` with the picker of the bare page, and waits for the page to
// say something: the first tick on show, or a message.
async function openHostile(file) {
  const { page, errors } = await openFile(browser, bare_page);
  await page.setInputFiles("#file", { name: "replay-1.jsonl.gz", mimeType: "application/gzip", buffer: file });
  await page.waitForFunction(() => window.viewer.ready || document.getElementById("error").textContent !== "");
  return { page, errors };
}

test("hostile replays are refused with a message, and the page still answers", async (t) => {
  for (const c of cases) {
    await t.test(c.name, { skip: c.skip }, async () => {
      const { page, errors } = await openHostile(c.file());
      assert.match(await page.locator("#error").textContent(), c.message);
      // The page answers, and what opened can be played to its last tick.
      assert.equal(await page.evaluate(() => 6 * 7), 42);
      assert.equal(await page.evaluate(() => window.viewer.ready), !!c.opens);
      if (c.opens) {
        await page.keyboard.press("End");
        await page.waitForFunction(() => window.viewer.ready);
        assert.ok(await page.evaluate(() => window.viewer.cloudsAt().length) > 0);
        assert.match(await page.locator("#output").textContent(), c.output ?? /holds no output of the bots/);
      }
      assert.deepEqual(errors, []);
      await page.close();
    });
  }
});

// Files too large to send to the page as a file, made in it.
const made_in_page = [
  { name: "a file past 256 MiB", bytes: 256 * MiB + 1, fill: 0x20,
    message: /^Cannot open the replay: the file is larger than 256 MiB \(268435457 bytes\)$/ },
  { name: "a format 1 line past 32 MiB", bytes: 32 * MiB + 1, fill: 0x61,
    message: /^Cannot open the replay: line 1 is longer than 32 MiB \(33554433 bytes\)$/ },
];

test("a file past the file's ceiling, or a line of format 1 past its own, is refused", async (t) => {
  for (const c of made_in_page) {
    await t.test(c.name, async () => {
      const { page, errors } = await openFile(browser, bare_page);
      const opened = await page.evaluate(([bytes, fill]) => window.viewer.load(new Uint8Array(bytes).fill(fill)),
                                         [c.bytes, c.fill]);
      assert.equal(opened, false);
      assert.match(await page.locator("#error").textContent(), c.message);
      assert.equal(await page.evaluate(() => 6 * 7), 42);
      assert.deepEqual(errors, []);
      await page.close();
    });
  }
});

// ---- what a refusal costs (figures, printed) -----------------------------------

// A gzip member of `prefix` and then `bytes` zeros, made a piece at a time.
async function largeMember(prefix, bytes) {
  const gzip = createGzip();
  const out = [];
  gzip.on("data", (chunk) => out.push(chunk));
  const done = new Promise((resolve) => gzip.on("end", resolve));
  gzip.write(prefix);
  const piece = Buffer.alloc(16 * MiB);
  for (let left = bytes; left > 0; left -= piece.length) {
    if (!gzip.write(left >= piece.length ? piece : piece.subarray(0, left))) {
      await new Promise((resolve) => gzip.once("drain", resolve));
    }
  }
  gzip.end();
  await done;
  return Buffer.concat(out);
}
// The peak and the present resident set of process `pid`, in MiB; null
// when it is gone.
function residentMiB(pid) {
  let status;
  try { status = readFileSync(`/proc/${pid}/status`, "utf8"); } catch (e) { return null; }
  const kb = (key) => Number((new RegExp(`^${key}:\\s+(\\d+) kB`, "m").exec(status) || [0, 0])[1]);
  return { peak: kb("VmHWM") / 1024, now: kb("VmRSS") / 1024 };
}

test("what a refusal costs the tab (a figure, printed)", async () => {
  const gib = await largeMember(Buffer.alloc(0), 1024 * MiB);
  const figures = [
    { name: "a header bomb of 1 GiB",
      file: replayFile({ headMember: await largeMember(Buffer.from('{"type":"header","format":2,"pad":"'), 1024 * MiB) }),
      message: /the header inflates past 1 MiB$/ },
    { name: "an index bomb of 1 GiB", file: replayFile({ indexMember: gib }), message: /the index inflates past 32 MiB$/ },
    { name: "an index of 2^31-1 ticks", file: cases.find((c) => c.name === "an index of 2^31-1 ticks in one segment").file(),
      message: /claims 2147483647 ticks/ },
    { name: "the small replay", file: replayFile(), message: /^$/ },
  ];
  const cdp = await browser.newBrowserCDPSession();
  // The renderers of pages (not of the browser's own pages).
  const ownPages = (pid) => {
    try { return readFileSync(`/proc/${pid}/cmdline`, "utf8").includes("--top-chrome-webui"); } catch (e) { return false; }
  };
  const renderers = async () => (await cdp.send("SystemInfo.getProcessInfo")).processInfo
    .filter((p) => p.type === "renderer" && !ownPages(p.id)).map((p) => p.id);
  for (const f of figures) {
    // A context of its own, so that the page has a renderer of its own.
    const context = await browser.newContext();
    const known = new Set(await renderers());
    const page = await context.newPage();
    let crashed = false;
    page.on("crash", () => { crashed = true; });
    await page.goto(pathToFileURL(bare_page).href);
    const pids = (await renderers()).filter((id) => !known.has(id));
    const started = Date.now();
    await page.setInputFiles("#file", { name: "replay-1.jsonl.gz", mimeType: "application/gzip", buffer: f.file });
    let said = null;
    try {
      await page.waitForFunction(() => window.viewer.ready || document.getElementById("error").textContent !== "");
      said = await page.locator("#error").textContent();
    } catch (e) {
      said = `nothing (${String(e.message).split("\n")[0]})`;
    }
    const ms = Date.now() - started;
    // The page's renderer is the largest of those that came with it (the
    // browser may start a spare one beside it).
    const memory = pids.map((pid) => residentMiB(pid)).filter((m) => m).sort((a, b) => b.peak - a.peak)[0];
    console.log(`viewer: ${f.name} (${f.file.length} bytes): after ${ms} ms the page says ${JSON.stringify(said)}; ` +
                (crashed ? "its renderer crashed" : !memory ? "its renderer's memory is not known"
                  : `its renderer's resident set ${memory.now.toFixed(0)} MiB, at its peak ${memory.peak.toFixed(0)} MiB`));
    await context.close();
    f.said = said;
  }
  await cdp.detach();
  for (const f of figures) assert.match(f.said, f.message, f.name);
});
