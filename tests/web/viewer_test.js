#!/usr/bin/env node
// The web viewer in headless Chromium, held to the console program: for each input the page's
// rows are the console's --json items one for one, its text tab is the console's text dump byte
// for byte, and selection, highlighting, findings, toggles, pasting, links, keyboard, refusals
// and privacy behave as the page promises. Prints one line per test and "N passed, N failed".
//
//   node viewer_test.js --page INDEX_HTML --binary QUORVANE --inputs DIR --corpus DIR|''
//                       --node-modules DIR --screenshot PNG
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync, spawnSync } = require('child_process');

const arg = {};
for (let i = 2; i + 1 < process.argv.length; i += 2) arg[process.argv[i].slice(2)] = process.argv[i + 1];
const puppeteer = require(path.resolve(arg['node-modules'], 'puppeteer-core'));
const pageUrl = 'file://' + path.resolve(arg.page);
const inputs = path.resolve(arg.inputs);
arg.binary = path.resolve(arg.binary);

// ---- The console ----
function runConsole(args, cwd) {
  const r = spawnSync(arg.binary, args, { cwd, maxBuffer: 1 << 30 });
  return { stdout: r.stdout.toString('utf8'), stderr: r.stderr.toString('utf8'), status: r.status,
    bytes: r.stdout };
}
function consoleJson(name, flags, pem, dir) {
  const r = runConsole(['--json', ...flags, ...(pem ? ['--pem'] : []), '--', name], dir || inputs);
  return r.stdout.split('\n').filter(Boolean).map((line) => JSON.parse(line));
}
// Items of one run object in the order the dump shows them: [offset, headerLength, length, level].
function flatten(items, level, out) {
  for (const it of items || []) {
    out.push([it.offset, it.headerLength, it.length, level]);
    flatten(it.items, level + 1, out);
  }
  return out;
}
function allFindings(run) {
  const out = [];
  const walk = (items) => {
    for (const it of items || []) {
      for (const f of it.findings || []) out.push(it.offset + ' ' + f.id);
      walk(it.items);
    }
  };
  walk(run.items);
  for (const f of run.findings) out.push((f.offset === undefined ? '' : f.offset) + ' ' + f.id);
  if (run.fatal) out.push(' ' + run.fatal.id);
  return out.sort();
}

