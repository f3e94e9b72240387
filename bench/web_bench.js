// Times the browser page (build-web) in Debian's Chromium on one simfile
// and its music, on a freshly loaded page each round: loading the page
// until its WebAssembly module is ready, then from handing over the files
// to the page's "Done". Prints the medians and every round in ms.
// Usage: node bench/web_bench.js WEB_DIR SIMFILE MUSIC [ROUNDS]
'use strict';
const path = require('path');
const { launch, serve } = require('../tests/browser/chromium');

(async () => {
  const [web, simfile, music, rounds = '5'] = process.argv.slice(2);
  const server = await serve(path.resolve(web));
  const browser = await launch();
  const times = [];
  const loads = [];
  try {
    for (let r = 0; r < Number(rounds); r++) {
      const page = await browser.newPage();
      const loaded = Date.now();
      await page.goto(server.url, { waitUntil: 'load' });
      await page.waitForFunction(() => document.body.dataset.ready === 'yes', { timeout: 60000, polling: 10 });
      loads.push(Date.now() - loaded);
      const input = await page.$('#files');
      const start = Date.now();
      await input.uploadFile(simfile, music);
      await page.waitForFunction(() => /^Done/.test(document.getElementById('message').textContent),
        { timeout: 600000, polling: 10 });
      times.push(Date.now() - start);
      await page.close();
    }
  } finally {
    await browser.close();
    await server.close();
  }
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  console.log(`${median(times)} ms median (rounds: ${times.join(', ')}); ` +
    `loading the page before: ${median(loads)} ms median`);
})();
