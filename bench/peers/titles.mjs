// parse-torrent-title over the same titles as bench_titles: titles per second.
import { readFileSync } from "node:fs";
import ptt from "parse-torrent-title";

const titles = readFileSync(process.argv[2], "utf8").split("\n").filter((t) => t.length > 0);
let done = 0;
let seasons = 0;
const t0 = process.hrtime.bigint();
// Whole passes over the list for at least a second.
while (Number(process.hrtime.bigint() - t0) < 1e9) {
  for (const t of titles) if (ptt.parse(t).season !== undefined) seasons++;
  done += titles.length;
}
const secs = Number(process.hrtime.bigint() - t0) / 1e9;
console.log(`${Math.round(done / secs)} titles/s (${Math.round((seasons * titles.length) / done)} with a season)`);
