// Times the browser page (build-web) in Debian's Chromium on one simfile
// and its music: from handing over the files to the page's "Done", on a
// freshly loaded page each round (what a user waits for). Prints the
// median and every round in ms.
// Usage: node bench/web_bench.js WEB_DIR SIMFILE MUSIC [ROUNDS]
'use strict';
const path = require('path');
const { launch, serve } = require('../tests/browser/chromium');

(async () => {
  const [web, simfile, music, rounds = '5'] = process.argv.slice(2);
  const server = await serve(path.resolve(web));
  const browser = await launch();
  const times = [];
  try {
    for (let r = 0; r < Number(rounds); r++) {
      const page = await browser.newPage();
      await page.goto(server.url, { waitUntil: 'load' });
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
  const sorted = [...times].sort((a, b) => a - b);
  console.log(`${sorted[Math.floor(sorted.length / 2)]} ms median (rounds: ${times.join(', ')})`);
})();
