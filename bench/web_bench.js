// Times the browser page (build-web) in Debian's Chromium, on a freshly
// loaded page each round: loading the page until its workers are ready,
// then from handing over the files to the page's "Done" (the first song
// the page measures), then the same files handed over again on the same
// page (a later song). The files are a simfile and its music, or one
// folder (a pack, given as the folder input gives it). WORKERS, when given,
// goes to the page as ?workers=N. Prints the medians and every round in ms.
// Usage: node bench/web_bench.js WEB_DIR (SIMFILE MUSIC | FOLDER) [ROUNDS] [WORKERS]
'use strict';
const fs = require('fs');
const path = require('path');
const { launch, serve } = require('../tests/browser/chromium');

(async () => {
  const args = process.argv.slice(2);
  const web = args.shift();
  const folder = fs.statSync(args[0]).isDirectory();
  const files = folder ? [args.shift()] : [args.shift(), args.shift()];
  const [rounds = '5', workers = ''] = args;
  const server = await serve(path.resolve(web));
  const browser = await launch();
  const first = [], later = [], loads = [];
  const measure = async (page) => {
    await page.evaluate(() => { document.getElementById('message').textContent = ''; });
    const input = await page.$(folder ? '#folder' : '#files');
    const start = Date.now();
    await input.uploadFile(...files);
    await page.waitForFunction(() => /^Done/.test(document.getElementById('message').textContent),
      { timeout: 600000, polling: 10 });
    return Date.now() - start;
  };
  try {
    for (let r = 0; r < Number(rounds); r++) {
      const page = await browser.newPage();
      const loaded = Date.now();
      await page.goto(server.url + (workers ? '?workers=' + workers : ''), { waitUntil: 'load' });
      await page.waitForFunction(() => document.body.dataset.ready === 'yes', { timeout: 60000, polling: 10 });
      loads.push(Date.now() - loaded);
      first.push(await measure(page));
      later.push(await measure(page));
      await page.close();
    }
  } finally {
    await browser.close();
    await server.close();
  }
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  console.log(`first ${median(first)} ms median (rounds: ${first.join(', ')}); ` +
    `again ${median(later)} ms (${later.join(', ')}); loading the page before: ${median(loads)} ms`);
})();
