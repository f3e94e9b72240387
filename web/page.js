// The page: takes the files the user gives (keeping their folders), hands
// them to the workers (pool.js), shows what the program found, and offers
// the fixed simfiles for download. Every decision is the program's (the
// workers' WebAssembly); this only moves files and shows results.
'use strict';

const $ = (id) => document.getElementById(id);
const pool = new SongPool(poolSize(), heard);
let songs = [];        // per item: the program's JSON for it
let texts = [];        // per item: the program's text for it (a text node of #text)
let done = 0;          // songs measured so far
let single = false;
// The pack table's offset columns, as the program heads them (games.js).
let columns = { now: '#OFFSET', suggested: 'new #OFFSET', with_unit: false };
let busy = false;
let haveFiles = false;
// A pack's maps, each drawn when its row's map is first opened (by the
// worker that measured the song, pool.js): 'song/timing' -> { url } (the
// picture), { error }, or {} while it is being drawn.
let maps = new Map();

// Pictures and videos are never read by the measurement; leaving them out
// keeps a pack's backgrounds out of the page's memory.
const SKIPPED = /\.(png|jpe?g|gif|bmp|avi|mp4|m4v|mpe?g|webm|mkv|flv|mov|wmv|ogv)$/i;

function el(tag, props, ...children) {
  const e = document.createElement(tag);
  Object.assign(e, props || {});
  for (const c of children) if (c != null) e.append(c);
  return e;
}

function message(text, error) {
  $('message').textContent = text || '';
  $('message').className = error ? 'error' : '';
}

function biasValue() {
  const v = $('bias').value;
  return v === 'ms' ? String($('bias-ms').value || '0') : v;
}

// ---- taking files ---------------------------------------------------------

async function entriesOf(dir) {
  const reader = dir.createReader();
  const all = [];
  for (;;) {
    const batch = await new Promise((ok, bad) => reader.readEntries(ok, bad));
    if (!batch.length) return all;
    all.push(...batch);
  }
}

async function filesBelow(entry, out) {
  if (entry.isFile) {
    const file = await new Promise((ok, bad) => entry.file(ok, bad));
    out.push({ path: entry.fullPath.replace(/^\/+/, ''), file });
  } else if (entry.isDirectory) {
    for (const e of await entriesOf(entry)) await filesBelow(e, out);
  }
}

async function start(list) {
  const wanted = list.filter((f) => !SKIPPED.test(f.path));
  if (!wanted.length) { message('No files given.', true); return; }
  busy = true;
  haveFiles = true;
  pool.measure(wanted, biasValue(), await keptBuild());
}

function fromInput(input) {
  const list = [...input.files].map((file) => ({ path: file.webkitRelativePath || file.name, file }));
  input.value = '';
  start(list);
}

$('files').addEventListener('change', (e) => fromInput(e.target));
$('folder').addEventListener('change', (e) => fromInput(e.target));

const drop = $('drop');
drop.addEventListener('dragover', (e) => { e.preventDefault(); drop.classList.add('over'); });
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', async (e) => {
  e.preventDefault();
  drop.classList.remove('over');
  const entries = [...e.dataTransfer.items].map((i) => i.webkitGetAsEntry && i.webkitGetAsEntry()).filter(Boolean);
  const list = [];
  if (entries.length) {
    for (const entry of entries) await filesBelow(entry, list);
  } else {
    for (const file of e.dataTransfer.files) list.push({ path: file.name, file });
  }
  start(list);
});

async function biasChanged() {
  $('bias-ms').hidden = $('bias').value !== 'ms';
  if (haveFiles && !busy) {
    busy = true;
    pool.remeasure(biasValue(), await keptBuild());
  }
}
$('bias').addEventListener('change', biasChanged);
$('bias-ms').addEventListener('change', biasChanged);

// ---- measurements kept in this browser (kept.js) ----------------------------

// Only when the user asks: the choice itself is remembered only when on.
const KEPT_CHOICE = 'syncprobe-keep-measurements';
let keptBuildId = null; // the module's build, as the hash of its file

function keptOn() {
  try { return localStorage.getItem(KEPT_CHOICE) === 'on'; } catch (_) { return false; }
}