// ---- The page ----
let browser;
const requestsAfterLoad = [];
async function openPage(hash) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1400, height: 900 });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.errors = errors;
  await page.goto(pageUrl + (hash || ''));
  await page.waitForFunction(() => window.quorvaneViewer !== undefined);
  // The page's own files are loaded: from here on it may ask for nothing (a blob: URL is the
  // worker's script, made in the tab).
  page.on('request', (r) => {
    if (!/^(blob|data):/.test(r.url())) requestsAfterLoad.push(r.url());
  });
  return page;
}
async function load(page, name, options) {
  const b64 = fs.readFileSync(path.join(inputs, name)).toString('base64');
  return page.evaluate(async (b, n, o) => {
    const s = atob(b);
    const bytes = new Uint8Array(s.length);
    for (let i = 0; i < s.length; i++) bytes[i] = s.charCodeAt(i);
    o.name = n;
    return window.quorvaneViewer.load(bytes, o);
  }, b64, name, options || {});
}
const frame = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
// Every row of the tree, collected by scrolling it through: [offset, headerLength, length, level].
async function treeRows(page) {
  return page.evaluate(async () => {
    const tree = document.getElementById('tree');
    const rows = new Map();
    const step = Math.max(40, tree.clientHeight - 40);
    for (let top = 0; ; top += step) {
      tree.scrollTop = top;
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      for (const row of tree.querySelectorAll('[role="treeitem"]')) {
        const len = row.dataset.length;
        rows.set(Number(row.dataset.index), [Number(row.dataset.offset), Number(row.dataset.headerLength),
          len === 'null' ? null : Number(len), Number(row.getAttribute('aria-level')) - 1]);
      }
      if (tree.scrollTop + tree.clientHeight >= tree.scrollHeight - 1) break;
    }
    tree.scrollTop = 0;
    return [...rows.entries()].sort((a, b) => a[0] - b[0]).map((e) => e[1]);
  });
}
async function treeTabs(page) {
  return page.$$eval('#trees button', (bs) => bs.length);
}
async function selectTreeTab(page, k) {
  const tabs = await page.$$('#trees button');
  if (tabs.length > 1) await tabs[k].click();
  await frame(page);
}
async function selectedRow(page) {
  return page.evaluate(() => {
    const r = document.querySelector('#tree [aria-selected="true"]');
    return r ? [Number(r.dataset.offset), Number(r.dataset.headerLength), r.dataset.length] : null;
  });
}
// The hex cells drawn now, by class: [[pos, 'hl-header' | 'hl-content' | '']].
async function hexCells(page) {
  return page.$$eval('#hex [data-pos]', (cells) => cells.map((c) => [Number(c.dataset.pos),
    c.classList.contains('hl-header') ? 'hl-header' : c.classList.contains('hl-content') ? 'hl-content' : '']));
}
async function clickRowAt(page, offset) {
  await page.evaluate(async (o) => {
    const tree = document.getElementById('tree');
    for (let top = 0; ; top += Math.max(40, tree.clientHeight - 40)) {
      tree.scrollTop = top;
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const row = tree.querySelector('[role="treeitem"][data-offset="' + o + '"]');
      if (row) { row.click(); return; }
      if (tree.scrollTop + tree.clientHeight >= tree.scrollHeight - 1) throw new Error('no row at ' + o);
    }
  }, offset);
  await frame(page);
}

// ---- Checks ----
let passed = 0;
let failed = 0;
function assertEqual(actual, expected, what) {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  if (a !== e) throw new Error(what + ':\n  page:    ' + a.slice(0, 600) + '\n  console: ' + e.slice(0, 600));
}
function assert(condition, what) {
  if (!condition) throw new Error(what);
}
async function test(name, body) {
  const started = Date.now();
  try {
    await body();
    passed++;
    console.log('ok   ' + name + ' (' + (Date.now() - started) + ' ms)');
  } catch (e) {
    failed++;
    console.log('FAIL ' + name + '\n     ' + String(e && e.stack || e).split('\n').join('\n     '));
  }
}

// The inputs of the table: [file, read as PEM by the console].
const TABLE = [
  ['cert.der', false], ['negative.der', false], ['crl.der', false], ['cms.der', false],
  ['bundle.p12', false], ['bundle.pem', true], ['negative.pem', true], ['truncated.der', false],
  ['indefinite.ber', false], ['zero.ber', false], ['long.der', false],
];

// The innermost item of a run that holds pos.
function innermost(run, pos) {
  let best = null;
  const walk = (items) => {
    for (const it of items || []) {
      const end = it.length === null ? Infinity : it.offset + it.headerLength + it.length;
      if (pos >= it.offset && pos < end) {
        best = it;
        walk(it.items);
      }
    }
  };
  walk(run.items);
  return best;
}

async function checkHighlight(page, item) {
  const cells = await hexCells(page);
  const cs = item.offset + item.headerLength;
  const ce = item.length === null ? Infinity : cs + item.length;
  assert(cells.some(([p]) => p === item.offset), 'the first header octet of ' + item.offset + ' is drawn');
  for (const [p, cls] of cells) {
    const want = p >= item.offset && p < cs ? 'hl-header' : p >= cs && p < ce ? 'hl-content' : '';
    if (item.length === null && p >= cs) continue; // the end of an indefinite item lies past its items
    if (cls !== want) throw new Error('octet ' + p + ' is "' + cls + '", not "' + want + '" for the item at ' + item.offset);
  }
}

