// The browser page (build-web, made with Emscripten) in Debian's Chromium:
// it must give what the command-line tool gives on the same files (the
// shift and the suggested #OFFSET at the printed precision, and the fixed
// simfile byte for byte), for one song through the file input and for a
// pack through the folder input, and the program's summary per pack for a
// folder of packs; a corrupt music file shows the library's message and the
// page goes on working; every game's charts (osu!, Quaver, UltraStar, guitar
// song folders) give the program's rows, words and written files; a music
// file alone gets the program's tempo and the simfile --new-chart writes;
// and no console errors.
// Run by scripts/test-web; SYNCPROBE_WEB names the page's folder and
// SYNCPROBE the native program.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { launch, watchedPage, serve } = require('./chromium');

const ROOT = path.resolve(__dirname, '../..');
const WEB = process.env.SYNCPROBE_WEB || path.join(ROOT, 'build-web');
const PROGRAM = process.env.SYNCPROBE || path.join(ROOT, 'build/cli/syncprobe');
// The program is run with --no-cache: every run measures, as the page does.
const EXAMPLE = path.join(ROOT, 'example');
const WAIT = { timeout: 240000 };

let browser, server, work;

before(async () => {
  assert.ok(fs.existsSync(path.join(WEB, 'index.html')), `no page at ${WEB}: build it first`);
  assert.ok(fs.existsSync(PROGRAM), `no program at ${PROGRAM}: build it first`);
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'syncprobe-web-'));
  server = await serve(WEB);
  browser = await launch();
});

