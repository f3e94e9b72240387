// The report page as a person opens it: a small pack made here, measured by
// the real program with --json and --report, the page loaded in Chromium.
// It must load without a console error, show one row per chart timing that
// agrees with --json, keep the simfiles' text as text, and sort.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { launch, watchedPage, serve } = require('./chromium');

const ROOT = path.resolve(__dirname, '../..');
const PROGRAM = process.env.SYNCPROBE || path.join(ROOT, 'build/cli/syncprobe');

// Drum-like clicks at `bpm` from `first` seconds on: a burst of noise with a
// fast decay on every beat, as a 16-bit mono WAV at 44100 Hz. Silence at 0 BPM.
function clickWav(bpm, first, seconds) {
  const rate = 44100, n = Math.round(seconds * rate);
  const s = new Float64Array(n);
  let seed = 12345;
  for (let t = first; bpm > 0 && t < seconds; t += 60 / bpm) {
    const at = Math.round(t * rate);
    for (let i = 0; i < 2000 && at + i < n; i++) {
      seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0;
      s[at + i] += 0.8 * ((seed >>> 8) / 8388608 - 1) * Math.exp(-i / 220);
    }
  }
  const b = Buffer.alloc(44 + 2 * n);
  b.write('RIFF', 0); b.writeUInt32LE(36 + 2 * n, 4); b.write('WAVEfmt ', 8);
  b.writeUInt32LE(16, 16); b.writeUInt16LE(1, 20); b.writeUInt16LE(1, 22);
  b.writeUInt32LE(rate, 24); b.writeUInt32LE(rate * 2, 28); b.writeUInt16LE(2, 32);
  b.writeUInt16LE(16, 34); b.write('data', 36); b.writeUInt32LE(2 * n, 40);
  for (let i = 0; i < n; i++) b.writeInt16LE(Math.round(Math.max(-1, Math.min(1, s[i])) * 32767), 44 + 2 * i);
  return b;
}

function song(pack, folder, simfile, text, wav) {
  const dir = path.join(pack, folder);
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, simfile), text);
  if (wav) fs.writeFileSync(path.join(dir, 'song.wav'), wav);
}

// A pack of songs whose first beat sounds at 0.5 s: in sync, 20 ms off, a
// title made of markup, split timing, silence, and a missing music file.
function makePack(root) {
  const pack = path.join(root, 'Pack');
  const clicks = clickWav(120, 0.5, 20);
  const sm = (title, offset) => `#TITLE:${title};\n#MUSIC:song.wav;\n#OFFSET:${offset};\n#BPMS:0=120;\n`;
  song(pack, 'in sync', 'song.sm', sm('In Sync', '-0.500'), clicks);
  song(pack, 'late', 'song.sm', sm('Twenty Late', '-0.480'), clicks);
  song(pack, 'markup', 'song.sm',
       sm('<img src=x onerror="window.hacked=1"><b>Bold</b> & \'quoted\'', '-0.490'), clicks);
  song(pack, 'split', 'song.ssc',
       '#VERSION:0.83;\n#TITLE:Split;\n#MUSIC:song.wav;\n#OFFSET:-0.500;\n#BPMS:0=120;\n' +
       '#NOTEDATA:;\n#STEPSTYPE:dance-single;\n#DIFFICULTY:Easy;\n#NOTES:\n0000\n0000\n0000\n1000\n;\n' +
       '#NOTEDATA:;\n#STEPSTYPE:dance-single;\n#DIFFICULTY:Hard;\n' +
       '#OFFSET:-0.470;\n#BPMS:0=120;\n#NOTES:\n0000\n0000\n0000\n1000\n;\n', clicks);
  song(pack, 'silent', 'song.sm', sm('Silence', '-0.500'), clickWav(0, 0, 20));
  song(pack, 'no music', 'song.sm', '#TITLE:No Music;\n#MUSIC:missing.ogg;\n#OFFSET:0;\n#BPMS:0=120;\n');
  return pack;
}

// The shift as the program prints it: one decimal, a sign, never "-0.0".
function shiftText(v) {
  const t = Math.abs(v) < 0.05 ? 0 : v;
  return (t >= 0 ? '+' : '') + t.toFixed(1) + ' ms';
}

function run(args) {
  try {
    return { code: 0, out: execFileSync(PROGRAM, ['--no-cache', ...args], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] }) };
  } catch (e) {
    return { code: e.status, out: e.stdout };
  }
}

