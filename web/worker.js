// The measuring, away from the page so that it stays responsive: the
// WebAssembly module (the library and the program's core) gets the files,
// and each call's JSON goes back to the page as it comes.
'use strict';
importScripts('syncprobe.js');

let module = null;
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

const ready = createSyncprobe().then(async (m) => {
  module = m;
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

function measureAll(bias) {
  const plan = call('web_plan', bias);
  if (plan.error) { postMessage({ type: 'error', message: plan.error }); return; }
  postMessage({ type: 'plan', items: plan.items, single: plan.single });
  plan.items.forEach((path, i) => {
    postMessage({ type: 'measuring', index: i, path });
    postMessage({ type: 'song', index: i, doc: call('web_measure', i) });
  });
  postMessage({ type: 'report', doc: call('web_report') });
}

// Checking by ear (listen.js): a timing's music as it was measured, its
// samples handed over; the ticks of its beats at an #OFFSET; an #OFFSET set
// by ear, with the song decided again and the summary that follows.
function listening(m) {
  if (m.type === 'listen') {
    const info = JSON.parse(text(module._web_listen(m.song, m.timing)));
    let samples = null;
    if (!info.error) {
      const p = module._web_listen_samples();
      samples = new Float32Array(module.HEAPU8.buffer, p, info.samples).slice();
    }
    postMessage({ type: 'listening', song: m.song, timing: m.timing, info, samples },
      samples ? [samples.buffer] : []);
  } else if (m.type === 'ticks') {
    postMessage({ type: 'ticks', song: m.song, timing: m.timing, offset: m.offset,
      ticks: JSON.parse(text(module._web_listen_ticks(m.song, m.timing, m.offset))) });
  } else {
    const doc = JSON.parse(text(module._web_set_by_ear(m.song, m.timing, m.offset == null ? NaN : m.offset)));
    postMessage({ type: 'by_ear', song: m.song, timing: m.timing, doc, report: call('web_report') });
  }
}

self.onmessage = async (e) => {
  await ready;
  const m = e.data;
  try {
    if (m.type === 'files') {
      module._web_reset();
      for (const f of m.files) addFile(f.path, new Uint8Array(f.data));
      measureAll(m.bias);
    } else if (m.type === 'bias') {
      measureAll(m.bias);
    } else if (m.type === 'listen' || m.type === 'ticks' || m.type === 'ear') {
      listening(m);
    } else if (m.type === 'fix') {
      const r = call('web_fix');
      const files = (r.files || []).map((path) => ({ path, data: fileBytes(path) }));
      postMessage({ type: 'fixed', files, notes: r.notes || [], error: r.error });
    }
  } catch (err) {
    postMessage({ type: 'error', message: String(err && err.message || err) });
  }
};
