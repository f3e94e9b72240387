// The measuring, away from the page so that it stays responsive: the
// WebAssembly module (the library and the program's core) gets the files,
// and each call's JSON goes back to the page as it comes. The page runs
// several of these (pool.js): each is given every file, plans the same
// songs, and measures the songs it is handed.
'use strict';
importScripts('syncprobe.js', 'kept.js');

let module = null;
// The page's files by path (File objects: the browser keeps their bytes,
// which are read only when a song being measured needs them).
let pageFiles = new Map();
// The module's build when the user keeps measurements in this browser
// (kept.js), else null.
let keptBuild = null;

// The maps of the songs this worker measured in the current run, drawn
// only when the page opens one: 'song/timing' -> a promise of the raster
// deflated by the browser (a tenth of the raster or less, about the PNG's
// size), or of the PNG itself where the browser cannot deflate.
let maps = new Map();
const mapKey = (song, timing) => song + '/' + timing;

// `bytes` through the browser's (de)compression stream `stream`.
async function through(stream, bytes) {
  const writer = stream.writable.getWriter();
  // A failure shows in what is read.
  writer.write(bytes).catch(() => {});
  writer.close().catch(() => {});
  return new Uint8Array(await new Response(stream.readable).arrayBuffer());
}

const deflated = (bytes) => through(new CompressionStream('deflate-raw'), bytes);
const inflated = (bytes) => through(new DecompressionStream('deflate-raw'), bytes);

// The map of timing `timing` of song `song`, drawn by the module from its
// raster: the PNG's bytes.
function drawMap(song, timing, raster) {
  const p = module._malloc(Math.max(raster.length, 1));
  try {
    module.HEAPU8.set(raster, p);
    const r = JSON.parse(text(module._web_map(song, timing, p, raster.length)));
    if (r.error) throw new Error(r.error);
    const png = module._web_map_png();
    return module.HEAPU8.slice(png, png + r.bytes);
  } finally {
    module._free(p);
  }
}

// Keeps the map of timing `timing` of song `index` from its raster: { deflated }
// (a Blob), or, where the browser cannot deflate, drawn at once: { png }.
async function keepMap(index, timing, raster) {
  try {
    if (typeof CompressionStream !== 'function') return { png: drawMap(index, timing, raster) };
    return { deflated: await deflated(raster) };
  } catch (err) {
    return { error: String(err && err.message || err) };
  }
}

// Takes the rasters of the song just measured (web_measure's "rasters").
function keepMaps(index, sizes) {
  (sizes || []).forEach((size, timing) => {
    if (!size) return;
    const p = module._web_map_raster(timing);
    maps.set(mapKey(index, timing), keepMap(index, timing, module.HEAPU8.slice(p, p + size)));
  });
}

// The map the page opened: { png } (its bytes) or { error }.
async function openedMap(song, timing) {
  const kept = maps.get(mapKey(song, timing));
  if (!kept) return { error: 'its map is not held here: give the files again to see it' };
  const held = await kept;
  if (!held.deflated) return held.png ? { png: held.png.slice() } : held; // the page is handed a copy
  try {
    return { png: drawMap(song, timing, await inflated(held.deflated)) };
  } catch (err) {
    return { error: String(err && err.message || err) };
  }
}

// The browser compiles WebAssembly quickly first, and well only once a
// function has run for a while; a song's long loops run in one call, so the
// user's first song would be measured by the slow code. Two short songs
// (an Ogg and an MP3) measured once when the worker starts, and their maps
// drawn, make the code that matters fast before the user's files arrive.
const WARM_UP = ['drums.sm', 'drums.ogg', 'mp3.sm', 'notag.mp3'];

async function warmUp() {
  const files = await Promise.all(WARM_UP.map(async (name) => {
    const r = await fetch('warm-up/' + name);
    return { path: name, data: new Uint8Array(await r.arrayBuffer()) };
  }));
  module._web_reset();
  for (const f of files) addFile(f.path, f.data);
  const plan = call('web_plan', '');
  (plan.items || []).forEach((_, i) => {
    const doc = call('web_measure', i);
    (doc.rasters || []).forEach((size, k) => {
      const p = size && module._web_map_raster(k);
      if (p) drawMap(i, k, module.HEAPU8.slice(p, p + size));
    });
  });
  module._web_reset();
}

// The module reads a page file through these (entry.cpp): its size, then
// its bytes into the module's memory at `into`.
function fileSize(path) {
  const f = pageFiles.get(path);
  return f ? f.size : -1;
}