// The build the kept measurements belong to when they are on (the module's
// own bytes: another build measures afresh), else null; other builds' and
// the oldest beyond the bound are dropped first.
async function keptBuild() {
  if (!$('kept').checked) return null;
  try {
    if (!keptBuildId) {
      const bytes = await (await fetch('syncprobe.wasm')).arrayBuffer();
      keptBuildId = [...new Uint8Array(await crypto.subtle.digest('SHA-256', bytes))]
        .map((b) => b.toString(16).padStart(2, '0')).join('');
    }
    await keptTidy(keptBuildId);
    return keptBuildId;
  } catch (err) {
    message('Measuring without the kept measurements: ' + (err && err.message || err), true);
    return null;
  }
}

async function showKept() {
  let words = '';
  try {
    const size = await keptSize();
    const amount = size.bytes < 1048576 ? Math.ceil(size.bytes / 1024) + ' kB' : (size.bytes / 1048576).toFixed(1) + ' MB';
    words = size.music ? count(size.music, 'music file', 'music files') + ' kept, ' + amount : 'none kept';
  } catch (_) { words = 'this browser keeps nothing for this page'; }
  $('kept-size').textContent = words;
}

$('kept').checked = keptOn();
$('kept').addEventListener('change', () => {
  try {
    if ($('kept').checked) localStorage.setItem(KEPT_CHOICE, 'on');
    else localStorage.removeItem(KEPT_CHOICE);
  } catch (_) { /* remembered for this visit only */ }
});
$('kept-clear').addEventListener('click', async () => {
  try {
    await keptClear();
  } catch (err) {
    message('The kept measurements could not be cleared: ' + (err && err.message || err), true);
  }
  showKept();
});
showKept();

// ---- showing results ------------------------------------------------------

// Signed, as the program prints it ("+0.0" for what rounds to zero).
function fmt(x, d) {
  if (x == null || Number.isNaN(x)) return '–';
  const t = Math.abs(x).toFixed(d);
  return (x < 0 && Number(t) !== 0 ? '-' : '+') + t;
}
const plain = (x, d) => (x == null ? '–' : x.toFixed(d));

function timingName(t) {
  return t.label ? 'chart ' + t.label : 'song timing';
}

function choicesTable(t) {
  const head = el('tr', null, el('th', { textContent: '#' }), el('th', { textContent: 'suggested ' + (t.offset_name || '#OFFSET') }),
    el('th', { textContent: 'shift (ms)' }), el('th', { textContent: 'strength' }),
    el('th', { textContent: 'spread (ms)' }));
  const table = el('table', { className: 'choices' }, head);
  t.choices.forEach((c, i) => {
    table.append(el('tr', { className: i === 0 ? 'first' : '' },
      el('td', { textContent: String(i + 1) }), el('td', { textContent: c.offset_text }),
      el('td', { textContent: fmt(c.shift_ms, 1) }), el('td', { textContent: plain(c.strength, 2) }),
      el('td', { textContent: fmt(c.spread_low_ms, 1) + ' … ' + fmt(c.spread_high_ms, 1) })));
  });
  return table;
}

// What "Fix" would do for one chart timing, in the page's words.
function applyText(t) {
  if (!t.apply) return null;
  // The note names the value changed ("#OFFSET -0.275 -> -0.2986"), or for
  // the games that time everything in ms, the move ("every time in the .osu
  // moved by +20 ms (first red line 480 -> 500)").
  const change = t.apply.note.replace(/ -> /, ' to ');
  const words = {
    would_apply: fixFile(t.format).verb + ' ' + change +
      (t.by_ear ? ', as set by ear.' : '.'),
    unchanged: t.by_ear ? 'Set by ear within the tolerance of the chart\'s ' + (t.offset_name || '#OFFSET') +
      ': nothing to change.'
      : 'In sync: nothing to change.',
    refused: 'Not fixed: ' + t.apply.note,
  }[t.apply.state];
  return el('p', { className: t.apply.state === 'refused' ? 'doubt' : 'note', textContent: words });
}

// The pack table's "fix" column.
const FIX_WORDS = { would_apply: 'to fix', unchanged: 'in sync', refused: 'not fixed' };

function mapImage(t, song, timing, src) {
  const img = src || t.map_png ? el('img', { className: 'map', src: src || 'data:image/png;base64,' + t.map_png,
    alt: 'map of ' + timingName(t) }) : null;
  return listenMap(img, song, timing);
}

