// Reading and changing replay files written by the arena (REPLAY_FORMAT.md),
// for the page tests.

import { readFileSync } from "node:fs";
import { gunzipSync, gzipSync } from "node:zlib";

// The records of a replay as format 1 has them, every tick whole: format 2's
// members read as one gzip stream, each set of changes applied to the
// clouds of the tick before.
export function readReplay(file) {
  const bytes = readFileSync(file);
  const text = bytes[0] === 0x1f ? gunzipSync(bytes).toString("utf8") : bytes.toString("utf8");
  const records = [];
  let clouds = [];
  for (const r of text.trim().split("\n").map((l) => JSON.parse(l))) {
    if (r.type === "tick") clouds = r.clouds;
    if (r.type === "delta") {
      const byId = new Map(clouds.map((c) => [c.id, c]));
      for (const id of r.gone) byId.delete(id);
      for (let k = 0; k < r.moved.length; k += 3) {
        const c = byId.get(r.moved[k]);
        byId.set(c.id, { ...c, x: (Math.round(c.x * 100) + r.moved[k + 1]) / 100,
                         y: (Math.round(c.y * 100) + r.moved[k + 2]) / 100 });
      }
      for (const c of r.changed) byId.set(c.id, c);
      clouds = [...byId.values()].sort((a, b) => a.id - b.id);
      records.push({ type: "tick", tick: r.tick, clouds, commands: r.commands, events: r.events });
      continue;
    }
    if (r.type !== "index") records.push(r);
  }
  return records;
}

// The bots' member of a format 2 file: where it starts, from its trailer
// just before the index trailer, or -1.
export function botsOffset(bytes) {
  const t = bytes.subarray(bytes.length - 68, bytes.length - 34);
  if (t.length !== 34 || t[0] !== 0x1f || t[1] !== 0x8b || t[12] !== 0x4b || t[13] !== 0x42) return -1;
  return Number(Buffer.from(t.subarray(16, 24)).readBigUInt64LE());
}
export function botsRecords(bytes) {
  const at = botsOffset(bytes);
  if (at < 0) return [];
  return gunzipSync(bytes.subarray(at, bytes.length - 68)).toString("utf8").trim().split("\n").map((l) => JSON.parse(l));
}
// `bytes` with its bots' member made of `records` in place of its own.
export function withBots(bytes, records) {
  const at = botsOffset(bytes);
  const index_trailer = bytes.subarray(bytes.length - 34);
  const kept = bytes.subarray(0, at < 0 ? bytes.length - 34 : at);
  const trailer = Buffer.from(index_trailer);
  trailer[13] = 0x42;
  trailer.writeBigUInt64LE(BigInt(kept.length), 16);
  const member = gzipSync(records.map((r) => JSON.stringify(r)).join("\n") + "\n");
  return Buffer.concat([kept, member, trailer, index_trailer]);
}
