// Times the browser page (build-web) in Debian's Chromium, on a freshly
// loaded page each round: loading the page until its workers are ready,
// then from handing over the files to the page's "Done" (the first song
// the page measures), then the same files handed over again on the same
// page (a later song). The files are a simfile and its music, or one
// folder (a pack, given as the folder input gives it). WORKERS, when given,
// goes to the page as ?workers=N. Prints the medians and every round in ms,
// wall time and the CPU time of all the browser's processes (on a machine
// shared with other work the CPU time is the steadier figure), each
// worker's module memory at its peak, and the memory of all the browser's
// processes (their proportional set size, shared pages split among them)
// once both measurings are done, at its largest over the rounds.
// Usage: node bench/web_bench.js WEB_DIR (SIMFILE MUSIC | FOLDER) [ROUNDS] [WORKERS]
'use strict';
const fs = require('fs');
const path = require('path');
const { launch, serve } = require('../tests/browser/chromium');

// The processes of the tree under `root` (Linux).
function tree(root) {
  const tick = 1000 / 100; // USER_HZ, in ms
  const stats = [];
  for (const pid of fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const text = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const f = text.slice(text.lastIndexOf(')') + 2).split(' ');
      stats.push({ pid: Number(pid), ppid: Number(f[1]), cpu: (Number(f[11]) + Number(f[12])) * tick });
    } catch (_) { /* gone meanwhile */ }
  }
  const inTree = new Set([root]);
  for (let grew = true; grew;) {
    grew = false;
    for (const s of stats) if (!inTree.has(s.pid) && inTree.has(s.ppid)) { inTree.add(s.pid); grew = true; }
  }
  return stats.filter((s) => inTree.has(s.pid));
}

// The proportional set size of a process and all below it, in bytes.
function treePss(root) {
  let kib = 0;
  for (const s of tree(root)) {
    try {
      const m = /^Pss:\s+(\d+) kB/m.exec(fs.readFileSync(`/proc/${s.pid}/smaps_rollup`, 'utf8'));
      if (m) kib += Number(m[1]);
    } catch (_) { /* gone meanwhile */ }
  }
  return kib * 1024;
}

// CPU time (user and system) of a process and all below it, in ms.
function treeCpuMs(root) {
  return tree(root).reduce((a, s) => a + s.cpu, 0);
}

(async () => {
  const args = process.argv.slice(2);
  const web = args.shift();
  const folder = fs.statSync(args[0]).isDirectory();
  const files = folder ? [args.shift()] : [args.shift(), args.shift()];
  const [rounds = '5', workers = ''] = args;
  const server = await serve(path.resolve(web));
  const browser = await launch();
  const first = [], later = [], loads = [], firstCpu = [], laterCpu = [];
  let memory = [];
  let pss = 0;
  const pid = browser.process().pid;
  const measure = async (page, cpu) => {
    await page.evaluate(() => { document.getElementById('message').textContent = ''; });
    const input = await page.$(folder ? '#folder' : '#files');
    const start = Date.now();
    const cpuStart = treeCpuMs(pid);
    await input.uploadFile(...files);
    await page.waitForFunction(() => /^Done/.test(document.getElementById('message').textContent),
      { timeout: 600000, polling: 50 });
    cpu.push(Math.round(treeCpuMs(pid) - cpuStart));
    return Date.now() - start;
  };
  try {
    for (let r = 0; r < Number(rounds); r++) {
      const page = await browser.newPage();
      const loaded = Date.now();
      await page.goto(server.url + (workers ? '?workers=' + workers : ''), { waitUntil: 'load' });
      await page.waitForFunction(() => document.body.dataset.ready === 'yes', { timeout: 60000, polling: 10 });
      loads.push(Date.now() - loaded);
      first.push(await measure(page, firstCpu));
      later.push(await measure(page, laterCpu));
      pss = Math.max(pss, treePss(pid));
      // Each worker's module memory at its peak (it only grows).
      const peaks = (await page.evaluate(() => pool.memory)) || [];
      if (peaks.reduce((a, b) => a + b, 0) > memory.reduce((a, b) => a + b, 0)) memory = peaks;
      await page.close();
    }
  } finally {
    await browser.close();
    await server.close();
  }
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  console.log(`first ${median(first)} ms median (rounds: ${first.join(', ')}), CPU ${median(firstCpu)} ms ` +
    `(${firstCpu.join(', ')}); again ${median(later)} ms (${later.join(', ')}), CPU ${median(laterCpu)} ms ` +
    `(${laterCpu.join(', ')}); loading the page before: ${median(loads)} ms; ` +
    `module memory at its peak: ${memory.map((b) => (b / 1048576).toFixed(0)).join(' + ')} MiB; ` +
    `the browser's processes after both: ${(pss / 1048576).toFixed(0)} MiB`);
})();
