// The measuring, away from the page so that it stays responsive: the
// WebAssembly module (the library and the program's core) gets the files,
// and each call's JSON goes back to the page as it comes. The page runs
// several of these (pool.js): each is given every file, plans the same
// songs, and measures the songs it is handed.
'use strict';
importScripts('syncprobe.js');

let module = null;
// The page's files by path (File objects: the browser keeps their bytes,
// which are read only when a song being measured needs them).
let pageFiles = new Map();

// The browser compiles WebAssembly quickly first, and well only once a
// function has run for a while; a song's long loops run in one call, so the
// user's first song would be measured by the slow code. Two short songs
// (an Ogg and an MP3) measured once when the worker starts make the code
// that matters fast before the user's files arrive.
const WARM_UP = ['drums.sm', 'drums.ogg', 'mp3.sm', 'notag.mp3'];

async function warmUp() {
  const files = await Promise.all(WARM_UP.map(async (name) => {
    const r = await fetch('warm-up/' + name);
    return { path: name, data: new Uint8Array(await r.arrayBuffer()) };
  }));
  module._web_reset();
  for (const f of files) addFile(f.path, f.data);
  const plan = call('web_plan', '');
  (plan.items || []).forEach((_, i) => call('web_measure', i));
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
  answer(p.error ? { type: 'error', message: p.error } : { type: 'plan', items: p.items, single: p.single });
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

self.onmessage = async (e) => {
  await ready;
  const m = e.data;
  // Each answer names the page's run it belongs to.
  // (What answers checking by ear, the summary asked for again after a song
  // was set by ear among it, says so.)
  const ear = m.ear ? 'summary' : ['listen', 'ticks', 'ear'].includes(m.type) ? 'listen' : undefined;
  const answer = (a) => postMessage(ear ? { ...a, run: m.run, ear } : { ...a, run: m.run });
  try {
    if (m.type === 'files') {
      module._web_reset();
      pageFiles = new Map(m.files.map((f) => [f.path, f.file]));
      for (const f of m.files) withString(f.path, (s) => module._web_add_page_file(s, f.file.size));
      plan(m.bias, answer);
    } else if (m.type === 'bias') {
      plan(m.bias, answer);
    } else if (m.type === 'measure') {
      const doc = call('web_measure', m.index);
      // Only the song being measured stays in memory.
      module._web_release_files();
      const tally = doc.tally;
      delete doc.tally;
      answer({ type: 'song', index: m.index, doc, tally });
    } else if (m.type === 'report') {
      const doc = call('web_report', JSON.stringify(m.tallies));
      answer(doc.error ? { type: 'error', message: doc.error } : { type: 'report', doc });
    } else if (m.type === 'listen' || m.type === 'ticks' || m.type === 'ear') {
      listening(m, answer);
    } else if (m.type === 'fix') {
      const r = call('web_fix');
      const files = (r.files || []).map((path) => ({ path, data: fileBytes(path) }));
      module._web_release_files();
      answer({ type: 'fixed', files, notes: r.notes || [], error: r.error });
    }
  } catch (err) {
    answer({ type: 'error', message: String(err && err.message || err) });
  }
};