function readFile(path, into, size) {
  const f = pageFiles.get(path);
  if (!f) return false;
  const bytes = new Uint8Array(new FileReaderSync().readAsArrayBuffer(f));
  if (bytes.length !== size) return false; // changed since it was given
  module.HEAPU8.set(bytes, into);
  return true;
}

// A lock held as long as this worker lives, named to the pool: the browser
// frees it however the worker ends, also when it ends one without a word
// (no error event, no answer), and the pool, waiting for it, then learns
// of the end (pool.js).
if (self.navigator.locks && self.crypto.randomUUID) {
  const lock = 'syncprobe-worker-' + crypto.randomUUID();
  navigator.locks.request(lock, () => {
    postMessage({ type: 'alive', lock });
    return new Promise(() => {});
  });
}

const ready = createSyncprobe().then(async (m) => {
  module = m;
  module.fileSize = fileSize;
  module.readFile = readFile;
  try { await warmUp(); } catch (_) { /* only time is lost */ }
  postMessage({ type: 'ready' });
});

function text(ptr) { return module.UTF8ToString(ptr); }

function withString(s, f) {
  const n = module.lengthBytesUTF8(s) + 1;
  const p = module._malloc(n);
  module.stringToUTF8(s, p, n);
  try { return f(p); } finally { module._free(p); }
}

function call(name, arg) {
  const f = module['_' + name];
  const r = arg === undefined ? f() : typeof arg === 'number' ? f(arg) : withString(arg, (p) => f(p));
  return JSON.parse(text(r));
}

function addFile(path, bytes) {
  const p = module._malloc(Math.max(bytes.length, 1));
  try {
    module.HEAPU8.set(bytes, p);
    withString(path, (s) => module._web_add_file(s, p, bytes.length));
  } finally {
    module._free(p);
  }
}

function fileBytes(path) {
  return withString(path, (s) => {
    const n = module._web_file_size(s);
    if (n < 0) return null;
    const p = module._web_file_data(s);
    return module.HEAPU8.slice(p, p + n);
  });
}

function plan(bias, answer) {
  const p = call('web_plan', bias);
  module._web_release_files();
  answer(p.error ? { type: 'error', message: p.error }
    : { type: 'plan', items: p.items, single: p.single, columns: p.columns });
}

// Checking by ear (listen.js), for a song this worker measured (the pool
// sends it here): a timing's music as it was measured, read again from the
// page's files and its samples handed over; the ticks of its beats at an
// #OFFSET; an #OFFSET set by ear, with the song decided again and what it
// now adds to the run's summary (the pool sums the run up again).
function listening(m, answer) {
  if (m.type === 'listen') {
    const info = JSON.parse(text(module._web_listen(m.song, m.timing)));
    // The decoded samples stay; the file's bytes are read again when needed.
    module._web_release_files();
    let samples = null;
    if (!info.error) {
      const p = module._web_listen_samples();
      samples = new Float32Array(module.HEAPU8.buffer, p, info.samples).slice();
    }
    postMessage({ type: 'listening', song: m.song, timing: m.timing, info, samples, run: m.run, ear: 'listen' },
      samples ? [samples.buffer] : []);
  } else if (m.type === 'ticks') {
    answer({ type: 'ticks', song: m.song, timing: m.timing, offset: m.offset,
      ticks: JSON.parse(text(module._web_listen_ticks(m.song, m.timing, m.offset))) });
  } else {
    const doc = JSON.parse(text(module._web_set_by_ear(m.song, m.timing, m.offset == null ? NaN : m.offset)));
    module._web_release_files();
    const tally = doc.tally;
    delete doc.tally;
    answer({ type: 'by_ear', song: m.song, timing: m.timing, doc, tally });
  }
}

// Measures song `index` of the plan: with kept measurements, each music
// the module asks for is looked up in the browser first, and what it
// measured afresh is kept after.
async function measure(index) {
  let doc = call('web_measure', index);
  while (doc.need) {
    await handOver(doc.need);
    doc = call('web_measure', index);
  }
  // Only the song being measured stays in memory.
  module._web_release_files();
  if (keptBuild) await keep();
  return doc;
}