// A pack's map, folded under its row: drawn when it is first opened.
function foldedMap(t, song, timing) {
  const box = el('details', { className: 'map' }, el('summary', { textContent: 'map' }));
  box.dataset.song = song;
  box.dataset.timing = timing;
  box.addEventListener('toggle', () => {
    if (!box.open) return;
    const key = song + '/' + timing;
    if (!maps.has(key) || maps.get(key).error) { // (asked again after it could not be drawn)
      maps.set(key, {});
      pool.map(song, timing);
    }
    showMap(box, t);
  });
  return box;
}

// The folded map `box` of timing `t` as far as it is drawn.
function showMap(box, t) {
  const song = Number(box.dataset.song), timing = Number(box.dataset.timing);
  const map = maps.get(song + '/' + timing) || {};
  const shown = map.url ? mapImage(t, song, timing, map.url)
    : map.error ? el('p', { className: 'error', textContent: 'map not drawn: ' + map.error })
      : el('p', { className: 'note', textContent: 'Drawing the map…' });
  box.replaceChildren(box.firstChild, shown);
}

// A map drawn (or not) as it was asked for: shown where it is open.
function mapDrawn(m) {
  const map = m.png ? { url: URL.createObjectURL(new Blob([m.png], { type: 'image/png' })) } : { error: m.error };
  maps.set(m.song + '/' + m.timing, map);
  const s = songs[m.song];
  for (const box of document.querySelectorAll(`#songs details.map[data-song="${m.song}"][data-timing="${m.timing}"]`))
    if (s) showMap(box, s.timings[m.timing]);
}

// Lets go of the maps drawn for the songs shown.
function forgetMaps() {
  for (const map of maps.values()) if (map.url) URL.revokeObjectURL(map.url);
  maps = new Map();
}

function timingDetail(s, t, song, timing) {
  const box = el('div', { className: 'timing' },
    el('h3', { textContent: timingName(t) + (t.music ? ' — ' + t.music : '') + ' ' }, listenButton(song, timing)),
    el('p', { className: 'note', textContent: offsetSource(s, t) + ', target ' +
      t.target.name + (t.target.source === 'pack_ini' ? ' (' + t.target.pack_ini + ')' : '') }));
  if (t.music_note) box.append(el('p', { className: 'note', textContent: t.music_note }));
  if (t.error) box.append(el('p', { className: 'error', textContent: t.error }));
  if (t.choices.length) box.append(choicesTable(t));
  if (t.advice) box.append(el('p', { className: 'advice', textContent: t.advice }));
  if (t.doubt) box.append(el('p', { className: 'doubt', textContent: 'In doubt: ' + t.doubt }));
  if (t.findings && t.findings.length)
    box.append(el('ul', { className: 'findings' }, ...t.findings.map((f) => el('li', { textContent: f }))));
  // A timing with nothing to fix or without a map has no part for them.
  box.append(...[byEarNote(t), applyText(t), mapImage(t, song, timing)].filter(Boolean));
  return box;
}

function songDetail(s, song) {
  const box = el('div', { className: 'song' },
    el('h2', { textContent: s.title || s.path }), el('div', { className: 'path', textContent: s.path }));
  if (s.error) box.append(el('p', { className: 'error', textContent: s.error }));
  const tempo = tempoDetail(s);
  if (tempo) box.append(tempo);
  s.timings.forEach((t, k) => box.append(timingDetail(s, t, song, k)));
  return box;
}