// The page's rows against --json: one per chart timing, each with its
// title, shift or error, and its map where there is one to show. The rows
// as the page shows them.
async function checkRows(tab, doc) {
  const rows = await tab.$$eval('#timings tbody', (bodies) => bodies.map((b) => ({
    path: b.dataset.path, label: b.dataset.label, kind: b.className,
    title: b.querySelector('.title').textContent,
    shift: (b.querySelector('.shift') || { textContent: '' }).textContent,
    error: (b.querySelector('.error') || { textContent: '' }).textContent,
    map: (() => { const i = b.querySelector('tr.map img'); return i ? i.naturalWidth : 0; })(),
  })));
  const expected = [];
  for (const s of doc.songs) {
    if (s.error) { expected.push({ s, u: null }); continue; }
    for (const u of s.timings) expected.push({ s, u });
  }
  assert.strictEqual(rows.length, expected.length, 'one row per chart timing');
  assert.strictEqual(expected.length, 7);
  for (const { s, u } of expected) {
    const label = u ? u.label : '';
    const row = rows.find((x) => x.path === s.path && x.label === label);
    assert.ok(row, `a row for ${s.path} [${label}]`);
    assert.strictEqual(row.title, s.title || path.basename(s.path));
    if (!u) {
      assert.match(row.error, new RegExp(s.error.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')));
      assert.strictEqual(row.kind, 'failed');
    } else if (u.measured) {
      assert.strictEqual(row.shift, shiftText(u.choices[0].shift_ms), `${s.path} [${label}]`);
      assert.ok(row.map > 0, `the map of ${s.path} [${label}] is shown`);
      assert.notStrictEqual(row.kind, 'failed');
    } else {
      assert.ok(row.error.includes(u.error), `${row.error} / ${u.error}`);
      assert.strictEqual(row.kind, 'failed');
      // What was heard is drawn even where no offset was chosen; music that
      // could not be read leaves nothing to draw.
      if (u.duration_s > 0) assert.ok(row.map > 0, `the map of what was heard in ${s.path}`);
      else assert.strictEqual(row.map, 0, `no map for ${s.path}`);
    }
  }
  return rows;
}

test('the report page of a pack agrees with --json', async (t) => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'syncprobe-report-'));
  t.after(() => fs.rmSync(root, { recursive: true, force: true }));
  const pack = makePack(root);
  const page = path.join(root, 'report.html');
  const r = run([pack, '--json', '--report', page, '--jobs', '2']);
  assert.strictEqual(r.code, 1, 'two songs fail');
  const doc = JSON.parse(r.out);
  const html = fs.readFileSync(page, 'utf8');
  assert.ok(!/(src|href)=["']?(https?:|\/\/)/i.test(html), 'nothing is fetched from elsewhere');

  const browser = await launch();
  t.after(() => browser.close());
  const { page: tab, problems } = await watchedPage(browser);
  await tab.setViewport({ width: 1280, height: 900 });
  await tab.goto('file://' + page, { waitUntil: 'load' });

  const rows = await checkRows(tab, doc);
  // The late chart's beats come 20 ms early (the attacks are heard a little
  // early as well).
  const late = rows.find((x) => x.title === 'Twenty Late');
  assert.ok(Math.abs(parseFloat(late.shift) - 20) < 4, late.shift);

  // The title's markup is text: no element, no handler ran.
  assert.strictEqual(await tab.$$eval('#timings .title img, #timings .title b', (e) => e.length), 0);
  assert.strictEqual(await tab.evaluate(() => window.hacked), undefined);
  const counts = await tab.$$eval('.cards .card', (c) => c.map((x) => x.textContent));
  assert.ok(counts.includes(`${doc.summary.measured}measured`), counts.join(' | '));
  assert.ok(counts.includes(`${doc.summary.failed}failed`), counts.join(' | '));
  assert.strictEqual(await tab.$$eval('svg rect title', (t) => t.length > 0), true, 'the histogram has bars');

  // Sorting by shift: ascending, failures last; by strength: strongest first.
  const order = (key) => tab.$$eval('#timings tbody', (b, k) => b.map((x) => x.dataset[k] ?? null), key);
  await tab.click('button[data-sort="shift"]');
  let shifts = (await order('shift')).filter((v) => v !== null).map(Number);
  assert.deepStrictEqual(shifts, [...shifts].sort((a, b) => a - b));
  assert.deepStrictEqual((await order('shift')).slice(-2), [null, null]);
  await tab.click('button[data-sort="shift"]');
  shifts = (await order('shift')).filter((v) => v !== null).map(Number);
  assert.deepStrictEqual(shifts, [...shifts].sort((a, b) => b - a));
  await tab.click('button[data-sort="strength"]');
  const strengths = (await order('strength')).filter((v) => v !== null).map(Number);
  assert.deepStrictEqual(strengths, [...strengths].sort((a, b) => b - a));

  if (process.env.REPORT_SCREENSHOT) {
    // Largest shift first: the charts that need a change on top.
    await tab.click('button[data-sort="shift"]');
    await tab.click('button[data-sort="shift"]');
    await tab.screenshot({ path: process.env.REPORT_SCREENSHOT });
  }
  assert.deepStrictEqual(problems, []);
});

test('a report folder: the page shows its maps from beside it', async (t) => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'syncprobe-report-'));
  t.after(() => fs.rmSync(root, { recursive: true, force: true }));
  const pack = makePack(root);
  const dir = path.join(root, 'report');
  const r = run([pack, '--json', '--report', dir + '/', '--jobs', '2']);
  assert.strictEqual(r.code, 1, 'two songs fail');
  const doc = JSON.parse(r.out);
  const html = fs.readFileSync(path.join(dir, 'index.html'), 'utf8');
  assert.ok(!/data:image/.test(html), 'no map inside the page');
  const files = fs.readdirSync(path.join(dir, 'maps')).sort();

  const browser = await launch();
  t.after(() => browser.close());
  const server = await serve(dir);
  t.after(() => server.close());
  // Opened from the disk, and from a plain static server.
  for (const address of ['file://' + path.join(dir, 'index.html'), server.url]) {
    const { page: tab, problems } = await watchedPage(browser);
    // A server has no /favicon.ico, which the browser asks for on its own:
    // that one missing file is the browser's, every other is the page's.
    const missing = [];
    tab.on('response', (res) => { if (res.status() >= 400) missing.push(new URL(res.url()).pathname); });
    await tab.setViewport({ width: 1280, height: 900 });
    await tab.goto(address, { waitUntil: 'load' });
    // Each map's place is set before it comes: nothing moves when it does.
    const before = await tab.$$eval('tr.map img', (imgs) => imgs.map((i) => ({
      lazy: i.loading, width: i.getAttribute('width'), height: i.getAttribute('height'),
      top: i.getBoundingClientRect().top + window.scrollY, src: i.getAttribute('src'),
    })));
    assert.ok(before.length > 0);
    for (const b of before) {
      assert.strictEqual(b.lazy, 'lazy', b.src);
      assert.ok(Number(b.width) > 1200 && Number(b.height) > 300, `${b.src}: ${b.width}x${b.height}`);
    }
    assert.deepStrictEqual(before.map((b) => b.src.replace(/^maps\//, '')).sort(), files,
                           'the page shows every map in the folder, and no other');
    // Each map loads when its row comes into view.
    await tab.$$eval('tr.map img', (imgs) => Promise.all(imgs.map((i) => {
      i.scrollIntoView();
      return i.complete ? null : new Promise((ok, no) => { i.onload = ok; i.onerror = no; });
    })));
    const after = await tab.$$eval('tr.map img', (imgs) => imgs.map((i) => ({
      natural: i.naturalWidth, top: i.getBoundingClientRect().top + window.scrollY,
    })));
    after.forEach((a, n) => {
      assert.ok(a.natural > 1200, before[n].src);
      assert.strictEqual(a.top, before[n].top, `${before[n].src} stayed in its place`);
    });
    await checkRows(tab, doc);
    if (process.env.REPORT_FOLDER_SCREENSHOT && address === server.url)
      await tab.screenshot({ path: process.env.REPORT_FOLDER_SCREENSHOT });
    await new Promise((r) => setTimeout(r, 200)); // the icon's answer, if it is late
    assert.ok(missing.every((p) => p === '/favicon.ico'), missing.join(' '));
    let icons = missing.length;
    const own = problems.filter((p) => !(icons > 0 && /status of 404/.test(p) && icons--));
    assert.deepStrictEqual(own, [], address);
    await tab.close();
  }
});
