// The CPU time of the processes a bench started, read from /proc, and the CPU a step costs until
// the processor is idle again (not until the step's own work says it is over: an engine may go on
// decoding a picture long after its worker is ended).
import { readFileSync, readdirSync } from 'node:fs';

const TICK_MS = 1000 / 100;
/** Seconds in a row, each under a tenth of a core above the idle page, that make the processor idle. */
export const QUIET_S = 3;

/** CPU milliseconds used so far by the processes below this one whose name matches `name`. */
export function descendantsCpuMs(name) {
  const processes = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      processes.set(Number(entry), { parent: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]), comm: stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')) });
    } catch {
      // Ended meanwhile.
    }
  }
  const ours = (pid) => {
    for (let p = pid, i = 0; p > 1 && i < 64; p = processes.get(p)?.parent ?? 0, i += 1) if (p === process.pid) return true;
    return false;
  };
  let ticks = 0;
  for (const [pid, p] of processes) if (pid !== process.pid && name.test(p.comm) && ours(pid)) ticks += p.ticks;
  return ticks * TICK_MS;
}

/**
 * From readings `[ms since epoch, CPU ms]` a second apart: the CPU spent from `from` (the last
 * reading before it) until the first QUIET_S quiet seconds after it, or the last reading, less
 * `idle` ms a second; and after how many seconds.
 */
export function cpuUntilIdle(readings, from, idle) {
  const first = Math.max(0, readings.findLastIndex(([t]) => t <= from));
  const after = readings.slice(first);
  if (after.length < 2) return null;
  const spent = (j) => ({ ms: after[j][1] - after[0][1] - idle * ((after[j][0] - after[0][0]) / 1000), seconds: (after[j][0] - from) / 1000 });
  for (let i = 0; i + QUIET_S < after.length; i += 1) {
    let quiet = true;
    for (let k = i; k < i + QUIET_S; k += 1) if (after[k + 1][1] - after[k][1] >= idle + 100) quiet = false;
    if (quiet) return { ...spent(i), idle: true };
  }
  return { ...spent(after.length - 1), idle: false };
}

/** Reads `cpu()` each second, as `[ms since epoch, CPU ms]`, until `stop()` is called. */
export function recordCpu(cpu) {
  const readings = [[Date.now(), cpu()]];
  const timer = setInterval(() => readings.push([Date.now(), cpu()]), 1000);
  return { readings, stop: () => clearInterval(timer) };
}

/** Waits until the processor is idle after `from`, or `longest_s` seconds; gives cpuUntilIdle's figure. */
export async function untilIdle(recording, from, idle, longest_s) {
  for (;;) {
    const r = cpuUntilIdle(recording.readings, from, idle);
    if (r?.idle || (Date.now() - from) / 1000 > longest_s) return r;
    await new Promise((resolve) => setTimeout(resolve, 1000));
  }
}

/** One line of figures: the CPU a step cost until idle. */
export const idleFigure = (what, r) =>
  `${what}: ${((r?.ms ?? NaN) / 1000).toFixed(1)} s of CPU until idle, ${r?.idle ? `idle ${r.seconds.toFixed(0)} s after it began` : `still busy after ${r?.seconds.toFixed(0)} s`}`;