async function handOver(need) {
  let entry = null;
  try {
    entry = await keptLookUp(keptBuild, need.hash, need.size);
  } catch (_) { /* measured afresh */ }
  withString(need.hash, (h) => module._web_cache_music(h, need.size,
    entry && entry.duration != null ? entry.duration : NaN));
  for (const r of (entry && entry.records) || []) {
    const p = module._malloc(Math.max(r.data.byteLength, 1));
    try {
      module.HEAPU8.set(new Uint8Array(r.data), p);
      withString(need.hash, (h) => withString(r.key, (k) => module._web_cache_record(h, need.size, k, p, r.data.byteLength)));
    } finally {
      module._free(p);
    }
  }
}

async function keep() {
  const list = call('web_cache_taken');
  list.forEach((m, i) => m.records.forEach((r, k) => {
    const p = module._web_cache_taken_data(i, k);
    r.data = module.HEAPU8.slice(p, p + r.bytes);
    delete r.bytes;
  }));
  try {
    await keptStore(keptBuild, list);
  } catch (_) { /* only kept for next time */ }
}

// The messages are handled one after another, each to its end (looking up
// kept measurements waits for the browser in the middle of one).
let queue = Promise.resolve();
self.onmessage = (e) => { queue = queue.then(() => handle(e.data)); };

// Set when the module stopped in the middle of something: nothing more is
// asked of it (the pool puts another worker in this one's place).
let broken = false;

async function handle(m) {
  if (broken) return;
  try {
    await ready;
  } catch (err) {
    broken = true;
    postMessage({ type: 'crashed', message: String(err && err.message || err), run: m.run });
    return;
  }
  // Each answer names the page's run it belongs to.
  // (What answers checking by ear, the summary asked for again after a song
  // was set by ear among it, says so.)
  // (A map asked for is answered as a question of the player.)
  const ear = m.ear ? 'summary' : ['listen', 'ticks', 'ear', 'map'].includes(m.type) ? 'listen' : undefined;
  const answer = (a, transfer) => postMessage(ear ? { ...a, run: m.run, ear } : { ...a, run: m.run }, transfer || []);
  try {
    if (m.type === 'files') {
      maps = new Map();
      module._web_reset();
      pageFiles = new Map(m.files.map((f) => [f.path, f.file]));
      for (const f of m.files) withString(f.path, (s) => module._web_add_page_file(s, f.file.size));
      keptBuild = m.kept || null;
      module._web_cache(keptBuild ? 1 : 0);
      plan(m.bias, answer);
    } else if (m.type === 'bias') {
      maps = new Map();
      keptBuild = m.kept || null;
      module._web_cache(keptBuild ? 1 : 0);
      plan(m.bias, answer);
    } else if (m.type === 'measure') {
      let doc;
      try {
        doc = await measure(m.index);
      } catch (err) {
        // The module stopped in the middle of the song (a trap, an abort, no
        // more memory): it cannot be trusted with another. The pool puts a
        // new worker in this one's place.
        broken = true;
        answer({ type: 'crashed', index: m.index, message: String(err && err.message || err) });
        return;
      }
      keepMaps(m.index, doc.rasters);
      delete doc.rasters;
      const tally = doc.tally;
      delete doc.tally;
      // The module's memory, which only grows: its peak so far.
      answer({ type: 'song', index: m.index, doc, tally, memory: module.HEAPU8.length });
    } else if (m.type === 'failed') {
      const doc = withString(m.why, (p) => JSON.parse(text(module._web_failed(m.index, p))));
      const tally = doc.tally;
      delete doc.tally;
      answer(doc.error ? { type: 'error', message: doc.error } : { type: 'song', index: m.index, doc, tally });
    } else if (m.type === 'report') {
      const doc = call('web_report', JSON.stringify(m.tallies));
      answer(doc.error ? { type: 'error', message: doc.error } : { type: 'report', doc });
    } else if (m.type === 'listen' || m.type === 'ticks' || m.type === 'ear') {
      try {
        listening(m, answer);
      } catch (err) {
        // As for a song being measured: the module stopped in the middle.
        broken = true;
        answer({ type: 'crashed', message: String(err && err.message || err) });
      }
    } else if (m.type === 'map') {
      const map = await openedMap(m.song, m.timing);
      const png = map.png ? map.png.buffer : null;
      answer({ type: 'map', song: m.song, timing: m.timing, png, error: map.error }, png ? [png] : []);
    } else if (m.type === 'fix') {
      const r = call('web_fix');
      const files = (r.files || []).map((path) => ({ path, data: fileBytes(path) }));
      module._web_release_files();
      answer({ type: 'fixed', files, notes: r.notes || [], error: r.error });
    }
  } catch (err) {
    answer({ type: 'error', message: String(err && err.message || err) });
  }
}
