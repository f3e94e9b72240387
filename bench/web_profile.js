// Where the browser page's time goes: Chromium's V8 sampling profiler over
// one measuring of the page (from handing it the files to its "Done"),
// every thread together (the page and its workers), summed per function:
// the time spent in the function itself ("self") and in it with all it
// called ("total"), in ms. The module's functions have their names only in
// a module linked with them kept: link web/'s syncprobe_web once more with
// --profiling-funcs added (its link line is in the build folder's
// web/CMakeFiles/syncprobe_web.dir/link.txt) into a copy of the page's
// folder; otherwise they show as wasm-function[N].
// Usage: node bench/web_profile.js WEB_DIR (SIMFILE MUSIC | FOLDER) [WORKERS] [TOP]
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { launch, serve } = require('../tests/browser/chromium');

// Self and total time per function name, from the trace's profile chunks.
function perFunction(trace) {
  const nodes = new Map(); // "pid:profile:node" -> {name, parent}
  const self = new Map();  // the same key -> ms sampled in it
  for (const e of trace.traceEvents || trace) {
    if (e.name !== 'ProfileChunk') continue;
    const key = e.pid + ':' + e.id;
    const profile = e.args.data.cpuProfile || {};
    for (const n of profile.nodes || []) {
      const f = n.callFrame;
      nodes.set(key + ':' + n.id, { name: f.functionName || '(' + String(f.url || '').split('/').pop() + ')',
        parent: n.parent ? key + ':' + n.parent : null });
    }
    const deltas = e.args.data.timeDeltas || [];
    (profile.samples || []).forEach((id, i) => {
      const k = key + ':' + id;
      self.set(k, (self.get(k) || 0) + (deltas[i] || 0) / 1000);
    });
  }
  const bySelf = new Map(), byTotal = new Map();
  for (const [k, ms] of self) {
    if (!nodes.has(k)) continue;
    bySelf.set(nodes.get(k).name, (bySelf.get(nodes.get(k).name) || 0) + ms);
    // A function counted once per sample, however deep it recurses.
    const seen = new Set();
    for (let c = k; c && nodes.has(c); c = nodes.get(c).parent) {
      const name = nodes.get(c).name;
      if (!seen.has(name)) byTotal.set(name, (byTotal.get(name) || 0) + ms);
      seen.add(name);
    }
  }
  return { bySelf, byTotal };
}

(async () => {
  const args = process.argv.slice(2);
  const web = args.shift();
  const folder = fs.statSync(args[0]).isDirectory();
  const files = folder ? [args.shift()] : [args.shift(), args.shift()];
  const [workers = '', top = '40'] = args;
  const traceFile = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'syncprobe-profile-')), 'trace.json');
  const server = await serve(path.resolve(web));
  const browser = await launch();
  let took;
  try {
    const page = await browser.newPage();
    await page.goto(server.url + (workers ? '?workers=' + workers : ''), { waitUntil: 'load' });
    await page.waitForFunction(() => document.body.dataset.ready === 'yes', { timeout: 60000, polling: 10 });
    await page.tracing.start({ path: traceFile, categories: ['disabled-by-default-v8.cpu_profiler'] });
    const input = await page.$(folder ? '#folder' : '#files');
    const start = Date.now();
    await input.uploadFile(...files);
    await page.waitForFunction(() => /^Done/.test(document.getElementById('message').textContent),
      { timeout: 600000, polling: 50 });
    took = Date.now() - start;
    await page.tracing.stop();
  } finally {
    await browser.close();
    await server.close();
  }
  const { bySelf, byTotal } = perFunction(JSON.parse(fs.readFileSync(traceFile, 'utf8')));
  fs.rmSync(path.dirname(traceFile), { recursive: true, force: true });
  const list = (m) => [...m].sort((a, b) => b[1] - a[1]).slice(0, Number(top))
    .map(([name, ms]) => ms.toFixed(0).padStart(8) + '  ' + name).join('\n');
  console.log(`measuring took ${took} ms (wall)\n\nself (ms):\n${list(bySelf)}\n\ntotal (ms):\n${list(byTotal)}`);
})();