function packRows(s, song) {
  if (!s.timings.length)
    return [el('tr', null, el('td', { className: 'left', textContent: s.path }),
      el('td', { colSpan: 5 }), el('td', { className: 'advice-cell error', textContent: songProblem(s) }))];
  return s.timings.map((t, k) => {
    const c = t.choices[0];
    const why = el('td', { className: 'advice-cell' });
    if (!s.error) why.append(listenButton(song, k));
    if (t.error) why.append(el('div', { className: 'error', textContent: t.error }));
    if (s.tempo_lines) why.append(el('div', { textContent: s.tempo_lines[0] }));
    if (t.advice) why.append(el('div', { textContent: t.advice }));
    if (t.doubt) why.append(el('div', { className: 'doubt', textContent: 'In doubt: ' + t.doubt }));
    // What the single view says of the file and the chart, in a few words;
    // the whole text shows on hovering.
    if (t.findings_brief)
      why.append(el('div', { className: 'doubt', textContent: 'Found: ' + t.findings_brief,
        title: t.findings.join('\n') }));
    const row = el('tr', null,
      el('td', { className: 'left', textContent: s.path + (t.label ? ' [' + t.label + ']' : '') }),
      el('td', { textContent: offsetCell(columns, t, t.offset_text) }),
      el('td', { textContent: c ? fmt(c.shift_ms, 1) : '–' }),
      el('td', { textContent: suggestedText(columns, t, c) }),
      el('td', { textContent: c ? plain(c.strength, 2) : '–' }),
      el('td', { className: 'left', textContent: t.apply ? FIX_WORDS[t.apply.state] : (t.measured ? '' : 'failed') }),
      why);
    if (!t.map_later) return [row];
    // The map at its own size, under its row.
    return [row, el('tr', { className: 'map-row' }, el('td', { className: 'left', colSpan: 7 },
      foldedMap(t, song, k)))];
  }).flat();
}

// The pack's table has a body per song of the plan, empty until the song
// is measured, so that each song is drawn once, in its place, whenever it
// comes; a single song is drawn in full.
function render() {
  const box = $('songs');
  box.replaceChildren();
  if (single) {
    if (songs[0]) box.append(songDetail(songs[0], 0));
    return;
  }
  const head = el('tr', null, ...['song', offsetHead(columns), 'shift (ms)', 'suggested', 'strength', 'fix', 'what it means']
    .map((h, i) => el('th', { className: i === 0 || i >= 5 ? 'left' : '', textContent: h })));
  const table = el('table', { className: 'pack' }, el('thead', null, head));
  songs.forEach((s, i) => table.append(el('tbody', { id: 'song-' + i }, ...(s ? packRows(s, i) : []))));
  box.append(table);
}

// Draws song `i` again, and only it.
function renderSong(i) {
  if (single) { render(); return; }
  const body = $('song-' + i);
  if (body) body.replaceChildren(...packRows(songs[i], i));
}

// The program's text, a part per song in the plan's order, each set once.
function showText(header, parts, footer) {
  const pre = $('text');
  pre.replaceChildren(header, ...parts, footer);
}

const count = (n, one, many) => n + ' ' + (n === 1 ? one : many);

// A pack's summary as the program prints it (a part per pack when a run holds
// several, and a line for the whole run), with its counting sentences said
// in the page's words, and without its --apply line: "Fix" says what would
// be written. Its hint of a command-line option becomes the page's setting.
function countsWords(songs, timings, measured, failed) {
  const all = count(+songs, 'song', 'songs') + (timings ? ' (' + timings + ' chart timings)' : '');
  return +failed ? all + ': ' + measured + ' measured, ' + failed + ' could not be measured (the reason is in the row)'
    : all + ' measured';
}
function changesWords(need, tolerance, inSync) {
  return +need ? count(+need, 'needs', 'need') + ' ' + newOffsetWords(columns) + ' (more than ' + tolerance +
    ' ms off), ' + inSync + ' already in sync' : 'all in sync (within ' + tolerance + ' ms): nothing to change';
}
const capital = (t) => t.charAt(0).toUpperCase() + t.slice(1);
const COUNTS_AT = '(\\d+) songs?(?: \\((\\d+) timings\\))?: (\\d+) measured, (\\d+) failed';
const CHANGES_AT = '(\\d+) need a change of more than ([\\d.]+) ms; (\\d+) are in sync';

function summaryLines(doc) {
  const counts = new RegExp('^' + COUNTS_AT + '\\.$');
  const changes = new RegExp('^' + CHANGES_AT + '\\.$');
  const run = new RegExp('^The whole run, (\\d+) packs: ' + COUNTS_AT + '(?:; ' + CHANGES_AT + ')?\\.$');
  const lines = [];
  for (const line of doc.text.replace(/^\n+/, '').replace(/\n+$/, '').split('\n')) {
    let m;
    if (/^--apply: /.test(line)) continue;
    if ((m = counts.exec(line))) lines.push(capital(countsWords(m[1], m[2], m[3], m[4])) + '.');
    else if ((m = changes.exec(line))) lines.push(capital(changesWords(m[1], m[2], m[3])) + '.');
    else if ((m = run.exec(line)))
      lines.push('The whole run, ' + m[1] + ' packs: ' + countsWords(m[2], m[3], m[4], m[5]) +
        (m[6] ? '; ' + changesWords(m[6], m[7], m[8]) : '') + '.');
    else lines.push(line.replace(/--bias itg \(or SyncOffset=ITG in its Pack\.ini\)/,
      'the sync target "ITG" above (or SyncOffset=ITG in its Pack.ini)'));
  }
  return lines;
}

