// What a picture's decoding costs the real window (WebKitGTK), counted until the processor is idle
// again: the CPU the window's processes spend after a picture is picked as the logo and, 800 ms
// later, abandoned for a small PNG (its worker ended; the engine decodes on). Pictures: a progressive
// JPEG of 5,000 × 5,000 in 2,647 scans (refused from its bytes, never decoded), one in 97 scans (nearly as
// many as the bound allows) and a 16-bit interlaced PNG of 5,000 × 5,000, what still reaches the
// decoder. The CPU is read from /proc each second; the figures are printed, never compared.
//   node bench/picture_abandon_window.bench.mjs   (after building; needs xvfb-run)
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { deepInterlacedPng, progressiveJpeg } from '../tests/e2e/costly_pictures.mjs';
import { BUILD, ROOT } from '../tests/e2e/harness.mjs';
import { noisyPng } from '../tests/e2e/png_fixtures.mjs';
import { cpuUntilIdle, descendantsCpuMs, idleFigure, recordCpu } from './process_cpu.mjs';

const home = mkdtempSync(join(tmpdir(), 'talvek-bench-'));
const pictures = {
  scans2647: progressiveJpeg(5000, 5000),
  scans100: progressiveJpeg(5000, 5000, { bands: 32, bits: 1 }),
  png16: deepInterlacedPng(5000),
  plain: noisyPng(240, 120),
};
const probe = join(home, 'probe.js');
writeFileSync(
  probe,
  readFileSync(join(ROOT, 'tests/window/probe_steps.js'), 'utf8') +
    `const PICTURES = ${JSON.stringify(Object.fromEntries(Object.entries(pictures).map(([k, v]) => [k, v.toString('base64')])))};\n` +
    readFileSync(join(ROOT, 'bench/picture_abandon_window.js'), 'utf8'),
);
const recording = recordCpu(() => descendantsCpuMs(/WebKit|talvek/));
try {
  const env = { ...process.env, HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache'), XDG_CONFIG_HOME: join(home, 'config') };
  const child = spawn('xvfb-run', ['-a', '-s', '-screen 0 1400x1000x24', join(BUILD, 'tests', 'talvek-window-smoke'), probe, join(home, 'shot.png')], { env, stdio: ['ignore', 'pipe', 'ignore'] });
  let output = '';
  child.stdout.on('data', (d) => (output += d));
  await new Promise((resolve) => child.once('exit', resolve));
  const r = JSON.parse(output.split('\n').filter((l) => l.startsWith('{')).at(-1) ?? '{}');
  if (!r.steps) throw new Error(`no figures: ${output.slice(0, 400)}`);
  const calm = recording.readings.filter(([t]) => t >= r.calm && t <= r.calmEnd);
  const idle = (calm.at(-1)[1] - calm[0][1]) / ((calm.at(-1)[0] - calm[0][0]) / 1000);
  console.log(`idle window: ${Math.round(idle)} ms of CPU each second`);
  const names = {
    scans2647: 'a progressive JPEG of 5,000 × 5,000 in 2,647 scans picked',
    scans100: 'a progressive JPEG of 5,000 × 5,000 in 97 scans abandoned 800 ms after its pick',
    png16: 'a 16-bit interlaced PNG of 5,000 × 5,000 abandoned 800 ms after its pick',
  };
  for (const [name, step] of Object.entries(r.steps)) {
    console.log(idleFigure(`${names[name]}${step.refusedAtOnce ? ` (at once: « ${step.refusedAtOnce.slice(0, 30)}… »)` : ''}`, cpuUntilIdle(recording.readings, step.pickedAt, idle)));
  }
} finally {
  recording.stop();
  rmSync(home, { recursive: true, force: true });
}

