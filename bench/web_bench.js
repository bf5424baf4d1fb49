#!/usr/bin/env node
// The web viewer's speed, measured by the page itself (performance.now) in headless Chromium,
// beside the native program on the same inputs. Run by bench/web.sh, which builds the page and
// the inputs:
//
//   node web_bench.js PAGE NATIVE_BINARY CERT CRL NODE_MODULES [ROUNDS]
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const { spawnSync } = require('child_process');

const [pagePath, binary, cert, crl, nodeModules, roundsArg] = process.argv.slice(2);
const rounds = Number(roundsArg || 5);
const puppeteer = require(path.resolve(nodeModules, 'puppeteer-core'));

const median = (list) => {
  const s = list.slice().sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
function nativeMs(args, runs) {
  const times = [];
  for (let k = 0; k < runs; k++) {
    const t = process.hrtime.bigint();
    spawnSync(binary, args, { stdio: ['ignore', 'ignore', 'ignore'] });
    times.push(Number(process.hrtime.bigint() - t) / 1e6);
  }
  return median(times);
}
// The memory of Chromium's processes, in MiB: their proportional set sizes, so that pages shared
// between them count once.
function chromiumRss(pid) {
  let total = 0;
  const seen = new Set();
  const visit = (p) => {
    if (seen.has(p)) return;
    seen.add(p);
    try {
      const rollup = fs.readFileSync('/proc/' + p + '/smaps_rollup', 'utf8');
      total += Number(/Pss:\s+(\d+)/.exec(rollup)[1]) / 1024;
      for (const t of fs.readdirSync('/proc/' + p + '/task')) {
        const kids = fs.readFileSync('/proc/' + p + '/task/' + t + '/children', 'utf8').trim();
        for (const k of kids ? kids.split(/\s+/) : []) visit(k);
      }
    } catch (e) { /* a process that ended */ }
  };
  visit(String(pid));
  return total;
}

async function main() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvane-bench-'));
  const args = ['--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--user-data-dir=' + profile];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true, args });
  const page = await browser.newPage();
  await page.setViewport({ width: 1400, height: 900 });
  await page.goto('file://' + path.resolve(pagePath));
  await page.waitForFunction(() => window.quorvaneViewer !== undefined);
  const give = (file) => page.evaluate((b) => {
    const s = atob(b);
    const a = new Uint8Array(s.length);
    for (let i = 0; i < s.length; i++) a[i] = s.charCodeAt(i);
    window.benchInput = a;
  }, fs.readFileSync(file).toString('base64'));
  // From the octets given to the page to the first rows drawn, and to the load's end.
  const timeLoad = () => page.evaluate(async () => {
    const tree = document.getElementById('tree-rows');
    tree.replaceChildren();
    const started = performance.now();
    let firstRows = null;
    const seen = new MutationObserver(() => {
      if (firstRows === null && tree.querySelector('[role="treeitem"]')) firstRows = performance.now() - started;
    });
    seen.observe(tree, { childList: true });
    await window.quorvaneViewer.load(window.benchInput, { name: 'input.der' });
    const total = performance.now() - started;
    seen.disconnect();
    // The next load starts on a module made while the page was idle, as a person's does.
    await new Promise((r) => setTimeout(r, 100));
    return { firstRows, total, times: window.quorvaneViewer.times(),
      items: window.quorvaneViewer.itemCount(), records: window.quorvaneViewer.recordBytes() };
  });

  await give(cert);
  const certLoads = [];
  for (let k = 0; k < rounds * 4; k++) certLoads.push(await timeLoad());
  const before = chromiumRss(browser.process().pid);
  await give(crl);
  const crlLoads = [];
  for (let k = 0; k < rounds; k++) crlLoads.push(await timeLoad());
  await page.evaluate(() => window.gc && window.gc());
  const metrics = await page.metrics();
  const after = chromiumRss(browser.process().pid);
  // Scrolling the tree through the CRL: the slowest frame of a jump to each tenth of it.
  const scroll = await page.evaluate(async () => {
    const tree = document.getElementById('tree');
    let worst = 0;
    for (let k = 1; k <= 10; k++) {
      const t = performance.now();
      tree.scrollTop = (tree.scrollHeight - tree.clientHeight) * k / 10;
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      worst = Math.max(worst, performance.now() - t);
    }
    return worst;
  });
  await browser.close();
  fs.rmSync(profile, { recursive: true, force: true });

  const nativeCert = nativeMs(['--json', cert], rounds * 4);
  const nativeCrl = nativeMs(['--json', crl], rounds * 2);
  const script = fs.readFileSync(path.join(path.dirname(pagePath), 'quorvane.js'));
  const wasm = Buffer.from(/base64,([A-Za-z0-9+/=]+)/.exec(script.toString('latin1'))[1], 'base64');
  const readerWasm = Buffer.from(/quorvaneReaderWasm\(\) \{\s*return '([A-Za-z0-9+/=]+)'/.exec(script.toString('latin1'))[1], 'base64');
  const pageScripts = ['viewer.js', 'worker.js', 'viewer.css', 'index.html']
    .map((f) => fs.readFileSync(path.join(path.dirname(pagePath), f)));
  const gz = (b) => (zlib.gzipSync(b, { level: 9 }).length / 1024).toFixed(0) + ' KiB';
  const m = (list, key) => median(list.map(key));
  const crlRun = m(crlLoads, (l) => l.times.run);
  console.log('web viewer (headless Chromium, medians of ' + rounds + ' loads; the module loaded):');
  console.log('  certificate, ' + fs.statSync(cert).size + ' bytes: shown in ' + m(certLoads, (l) => l.total).toFixed(1) +
    ' ms (the program\u2019s run ' + m(certLoads, (l) => l.times.run).toFixed(1) + ' ms); native --json ' + nativeCert.toFixed(2) + ' ms');
  console.log('  CRL, ' + crlLoads[0].items.toLocaleString('en') + ' items, ' + (fs.statSync(crl).size / 1e6).toFixed(1) +
    ' MB: first rows ' + m(crlLoads, (l) => l.firstRows).toFixed(0) + ' ms, loaded ' + m(crlLoads, (l) => l.total).toFixed(0) +
    ' ms = ' + (m(crlLoads, (l) => l.total) / nativeCrl).toFixed(2) + ' x native --json (' + nativeCrl.toFixed(0) +
    ' ms); the first load ' + crlLoads[0].total.toFixed(0) + ' ms = ' + (crlLoads[0].total / nativeCrl).toFixed(2) +
    ' x, before blocks of output are reused; the program\u2019s run in wasm ' + crlRun.toFixed(0) + ' ms = ' + (crlRun / nativeCrl).toFixed(2) +
    ' x native, its JSON read into records beside it in ' + m(crlLoads, (l) => l.times.read).toFixed(0) + ' ms');
  const records = crlLoads[crlLoads.length - 1].records;
  console.log('  memory with the CRL loaded: its records ' + (records / 1048576).toFixed(0) + ' MiB (' +
    (records / crlLoads[0].items).toFixed(0) + ' bytes an item), page JS heap ' + (metrics.JSHeapUsedSize / 1048576).toFixed(0) +
    ' MiB; Chromium processes ' + after.toFixed(0) + ' MiB (' + before.toFixed(0) + ' MiB with the certificate)');
  console.log('  scrolling the CRL\u2019s tree: slowest jump ' + scroll.toFixed(0) + ' ms');
  console.log('  sizes gzipped: wasm ' + gz(wasm) + ', the reader\u2019s wasm ' + gz(readerWasm) + ', quorvane.js (both inside) ' + gz(script) + ', page ' + gz(Buffer.concat(pageScripts)));
}
main().catch((e) => { console.error(e); process.exit(1); });
