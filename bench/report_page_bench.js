// Opens a report page in Debian's Chromium as a person does and times it:
// from asking for the page to its first paint, to its load event, and then
// from there to a scroll to the end of the table painted (the rows' layout
// and whatever maps come into view). With a second argument, a screenshot
// of the page's top goes there. Prints one line of figures in ms.
// Usage: node bench/report_page_bench.js PAGE.html [SCREENSHOT.png]
'use strict';
const path = require('path');
const { launch } = require('../tests/browser/chromium');

async function main() {
  const [page, shot] = process.argv.slice(2);
  if (!page) throw new Error('usage: node bench/report_page_bench.js PAGE.html [SCREENSHOT.png]');
  const browser = await launch();
  try {
    const tab = await browser.newPage();
    await tab.setViewport({ width: 1280, height: 900 });
    tab.setDefaultNavigationTimeout(0);
    tab.setDefaultTimeout(0);
    const start = Date.now();
    await tab.goto('file://' + path.resolve(page), { waitUntil: 'load' });
    const load = Date.now() - start;
    const paint = await tab.evaluate(() => {
      const p = performance.getEntriesByName('first-contentful-paint')[0];
      return p ? Math.round(p.startTime) : null;
    });
    // To the end of the table and painted: two frames after the jump.
    const scroll = await tab.evaluate(() => new Promise((done) => {
      const t0 = performance.now();
      window.scrollTo(0, document.documentElement.scrollHeight);
      requestAnimationFrame(() => requestAnimationFrame(() => done(Math.round(performance.now() - t0))));
    }));
    const rows = await tab.evaluate(() => document.querySelectorAll('#timings tbody').length);
    const heap = await tab.metrics();
    if (shot) {
      await tab.evaluate(() => window.scrollTo(0, 0));
      await tab.screenshot({ path: shot });
    }
    console.log(`${rows} rows: first paint ${paint} ms, load ${load} ms, scroll to the end ${scroll} ms, ` +
                `page heap ${Math.round(heap.JSHeapUsedSize / 1048576)} MiB, ${heap.Nodes} nodes`);
  } finally {
    await browser.close();
  }
}

main().catch((e) => { console.error(e.message); process.exit(1); });