function showSummary(doc) {
  const sum = doc.summary;
  const box = $('summary');
  box.replaceChildren();
  if (!single) box.append(el('pre', { textContent: summaryLines(doc).join('\n') }));
  const would = sum.would_apply || 0;
  const started = newCharts(songs).length;
  $('fix').disabled = would === 0 && started === 0;
  $('fix').textContent = started && !would ? 'Download' : 'Fix';
  $('fix-text').textContent = fixDownloadWords(songs, would, single);
}

// What the run did, failures named: "Done: 2 of 3 songs measured; failed:
// a/song.sm (no music file ...)"; null when nothing failed.
function failedText(sum) {
  const shown = songs.filter(Boolean);
  const failed = shown.flatMap(songFailures);
  if (!failed.length) return null;
  const what = sum.timings > sum.songs ? sum.measured + ' of ' + sum.timings + ' timings'
    : shown.filter((s) => !songFailures(s).length).length + ' of ' + count(songs.length, 'song', 'songs');
  return 'Done: ' + what + ' measured; failed: ' + failed.join('; ') + '.';
}

function doneText(sum) {
  return failedText(sum) || 'Done: ' + count(songs.length, 'song', 'songs') + ' measured.';
}

function heard(m) {
  if (listenMessage(m)) return; // checking by ear: listen.js
  if (m.type === 'ready') {
    document.body.dataset.ready = 'yes'; // the module is compiled: measuring starts at once
  } else if (m.type === 'error') {
    busy = false;
    $('progress').hidden = true;
    message(m.message, true);
  } else if (m.type === 'plan') {
    listenForget();
    forgetMaps();
    songs = new Array(m.items.length).fill(null);
    texts = m.items.map(() => document.createTextNode(''));
    done = 0;
    single = m.single;
    columns = m.columns;
    $('result').hidden = false;
    $('fix').disabled = true;
    $('fix-text').textContent = '';
    $('summary').replaceChildren();
    showText('', texts, '');
    render();
    $('bar').max = m.items.length;
    $('bar').value = 0;
    $('progress').hidden = false;
    message('');
  } else if (m.type === 'map') {
    mapDrawn(m);
  } else if (m.type === 'measuring') {
    $('progress-text').textContent = 'measuring ' + (m.index + 1) + ' of ' + songs.length + ': ' + m.path;
  } else if (m.type === 'song') {
    // In the plan's place, whichever worker finished it when.
    songs[m.index] = m.doc.songs[0];
    texts[m.index].data = m.doc.text;
    $('bar').value = ++done;
    renderSong(m.index);
  } else if (m.type === 'report') {
    busy = false;
    $('progress').hidden = true;
    if (!single) showText(m.doc.table_header, texts, '\n' + m.doc.text);
    if ($('kept').checked) showKept();
    showSummary(m.doc);
    $('legend').textContent = m.doc.legend;
    $('legend-box').hidden = false;
    message(doneText(m.doc.summary), failedText(m.doc.summary) !== null);
  } else if (m.type === 'fixed') {
    busy = false;
    if (m.error) { message(m.error, true); return; }
    const refused = m.notes.filter((n) => n.state === 'refused');
    for (const n of refused) message(n.path + ': not written: ' + n.note, true);
    if (!m.files.length) { if (!refused.length) message('Nothing to write.'); return; }
    if (m.files.length === 1) {
      const f = m.files[0];
      download(new Blob([f.data]), f.path.split('/').pop());
    } else {
      download(storedZip(m.files), 'syncprobe-fixed.zip');
    }
    if (!refused.length) message(downloadedWords(songs, m.files));
  }
}

function download(blob, name) {
  const a = el('a', { href: URL.createObjectURL(blob), download: name });
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 60000);
}

$('fix').addEventListener('click', () => {
  if (busy) return;
  busy = true;
  pool.fix();
});