async function main() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvane-chromium-'));
  const args = ['--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--disable-quic', '--user-data-dir=' + profile];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  browser = await puppeteer.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true, args });
  const page = await openPage();

  for (const [name, pem] of TABLE) {
    await test('rows, text and JSON of ' + name, async () => {
      assert(await load(page, name), 'the page loads ' + name);
      const runs = consoleJson(name, [], pem);
      assert(runs.length >= 1, 'the console gives a run object');
      assertEqual(await treeTabs(page), runs.length, 'one tree per object');
      for (let k = 0; k < runs.length; k++) {
        await selectTreeTab(page, k);
        assertEqual(await treeRows(page), flatten(runs[k].items, 0, []), 'rows of tree ' + (k + 1));
      }
      const text = runConsole([...(pem ? ['--pem'] : []), '--', name], inputs);
      const dump = await page.evaluate(() => window.quorvaneViewer.textDump());
      assertEqual(dump.stdout, text.stdout, 'text dump');
      assertEqual(dump.stderr, text.stderr, 'standard error');
      assertEqual(dump.status, text.status, 'exit status');
      const json = await page.evaluate(() => window.quorvaneViewer.json());
      assertEqual(json.stdout, runConsole(['--json', ...(pem ? ['--pem'] : []), '--', name], inputs).stdout, 'JSON');
      // The text tab shows the same lines.
      await page.click('#tab-text');
      await page.waitForFunction(() => document.querySelectorAll('#text-rows .textrow').length > 0);
      const shown = await page.$$eval('#text-rows .textrow', (rows) => rows.map((r) => r.textContent));
      assertEqual(shown, text.stdout.split('\n').slice(0, shown.length), 'the text tab\u2019s first lines');
      await page.click('#tab-tree');
      await selectTreeTab(page, 0);
    });
  }

  await test('selecting a row highlights exactly its octets', async () => {
    for (const name of ['cert.der', 'indefinite.ber', 'crl.der']) {
      await load(page, name);
      const run = consoleJson(name, [], false)[0];
      const items = [];
      flatten(run.items, 0, []);
      const walk = (list) => { for (const it of list || []) { items.push(it); walk(it.items); } };
      walk(run.items);
      for (const it of [items[0], items[1], items[Math.floor(items.length / 2)], items[items.length - 1]]) {
        await clickRowAt(page, it.offset);
        assertEqual((await selectedRow(page)).slice(0, 2), [it.offset, it.headerLength], 'the selected row');
        await checkHighlight(page, it);
      }
    }
  });

  await test('the hex of a PEM block is its decoded octets, highlighted as the item', async () => {
    await load(page, 'bundle.pem');
    await selectTreeTab(page, 1);
    const run = consoleJson('bundle.pem', [], true)[1];
    const der = fs.readFileSync(path.join(inputs, 'negative.der'));
    const shown = await page.$$eval('#hex [data-pos]', (cells) => cells.map((c) => [Number(c.dataset.pos), c.textContent]));
    assert(shown.length > 100, 'the octets are drawn');
    for (const [p, text] of shown) assertEqual(text, der[p].toString(16).toUpperCase().padStart(2, '0'), 'octet ' + p);
    const tbs = run.items[0].items[0];
    await clickRowAt(page, tbs.offset);
    await checkHighlight(page, tbs);
    await selectTreeTab(page, 0);
  });

  await test('clicking an octet selects the innermost item that holds it', async () => {
    await load(page, 'cert.der');
    const run = consoleJson('cert.der', [], false)[0];
    for (const pos of [0, 1, 5, 12, 150, 300, 700, 990]) {
      await page.evaluate((p) => {
        const hex = document.getElementById('hex');
        hex.scrollTop = Math.floor(p / 16) * 20;
      }, pos);
      await frame(page);
      await page.click('#hex [data-pos="' + pos + '"]');
      await frame(page);
      const want = innermost(run, pos);
      assertEqual((await selectedRow(page)).slice(0, 2), [want.offset, want.headerLength], 'item of octet ' + pos);
    }
  });

  await test('a finding is marked on its item and its entry selects the item', async () => {
    await load(page, 'negative.der');
    const run = consoleJson('negative.der', [], false)[0];
    const listed = await page.$$eval('#findings .finding', (lis) => lis.map((li) =>
      li.querySelector('.f-off').textContent + ' ' + li.querySelector('.f-id').textContent));
    assertEqual(listed.slice().sort(), allFindings(run), 'the findings list');
    assert(listed.length >= 1, 'the certificate has findings');
    const entries = await page.$$('#findings .finding[data-item]');
    for (let k = 0; k < entries.length; k++) {
      const offset = Number(listed[k].split(' ')[0]);
      await (await page.$$('#findings .finding[data-item]'))[k].click();
      await frame(page);
      assertEqual((await selectedRow(page))[0], offset, 'the item of finding ' + listed[k]);
      const badge = await page.$eval('#tree [aria-selected="true"]', (r) =>
        [...r.querySelectorAll('.badge')].map((b) => b.className + ' ' + b.textContent));
      assert(badge.some((b) => b.includes(listed[k].split(' ')[1]) && b.includes('sev-')), 'a badge on the item: ' + badge);
    }
    // The README's picture: the certificate with its first finding selected.
    await (await page.$$('#findings .finding[data-item]'))[0].click();
    await frame(page);
    await page.screenshot({ path: arg.screenshot });
  });

  const TOGGLES = [
    ['der', '--der', 'indefinite.ber'], ['a', '-a', 'long.der'], ['e', '-e', 'cert.der'],
    ['r', '-r', 'negative.der'], ['u', '-u', 'cert.der'], ['z', '-z', 'zero.ber'], ['x', '-x', 'cert.der'],
  ];
  // The field names, once the program has them: the page offers the toggle when --help names it.
  const help = runConsole(['--help'], inputs);
  if ((help.stdout + help.stderr).includes('--names')) TOGGLES.push(['names', '--names', 'cert.der']);
  for (const [key, flag, name] of TOGGLES) {
    await test('the toggle ' + flag + ' re-runs as the console\u2019s option does', async () => {
      await load(page, name);
      const textOnly = flag === '-x';
      const before = runConsole([textOnly ? '-p' : '--json', '--', name], inputs).stdout;
      const after = runConsole([...(textOnly ? [] : ['--json']), flag, '--', name], inputs);
      const plain = runConsole(['--', name], inputs);
      if (textOnly) assert(plain.stdout !== after.stdout, flag + ' changes the console\u2019s dump');
      else assert(before !== after.stdout, flag + ' changes the console\u2019s JSON');
      await page.click('#opt-' + key);
      await page.waitForFunction(() => !document.body.classList.contains('busy'));
      await frame(page);
      if (!textOnly) {
        const runs = consoleJson(name, [flag], false);
        assertEqual(await treeRows(page), flatten(runs[0].items, 0, []), 'rows with ' + flag);
        assertEqual((await page.evaluate(() => window.quorvaneViewer.json())).stdout, after.stdout, 'JSON with ' + flag);
        const listed = await page.$$eval('#findings .finding', (lis) => lis.map((li) =>
          li.querySelector('.f-off').textContent + ' ' + li.querySelector('.f-id').textContent));
        assertEqual(listed.sort(), allFindings(runs[0]), 'findings with ' + flag);
      } else {
        const first = await page.$eval('#tree [role="treeitem"]:nth-child(2) .c-off', (c) => c.textContent);
        assertEqual(first, '4', 'the second row\u2019s offset in hex');
      }
      const text = runConsole([flag, '--', name], inputs);
      assertEqual((await page.evaluate(() => window.quorvaneViewer.textDump())).stdout, text.stdout, 'text with ' + flag);
      await page.click('#opt-' + key);
      await page.waitForFunction(() => !document.body.classList.contains('busy'));
    });
  }

  for (const [name, pem, what] of [['bundle.pem', true, 'PEM'], ['cert.b64', true, 'base64'], ['cert.hex', false, 'hex']]) {
    await test('pasting ' + what, async () => {
      const text = fs.readFileSync(path.join(inputs, name), 'utf8');
      await page.evaluate((t) => { document.getElementById('paste').value = t; }, text);
      await page.click('#show-paste');
      await page.waitForFunction(() => !document.body.classList.contains('busy') && document.querySelector('#tree [role="treeitem"]'));
      await frame(page);
      // Hex is read by the page; the console is given its octets.
      const file = what === 'hex' ? 'cert.der' : name;
      const runs = consoleJson(file, [], pem);
      assertEqual(await treeTabs(page), runs.length, 'trees');
      for (let k = 0; k < runs.length; k++) {
        await selectTreeTab(page, k);
        assertEqual(await treeRows(page), flatten(runs[k].items, 0, []), 'rows of tree ' + (k + 1));
      }
      await selectTreeTab(page, 0);
    });
  }

  await test('several files dropped on the page, each a tree of its own', async () => {
    const files = ['cert.der', 'crl.der', 'bundle.pem'].map((n) => [n, fs.readFileSync(path.join(inputs, n)).toString('base64')]);
    await page.evaluate((list) => {
      const dt = new DataTransfer();
      for (const [n, b] of list) {
        const s = atob(b);
        const bytes = new Uint8Array(s.length);
        for (let i = 0; i < s.length; i++) bytes[i] = s.charCodeAt(i);
        dt.items.add(new File([bytes], n));
      }
      document.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true }));
    }, files);
    await page.waitForFunction(() => document.querySelectorAll('#trees button').length === 4);
    const labels = await page.$$eval('#trees button', (bs) => bs.map((b) => b.textContent));
    assertEqual(labels.map((l) => l.split(' ')[0]), ['cert.der', 'crl.der', 'bundle.pem', 'bundle.pem'], 'tree labels');
    await selectTreeTab(page, 1);
    assertEqual(await treeRows(page), flatten(consoleJson('crl.der', [], false)[0].items, 0, []), 'rows of the second file');
    await selectTreeTab(page, 3);
    assertEqual(await treeRows(page), flatten(consoleJson('bundle.pem', [], true)[1].items, 0, []), 'rows of the second block');
  });

  await test('the URL fragment carries the octets and the options', async () => {
    await load(page, 'negative.der', { der: true });
    const hash = await page.evaluate(() => location.hash);
    assert(/^#der=[A-Za-z0-9_-]+&opts=der$/.test(hash), 'the fragment: ' + hash.slice(0, 60));
    const other = await openPage(hash);
    await other.waitForFunction(() => document.querySelector('#tree [role="treeitem"]'));
    const runs = consoleJson('negative.der', ['--der'], false);
    assertEqual(await treeRows(other), flatten(runs[0].items, 0, []), 'rows from the link');
    assertEqual(await other.$eval('#opt-der', (c) => c.checked), true, 'the --der toggle from the link');
    const text = await other.evaluate(() => window.quorvaneViewer.textDump());
    assertEqual(text.stdout, runConsole(['--der', '--', 'negative.der'], inputs).stdout, 'text from the link');
    await other.close();
    await page.evaluate(() => {
      const octets = new Uint8Array(40004);
      octets.set([0x04, 0x82, 0x9c, 0x40]);
      return window.quorvaneViewer.load(octets, { name: 'large.der' });
    });
    assertEqual(await page.evaluate(() => location.hash), '', 'no fragment past the size the page states (32 KiB)');
  });

  await test('keyboard: arrows, Home, End, collapse and expand', async () => {
    await load(page, 'cert.der');
    const run = consoleJson('cert.der', [], false)[0];
    const rows = flatten(run.items, 0, []);
    await page.focus('#tree');
    const at = async () => (await selectedRow(page))[0];
    assertEqual(await at(), rows[0][0], 'the first item is selected at load');
    for (let k = 1; k <= 3; k++) {
      await page.keyboard.press('ArrowDown');
      assertEqual(await at(), rows[k][0], 'ArrowDown ' + k);
    }
    await page.keyboard.press('ArrowUp');
    assertEqual(await at(), rows[2][0], 'ArrowUp');
    await page.keyboard.press('End');
    assertEqual(await at(), rows[rows.length - 1][0], 'End');
    await page.keyboard.press('Home');
    assertEqual(await at(), rows[0][0], 'Home');
    await page.keyboard.press('ArrowLeft');
    await frame(page);
    assertEqual(await page.$$eval('#tree [role="treeitem"]', (r) => r.length), 1, 'ArrowLeft collapses the top item');
    assertEqual(await page.$eval('#tree [role="treeitem"]', (r) => r.getAttribute('aria-expanded')), 'false', 'aria-expanded');
    await page.keyboard.press('ArrowRight');
    await frame(page);
    assertEqual(await treeRows(page), rows, 'ArrowRight expands it again');
    await page.keyboard.press('ArrowRight');
    assertEqual(await at(), rows[1][0], 'ArrowRight on an open item goes to its first item');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowLeft');
    assertEqual(await at(), rows[0][0], 'ArrowLeft goes to the parent');
  });

  await test('the item\u2019s octets for copy and save are those -f extracts', async () => {
    await load(page, 'cert.der');
    const run = consoleJson('cert.der', [], false)[0];
    const tbs = run.items[0].items[0];
    await clickRowAt(page, tbs.offset);
    const octets = await page.evaluate(() => window.quorvaneViewer.selectedOctets());
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvane-f-'));
    execFileSync(arg.binary, ['-' + tbs.offset, '-f' + path.join(dir, 'item.der'), path.join(inputs, 'cert.der')], { stdio: 'ignore' });
    assertEqual(octets, Array.from(fs.readFileSync(path.join(dir, 'item.der'))), 'the octets');
    fs.rmSync(dir, { recursive: true });
    for (const [id, what] of [['copy-hex', 'hex'], ['copy-b64', 'base64'], ['copy-pem', 'PEM']]) {
      await page.click('#' + id);
      await page.waitForFunction((w) => document.getElementById('status').textContent === 'Copied the item as ' + w + '.', {}, what);
    }
    assertEqual(await page.$eval('#save-der', (b) => b.disabled), false, 'save is offered');
  });

  await test('an input the console refuses shows the console\u2019s message', async () => {
    for (const name of ['empty.der', 'cert.b64']) {
      await load(page, name, { pem: false });
      const run = consoleJson(name, [], false)[0];
      assert(run.fatal, 'the console refuses ' + name);
      const status = await page.$eval('#status', (s) => s.textContent);
      assert(status.includes(run.fatal.message), 'status "' + status + '" shows "' + run.fatal.message + '"');
      const text = runConsole(['--', name], inputs);
      const dump = await page.evaluate(() => window.quorvaneViewer.textDump());
      assertEqual([dump.stdout, dump.stderr, dump.status], [text.stdout, text.stderr, text.status], 'the text run');
    }
  });

  await test('a file too large for the tab is refused with a message that says so', async () => {
    await page.evaluate(() => {
      const dt = new DataTransfer();
      dt.items.add(new File([new ArrayBuffer(300 * 1024 * 1024)], 'huge.der'));
      document.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true }));
    });
    await page.waitForFunction(() => /huge\.der is 300 MB/.test(document.getElementById('status').textContent));
    const status = await page.$eval('#status', (s) => s.textContent);
    assert(/memory/.test(status) && /256 MB/.test(status), status);
  });

  if (arg.corpus) {
    await test('every corpus file opens with the console\u2019s items and findings', async () => {
      const files = [];
      const walk = (d) => {
        for (const e of fs.readdirSync(d, { withFileTypes: true })) {
          const p = path.join(d, e.name);
          if (e.isDirectory()) walk(p);
          else if (e.isFile()) files.push(p);
        }
      };
      walk(arg.corpus);
      const bad = [];
      // Three pages take the files in turn, each its own worker.
      const pages = [page, await openPage(), await openPage()];
      let next = 0;
      const check = async (p) => {
        while (next < files.length) {
          const file = files[next++];
          const base = path.basename(file);
          const native = spawnSync(arg.binary, ['--json', '--', base], { cwd: path.dirname(file), maxBuffer: 1 << 30 });
          const objects = native.stdout.toString('utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
          const got = await Promise.race([
            p.evaluate(async (b, n) => {
              const s = atob(b);
              const a = new Uint8Array(s.length);
              for (let i = 0; i < s.length; i++) a[i] = s.charCodeAt(i);
              await window.quorvaneViewer.load(a, { name: n, pem: false });
              return window.quorvaneViewer.summary();
            }, fs.readFileSync(file).toString('base64'), base),
            new Promise((resolve) => setTimeout(() => resolve('timeout'), 20000)),
          ]);
          if (got === 'timeout') {
            bad.push(file + ': no result in 20 s');
            return;
          }
          const want = objects.map((o) => ({ items: flatten(o.items, 0, []).length, findings: allFindings(o) }));
          if (JSON.stringify(got) !== JSON.stringify(want)) {
            bad.push(file + ': ' + JSON.stringify(got).slice(0, 200) + ' vs ' + JSON.stringify(want).slice(0, 200));
          }
        }
      };
      await Promise.all(pages.map(check));
      for (const p of pages.slice(1)) {
        assertEqual(p.errors, [], 'page errors');
        await p.close();
      }
      assert(bad.length === 0, bad.length + ' of ' + files.length + ' files differ:\n' + bad.slice(0, 10).join('\n'));
      console.log('     ' + files.length + ' corpus files');
    });
  }

  await test('the page served by a static server', async () => {
    const http = require('http');
    const root = path.dirname(path.resolve(arg.page));
    const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };
    const served = [];
    const server = http.createServer((req, res) => {
      const file = path.join(root, path.normalize(decodeURIComponent(req.url.split('?')[0])).replace(/^([/\\.])+/, ''));
      served.push(req.url);
      if (!file.startsWith(root) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
        res.writeHead(404);
        res.end();
        return;
      }
      res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
      res.end(fs.readFileSync(file));
    });
    await new Promise((r) => server.listen(0, '127.0.0.1', r));
    try {
      const served_page = await browser.newPage();
      await served_page.goto('http://127.0.0.1:' + server.address().port + '/index.html');
      await served_page.waitForFunction(() => window.quorvaneViewer !== undefined);
      const before = served.length;
      assert(await load(served_page, 'cms.der'), 'the served page loads cms.der');
      assertEqual(await treeRows(served_page), flatten(consoleJson('cms.der', [], false)[0].items, 0, []), 'rows');
      assertEqual(served.slice(before), [], 'requests after load');
      assertEqual(served.slice().sort(), ['/index.html', '/quorvane.js', '/viewer.css', '/viewer.js', '/worker.js'], 'the files asked for');
      await served_page.close();
    } finally {
      server.close();
    }
  });

  await test('no request after the page\u2019s own files are loaded', async () => {
    assertEqual(requestsAfterLoad, [], 'requests');
    assertEqual(page.errors, [], 'page errors');
  });

  await browser.close();
  fs.rmSync(profile, { recursive: true, force: true });
  console.log(passed + ' passed, ' + failed + ' failed');
  process.exit(failed ? 1 : 0);
}

main().catch((e) => {
  console.log('FAIL ' + (e && e.stack || e));
  console.log(passed + ' passed, ' + (failed + 1) + ' failed');
  if (browser) browser.close();
  process.exit(1);
});