after(async () => {
  if (browser) await browser.close();
  if (server) await server.close();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

// The program's --json on `args`, run in `cwd` (it exits 1 when a song fails).
function programJson(cwd, args) {
  try {
    return JSON.parse(execFileSync(PROGRAM, ['--no-cache', '--json', ...args],
      { cwd, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }));
  } catch (e) {
    if (e.status === 1 && e.stdout) return JSON.parse(e.stdout);
    throw e;
  }
}

// A copy of `from` at `to`, where --apply may write.
function copyTree(from, to) { fs.cpSync(from, to, { recursive: true }); }

// The shift as the page prints it: sign and one decimal.
const shown = (ms) => (ms > 0 ? '+' : '') + ms.toFixed(1);
// Signed always, as the program prints a spread ("+0.0" for what rounds to zero).
const signed = (ms) => (ms < 0 && Number(Math.abs(ms).toFixed(1)) !== 0 ? '-' : '+') + Math.abs(ms).toFixed(1);

// The page, with `query` in its address ("?workers=1").
async function openPage(downloads, query = '') {
  const { page, problems } = await watchedPage(browser);
  fs.mkdirSync(downloads, { recursive: true });
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  await page.goto(server.url + query, { waitUntil: 'load' });
  return { page, problems };
}

async function waitForDone(page) {
  await page.waitForFunction(() => {
    const m = document.getElementById('message');
    return (/^Done/.test(m.textContent) || m.className === 'error') &&
      document.getElementById('progress').hidden;
  }, WAIT);
  return page.$eval('#message', (e) => ({ text: e.textContent, error: e.className === 'error' }));
}

async function waitForFile(dir, name) {
  const file = path.join(dir, name);
  for (let i = 0; i < 300; i++) {
    if (fs.existsSync(file) && !fs.readdirSync(dir).some((f) => f.endsWith('.crdownload')))
      return fs.readFileSync(file);
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`no download ${name} in ${dir}: ${fs.readdirSync(dir)}`);
}

// A picture's pixels as Chromium decodes them: its size and a digest of its
// RGBA values (PNGs compressed differently are the same picture).
function pixelsOf(page, src) {
  return page.evaluate(async (src) => {
    const img = new Image();
    img.src = src;
    await img.decode();
    const canvas = new OffscreenCanvas(img.naturalWidth, img.naturalHeight);
    const g = canvas.getContext('2d');
    g.drawImage(img, 0, 0);
    const digest = await crypto.subtle.digest('SHA-256', g.getImageData(0, 0, canvas.width, canvas.height).data);
    return canvas.width + 'x' + canvas.height + ' ' +
      [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('');
  }, src);
}

const pngUrl = (file) => 'data:image/png;base64,' + fs.readFileSync(file).toString('base64');

// Opens the map under the pack's row `i` (of those with a map) and waits
// until it is drawn: its picture's address.
async function openMap(page, i) {
  const box = (await page.$$('table.pack details.map'))[i];
  await (await box.$('summary')).click();
  await page.waitForFunction((i) => {
    const img = document.querySelectorAll('table.pack details.map')[i].querySelector('img.map');
    return img && img.complete && img.naturalWidth > 0;
  }, WAIT, i);
  return page.$$eval('table.pack details.map', (boxes, i) => boxes[i].querySelector('img.map').src, i);
}

// The first row of each choices table: [suggested #OFFSET, shift].
function firstChoices(page) {
  return page.$$eval('table.choices tr.first', (rows) =>
    rows.map((r) => [...r.cells].slice(1, 3).map((c) => c.textContent)));
}

test('the page loads with no console error and no failed request (the icon included)', async () => {
  const { page, problems } = await watchedPage(browser);
  await page.goto(server.url, { waitUntil: 'networkidle0' });
  await page.waitForFunction(() => document.body.dataset.ready === 'yes', WAIT);
  assert.deepStrictEqual(problems, []);
  await page.close();
});

test('one song through the file input: the program\'s answer and its fixed simfile', async () => {
  const downloads = path.join(work, 'downloads-one');
  const { page, problems } = await openPage(downloads);
  // The README's picture of the page (docs/make_pictures.sh).
  if (process.env.WEB_SCREENSHOT) await page.setViewport({ width: 1000, height: 800 });
  const input = await page.$('#files');
  await input.uploadFile(path.join(EXAMPLE, 'drums.sm'), path.join(EXAMPLE, 'drums.ogg'));
  const done = await waitForDone(page);
  assert.match(done.text, /^Done: 1 song measured/);

  const expected = programJson(EXAMPLE, ['drums.sm']).songs[0].timings[0];
  const best = expected.choices[0];
  assert.deepStrictEqual((await firstChoices(page))[0], [best.offset_text, shown(best.shift_ms)]);
  const page_text = await page.$eval('#songs', (e) => e.textContent);
  assert.ok(page_text.includes(`set #OFFSET to ${best.offset_text}`), page_text);
  assert.ok(await page.$eval('img.map', (img) => img.complete && img.naturalWidth > 0), 'the map is shown');
  assert.ok(page_text.includes(`Fix changes #OFFSET ${expected.offset_text} to ${best.offset_text}.`), page_text);
  if (process.env.WEB_SCREENSHOT) await page.screenshot({ path: process.env.WEB_SCREENSHOT, fullPage: true });
  assert.strictEqual(await page.$eval('#fix-text', (e) => e.textContent),
    'Downloads a corrected copy of the simfile, with only its #OFFSET changed. ' +
    'Your own file is not changed: put the download in the song\'s folder in place of it.');

  await page.click('#fix');
  const fixed = await waitForFile(downloads, 'drums.sm');
  await page.waitForFunction(() => /^Downloaded/.test(document.getElementById('message').textContent), WAIT);
  assert.strictEqual(await page.$eval('#message', (e) => e.textContent),
    'Downloaded drums.sm. Your file is unchanged until you put the download in its place.');
  const song = path.join(work, 'one');
  copyTree(EXAMPLE, song);
  execFileSync(PROGRAM, ['--no-cache', '--apply', '--no-backup', 'drums.sm'], { cwd: song, stdio: 'ignore' });
  assert.ok(fixed.equals(fs.readFileSync(path.join(song, 'drums.sm'))), 'the download is what --apply writes');
  assert.ok(!fixed.equals(fs.readFileSync(path.join(EXAMPLE, 'drums.sm'))), 'the #OFFSET changed');

  // Another sync target measures again, as --bias does.
  await page.select('#bias', 'itg');
  await page.waitForFunction(() => {
    const note = document.querySelector('.timing .note');
    return note && /target ITG/.test(note.textContent);
  }, WAIT);
  await waitForDone(page);
  const itg = programJson(EXAMPLE, ['--bias', 'itg', 'drums.sm']).songs[0].timings[0].choices[0];
  assert.deepStrictEqual((await firstChoices(page))[0], [itg.offset_text, shown(itg.shift_ms)]);
  assert.deepStrictEqual(problems, []);
  await page.close();
});

// Every row of the choices tables: [suggested #OFFSET, shift, strength, spread].
function allChoices(page) {
  return page.$$eval('table.choices tr:not(:first-child)', (rows) =>
    rows.map((r) => [...r.cells].slice(1, 5).map((c) => c.textContent)));
}

// The example's song as MP3 (made here with Debian's sox and lame), CBR and
// VBR: the page decodes it with the same decoder compiled to WebAssembly, so
// every choice and the fixed simfile must be the program's.
for (const [kind, rate] of [['CBR', ['-b', '192']], ['VBR', ['-V', '2']]]) {
  test(`an MP3 song (${kind}): every choice the program's, and its fixed simfile`, async () => {
    const song = path.join(work, 'mp3-' + kind);
    fs.mkdirSync(song, { recursive: true });
    const wav = path.join(song, 'drums.wav');
    execFileSync('sox', [path.join(EXAMPLE, 'drums.ogg'), wav]);
    execFileSync('lame', ['--quiet', ...rate, wav, path.join(song, 'drums.mp3')]);
    fs.rmSync(wav);
    const sm = fs.readFileSync(path.join(EXAMPLE, 'drums.sm'), 'latin1');
    fs.writeFileSync(path.join(song, 'drums.sm'), sm.replace('#MUSIC:drums.ogg;', '#MUSIC:drums.mp3;'), 'latin1');

    const downloads = path.join(work, 'downloads-mp3-' + kind);
    const { page, problems } = await openPage(downloads);
    await (await page.$('#files')).uploadFile(path.join(song, 'drums.sm'), path.join(song, 'drums.mp3'));
    assert.match((await waitForDone(page)).text, /^Done: 1 song measured/);

    const expected = programJson(song, ['drums.sm']).songs[0].timings[0];
    assert.ok(expected.choices.length >= 1);
    assert.deepStrictEqual(await allChoices(page), expected.choices.map((c) =>
      [c.offset_text, shown(c.shift_ms), c.strength.toFixed(2),
       signed(c.spread_low_ms) + ' … ' + signed(c.spread_high_ms)]));

    await page.click('#fix');
    const fixed = await waitForFile(downloads, 'drums.sm');
    const applied = path.join(work, 'mp3-applied-' + kind);
    copyTree(song, applied);
    execFileSync(PROGRAM, ['--no-cache', '--apply', '--no-backup', 'drums.sm'], { cwd: applied, stdio: 'ignore' });
    assert.ok(fixed.equals(fs.readFileSync(path.join(applied, 'drums.sm'))), 'the download is what --apply writes');
    assert.deepStrictEqual(problems, []);
    await page.close();
  });
}

// Three songs of a pack, each with music.ogg (their paths must not collide),
// with #OFFSETs that need different changes, and a Pack.ini that asks for
// the ITG target.
function makePack(root) {
  fs.mkdirSync(root, { recursive: true });
  fs.writeFileSync(path.join(root, 'Pack.ini'), '[Group]\r\nSyncOffset=ITG\r\n');
  const sm = fs.readFileSync(path.join(EXAMPLE, 'drums.sm'), 'latin1');
  const offsets = { 'Alpha': '-0.275', 'Beta': '-0.2500', 'Gamma': '-0.299' };
  for (const [name, offset] of Object.entries(offsets)) {
    const dir = path.join(root, name);
    fs.mkdirSync(dir, { recursive: true });
    fs.copyFileSync(path.join(EXAMPLE, 'drums.ogg'), path.join(dir, 'music.ogg'));
    fs.writeFileSync(path.join(dir, name.toLowerCase() + '.sm'),
      sm.replace('#MUSIC:drums.ogg;', '#MUSIC:music.ogg;').replace('#OFFSET:-0.275;', `#OFFSET:${offset};`)
        .replace('#TITLE:Drums (syncprobe example);', `#TITLE:${name};`), 'latin1');
  }
}

// The entries of a zip the page wrote (stored, so Python's zipfile reads it
// as any archiver would).
function unzip(file) {
  const out = execFileSync('python3', ['-c', `
import json, sys, zipfile, base64
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
print(json.dumps({n: base64.b64encode(z.read(n)).decode() for n in z.namelist()}))`, file], { encoding: 'utf8' });
  const entries = JSON.parse(out);
  for (const k of Object.keys(entries)) entries[k] = Buffer.from(entries[k], 'base64');
  return entries;
}

test('a pack of three songs through the folder input: one row per song, the program\'s numbers, a zip of the fixed simfiles', async () => {
  const pack = path.join(work, 'made', 'Pack');
  makePack(pack);
  const downloads = path.join(work, 'downloads-pack');
  const { page, problems } = await openPage(downloads);
  const input = await page.$('#folder');
  await input.uploadFile(pack);
  const done = await waitForDone(page);
  assert.match(done.text, /^Done: 3 songs measured/);

  const expected = programJson(path.dirname(pack), ['Pack']);
  const rows = await page.$$eval('table.pack tr:not(.map-row)', (trs) => trs.slice(1).map((r) =>
    [...r.cells].slice(0, 5).map((c) => c.textContent)));
  assert.deepStrictEqual(rows, expected.songs.map((s) => {
    const t = s.timings[0];
    const c = t.choices[0];
    return [s.path, t.offset_text, shown(c.shift_ms), c.offset_text, c.strength.toFixed(2)];
  }));
  assert.strictEqual(await page.$$eval('table.pack tr.map-row details.map', (boxes) => boxes.length), 3,
    'each song has its map');
  for (let i = 0; i < 3; i++) await openMap(page, i);
  const summary = await page.$eval('#summary', (e) => e.textContent);
  // The counts in the page's words, none of the command line's.
  const need = expected.summary.need_change;
  assert.ok(summary.includes('3 songs measured.\n'), summary);
  assert.ok(summary.includes(`\n${need} ${need === 1 ? 'needs' : 'need'} a new #OFFSET (more than 3 ms off), ` +
    `${expected.summary.in_sync} already in sync.\n`), summary);
  assert.ok(/Target: ITG/.test(summary), summary);
  assert.ok(!/--|dry run|refused| are in sync/.test(summary), summary);
  const fixColumn = await page.$$eval('table.pack tr:not(.map-row)', (trs) => trs.slice(1).map((r) => r.cells[5].textContent));
  assert.deepStrictEqual(fixColumn, expected.songs.map((s) => s.timings[0].needs_change ? 'to fix' : 'in sync'));
  assert.match(await page.$eval('#fix-text', (e) => e.textContent),
    /^Downloads syncprobe-fixed\.zip: the \d corrected simfiles, .* Your own files are not changed: unpack the zip over the pack's folder to replace them\.$/);
  assert.ok(expected.songs.every((s) => s.timings[0].target.name === 'ITG'), 'Pack.ini was read');

  await page.click('#fix');
  const zip = path.join(downloads, 'syncprobe-fixed.zip');
  await waitForFile(downloads, 'syncprobe-fixed.zip');
  const entries = unzip(zip);
  const applied = path.join(work, 'applied');
  copyTree(path.join(work, 'made'), applied);
  execFileSync(PROGRAM, ['--no-cache', '--apply', '--no-backup', 'Pack'], { cwd: applied, stdio: 'ignore' });
  const changed = expected.songs.filter((s) => s.timings[0].needs_change).map((s) => s.path);
  assert.ok(changed.length >= 2, 'the pack has songs to fix');
  assert.deepStrictEqual(Object.keys(entries).sort(), changed.sort());
  for (const p of changed)
    assert.ok(entries[p].equals(fs.readFileSync(path.join(applied, p))), `${p} as --apply writes it`);
  assert.deepStrictEqual(problems, []);
  await page.close();
});

test('a song already in sync says so, and offers nothing to download', async () => {
  const song = path.join(work, 'in-sync');
  copyTree(EXAMPLE, song);
  const expected = programJson(EXAMPLE, ['drums.sm']).songs[0].timings[0].choices[0];
  const sm = fs.readFileSync(path.join(song, 'drums.sm'), 'latin1');
  fs.writeFileSync(path.join(song, 'drums.sm'), sm.replace('#OFFSET:-0.275;', `#OFFSET:${expected.offset_text};`), 'latin1');
  const { page, problems } = await openPage(path.join(work, 'downloads-in-sync'));
  await (await page.$('#files')).uploadFile(path.join(song, 'drums.sm'), path.join(song, 'drums.ogg'));
  await waitForDone(page);
  const notes = await page.$$eval('.timing p.note', (ps) => ps.map((p) => p.textContent));
  assert.ok(notes.includes('In sync: nothing to change.'), notes.join('\n'));
  assert.strictEqual(await page.$eval('#fix-text', (e) => e.textContent), 'Nothing to change.');
  assert.strictEqual(await page.$eval('#fix', (b) => b.disabled), true);
  assert.deepStrictEqual(problems, []);
  await page.close();
});

// A 16-bit mono WAV at 44100 Hz of noise bursts every half second from
// 0.5 s, `seconds` long, whose header promises `promised` seconds.
function clicksWav(seconds, promised) {
  const n = Math.round(seconds * 44100);
  const data = Buffer.alloc(2 * n);
  let seed = 12345;
  for (let t = 0.5; t < seconds; t += 0.5) {
    const at = Math.round(t * 44100);
    for (let i = 0; i < 2000 && at + i < n; i++) {
      seed = (seed * 1664525 + 1013904223) >>> 0;
      const v = 0.8 * ((seed >>> 8) / 8388608 - 1) * Math.exp(-i / 220);
      data.writeInt16LE(Math.round(v * 32767), 2 * (at + i));
    }
  }
  const head = Buffer.alloc(44);
  head.write('RIFF', 0);
  head.writeUInt32LE(36 + 2 * Math.round(promised * 44100), 4);
  head.write('WAVEfmt ', 8);
  head.writeUInt32LE(16, 16);
  head.writeUInt16LE(1, 20);
  head.writeUInt16LE(1, 22);
  head.writeUInt32LE(44100, 24);
  head.writeUInt32LE(88200, 28);
  head.writeUInt16LE(2, 32);
  head.writeUInt16LE(16, 34);
  head.write('data', 36);
  head.writeUInt32LE(2 * Math.round(promised * 44100), 40);
  return Buffer.concat([head, data]);
}

test('a pack with a damaged file and a song without its music: the row says what the single view finds, the message what failed', async () => {
  const pack = path.join(work, 'made-findings', 'Pack');
  for (const name of ['Damaged', 'Good', 'Missing']) fs.mkdirSync(path.join(pack, name), { recursive: true });
  fs.writeFileSync(path.join(pack, 'Damaged', 'song.wav'), clicksWav(20, 60));
  fs.writeFileSync(path.join(pack, 'Good', 'song.wav'), clicksWav(20, 20));
  for (const name of ['Damaged', 'Good'])
    fs.writeFileSync(path.join(pack, name, 'song.sm'), '#MUSIC:song.wav;\n#OFFSET:-0.5;\n#BPMS:0=120;\n');
  fs.writeFileSync(path.join(pack, 'Missing', 'song.sm'), '#MUSIC:gone.ogg;\n#OFFSET:-0.5;\n#BPMS:0=120;\n');
  const { page, problems } = await openPage(path.join(work, 'downloads-findings'));
  const input = await page.$('#folder');
  await input.uploadFile(pack);
  const done = await waitForDone(page);
  assert.match(done.text, /^Done: 2 of 3 songs measured; failed: Pack\/Missing\/song\.sm \(#MUSIC: no music file at .*gone\.ogg\)\.$/);
  assert.ok(done.error, 'a failure is shown as one');

  const rows = await page.$$eval('table.pack tr:not(.map-row)', (trs) => trs.slice(1).map((r) =>
    [r.cells[0].textContent, r.cells[r.cells.length - 1].textContent]));
  const damaged = rows.find((r) => r[0] === 'Pack/Damaged/song.sm');
  assert.ok(damaged, JSON.stringify(rows));
  assert.match(damaged[1], /Found: damaged: only 20\.0 s of 60\.0 s decoded/);
  assert.doesNotMatch(rows.find((r) => r[0] === 'Pack/Good/song.sm')[1], /Found:/);
  const summary = await page.$eval('#summary', (e) => e.textContent);
  assert.match(summary, /\n1 song has findings/);

  // Without its music a song cannot be played by ear: the player says why.
  const listens = await page.$$('table.pack button.listen');
  assert.strictEqual(listens.length, 3, 'a listen button per row');
  await listens[2].click();
  await page.waitForFunction(() => document.getElementById('listen-status').textContent, WAIT);
  assert.match(await page.$eval('#listen-status', (e) => e.textContent),
    /^Cannot play Pack\/Missing\/song\.sm: #MUSIC: no music file at .*gone\.ogg$/);
  assert.strictEqual(await page.$eval('#listen-play', (b) => b.disabled), true);
  assert.deepStrictEqual(problems, []);
  await page.close();
});

test('a Songs folder with an ITG pack and a null pack: a summary per pack, as the program prints it (its counts in the page\'s words)', async () => {
  const songs = path.join(work, 'made-songs', 'Songs');
  makePack(path.join(songs, 'ITG Pack'));
  makePack(path.join(songs, 'Null Pack'));
  fs.rmSync(path.join(songs, 'Null Pack', 'Pack.ini'));
  const { page, problems } = await openPage(path.join(work, 'downloads-songs'));
  const input = await page.$('#folder');
  await input.uploadFile(songs);
  const done = await waitForDone(page);
  assert.match(done.text, /^Done: 6 songs measured/);

  let printed;
  try {
    printed = execFileSync(PROGRAM, ['--no-cache', '--dry-run', '-q', 'Songs'],
      { cwd: path.dirname(songs), encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  } catch (e) {
    printed = e.stdout; // exits 1 when a song fails
  }
  const summary = await page.$eval('#summary', (e) => e.textContent);
  // Line for line the program's, but for its counting sentences, which the
  // page says in its own words, and its --apply line, which "Fix" replaces.
  const programLines = printed.slice(printed.indexOf('\nPack ') + 1).replace(/\n+$/, '').split('\n')
    .filter((l) => !/^--apply: /.test(l));
  const pageLines = summary.split('\n');
  assert.strictEqual(pageLines.length, programLines.length, summary);
  programLines.forEach((l, i) => {
    if (/^(\d+ songs?\b|\d+ need a change|The whole run)/.test(l))
      assert.ok(!/ failed\.| are in sync/.test(pageLines[i]) && pageLines[i] !== l, pageLines[i]);
    else
      assert.strictEqual(pageLines[i], l);
  });
  assert.ok(!/--|dry run/.test(summary), summary);
  assert.match(summary, /^Pack Songs\/ITG Pack\n.*\nTarget: ITG /s);
  assert.match(summary, /\nPack Songs\/Null Pack\n.*\nTarget: null /s);
  assert.match(summary, /\nThe whole run, 2 packs: 6 songs/);
  assert.deepStrictEqual(problems, []);
  await page.close();
});

test('a corrupt music file shows the library\'s message, and the page goes on working on a song folder', async () => {
  const song = path.join(work, 'corrupt');
  fs.mkdirSync(song, { recursive: true });
  fs.copyFileSync(path.join(EXAMPLE, 'drums.sm'), path.join(song, 'drums.sm'));
  const ogg = fs.readFileSync(path.join(EXAMPLE, 'drums.ogg'));
  fs.writeFileSync(path.join(song, 'drums.ogg'), Buffer.concat([ogg.subarray(0, 200), Buffer.alloc(4000, 0x5a)]));
  const expected = programJson(song, ['drums.sm']).songs[0].timings[0];
  assert.ok(expected.error, 'the program fails on it');

  const { page, problems } = await openPage(path.join(work, 'downloads-corrupt'));
  const input = await page.$('#files');
  await input.uploadFile(path.join(song, 'drums.sm'), path.join(song, 'drums.ogg'));
  await waitForDone(page);
  const errors = await page.$$eval('#songs .error', (es) => es.map((e) => e.textContent));
  assert.deepStrictEqual(errors, [expected.error]);
  assert.strictEqual(await page.$eval('#fix', (b) => b.disabled), true);

  // A song folder is one song, shown in full.
  await (await page.$('#folder')).uploadFile(EXAMPLE);
  await page.waitForFunction(() => document.querySelectorAll('table.choices').length === 1, WAIT);
  await waitForDone(page);
  assert.strictEqual(await page.$eval('#fix', (b) => b.disabled), false);
  assert.deepStrictEqual(problems, []);
  await page.close();
});

test('a pack measured by several workers: the same rows, texts and summary, in the same order, as one worker and as the program', async () => {
  // The first song is the longest, so that with several workers it is done
  // last; one song cannot be measured, so that a failure has its place too.
  const pack = path.join(work, 'made-workers', 'Pack');
  const seconds = { 'A Long': 100, 'B Short': 20, 'C Short': 24, 'D Missing': 0, 'E Short': 22 };
  for (const [name, length] of Object.entries(seconds)) {
    const dir = path.join(pack, name);
    fs.mkdirSync(dir, { recursive: true });
    if (length) fs.writeFileSync(path.join(dir, 'song.wav'), clicksWav(length, length));
    fs.writeFileSync(path.join(dir, 'song.sm'), '#MUSIC:song.wav;\n#OFFSET:-0.48' + name.length + ';\n#BPMS:0=120;\n');
  }

  const seen = {};
  for (const workers of [1, 3]) {
    const { page, problems } = await openPage(path.join(work, 'downloads-workers-' + workers), '?workers=' + workers);
    assert.strictEqual(await page.evaluate(() => pool.size), workers);
    // The order the songs come back in, as the pool hands them to the page.
    await page.evaluate(() => {
      window.arrivals = [];
      const emit = pool.emit;
      pool.emit = (m) => { if (m.type === 'song') window.arrivals.push(m.index); emit(m); };
    });
    await (await page.$('#folder')).uploadFile(pack);
    const done = await waitForDone(page);
    seen[workers] = {
      done: done.text,
      arrivals: await page.evaluate(() => window.arrivals),
      rows: await page.$$eval('table.pack tr:not(.map-row)', (trs) => trs.map((r) =>
        [...r.cells].map((c) => c.textContent))),
      summary: await page.$eval('#summary', (e) => e.textContent),
      text: await page.$eval('#text', (e) => e.textContent),
    };
    assert.deepStrictEqual(problems, []);
    await page.close();
  }
  assert.deepStrictEqual(seen[1].arrivals, [0, 1, 2, 3, 4]);
  assert.notDeepStrictEqual(seen[3].arrivals, [0, 1, 2, 3, 4], 'the long first song was done last');
  for (const what of ['done', 'rows', 'summary', 'text'])
    assert.deepStrictEqual(seen[3][what], seen[1][what], what);

  const expected = programJson(path.dirname(pack), ['Pack']);
  assert.deepStrictEqual(seen[3].rows.slice(1).map((r) => r.slice(0, 5)), expected.songs.map((s) => {
    if (!s.timings.length) return [s.path, '', s.error || ''];
    const t = s.timings[0];
    const c = t.choices[0];
    return c ? [s.path, t.offset_text, shown(c.shift_ms), c.offset_text, c.strength.toFixed(2)]
      : [s.path, t.offset_text, '–', '–', '–'];
  }));
  assert.match(seen[3].done, /^Done: 4 of 5 songs measured; failed: Pack\/D Missing\/song\.sm /);
  assert.match(seen[3].summary, /^5 songs/);
});

test('a pack\'s maps are drawn only when opened, each by the worker that measured its song: the program\'s pictures, the rows as they were', async () => {
  // Songs of different lengths and offsets: no two maps alike.
  const pack = path.join(work, 'made-maps', 'Pack');
  clicksPack(pack, ['A One', 'B Two', 'C Three', 'D Four', 'E Five']);
  const mapsDir = path.join(work, 'made-maps', 'maps');
  const expected = programJson(path.dirname(pack), ['Pack', '--map', mapsDir]);
  const { page, problems } = await openPage(path.join(work, 'downloads-maps'), '?workers=3');
  await page.waitForFunction(() => document.body.dataset.ready === 'yes', WAIT);
  // The maps the page asks the workers to draw, and the answers.
  await page.evaluate(() => {
    window.asked = [];
    const ask = pool.map.bind(pool);
    pool.map = (song, timing) => { window.asked.push(song + '/' + timing); ask(song, timing); };
  });
  const r = await measurePack(page, pack);
  assert.strictEqual(r.done, 'Done: 5 songs measured.');
  assert.strictEqual(await page.$$eval('table.pack img.map', (imgs) => imgs.length), 0, 'none drawn yet');
  assert.ok(r.docs.every((s) => s.timings[0].map_later && !s.timings[0].map_png), 'no picture in the songs\' answers');
  const owners = await page.evaluate(() => pool.owners.map((w) => pool.workers.indexOf(w)));
  assert.ok(new Set(owners).size > 1, `measured by several workers: ${owners}`);

  // Opened from the last to the first: each the picture the program draws
  // for its song.
  const pictures = [];
  for (let i = expected.songs.length - 1; i >= 0; i--) {
    const map = expected.songs[i].timings[0].map;
    assert.ok(map, `the program drew ${expected.songs[i].path}'s map`);
    pictures[i] = await pixelsOf(page, await openMap(page, i));
    assert.strictEqual(pictures[i], await pixelsOf(page, pngUrl(map)), expected.songs[i].path);
  }
  assert.strictEqual(new Set(pictures).size, pictures.length, 'every song its own map');
  assert.deepStrictEqual(await page.evaluate(() => window.asked), ['4/0', '3/0', '2/0', '1/0', '0/0']);
  // Folded and opened again: shown at once, not drawn again.
  await page.$$eval('table.pack details.map', (boxes) => boxes.forEach((b) => { b.open = false; }));
  await page.$$eval('table.pack details.map', (boxes) => boxes.forEach((b) => { b.open = true; }));
  await page.waitForFunction(() => [...document.querySelectorAll('table.pack details.map img.map')]
    .filter((img) => img.complete && img.naturalWidth > 0).length === 5, WAIT);
  assert.strictEqual(await page.evaluate(() => window.asked.length), 5);
  assert.deepStrictEqual(await page.$$eval('table.pack tr:not(.map-row)', (trs) => trs.map((r) =>
    [...r.cells].map((c) => c.textContent))), r.rows, 'the rows as they were');

  // Measured again for another sync target: the maps drawn before are gone,
  // and one opened now says the new target, as the program's does.
  await page.evaluate(() => { document.getElementById('message').textContent = ''; });
  await page.select('#bias', 'itg');
  await waitForDone(page);
  assert.strictEqual(await page.$$eval('table.pack img.map', (imgs) => imgs.length), 0);
  const itgDir = path.join(work, 'made-maps', 'maps-itg');
  const itg = programJson(path.dirname(pack), ['Pack', '--bias', 'itg', '--map', itgDir]);
  const first = await pixelsOf(page, await openMap(page, 0));
  assert.strictEqual(first, await pixelsOf(page, pngUrl(itg.songs[0].timings[0].map)));
  assert.notStrictEqual(first, pictures[0]);
  assert.strictEqual(await page.evaluate(() => window.asked.length), 6);
  assert.deepStrictEqual(problems, []);
  await page.close();
});

// ---- checking by ear -------------------------------------------------------

// A 16-bit stereo WAV as --listen writes it: its samples, left and right.
function readWav(file) {
  const b = fs.readFileSync(file);
  assert.strictEqual(b.toString('latin1', 0, 4), 'RIFF');
  assert.strictEqual(b.readUInt16LE(22), 2, 'stereo');
  const n = b.readUInt32LE(40) / 4;
  const left = new Int16Array(n), right = new Int16Array(n);
  for (let i = 0; i < n; i++) {
    left[i] = b.readInt16LE(44 + 4 * i);
    right[i] = b.readInt16LE(46 + 4 * i);
  }
  return { rate: b.readUInt32LE(24), left, right };
}

// Waits until the player has the ticks of the #OFFSET it now follows.
async function ticksFollow(page) {
  await page.waitForFunction(() => {
    const l = window.syncprobeListen;
    const o = l && l.player.open;
    return o && o.tickBuffer && o.ticksOffset === l.heardOffset();
  }, WAIT);
  return page.evaluate(() => window.syncprobeListen.heardOffset());
}

// What the player plays over the first `seconds`, rendered offline at the
// song's rate: both channels as 16-bit values (as --listen writes them),
// whether they are the same, and where the ticks start with their peaks,
// found as what is left once the music (from the page's own decoding, at
// the player's gain) is taken away: silence between ticks, and a tick
// starting at its peak.
function rendered(page, seconds, from = 0) {
  return page.evaluate(async (seconds, from) => {
    const l = window.syncprobeListen;
    const o = l.player.open;
    const [left, right] = await l.renderOffline(from, seconds);
    const first = Math.round(from * o.info.rate);
    // A tick starts after a stretch of nothing but the music (a tick lasts
    // 30 ms, the beats are much further apart), at its peak.
    const starts = [], peaks = [];
    let silent = Infinity;
    const loop = l.player.loop;
    for (let i = 0; i < left.length; i++) {
      let at = first + i;
      if (loop && at >= loop.last) at = loop.first + (at - loop.first) % (loop.last - loop.first);
      const rest = left[i] - o.info.music_gain * o.samples[at];
      if (silent >= 100 && Math.abs(rest) > 1e-3) { starts.push(i); peaks.push(rest); }
      silent = Math.abs(rest) < 1e-6 ? silent + 1 : 0;
    }
    const pcm = (x) => Array.from(x, (v) => Math.max(-32768, Math.min(32767, Math.round(v * 32767))));
    return { rate: o.info.rate, left: pcm(left), same: left.every((v, i) => v === right[i]), starts, peaks,
             accent: o.info.accent_peak, beat: o.info.beat_peak };
  }, seconds, from);
}

// The beats of a chart at one BPM up to `beats`, as samples where they are
// heard at `offset`, within the first `seconds` (the beats before beat 0
// too, where the music has them).
function beatSamples(offset, bpm, beats, rate, seconds) {
  const out = [];
  for (let b = -Math.ceil(seconds * bpm / 60); b < beats; b++) {
    const t = -offset + b * 60 / bpm;
    if (t >= 0 && t < seconds) out.push({ sample: Math.round(t * rate), accent: b % 4 === 0 });
  }
  return out;
}

function assertTicksOnBeats(heard, beats) {
  assert.strictEqual(heard.starts.length, beats.length, `${heard.starts} against ${beats.map((b) => b.sample)}`);
  heard.starts.forEach((s, i) => {
    assert.ok(Math.abs(s - beats[i].sample) <= 1, `tick ${i} at ${s}, its beat at ${beats[i].sample}`);
    const peak = beats[i].accent ? heard.accent : heard.beat;
    assert.ok(Math.abs(heard.peaks[i] - peak) < 1e-3, `tick ${i}: ${heard.peaks[i]}, not ${peak}`);
  });
  assert.ok(heard.same, 'both channels the same');
}

// The page's playback against the program's --listen file of the same
// stretch: the same music, ticks and levels, to one step of 16 bits.
function assertAsListenWrites(heard, wav) {
  assert.strictEqual(heard.rate, wav.rate);
  let worst = 0;
  for (let i = 0; i < heard.left.length; i++) worst = Math.max(worst, Math.abs(heard.left[i] - wav.left[i]));
  assert.ok(worst <= 1, `the page's sound differs from --listen's by ${worst} steps`);
}

test('checking by ear: the ticks on the beats as the chart is and with the fix, as --listen writes them; nudged, they move and Fix writes the nudged #OFFSET', async () => {
  const downloads = path.join(work, 'downloads-listen');
  const { page, problems } = await openPage(downloads);
  await (await page.$('#files')).uploadFile(path.join(EXAMPLE, 'drums.sm'), path.join(EXAMPLE, 'drums.ogg'));
  await waitForDone(page);
  const expected = programJson(EXAMPLE, ['drums.sm']).songs[0].timings[0];
  const best = expected.choices[0];
  const seconds = 12;

  const song = path.join(work, 'listen-program');
  copyTree(EXAMPLE, song);
  const programListens = (name, args) => {
    execFileSync(PROGRAM, ['drums.sm', '--listen', name, '--listen-for', `${seconds}s`, ...args],
      { cwd: song, stdio: 'ignore' });
    return readWav(path.join(song, name));
  };

  await page.click('button.listen');
  assert.strictEqual(await ticksFollow(page), best.offset, 'with the fix by default');
  assert.strictEqual(await page.$eval('#listen-fix-offset', (e) => e.textContent),
    `the suggested #OFFSET ${best.offset_text}`);
  const fixed = await rendered(page, seconds);
  assertTicksOnBeats(fixed, beatSamples(best.offset, 140, 40, fixed.rate, seconds));
  assertAsListenWrites(fixed, programListens('fix.wav', []));

  await page.click('#listen-chart');
  assert.strictEqual(await ticksFollow(page), -0.275);
  const asIs = await rendered(page, seconds);
  assertTicksOnBeats(asIs, beatSamples(-0.275, 140, 40, asIs.rate, seconds));
  assertAsListenWrites(asIs, programListens('as-is.wav', ['--listen-as-is']));

  // Three steps later: the ticks 3 ms later, with the fix.
  for (let i = 0; i < 3; i++) await page.click('#listen-later');
  const nudged = best.offset - 0.003;
  assert.strictEqual(await ticksFollow(page), nudged);
  const later = await rendered(page, seconds);
  assertTicksOnBeats(later, beatSamples(nudged, 140, 40, later.rate, seconds));
  assert.ok(later.starts.every((s, i) => Math.abs(s - fixed.starts[i] - 0.003 * later.rate) <= 1), 'moved 3 ms');

  // The nudged value is what Fix writes, said to be set by ear.
  const decimals = best.offset_text.split('.')[1].length;
  const nudgedText = nudged.toFixed(decimals);
  await page.waitForFunction((text) => document.querySelector('#songs').textContent.includes(
    `Fix changes #OFFSET -0.275 to ${text}, as set by ear.`), WAIT, nudgedText);
  const shown = await page.$eval('#songs', (e) => e.textContent);
  assert.ok(shown.includes(`Set by ear: #OFFSET ${nudgedText} (the measurement suggests ${best.offset_text}).`), shown);
  assert.strictEqual(await page.$eval('#listen-fix-offset', (e) => e.textContent),
    `#OFFSET ${nudgedText}, set by ear: the ticks 3 ms later than the suggestion ${best.offset_text}`);
  await page.click('#fix');
  const file = await waitForFile(downloads, 'drums.sm');
  const original = fs.readFileSync(path.join(EXAMPLE, 'drums.sm'), 'latin1');
  assert.strictEqual(file.toString('latin1'), original.replace('#OFFSET:-0.275;', `#OFFSET:${nudgedText};`));

  // Back to the suggestion: Fix writes the measured value again.
  await page.click('#listen-reset');
  assert.strictEqual(await ticksFollow(page), best.offset);
  await page.waitForFunction((text) => document.querySelector('#songs').textContent.includes(
    `Fix changes #OFFSET -0.275 to ${text}.`), WAIT, best.offset_text);

  // A click on the map at 10 s loops the four beats around it: from the
  // second beat before the first one at or after 10 s, and round again.
  const map = await page.evaluate(() => window.syncprobeListen.player.open.info.map);
  const img = await page.$('img.map');
  await img.evaluate((e) => e.scrollIntoView({ block: 'end' }));
  const box = await img.boundingBox();
  const scale = box.width / map.picture_width;
  await page.mouse.click(box.x + (map.raster_x + 10 / map.seconds * map.raster_width) * scale, box.y + box.height / 2);
  await page.waitForFunction(() => window.syncprobeListen.player.loop, WAIT);
  const beats = beatSamples(best.offset, 140, 40, fixed.rate, 20);
  const after = beats.findIndex((b) => b.sample >= 10 * fixed.rate);
  const loop = await page.evaluate(() => window.syncprobeListen.player.loop);
  // A click lands on a pixel: the map's 1200 columns cover 20 s, 17 ms each.
  assert.ok(Math.abs(loop.first - beats[after - 2].sample) <= 1, `${loop.first}, not ${beats[after - 2].sample}`);
  assert.ok(Math.abs(loop.last - beats[after + 2].sample) <= 1, `${loop.last}, not ${beats[after + 2].sample}`);
  assert.match(await page.$eval('#listen-loop', (e) => e.textContent), /^Looping 4 beats, 0:0\d\.\d to 0:1\d\.\d\.$/);
  const length = (loop.last - loop.first) / fixed.rate;
  const looped = await rendered(page, 2 * length, loop.first / fixed.rate);
  const once = beats.slice(after - 2, after + 2).map((b) => b.sample - loop.first);
  assertTicksOnBeats({ ...looped, starts: looped.starts.map((s, i) => s - (i >= 4 ? loop.last - loop.first : 0)) },
    [...once, ...once].map((sample, i) => ({ sample, accent: beats[after - 2 + (i % 4)].accent })));
  assert.deepStrictEqual(problems, []);
  await page.close();
});

// A 16-bit mono WAV at 44100 Hz of silence, `seconds` long.
function silentWav(seconds) {
  const wav = clicksWav(0, seconds); // its header
  return Buffer.concat([wav, Buffer.alloc(2 * Math.round(seconds * 44100))]);
}

test('checking by ear: a song that could not be measured is played as the chart is', async () => {
  const song = path.join(work, 'listen-silent');
  fs.mkdirSync(song, { recursive: true });
  fs.writeFileSync(path.join(song, 'song.wav'), silentWav(8));
  const measures = Array(4).fill('1000\n0100\n0010\n0001\n').join(',\n');
  fs.writeFileSync(path.join(song, 'song.sm'), '#MUSIC:song.wav;\n#OFFSET:-0.5;\n#BPMS:0=120;\n' +
    `#NOTES:\n  dance-single:\n  :\n  Easy:\n  1:\n  0,0,0,0,0:\n${measures};\n`);
  assert.ok(!programJson(song, ['song.sm']).songs[0].timings[0].measured, 'the program cannot measure it');

  const { page, problems } = await openPage(path.join(work, 'downloads-listen-silent'));
  await (await page.$('#files')).uploadFile(path.join(song, 'song.sm'), path.join(song, 'song.wav'));
  assert.match((await waitForDone(page)).text, /^Done: 0 of 1 song measured/);
  // Nothing to fix and no map: the timing shows neither, not a stray word
  // for them (its parts are all elements).
  assert.deepStrictEqual(await page.$eval('.timing', (e) =>
    [...e.childNodes].filter((n) => n.nodeType !== Node.ELEMENT_NODE).map((n) => n.textContent)), []);
  await page.click('button.listen');
  await page.waitForSelector('#listen-chart:not([disabled])', WAIT);
  await page.click('#listen-chart');
  assert.strictEqual(await ticksFollow(page), -0.5);
  const heard = await rendered(page, 8);
  assertTicksOnBeats(heard, beatSamples(-0.5, 120, 16, heard.rate, 8));
  assert.strictEqual(await page.$eval('#listen-fix-offset', (e) => e.textContent),
    'not measured: no suggested #OFFSET, the chart\'s -0.5');
  assert.deepStrictEqual(problems, []);
  await page.close();
});

test('checking by ear in a pack measured by several workers: the worker that measured the song plays it, and the summary and Fix follow the #OFFSET set by ear', async () => {
  // Three songs in sync for three workers: each measures one.
  const pack = path.join(work, 'made-listen-workers', 'Pack');
  for (const [name, length] of Object.entries({ 'A Long': 40, 'B Short': 20, 'C Short': 20 })) {
    const dir = path.join(pack, name);
    fs.mkdirSync(dir, { recursive: true });
    fs.writeFileSync(path.join(dir, 'song.wav'), clicksWav(length, length));
    fs.writeFileSync(path.join(dir, 'song.sm'), '#MUSIC:song.wav;\n#OFFSET:-0.500;\n#BPMS:0=120;\n');
  }
  const expected = programJson(path.dirname(pack), ['Pack']);
  assert.ok(expected.songs.every((s) => Math.abs(s.timings[0].choices[0].shift_ms) < 3), 'the program finds them in sync');

  const downloads = path.join(work, 'downloads-listen-workers');
  const { page, problems } = await openPage(downloads, '?workers=3');
  // Every worker ready, so that each takes a song (on a busy machine one
  // still starting would leave its song to another).
  await page.waitForFunction(() => document.body.dataset.ready === 'yes', WAIT);
  await (await page.$('#folder')).uploadFile(pack);
  await waitForDone(page);
  assert.strictEqual(await page.$eval('#fix', (b) => b.disabled), true);
  const before = await page.$eval('#summary', (e) => e.textContent);
  // A song measured by another worker than the one that sums the run up.
  const owners = await page.evaluate(() => pool.owners.map((w) => pool.workers.indexOf(w)));
  assert.deepStrictEqual([...owners].sort(), [0, 1, 2]);
  const song = owners.findIndex((w) => w !== 0);
  const best = expected.songs[song].timings[0].choices[0];

  // Its map, opened: it stays open, as it was, through what follows.
  const map = await pixelsOf(page, await openMap(page, song));
  await (await page.$$('table.pack button.listen'))[song].click();
  assert.strictEqual(await ticksFollow(page), best.offset, 'its music and ticks, from the worker that measured it');
  assert.strictEqual(await page.evaluate(() => window.syncprobeListen.player.open.song), song);

  // 10 ms later by ear: a change now, the run summed up again with it (the
  // Fix button and its words follow the summary's count of changes).
  for (let i = 0; i < 10; i++) await page.click('#listen-later');
  const nudged = best.offset - 0.010;
  assert.strictEqual(await ticksFollow(page), nudged);
  const nudgedText = nudged.toFixed(best.offset_text.split('.')[1].length);
  await page.waitForFunction(() => !document.getElementById('fix').disabled, WAIT);
  assert.match(await page.$eval('#fix-text', (e) => e.textContent), /^Downloads syncprobe-fixed\.zip: the 1 corrected simfile,/);
  assert.ok((await page.$eval('table.pack', (e) => e.textContent)).includes(nudgedText + ' (by ear)'));
  const reopened = await page.waitForFunction((i) => {
    const box = document.querySelectorAll('table.pack details.map')[i];
    const img = box.open && box.querySelector('img.map');
    return img && img.complete && img.naturalWidth > 0 && img.src;
  }, WAIT, song);
  assert.strictEqual(await pixelsOf(page, await reopened.jsonValue()), map, 'the map still open, the same');

  // Fix writes it, from the worker that holds the song.
  await page.click('#fix');
  const file = await waitForFile(downloads, 'song.sm');
  assert.strictEqual(file.toString('latin1'), '#MUSIC:song.wav;\n#OFFSET:' + nudgedText + ';\n#BPMS:0=120;\n');

  // Back to the suggestion: in sync again, the summary as it was.
  await page.click('#listen-reset');
  assert.strictEqual(await ticksFollow(page), best.offset);
  await page.waitForFunction(() => document.getElementById('fix').disabled, WAIT);
  assert.strictEqual(await page.$eval('#summary', (e) => e.textContent), before);
  assert.deepStrictEqual(problems, []);
  await page.close();
});

// ---- measurements kept in the browser, workers that stop, drawing -----------

// A pack of songs of clicks, each its WAV and a simfile at 120 BPM.
function clicksPack(dir, names) {
  for (const [i, name] of names.entries()) {
    const song = path.join(dir, name);
    fs.mkdirSync(song, { recursive: true });
    fs.writeFileSync(path.join(song, 'song.wav'), clicksWav(20 + i, 20 + i));
    fs.writeFileSync(path.join(song, 'song.sm'), '#MUSIC:song.wav;\n#OFFSET:-0.48' + (i + 1) + ';\n#BPMS:0=120;\n');
  }
}

// Hands `pack` to the page and waits for its "Done": the message, the
// summary, the rows, and each song's JSON as the pool gave it.
async function measurePack(page, pack) {
  await page.evaluate(() => {
    // The last run's "Done", and its mark as an error when a song failed:
    // either would be taken for this run's end.
    document.getElementById('message').textContent = '';
    document.getElementById('message').className = '';
    window.docs = [];
    if (!pool.heardBy) {
      pool.heardBy = pool.emit;
      pool.emit = (m) => { if (m.type === 'song') window.docs[m.index] = m.doc.songs[0]; pool.heardBy(m); };
    }
  });
  await (await page.$('#folder')).uploadFile(pack);
  const done = await waitForDone(page);
  return {
    done: done.text,
    summary: await page.$eval('#summary', (e) => e.textContent),
    rows: await page.$$eval('table.pack tr:not(.map-row)', (trs) => trs.map((r) => [...r.cells].map((c) => c.textContent))),
    docs: await page.evaluate(() => window.docs),
  };
}

const keptSize = (page) => page.evaluate(() => keptSize());
// A song's JSON without what says where its measurement came from.
const withoutCached = (docs) => JSON.parse(JSON.stringify(docs), (k, v) => (k === 'cached' ? undefined : v));

test('measurements kept in this browser: off by default; on, a reload measures only what changed, with the same answers; off again, nothing kept; cleared, none', async () => {
  const pack = path.join(work, 'made-kept', 'Pack');
  clicksPack(pack, ['A One', 'B Two', 'C Three', 'D Four']);
  const { page, problems } = await openPage(path.join(work, 'downloads-kept'), '?workers=2');
  await page.waitForFunction(() => document.body.dataset.ready === 'yes', WAIT);

  const unchanged = (summary) => summary.split('\n').filter((l) => /unchanged since the last run/.test(l));
  const rest = (summary) => summary.split('\n').filter((l) => !/unchanged since the last run/.test(l)).join('\n');
  assert.strictEqual(await page.$eval('#kept', (e) => e.checked), false, 'off by default');
  const fresh = await measurePack(page, pack);
  assert.match(fresh.done, /^Done: 4 songs measured/);
  assert.deepStrictEqual(await keptSize(page), { music: 0, bytes: 0 }, 'nothing kept while off');
  assert.deepStrictEqual(unchanged(fresh.summary), []);

  await page.click('#kept');
  const first = await measurePack(page, pack);
  assert.strictEqual((await keptSize(page)).music, 4);
  assert.ok(first.docs.every((s) => s.timings.every((t) => t.cached === false)));
  assert.match(await page.$eval('#kept-size', (e) => e.textContent), /^4 music files kept, \d+ kB$/);

  // Another visit: the choice is remembered, and nothing is measured again.
  await page.reload({ waitUntil: 'load' });
  await page.waitForFunction(() => document.body.dataset.ready === 'yes', WAIT);
  assert.strictEqual(await page.$eval('#kept', (e) => e.checked), true, 'remembered when on');
  const again = await measurePack(page, pack);
  assert.deepStrictEqual(unchanged(again.summary), ['4 songs: 4 unchanged since the last run, 0 measured.']);
  assert.ok(again.docs.every((s) => s.timings.every((t) => t.cached === true)));
  assert.deepStrictEqual(withoutCached(again.docs), withoutCached(fresh.docs), 'the kept answers are the fresh ones');
  assert.deepStrictEqual(again.rows, fresh.rows);
  assert.strictEqual(rest(again.summary), fresh.summary);

  // Music whose bytes changed (its size kept) and a chart whose timing
  // changed are measured again; the others are not.
  const wav = path.join(pack, 'B Two', 'song.wav');
  const bytes = fs.readFileSync(wav);
  bytes[bytes.length - 1] ^= 1;
  fs.writeFileSync(wav, bytes);
  const sm = path.join(pack, 'D Four', 'song.sm');
  fs.writeFileSync(sm, fs.readFileSync(sm, 'utf8').replace('#BPMS:0=120;', '#BPMS:0=120.5;'));
  const changed = await measurePack(page, pack);
  assert.deepStrictEqual(unchanged(changed.summary), ['4 songs: 2 unchanged since the last run, 2 measured.']);
  assert.deepStrictEqual(changed.docs.map((s) => s.timings[0].cached), [true, false, true, false]);
  assert.strictEqual((await keptSize(page)).music, 5, 'the changed music is kept beside the old');

  // Cleared: none kept; off: nothing kept, and the choice is not remembered.
  await page.click('#kept-clear');
  await page.waitForFunction(() => document.getElementById('kept-size').textContent === 'none kept', WAIT);
  assert.deepStrictEqual(await keptSize(page), { music: 0, bytes: 0 });
  await page.click('#kept');
  const off = await measurePack(page, pack);
  assert.deepStrictEqual(unchanged(off.summary), []);
  assert.deepStrictEqual(await keptSize(page), { music: 0, bytes: 0 });
  await page.reload({ waitUntil: 'load' });
  assert.strictEqual(await page.$eval('#kept', (e) => e.checked), false);
  assert.strictEqual(await page.evaluate(() => localStorage.length), 0, 'nothing of it remembered');
  assert.deepStrictEqual(problems, []);
  await page.close();
});

// The page served from a copy whose worker has `addition` at its end: a
// test's way of making it stop in the middle of a song.
async function openWithWorker(downloads, query, addition) {
  const web = fs.mkdtempSync(path.join(work, 'web-'));
  for (const name of fs.readdirSync(WEB))
    if (name !== 'worker.js') fs.symlinkSync(path.join(WEB, name), path.join(web, name));
  fs.writeFileSync(path.join(web, 'worker.js'), fs.readFileSync(path.join(WEB, 'worker.js'), 'utf8') + '\n' + addition);
  const copy = await serve(web);
  const { page, problems } = await watchedPage(browser);
  page.once('close', () => copy.close());
  fs.mkdirSync(downloads, { recursive: true });
  await page.goto(copy.url + query, { waitUntil: 'load' });
  await page.waitForFunction(() => document.body.dataset.ready === 'yes', WAIT);
  return { page, problems };
}

const STOPS = [
  // Reading the song's music throws inside the module's call, as a trap or
  // an abort does: the module is left in the middle of it.
  { how: 'inside the module', why: 'the music of "Crash" cannot be read here',
    addition: `{ const read = readFile;
      readFile = (p, into, size) => { if (p.includes('Crash')) throw new Error('the music of "Crash" cannot be read here');
        return read(p, into, size); }; }` },
  // An error the worker does not catch, and a song it never answers.
  { how: 'outside the module, never answering', why: 'Uncaught Error: the worker fell over',
    addition: `{ const real = measure;
      measure = async (i) => { const doc = await real(i);
        if (doc.songs[0].path.includes('Crash')) { setTimeout(() => { throw new Error('the worker fell over'); });
          await new Promise(() => {}); }
        return doc; }; }` },
  // The browser ends the worker without a word (as it may end one that
  // takes too much memory): no error event, and no answer ever.
  { how: 'without a word from the browser', why: 'ended by the browser without a word',
    addition: `{ const real = measure;
      measure = async (i) => { const doc = await real(i);
        if (doc.songs[0].path.includes('Crash')) { self.close(); await new Promise(() => {}); }
        return doc; }; }` },
];

for (const stop of STOPS) {
  test(`a worker that stops ${stop.how}: the song's row names it and why, a new worker takes its place, the run and the next finish`, async () => {
    const pack = path.join(work, 'made-stops', 'Pack');
    if (!fs.existsSync(pack)) clicksPack(pack, ['A One', 'B Crash', 'C Three', 'D Four', 'E Five']);
    const { page, problems } = await openWithWorker(path.join(work, 'downloads-stops'), '?workers=2', stop.addition);
    for (const run of [1, 2]) {
      const r = await measurePack(page, pack);
      const reason = `the browser stopped measuring it: ${stop.why}`;
      assert.strictEqual(r.done, `Done: 4 of 5 songs measured; failed: Pack/B Crash/song.sm (${reason}).`, `run ${run}`);
      assert.deepStrictEqual(r.rows.map((row) => row[0]),
        ['song', 'Pack/A One/song.sm', 'Pack/B Crash/song.sm', 'Pack/C Three/song.sm', 'Pack/D Four/song.sm', 'Pack/E Five/song.sm']);
      assert.strictEqual(r.rows[2][r.rows[2].length - 1], reason);
      assert.match(r.summary, /^5 songs \(4 chart timings\): 4 measured, 1 could not be measured/);
      assert.strictEqual(await page.evaluate(() => pool.size), 2);
    }
    assert.deepStrictEqual(problems, []);
    await page.close();
  });
}

// A worker that stops while a song is opened for listening: it throws in
// the module's call (a trap), or the browser ends it without a word.
const LISTEN_STOPS = [
  { how: 'inside the module', why: 'the music cannot be decoded here',
    addition: `{ const real = listening;
      listening = (m, answer) => { if (m.type === 'listen') throw new Error('the music cannot be decoded here');
        return real(m, answer); }; }` },
  { how: 'without a word from the browser', why: 'ended by the browser without a word',
    addition: `{ const real = listening;
      listening = (m, answer) => { if (m.type === 'listen') { self.close(); return; } return real(m, answer); }; }` },
];

for (const stop of LISTEN_STOPS) {
  test(`a worker that stops ${stop.how} while a song is opened for listening: the player says why, and the page measures again`, async () => {
    const pack = path.join(work, 'made-listen-stops', 'Pack');
    if (!fs.existsSync(pack)) clicksPack(pack, ['A One', 'B Two']);
    const { page, problems } = await openWithWorker(path.join(work, 'downloads-listen-stops'), '?workers=1', stop.addition);
    assert.match((await measurePack(page, pack)).done, /^Done: 2 songs measured\.$/);
    await (await page.$$('table.pack button.listen'))[0].click();
    await page.waitForFunction(() => !/^(Decoding the music…)?$/.test(document.getElementById('listen-status').textContent), WAIT);
    assert.deepStrictEqual(await page.$eval('#listen-status', (e) => [e.textContent, e.className]),
      [`Cannot play Pack/A One/song.sm: its worker stopped: ${stop.why}`, 'error']);
    assert.strictEqual(await page.$eval('#listen-play', (b) => b.disabled), true);
    // The song's measurement went with the worker: asked again, the player
    // says so at once.
    await (await page.$$('table.pack button.listen'))[0].click();
    await page.waitForFunction(() => /no longer/.test(document.getElementById('listen-status').textContent), WAIT);
    assert.strictEqual(await page.$eval('#listen-status', (e) => e.textContent),
      'Cannot play Pack/A One/song.sm: its measurement is no longer held: give the files again to listen to it');
    // A new worker took its place: the next run is measured.
    assert.match((await measurePack(page, pack)).done, /^Done: 2 songs measured\.$/);
    assert.strictEqual(await page.evaluate(() => pool.size), 1);
    assert.deepStrictEqual(problems, []);
    await page.close();
  });
}

test('a worker that stops while drawing a map: its row says why, and opened again, that the song\'s measurement went with it', async () => {
  const pack = path.join(work, 'made-map-stops', 'Pack');
  clicksPack(pack, ['A One', 'B Two']);
  const { page, problems } = await openWithWorker(path.join(work, 'downloads-map-stops'), '?workers=1',
    '{ openedMap = async () => { self.close(); await new Promise(() => {}); }; }');
  assert.match((await measurePack(page, pack)).done, /^Done: 2 songs measured\.$/);
  const toggle = () => page.$eval('table.pack details.map summary', (s) => s.click());
  const says = async (words) => {
    await page.waitForFunction((w) => (document.querySelector('table.pack details.map p') || {}).textContent === w, WAIT, words);
    assert.strictEqual(await page.$eval('table.pack details.map p', (p) => p.className), 'error');
  };
  await toggle();
  await says('map not drawn: its worker stopped: ended by the browser without a word');
  await toggle();
  await toggle();
  await says('map not drawn: its measurement is no longer held: give the files again to see its map');
  // A new worker took its place: the next run is measured.
  assert.match((await measurePack(page, pack)).done, /^Done: 2 songs measured\.$/);
  assert.strictEqual(await page.evaluate(() => pool.size), 1);
  assert.deepStrictEqual(problems, []);
  await page.close();
});

test('the pack\'s table is drawn once: each song\'s rows are added in their place, and rows shown stay as they are', async () => {
  const pack = path.join(work, 'made-drawing', 'Pack');
  clicksPack(pack, ['A One', 'B Two', 'C Three', 'D Four']);
  const { page, problems } = await openPage(path.join(work, 'downloads-drawing'), '?workers=2');
  await page.waitForFunction(() => document.body.dataset.ready === 'yes', WAIT);
  // Every row element as it is added, and any taken away.
  await page.evaluate(() => {
    window.added = [];
    window.removed = 0;
    new MutationObserver((list) => {
      for (const m of list) {
        for (const n of m.addedNodes) if (n.tagName === 'TR' && !n.classList.contains('map-row')) window.added.push(n);
        for (const n of m.removedNodes) if (n.tagName === 'TR' || n.tagName === 'TABLE') window.removed++;
      }
    }).observe(document.getElementById('songs'), { childList: true, subtree: true });
  });
  await measurePack(page, pack);
  const seen = await page.evaluate(() => ({
    added: window.added.length,
    removed: window.removed,
    stay: window.added.every((r) => r.isConnected),
  }));
  assert.deepStrictEqual(seen, { added: 4, removed: 0, stay: true });
  assert.deepStrictEqual(problems, []);
  await page.close();
});

// ---- every game's charts, and a music file alone ---------------------------

// A pack holding a song of each family the program reads, each the click
// track of clicksWav (120 BPM from 0.5 s) with its beat 0 at 480 ms, 20 ms
// early: a StepMania simfile, an osu! difficulty, a Quaver map, an UltraStar
// song (a readme beside it, which is no chart) and a guitar-game song folder
// whose music is two Ogg stems played together. Returns each song's folder.
function makeGamesPack(root) {
  const songs = {
    'StepMania': { 'song.sm': '#TITLE:Clicks;\n#MUSIC:song.wav;\n#OFFSET:-0.480;\n#BPMS:0=120;\n' },
    'osu': {
      'Clicks [Hard].osu': 'osu file format v14\r\n\r\n[General]\r\nAudioFilename: song.wav\r\nPreviewTime: 8000\r\n' +
        '\r\n[Metadata]\r\nTitle:Clicks\r\nVersion:Hard\r\n\r\n[TimingPoints]\r\n480,500,4,2,0,100,1,0\r\n\r\n' +
        '[HitObjects]\r\n256,192,480,1,0,0:0:0:0:\r\n256,192,15000,12,0,16000,0:0:0:0:\r\n',
    },
    'Quaver': {
      'hard.qua': 'AudioFile: song.wav\r\nSongPreviewTime: 8000\r\nTitle: Clicks\r\nDifficultyName: Hard\r\n' +
        'TimingPoints:\r\n- StartTime: 480\r\n  Bpm: 120\r\nHitObjects:\r\n- StartTime: 480\r\n  Lane: 1\r\n' +
        '- StartTime: 15000\r\n  Lane: 2\r\n  EndTime: 16000\r\n',
    },
    'UltraStar': {
      'Clicks.txt': '#TITLE:Clicks\n#ARTIST:syncprobe\n#MP3:song.wav\n#BPM:120\n#GAP:480\n: 0 4 5 la\n' +
        ': 56 4 5 la\n- 60\n: 120 8 5 laa\nE\n',
      'readme.txt': '# About this song\nMade for a test: #BPM:120.\n',
    },
    'Guitar': {
      'notes.chart': '[Song]\r\n{\r\n  Name = "Clicks"\r\n  Offset = 0\r\n  Resolution = 192\r\n}\r\n' +
        '[SyncTrack]\r\n{\r\n  0 = TS 4\r\n  0 = B 120000\r\n}\r\n[ExpertSingle]\r\n{\r\n  0 = N 0 0\r\n}\r\n',
      'song.ini': '[song]\r\nname = Clicks\r\nartist = Band\r\ndelay = 480\r\n',
    },
  };
  const dirs = {};
  for (const [name, files] of Object.entries(songs)) {
    const dir = path.join(root, name);
    fs.mkdirSync(dir, { recursive: true });
    for (const [file, text] of Object.entries(files)) fs.writeFileSync(path.join(dir, file), text, 'latin1');
    if (name === 'Guitar') {
      // Its stems: song.ogg and drums.ogg, the clicks in both.
      const wav = path.join(dir, 'clicks.wav');
      fs.writeFileSync(wav, clicksWav(20, 20));
      for (const stem of ['song.ogg', 'drums.ogg']) execFileSync('sox', [wav, path.join(dir, stem)]);
      fs.rmSync(wav);
    } else {
      fs.writeFileSync(path.join(dir, 'song.wav'), clicksWav(20, 20));
    }
    dirs[name] = dir;
  }
  return dirs;
}

// The unit of each game's offset number as written.
const UNITS = { sm: 's', ssc: 's', osu: 'ms', quaver: 'ms', ultrastar: 'ms', guitar: 'ms' };

// The rows of the pack table: [song, offset, shift, suggested, strength, fix].
function packTableRows(page) {
  return page.$$eval('table.pack tr:not(.map-row)', (trs) => trs.slice(1).map((r) =>
    [...r.cells].slice(0, 6).map((c) => c.textContent)));
}

test('a pack with a song of each game: the program\'s rows, each fix in its game\'s words, and a zip of the files --apply writes', async () => {
  const made = path.join(work, 'made-games');
  makeGamesPack(path.join(made, 'Games'));
  const expected = programJson(made, ['Games']);
  assert.deepStrictEqual(expected.songs.map((s) => s.timings[0].format).sort(),
    ['guitar', 'osu', 'quaver', 'sm', 'ultrastar'], 'the program reads one song of each game');
  assert.ok(expected.songs.every((s) => s.timings[0].needs_change), 'each is 20 ms off');

  const downloads = path.join(work, 'downloads-games');
  const { page, problems } = await openPage(downloads);
  await (await page.$('#folder')).uploadFile(path.join(made, 'Games'));
  assert.match((await waitForDone(page)).text, /^Done: 5 songs measured/);
  // Games mixed: each offset with its unit, as the program's table has them.
  assert.deepStrictEqual(await packTableRows(page), expected.songs.map((s) => {
    const t = s.timings[0];
    const c = t.choices[0];
    const unit = ' ' + UNITS[t.format];
    return [s.path, t.offset_text + unit, shown(c.shift_ms), c.offset_text + unit, c.strength.toFixed(2), 'to fix'];
  }));
  // Each row's advice in its game's words.
  const advice = await page.$$eval('table.pack tr:not(.map-row) td.advice-cell', (tds) => tds.map((td) => td.textContent));
  const words = { sm: 'set #OFFSET to ', osu: 'move every time in the .osu by ', quaver: 'move every time in the .qua by ',
    ultrastar: 'set #GAP to ', guitar: 'set delay to ' };
  expected.songs.forEach((s, i) => assert.ok(advice[i].includes(words[s.timings[0].format]), advice[i]));
  assert.strictEqual(await page.$eval('#fix-text', (e) => e.textContent),
    'Downloads syncprobe-fixed.zip: the 5 corrected chart files, in their folders as in the pack, each changed ' +
    'only in its timing (song.ini delay, every time of a .qua moved, #OFFSET, #GAP, every time of an .osu moved). ' +
    'Your own files are not changed: unpack the zip over the pack\'s folder to replace them.');

  // Fix: the files --apply writes (song.ini for the guitar song), byte for byte.
  await page.click('#fix');
  await waitForFile(downloads, 'syncprobe-fixed.zip');
  const entries = unzip(path.join(downloads, 'syncprobe-fixed.zip'));
  const applied = path.join(work, 'applied-games');
  copyTree(made, applied);
  execFileSync(PROGRAM, ['--no-cache', '--apply', '--no-backup', 'Games'], { cwd: applied, stdio: 'ignore' });
  const changed = expected.songs.map((s) => s.path).sort();
  assert.deepStrictEqual(Object.keys(entries).sort(), changed);
  for (const p of changed) {
    assert.ok(entries[p].equals(fs.readFileSync(path.join(applied, p))), `${p} as --apply writes it`);
    assert.ok(!entries[p].equals(fs.readFileSync(path.join(made, p))), `${p} changed`);
  }
  assert.strictEqual(await page.$eval('#message', (e) => e.textContent),
    'Downloaded syncprobe-fixed.zip with 5 corrected chart files. Your files are unchanged until you unpack it over the pack\'s folder.');

  // The guitar song is played by ear on its stems' mix, its ticks on the
  // suggested delay, in the game's words.
  const guitar = expected.songs.findIndex((s) => s.timings[0].format === 'guitar');
  await (await page.$$('table.pack button.listen'))[guitar].click();
  assert.strictEqual(await ticksFollow(page), expected.songs[guitar].timings[0].choices[0].offset);
  assert.strictEqual(await page.$eval('#listen-fix-offset', (e) => e.textContent),
    `the suggested delay ${expected.songs[guitar].timings[0].choices[0].offset_text}`);
  assert.strictEqual(await page.$eval('#listen-chart-offset', (e) => e.textContent), 'delay 480');
  assert.deepStrictEqual(problems, []);
  await page.close();
});

// Packs of one game and of several games, each song 20 ms off: the songs
// (folders of makeGamesPack) in each, and how the program heads the offset
// column for them.
const COLUMNS = [
  { pack: 'osu! songs', songs: ['osu', 'osu'], now: 'first red line' },
  { pack: 'guitar songs', songs: ['Guitar', 'Guitar'], now: 'song.ini delay' },
  { pack: 'simfiles', songs: ['StepMania', 'StepMania'], now: '#OFFSET' },
  { pack: 'several games', songs: ['osu', 'Quaver', 'Guitar'], now: 'offset' },
];

test('a pack\'s offset column and summary in its game\'s words, or "offset" with each cell\'s unit when games are mixed, as the program\'s table', async () => {
  const games = makeGamesPack(path.join(work, 'made-columns-games'));
  const { page, problems } = await openPage(path.join(work, 'downloads-columns'));
  for (const c of COLUMNS) {
    const made = path.join(work, 'made-columns', c.pack);
    const pack = path.join(made, 'Pack');
    c.songs.forEach((game, i) => copyTree(games[game], path.join(pack, `${i + 1} ${game}`)));
    const expected = programJson(made, ['Pack']);
    // As the page measures: what Fix would write, in each row's note.
    const printed = execFileSync(PROGRAM, ['--no-cache', '-q', '--apply', '--dry-run', 'Pack'],
      { cwd: made, encoding: 'utf8' }).split('\n');
    const table = printed.slice(0, 1 + c.songs.length);
    assert.ok(table[0].includes(` ${c.now} `) && table[0].includes(` new ${c.now} `), table[0]);

    await page.evaluate(() => { document.getElementById('message').textContent = ''; });
    await (await page.$('#folder')).uploadFile(pack);
    assert.match((await waitForDone(page)).text, /^Done: \d songs measured\.$/, c.pack);
    // The program's own table, and the page's headed and filled alike.
    assert.deepStrictEqual((await page.$eval('#text', (e) => e.textContent)).split('\n').slice(0, table.length), table);
    assert.strictEqual(await page.$eval('table.pack th:nth-child(2)', (e) => e.textContent), c.now, c.pack);
    const unit = (t) => (c.now === 'offset' ? ' ' + UNITS[t.format] : '');
    assert.deepStrictEqual((await packTableRows(page)).map((r) => [r[1], r[3]]), expected.songs.map((s) =>
      [s.timings[0].offset_text + unit(s.timings[0]), s.timings[0].choices[0].offset_text + unit(s.timings[0])]), c.pack);
    const need = expected.summary.need_change;
    assert.strictEqual(need, c.songs.length, 'each song is off');
    assert.ok((await page.$eval('#summary', (e) => e.textContent)).includes(
      `\n${need} need a new ${c.now} (more than 3 ms off), 0 already in sync.\n`), c.pack);
  }
  assert.deepStrictEqual(problems, []);
  await page.close();
});

test('each game\'s song alone: its offset and fix in the game\'s words, and the file --apply writes', async () => {
  const made = path.join(work, 'made-games-one');
  const dirs = makeGamesPack(made);
  const downloads = path.join(work, 'downloads-games-one');
  const { page, problems } = await openPage(downloads);
  const fixFiles = { sm: 'the simfile, with only its #OFFSET changed',
    osu: 'the .osu file, with every time in it moved by the same amount',
    quaver: 'the .qua file, with every time in it moved by the same amount',
    ultrastar: 'the UltraStar .txt file, with only its #GAP changed', guitar: 'song.ini, with only its delay changed' };
  const names = { sm: '#OFFSET', osu: 'first red line', quaver: 'first timing point', ultrastar: '#GAP', guitar: 'delay' };
  for (const [name, dir] of Object.entries(dirs)) {
    const expected = programJson(made, ['--apply', '--dry-run', name]).songs[0];
    const t = expected.timings[0];
    const best = t.choices[0];
    await page.evaluate(() => { document.getElementById('message').textContent = ''; });
    await (await page.$('#folder')).uploadFile(dir);
    await page.waitForFunction((p) => document.querySelector('#songs .path') &&
      document.querySelector('#songs .path').textContent === p, WAIT, expected.path);
    await waitForDone(page);
    assert.deepStrictEqual((await firstChoices(page))[0], [best.offset_text, shown(best.shift_ms)], name);
    assert.strictEqual(await page.$eval('table.choices th:nth-child(2)', (e) => e.textContent),
      'suggested ' + names[t.format]);
    const text = await page.$eval('#songs', (e) => e.textContent);
    const change = t.apply.note.replace(' -> ', ' to ');
    assert.ok(text.includes(`current ${names[t.format]} ${t.offset_text}, target null`), text);
    assert.ok(text.includes((/^every time/.test(change) ? 'Fix writes ' : 'Fix changes ') + change + '.'), text);
    assert.strictEqual(await page.$eval('#fix-text', (e) => e.textContent), 'Downloads a corrected copy of ' +
      fixFiles[t.format] + '. Your own file is not changed: put the download in the song\'s folder in place of it.');

    await page.click('#fix');
    const file = path.basename(expected.path);
    const fixed = await waitForFile(downloads, file);
    const applied = path.join(work, 'applied-games-one');
    fs.rmSync(applied, { recursive: true, force: true });
    copyTree(made, applied);
    execFileSync(PROGRAM, ['--no-cache', '--apply', '--no-backup', name], { cwd: applied, stdio: 'ignore' });
    assert.ok(fixed.equals(fs.readFileSync(path.join(applied, expected.path))), `${name}: the download is what --apply writes`);
    fs.rmSync(path.join(downloads, file));
  }
  assert.deepStrictEqual(problems, []);
  await page.close();
});

test('music files alone, one without a tempo: the message names it and why as a failure, as the program fails the run', async () => {
  const dir = path.join(work, 'made-no-tempo');
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, 'a.wav'), clicksWav(20, 20));
  fs.writeFileSync(path.join(dir, 'b.wav'), clicksWav(21, 21));
  fs.writeFileSync(path.join(dir, 'quiet.wav'), silentWav(10));
  const names = ['a.wav', 'b.wav', 'quiet.wav'];
  let status = 0;
  try {
    execFileSync(PROGRAM, ['--no-cache', '-q', ...names], { cwd: dir, stdio: 'ignore' });
  } catch (e) {
    status = e.status;
  }
  assert.strictEqual(status, 1, 'the program fails the run');
  const expected = programJson(dir, names);
  const quiet = expected.songs.find((s) => s.path === 'quiet.wav');
  assert.strictEqual(quiet.tempo.found, false);
  assert.ok(expected.songs.filter((s) => s !== quiet).every((s) => s.tempo.found), 'the others have a tempo');

  const { page, problems } = await openPage(path.join(work, 'downloads-no-tempo'));
  await (await page.$('#files')).uploadFile(...names.map((n) => path.join(dir, n)));
  assert.deepStrictEqual(await waitForDone(page),
    { text: `Done: 2 of 3 songs measured; failed: quiet.wav (${quiet.tempo.reason}).`, error: true });
  const rows = await page.$$eval('table.pack tr:not(.map-row)', (trs) => trs.slice(1).map((r) =>
    [r.cells[0].textContent, r.cells[r.cells.length - 1].textContent]));
  assert.deepStrictEqual(rows.find((r) => r[0] === 'quiet.wav'), ['quiet.wav', quiet.tempo.reason]);
  assert.deepStrictEqual(problems, []);
  await page.close();
});

test('a music file alone: its tempo and first beat in the program\'s words, measured on that grid, and the simfile --new-chart writes', async () => {
  const expected = programJson(EXAMPLE, ['drums.ogg']).songs[0];
  assert.ok(expected.tempo.found && expected.tempo.steady, 'the program finds its tempo');
  let printed = execFileSync(PROGRAM, ['--no-cache', '-q', 'drums.ogg'], { cwd: EXAMPLE, encoding: 'utf8' });
  // The program's tempo lines: from the song's name to its music.
  printed = printed.split('\n');
  const tempoLines = printed.slice(1, printed.findIndex((l) => /^ {2}music: /.test(l)))
    .map((l) => l.trim().replace(/ +/g, ' '));

  const downloads = path.join(work, 'downloads-tempo');
  const { page, problems } = await openPage(downloads);
  await (await page.$('#files')).uploadFile(path.join(EXAMPLE, 'drums.ogg'));
  assert.match((await waitForDone(page)).text, /^Done: 1 song measured/);
  const lines = await page.$$eval('.tempo p', (ps) => ps.map((p) => p.textContent.replace(/ +/g, ' ')));
  assert.deepStrictEqual(lines, tempoLines);
  assert.ok(lines[0].startsWith(`tempo: ${expected.tempo.bpm.toFixed(3)} BPM`), lines[0]);
  assert.ok(lines.includes(`to start a chart: #OFFSET:${expected.tempo.offset_text}; #BPMS:${expected.tempo.bpms};`), lines);
  // Measured on that grid, as the program measures it, with its map.
  const t = expected.timings[0];
  assert.deepStrictEqual(await allChoices(page), t.choices.map((c) =>
    [c.offset_text, shown(c.shift_ms), c.strength.toFixed(2), signed(c.spread_low_ms) + ' … ' + signed(c.spread_high_ms)]));
  assert.ok((await page.$eval('.timing .note', (e) => e.textContent)).startsWith(`on the tempo found: #OFFSET ${t.offset_text}`));
  assert.ok(await page.$eval('img.map', (img) => img.complete && img.naturalWidth > 0), 'the map is shown');

  // The new simfile, byte for byte as --new-chart writes it beside the music.
  assert.strictEqual(await page.$eval('#fix', (b) => b.textContent), 'Download');
  await page.click('#fix');
  const started = await waitForFile(downloads, 'drums.sm');
  const song = path.join(work, 'tempo-program');
  fs.mkdirSync(song, { recursive: true });
  fs.copyFileSync(path.join(EXAMPLE, 'drums.ogg'), path.join(song, 'drums.ogg'));
  execFileSync(PROGRAM, ['--no-cache', '-q', 'drums.ogg', '--new-chart', 'drums.sm'], { cwd: song, stdio: 'ignore' });
  assert.ok(started.equals(fs.readFileSync(path.join(song, 'drums.sm'))), 'the download is what --new-chart writes');
  assert.match(started.toString('latin1'), new RegExp(`#MUSIC:drums\\.ogg;[^]*#OFFSET:${expected.tempo.offset_text};[^]*#BPMS:${expected.tempo.bpms};`));
  assert.strictEqual(await page.$eval('#message', (e) => e.textContent),
    'Downloaded drums.sm. Put it in the music\'s folder and open it in an editor.');

  // By ear: the ticks move, and the new simfile keeps the #OFFSET found.
  await page.click('button.listen');
  assert.strictEqual(await ticksFollow(page), t.choices[0].offset);
  await page.click('#listen-later');
  assert.strictEqual(await ticksFollow(page), t.choices[0].offset - 0.001);
  assert.match(await page.$eval('#listen-fix-offset', (e) => e.textContent), new RegExp(
    '^#OFFSET -?[\\d.]+, set by ear: the ticks 1 ms later than the suggestion ' + t.choices[0].offset_text.replace('.', '\\.') +
    ' \\(the new simfile holds the one found: put this one in it yourself\\)$'));
  assert.strictEqual(await page.$eval('#listen-status', (e) => e.textContent), '');

  // Measured again with another target, the new simfile is still the one
  // file to download, and no chart for the plan.
  await page.select('#bias', 'itg');
  await page.waitForFunction(() => /target ITG/.test((document.querySelector('.timing .note') || {}).textContent), WAIT);
  await waitForDone(page);
  assert.strictEqual(await page.$$eval('#songs .song', (s) => s.length), 1);
  assert.strictEqual(await page.$eval('#songs .path', (e) => e.textContent), 'drums.ogg');
  assert.deepStrictEqual(problems, []);
  await page.close();
});
