// The viewer page: inputs in, the program's own --json items as a tree beside the hex of the
// input, its text dump in a tab. The program runs in a worker (worker.js); this file only draws.
// Items are kept as the worker's compact records; the tree, the hex and the text draw only the
// rows in view.
'use strict';

(function () {
  const MAX_INPUT = 256 * 1024 * 1024; // larger inputs are refused: the tab's memory would not do
  const MAX_FRAGMENT = 32 * 1024; // the link (#der=) is written for octets up to this size
  const ROW = 20; // pixels per row of every list
  const MAX_SCROLL = 15000000; // a list taller than this scrolls by proportion

  const $ = (id) => document.getElementById(id);
  const decoder = new TextDecoder();
  const OPTIONS = [
    { key: 'der', flag: '--der', label: '--der', title: 'check DER strictly' },
    { key: 'a', flag: '-a', label: '-a', title: 'long data blocks whole' },
    { key: 'e', flag: '-e', label: '-e', title: 'no encapsulated items' },
    { key: 'r', flag: '-r', label: '-r', title: 'BIT STRING bits in encoded order' },
    { key: 'u', flag: '-u', label: '-u', title: 'times as stored' },
    { key: 'z', flag: '-z', label: '-z', title: 'allow zero-length items' },
    { key: 'x', flag: '-x', label: '-x', title: 'offsets and lengths in hex', textOnly: true },
    // --names: field names and types of known structures; its toggle is offered once the program
    // has the option, as its --help tells (the JSON then gives "field" and "type" on items, which
    // the tree shows before and after the tag name).
    { key: 'names', flag: '--names', label: '--names', title: 'field names of known structures',
      pending: true },
  ];

  // ---- The workers ----
  // The runner runs the program; the reader turns its JSON into records as it is written. Both
  // are started from a Blob of the same source: a page opened from disk may not start a worker
  // from a file.
  let runner = null;
  let reader = null;
  let nextId = 1;
  const waiting = new Map();
  function workerSource() {
    return 'const createQuorvane = (' + quorvaneFactory.toString() + ')();\n(' +
      quorvaneWorkerMain.toString() + ')(createQuorvane, ' + JSON.stringify(quorvaneReaderWasm()) + ');\n';
  }
  let sourceUrl = null;
  function onWorkerMessage(event) {
    const m = event.data;
    const w = waiting.get(m.id);
    if (!w) return;
    if (m.type === 'progress') {
      if (w.onProgress) w.onProgress(m);
      return;
    }
    if (m.type === 'error') {
      waiting.delete(m.id);
      w.reject(m);
      return;
    }
    if (m.type === 'ran') w.ran = m;
    else if (m.type === 'read') w.read = m;
    else {
      waiting.delete(m.id);
      w.resolve(m);
      return;
    }
    if (w.ran && w.read) {
      waiting.delete(m.id);
      const times = { run: w.ran.times.run, read: w.read.times.read, total: w.read.times.walk };
      w.resolve(Object.assign({}, w.ran, w.read, { times }));
    }
  }
  function onWorkerError(e) {
    for (const w of waiting.values()) w.reject({ message: String(e.message || e), tooLarge: /memory/i.test(String(e.message)) });
    waiting.clear();
  }
  function startWorkers() {
    if (!sourceUrl) sourceUrl = URL.createObjectURL(new Blob([workerSource()], { type: 'text/javascript' }));
    runner = new Worker(sourceUrl);
    reader = new Worker(sourceUrl);
    const channel = new MessageChannel();
    runner.postMessage({ kind: 'role', role: 'runner', port: channel.port1 }, [channel.port1]);
    reader.postMessage({ kind: 'role', role: 'reader', port: channel.port2 }, [channel.port2]);
    for (const w of [runner, reader]) {
      w.onmessage = onWorkerMessage;
      w.onerror = onWorkerError;
    }
  }
  // One walk at a time: a new walk ends the one still running.
  function request(message, onProgress) {
    if (message.kind === 'walk' && [...waiting.values()].some((w) => w.kind === 'walk')) {
      runner.terminate();
      reader.terminate();
      for (const w of waiting.values()) w.reject({ message: 'superseded', superseded: true });
      waiting.clear();
      startWorkers();
    }
    const id = nextId++;
    message.id = id;
    return new Promise((resolve, reject) => {
      waiting.set(id, { resolve, reject, onProgress, kind: message.kind });
      runner.postMessage(message, (message.files || []).map((f) => f.bytes.buffer));
    });
  }

  // ---- Inputs ----
  // An input: {name, kind: 'der' | 'pem', bytes, blocks: [Uint8Array]}; the program reads a 'pem'
  // input with --pem, and blocks are its decoded octets, one per object of the output.
  const state = {
    inputs: [],
    options: {},
    trees: [], // {input, run, bytes}
    tree: -1,
    store: null,
    selected: -1,
    collapsed: null,
    visible: null,
    findings: [],
    view: 'tree',
    text: null,
    loadTime: 0,
  };
  for (const o of OPTIONS) state.options[o.key] = false;

  function isText(bytes) {
    for (let i = 0; i < bytes.length; i++) {
      const c = bytes[i];
      if (c < 0x20 ? c !== 0x09 && c !== 0x0a && c !== 0x0d : c > 0x7e) return false;
    }
    return bytes.length > 0;
  }
  function base64ToBytes(text) {
    const clean = text.replace(/[\s]/g, '').replace(/-/g, '+').replace(/_/g, '/').replace(/=+$/, '');
    const binary = atob(clean + '==='.slice((clean.length + 3) % 4));
    const out = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) out[i] = binary.charCodeAt(i);
    return out;
  }
  function bytesToBase64(bytes) {
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(s);
  }
  function pemBlocks(text) {
    const blocks = [];
    const lines = text.split(/\r\n|\r|\n/);
    let inBlock = false;
    let body = [];
    let any = false;
    for (const line of lines) {
      if (line.startsWith('-----BEGIN')) {
        inBlock = true;
        any = true;
        body = [];
      } else if (line.startsWith('-----END')) {
        if (inBlock) blocks.push(body.join(''));
        inBlock = false;
      } else if (inBlock && !/^[A-Za-z-]+:/.test(line) && !/^\s+\S+:/.test(line)) {
        body.push(line);
      }
    }
    if (!any) blocks.push(text);
    return blocks.map((b) => {
      try { return base64ToBytes(b.replace(/[^A-Za-z0-9+/=]/g, '')); } catch (e) { return new Uint8Array(0); }
    });
  }
  // Told apart by their form: PEM (or a bundle), hex with or without blanks, base64; anything
  // else is taken as the octets themselves.
  function classify(name, bytes) {
    if (isText(bytes)) {
      const text = decoder.decode(bytes);
      if (/^-----(BEGIN|END)/m.test(text)) {
        return { name, kind: 'pem', bytes, blocks: pemBlocks(text) };
      }
      const compact = text.replace(/[\s:]/g, '');
      if (/^[0-9A-Fa-f]+$/.test(compact) && compact.length % 2 === 0) {
        const out = new Uint8Array(compact.length / 2);
        for (let i = 0; i < out.length; i++) out[i] = parseInt(compact.substr(2 * i, 2), 16);
        return { name, kind: 'der', bytes: out, blocks: [out] };
      }
      if (/^[A-Za-z0-9+/]+={0,2}$/.test(text.replace(/\s/g, ''))) {
        return { name, kind: 'pem', bytes, blocks: pemBlocks(text) };
      }
      if (/^[A-Za-z0-9_-]+$/.test(compact)) {
        const out = base64ToBytes(compact);
        return { name, kind: 'der', bytes: out, blocks: [out] };
      }
    }
    return { name, kind: 'der', bytes, blocks: [bytes] };
  }
  function safeName(name) {
    const n = String(name || 'input').replace(/[\/\\]/g, '_');
    return n === '' || n === '-' || n === '.' || n === '..' ? 'input' : n;
  }

  function optionFlags(forText) {
    const flags = [];
    for (const o of OPTIONS) {
      if (!state.options[o.key] || o.pending) continue;
      if (o.textOnly && !forText) continue;
      flags.push(o.flag);
    }
    return flags;
  }
  function argsFor(input, forText) {
    const args = forText ? [] : ['--json'];
    args.push(...optionFlags(forText));
    if (input.kind === 'pem') args.push('--pem');
    args.push('--', input.name);
    return args;
  }
  // A copy of the input handed over to the runner, rather than cloned on the way: one copy
  // instead of two.
  function filesFor(input) {
    return [{ name: input.name, bytes: input.bytes.slice() }];
  }

  // ---- Loading ----
  function setStatus(text, kind) {
    const s = $('status');
    s.textContent = text;
    s.className = kind || '';
  }
  function showProgress(fraction, items) {
    const p = $('progress');
    p.hidden = fraction === null;
    if (fraction !== null) {
      p.value = fraction;
      setStatus('Reading\u2026 ' + items.toLocaleString('en') + ' items', 'busy');
    }
  }

  async function loadInputs(inputs) {
    for (const input of inputs) {
      if (input.bytes.length > MAX_INPUT) {
        setStatus(input.name + ' is ' + (input.bytes.length / 1048576).toFixed(0) +
          ' MB: this page holds inputs up to ' + MAX_INPUT / 1048576 +
          ' MB, more than that would not fit in the tab\u2019s memory. Use the console program for it.', 'error');
        return false;
      }
    }
    state.inputs = inputs;
    return rerun();
  }

  async function rerun() {
    const started = performance.now();
    state.text = null;
    const trees = [];
    const messages = [];
    const stores = [];
    document.body.classList.add('busy');
    try {
      for (const input of state.inputs) {
        const result = await request({ kind: 'walk', args: argsFor(input, false), files: filesFor(input),
          size: input.bytes.length }, (m) => showProgress(m.fraction, m.items));
        input.result = result;
        state.times = result.times;
        stores.push(result.store);
        if (result.runs.length === 0) {
          const text = decoder.decode(result.stdoutHead) + decoder.decode(result.stderr);
          messages.push(text.trim());
        }
        result.runs.forEach((run, k) => {
          const bytes = input.kind === 'pem' ? (input.blocks[run.block - 1] || new Uint8Array(0)) : input.bytes;
          trees.push({ input, run, bytes, store: result.store });
          if (run.fatal) messages.push(run.fatal.message);
          void k;
        });
      }
    } catch (e) {
      document.body.classList.remove('busy');
      showProgress(null);
      if (e.superseded) return false;
      setStatus(e.tooLarge ? 'This input is too large for the tab\u2019s memory: ' + e.message
        : 'The run failed: ' + e.message, 'error');
      return false;
    }
    document.body.classList.remove('busy');
    showProgress(null);
    const ran = performance.now();
    state.trees = trees;
    state.loadTime = performance.now() - started;
    drawTreeTabs();
    selectTree(trees.length ? 0 : -1);
    const count = trees.reduce((n, t) => n + t.run.count, 0);
    if (trees.length === 0) {
      setStatus(messages.join('\n') || 'Nothing to show.', 'error');
    } else {
      const summary = trees.map((t) => t.run.summary).filter(Boolean)
        .reduce((s, x) => ({ warnings: s.warnings + x.warnings, errors: s.errors + x.errors }), { warnings: 0, errors: 0 });
      setStatus(count.toLocaleString('en') + ' items, ' + summary.warnings + ' warnings, ' + summary.errors +
        ' errors' + (messages.length ? ' \u2014 ' + messages.join(' ') : '') + ' (' + state.loadTime.toFixed(0) + ' ms)',
        messages.length || summary.errors ? 'error' : '');
    }
    writeFragment();
    if (state.times) {
      state.times.page = performance.now() - ran;
      state.times.request = ran - started;
    }
    if (state.view === 'text') showText();
    return true;
  }

  // ---- Trees ----
  function drawTreeTabs() {
    const bar = $('trees');
    bar.textContent = '';
    state.trees.forEach((t, k) => {
      const b = document.createElement('button');
      b.className = 'tree-tab';
      b.textContent = t.input.name + (t.run.label ? ' \u00b7 ' + t.run.block + ' ' + t.run.label : '');
      b.setAttribute('aria-pressed', 'false');
      b.onclick = () => selectTree(k);
      bar.appendChild(b);
    });
    bar.hidden = state.trees.length < 2;
  }

  function selectTree(k) {
    state.tree = k;
    [...$('trees').children].forEach((b, i) => b.setAttribute('aria-pressed', i === k ? 'true' : 'false'));
    const t = state.trees[k];
    state.store = t ? t.store : null;
    state.selected = -1;
    state.collapsed = t ? new Uint8Array(t.store.count) : null;
    state.valueCache = new Map();
    state.findingCache = new Map();
    buildVisible();
    collectFindings();
    hexList.setCount(t ? Math.ceil(t.bytes.length / 16) : 0);
    treeList.setCount(state.visible.length);
    treeList.scroller.scrollTop = 0;
    hexList.scroller.scrollTop = 0;
    select(t && t.run.count ? t.run.first : -1, false);
  }

  function buildVisible() {
    const t = state.trees[state.tree];
    if (!t) {
      state.visible = new Int32Array(0);
      return;
    }
    const s = t.store;
    const out = new Int32Array(t.run.count);
    let n = 0;
    const end = t.run.first + t.run.count;
    for (let i = t.run.first; i < end; i++) {
      out[n++] = i;
      if (state.collapsed[i - t.run.first]) i = s.last[i];
    }
    state.visible = out.subarray(0, n);
  }
  function rowOf(item) {
    const v = state.visible;
    // The visible list is in item order: a binary search finds an item's row.
    let lo = 0;
    let hi = v.length - 1;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1;
      if (v[mid] === item) return mid;
      if (v[mid] < item) lo = mid + 1;
      else hi = mid - 1;
    }
    return -1;
  }
  function hasChildren(i) {
    return state.store.last[i] > i;
  }
  function isCollapsed(i) {
    return state.collapsed[i - state.trees[state.tree].run.first] === 1;
  }
  function setCollapsed(i, on) {
    state.collapsed[i - state.trees[state.tree].run.first] = on ? 1 : 0;
    buildVisible();
    treeList.setCount(state.visible.length);
  }
  function reveal(i) {
    const s = state.store;
    let changed = false;
    for (let p = s.parent[i]; p >= 0; p = s.parent[p]) {
      if (isCollapsed(p)) {
        state.collapsed[p - state.trees[state.tree].run.first] = 0;
        changed = true;
      }
    }
    if (changed) {
      buildVisible();
      treeList.setCount(state.visible.length);
    }
  }

  // Selects item i and brings it into view: in the tree and the hex (scroll 'both', the
  // default), in one of them ('tree', 'hex'), or in neither (false).
  function select(i, scroll) {
    state.selected = i;
    if (i >= 0) {
      reveal(i);
      if (scroll !== false && scroll !== 'hex') treeList.ensureVisible(rowOf(i));
      if (scroll !== false && scroll !== 'tree') hexList.ensureVisible(Math.floor(itemStart(i) / 16));
    }
    drawAll();
    drawSelection();
  }
  function itemStart(i) { return state.store.off[i]; }
  function itemContent(i) { return state.store.off[i] + state.store.hlen[i]; }
  function itemEnd(i) {
    const t = state.trees[state.tree];
    return Math.min(state.store.end[i], t ? t.bytes.length : 0);
  }
  // The innermost item that holds the octet at pos.
  function itemAt(pos) {
    const t = state.trees[state.tree];
    if (!t || !t.run.count) return -1;
    const s = t.store;
    let best = -1;
    const end = t.run.first + t.run.count;
    for (let i = t.run.first; i < end; i++) {
      if (s.off[i] > pos) {
        // Items are in order of their offsets: none further on starts before pos. (An item
        // whose offset goes back, as in broken data, is found by the plain walk.)
        if (i + 1 < end && s.off[i + 1] >= s.off[i]) break;
        continue;
      }
      if (pos < s.end[i] || (pos < s.off[i] + s.hlen[i])) best = i;
      else i = s.last[i];
    }
    return best;
  }

  // ---- Values and findings ----
  function valueOf(i) {
    const s = state.store;
    if (s.vStart[i] === s.vStart[i + 1]) return undefined;
    return JSON.parse(decoder.decode(s.heap.subarray(s.vStart[i], s.vStart[i + 1])));
  }
  function hexText(hex, skipped) {
    const shown = hex.length > 96 ? hex.slice(0, 96) + '\u2026' : hex;
    return shown.replace(/(..)(?!$)/g, '$1 ') + (skipped ? ' [' + skipped + ' more octets]' : '');
  }
  function valueText(v) {
    if (v === undefined) return '';
    if (v === null) return '';
    if (v === true) return 'TRUE';
    if (v === false) return 'FALSE';
    if (v.oid !== undefined) return v.name ? v.name + ' (' + v.oid + ')' : v.oid;
    if (v.integer !== undefined) return v.integer.length <= 40 ? v.integer : hexText(v.hex, v.skipped);
    if (v.time !== undefined) return v.time;
    if (v.text !== undefined) return '\u2018' + v.text + '\u2019' + (v.skipped ? ' [' + v.skipped + ' more]' : '');
    if (v.real !== undefined) return String(v.real);
    if (v.bits !== undefined) return v.bits + ' (' + v.unusedBits + ' unused bits)';
    if (v.hex !== undefined) return hexText(v.hex, v.skipped);
    if (v.unusedBits !== undefined) return v.unusedBits ? v.unusedBits + ' unused bits' : '';
    return JSON.stringify(v);
  }
  function cachedValue(i) {
    let text = state.valueCache.get(i);
    if (text === undefined) {
      text = valueText(valueOf(i));
      state.valueCache.set(i, text);
    }
    return text;
  }
  function findingsOf(i) {
    const s = state.store;
    if (!(s.flags[i] & 4)) return [];
    let list = state.findingCache.get(i);
    if (!list) {
      list = findingsJson(s, i);
      state.findingCache.set(i, list);
    }
    return list;
  }
  function findingsJson(s, i) {
    const [start, length] = s.findings.get(i);
    return JSON.parse(decoder.decode(s.notes.subarray(start, start + length)));
  }
  function collectFindings() {
    const list = [];
    const t = state.trees[state.tree];
    if (t) {
      const s = t.store;
      const end = t.run.first + t.run.count;
      for (let i = t.run.first; i < end; i++) {
        if (s.flags[i] & 4) for (const f of findingsOf(i)) list.push({ item: i, f });
      }
      for (const f of JSON.parse(t.run.findingsJson || '[]')) list.push({ item: -1, f });
      if (t.run.fatal) list.push({ item: -1, f: { id: t.run.fatal.id, severity: 'error', message: t.run.fatal.message, fatal: true } });
    }
    state.findings = list;
    const box = $('findings');
    box.textContent = '';
    $('findings-count').textContent = list.length ? '(' + list.length + ')' : '';
    const shown = list.slice(0, 2000);
    shown.forEach((entry, k) => {
      const li = document.createElement('li');
      li.className = 'finding sev-' + entry.f.severity;
      li.dataset.index = String(k);
      if (entry.item >= 0) li.dataset.item = String(entry.item);
      const at = entry.item >= 0 ? formatNumber(t.store.off[entry.item]) : (entry.f.offset !== undefined ? formatNumber(entry.f.offset) : '');
      li.innerHTML = '<span class="f-off"></span><span class="f-id"></span><span class="f-msg"></span>';
      li.children[0].textContent = at;
      li.children[1].textContent = entry.f.id;
      li.children[2].textContent = entry.f.message;
      li.tabIndex = 0;
      li.onclick = () => { if (entry.item >= 0) { select(entry.item); $('tree').focus(); } };
      box.appendChild(li);
    });
    if (list.length > shown.length) {
      const li = document.createElement('li');
      li.textContent = (list.length - shown.length) + ' more findings: see the text tab.';
      box.appendChild(li);
    }
  }
  function formatNumber(n) {
    return state.options.x ? n.toString(16).toUpperCase() : String(n);
  }

  // ---- Lists that draw only the rows in view ----
  function VirtualList(scroller, draw) {
    this.scroller = scroller;
    this.inner = scroller.firstElementChild;
    this.count = 0;
    this.draw = draw;
    // The height in view, kept as it changes rather than read after each drawing (a read then
    // makes the browser lay the page out at once).
    this.view = scroller.clientHeight;
    new ResizeObserver(() => {
      this.view = scroller.clientHeight;
      this.render();
    }).observe(scroller);
    scroller.addEventListener('scroll', () => this.render());
  }
  VirtualList.prototype.height = function () { return Math.min(this.count * ROW, MAX_SCROLL); };
  VirtualList.prototype.setCount = function (n) {
    this.count = n;
    this.inner.style.height = this.height() + 'px';
  };
  VirtualList.prototype.rowsInView = function () { return Math.ceil(this.view / ROW) + 1; };
  VirtualList.prototype.firstRow = function () {
    const h = this.height();
    const view = this.view;
    if (this.count * ROW <= MAX_SCROLL || h <= view) return Math.floor(this.scroller.scrollTop / ROW);
    const fraction = this.scroller.scrollTop / (h - view);
    return Math.round(fraction * Math.max(0, this.count - this.rowsInView() + 1));
  };
  VirtualList.prototype.scrollToRow = function (row) {
    const h = this.height();
    const view = this.view;
    if (this.count * ROW <= MAX_SCROLL || h <= view) this.scroller.scrollTop = row * ROW;
    else this.scroller.scrollTop = (row / Math.max(1, this.count - this.rowsInView() + 1)) * (h - view);
    this.render();
  };
  VirtualList.prototype.ensureVisible = function (row) {
    if (row < 0) return;
    const first = this.firstRow();
    const inView = this.rowsInView() - 2;
    if (row < first) this.scrollToRow(row);
    else if (row >= first + inView) this.scrollToRow(row - inView + 1);
  };
  VirtualList.prototype.render = function () {
    const first = Math.max(0, Math.min(this.firstRow(), this.count - 1));
    const last = Math.min(this.count, first + this.rowsInView());
    const top = this.count * ROW <= MAX_SCROLL ? first * ROW : this.scroller.scrollTop;
    this.draw(first, last, top);
  };

  function el(tag, cls, text) {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  function drawTreeRows(first, last, top) {
    const box = $('tree-rows');
    box.style.top = top + 'px';
    const frag = document.createDocumentFragment();
    const s = state.store;
    for (let r = first; r < last && s; r++) {
      const i = state.visible[r];
      const row = el('div', 'row');
      row.setAttribute('role', 'treeitem');
      row.dataset.index = String(i);
      row.dataset.offset = String(s.off[i]);
      row.dataset.headerLength = String(s.hlen[i]);
      row.dataset.length = Number.isNaN(s.len[i]) ? 'null' : String(s.len[i]);
      row.setAttribute('aria-level', String(s.depth[i] + 1));
      row.setAttribute('aria-selected', i === state.selected ? 'true' : 'false');
      if (hasChildren(i)) row.setAttribute('aria-expanded', isCollapsed(i) ? 'false' : 'true');
      row.appendChild(el('span', 'c-off', formatNumber(s.off[i])));
      row.appendChild(el('span', 'c-len', Number.isNaN(s.len[i]) ? 'NDEF' : formatNumber(s.len[i])));
      const main = el('span', 'c-main');
      main.style.paddingLeft = (s.depth[i] * 16) + 'px';
      const twisty = el('span', 'twisty', hasChildren(i) ? (isCollapsed(i) ? '\u25b8' : '\u25be') : '');
      twisty.onclick = (ev) => {
        ev.stopPropagation();
        setCollapsed(i, !isCollapsed(i));
        drawAll();
      };
      main.appendChild(twisty);
      if (s.fields.has(i)) main.appendChild(el('span', 'c-field', s.strings[s.fields.get(i)]));
      main.appendChild(el('span', 'c-name' + ((s.flags[i] & 1) ? ' constructed' : ''), s.strings[s.name[i]]));
      if (s.types.has(i)) main.appendChild(el('span', 'c-type', s.strings[s.types.get(i)]));
      const value = cachedValue(i);
      if (value) main.appendChild(el('span', 'c-value', value));
      if (s.flags[i] & 2) main.appendChild(el('span', 'c-encap', 'encapsulates'));
      for (const f of findingsOf(i)) {
        const b = el('span', 'badge sev-' + f.severity, f.id);
        b.title = f.message;
        main.appendChild(b);
        main.appendChild(el('span', 'c-message', f.message));
      }
      row.appendChild(main);
      row.onclick = () => select(i, 'hex');
      row.ondblclick = () => { if (hasChildren(i)) { setCollapsed(i, !isCollapsed(i)); drawAll(); } };
      frag.appendChild(row);
    }
    box.replaceChildren(frag);
  }

  const HEX = Array.from({ length: 256 }, (_, b) => b.toString(16).toUpperCase().padStart(2, '0'));
  const CHAR = Array.from({ length: 256 }, (_, b) => {
    if (b < 0x20 || b >= 0x7f) return '.';
    return b === 0x3c ? '&lt;' : b === 0x3e ? '&gt;' : b === 0x26 ? '&amp;' : String.fromCharCode(b);
  });
  // The rows as one piece of HTML: some 1,500 cells are made at each scroll.
  function drawHexRows(first, last, top) {
    const box = $('hex-rows');
    box.style.top = top + 'px';
    const t = state.trees[state.tree];
    if (!t) { box.textContent = ''; return; }
    const bytes = t.bytes;
    const sel = state.selected;
    const hs = sel >= 0 ? itemStart(sel) : -1;
    const cs = sel >= 0 ? itemContent(sel) : -1;
    const ce = sel >= 0 ? itemEnd(sel) : -1;
    let html = '';
    for (let r = first; r < last; r++) {
      const base = r * 16;
      let hex = '';
      let chars = '';
      for (let k = 0; k < 16; k++) {
        const pos = base + k;
        if (pos >= bytes.length) break;
        const cls = pos >= hs && pos < cs ? ' class="hl-header"' : (pos >= cs && pos < ce ? ' class="hl-content"' : '');
        hex += '<span' + cls + ' data-pos="' + pos + '">' + HEX[bytes[pos]] + '</span>';
        chars += '<span' + cls + ' data-cpos="' + pos + '">' + CHAR[bytes[pos]] + '</span>';
      }
      html += '<div class="hexrow"><span class="h-off">' + base.toString(16).toUpperCase().padStart(8, '0') +
        '</span><span class="h-bytes">' + hex + '</span><span class="h-chars">' + chars + '</span></div>';
    }
    box.innerHTML = html;
  }

  function drawAll() {
    treeList.render();
    hexList.render();
  }
  function drawSelection() {
    const i = state.selected;
    const info = $('selection');
    const on = i >= 0 && state.store;
    for (const id of ['copy-hex', 'copy-b64', 'copy-pem', 'save-der']) $(id).disabled = !on;
    if (!on) { info.textContent = ''; return; }
    const s = state.store;
    const len = Number.isNaN(s.len[i]) ? 'indefinite length'
      : s.len[i] + (s.len[i] === 1 ? ' octet' : ' octets') + ' of content';
    info.textContent = s.strings[s.name[i]] + ' at ' + s.off[i] + ': ' + s.hlen[i] + ' header octets, ' + len;
    for (const li of $('findings').children) {
      if (li.dataset.item === String(i)) li.setAttribute('aria-current', 'true');
      else li.removeAttribute('aria-current');
    }
  }

  // ---- The selected item's octets: copy and save ----
  function selectedOctets() {
    const i = state.selected;
    const t = state.trees[state.tree];
    if (i < 0 || !t) return new Uint8Array(0);
    return t.bytes.slice(itemStart(i), itemEnd(i));
  }
  function pemOf(bytes) {
    const t = state.trees[state.tree];
    const label = t && t.run.label && state.selected === t.run.first && t.run.label !== 'base64' ? t.run.label : 'ASN1 ITEM';
    const b64 = bytesToBase64(bytes).replace(/(.{64})/g, '$1\n').replace(/\n$/, '');
    return '-----BEGIN ' + label + '-----\n' + b64 + '\n-----END ' + label + '-----\n';
  }
  async function copyText(text, what) {
    try {
      await navigator.clipboard.writeText(text);
    } catch (e) {
      const area = el('textarea');
      area.value = text;
      document.body.appendChild(area);
      area.select();
      document.execCommand('copy');
      area.remove();
    }
    setStatus('Copied the item as ' + what + '.', '');
  }
  function hexOf(bytes) {
    let s = '';
    for (const b of bytes) s += b.toString(16).toUpperCase().padStart(2, '0');
    return s;
  }

  // ---- The text tab ----
  // The text dump of what is loaded: its octets with the start of each line, decoded only
  // for the lines in view.
  async function textOutput() {
    if (state.text) return state.text;
    const out = [];
    const err = [];
    let status = 0;
    let truncated = false;
    let size = 0;
    for (const input of state.inputs) {
      const r = await request({ kind: 'output', args: argsFor(input, true), files: filesFor(input) });
      out.push(r.stdout);
      err.push(decoder.decode(r.stderr));
      status = r.status;
      truncated = truncated || r.truncated;
      size += r.stdoutSize;
    }
    let length = 0;
    for (const b of out) length += b.length;
    const bytes = new Uint8Array(length);
    let at = 0;
    for (const b of out) { bytes.set(b, at); at += b.length; }
    const starts = [];
    for (let p = 0; p < bytes.length;) {
      starts.push(p);
      const nl = bytes.indexOf(10, p);
      p = nl < 0 ? bytes.length : nl + 1;
    }
    state.text = { bytes, lines: Float64Array.from(starts), stderr: err.join(''), status, truncated, size };
    return state.text;
  }
  function textLine(r) {
    const t = state.text;
    const start = t.lines[r];
    let end = r + 1 < t.lines.length ? t.lines[r + 1] : t.bytes.length;
    if (end > start && t.bytes[end - 1] === 10) end--;
    return decoder.decode(t.bytes.subarray(start, end));
  }
  async function showText() {
    const out = await textOutput();
    $('text-stderr').textContent = out.stderr + (out.truncated ? '\n(The text dump is ' +
      (out.size / 1048576).toFixed(0) + ' MB: its first ' + (out.bytes.length / 1048576).toFixed(0) +
      ' MB are shown; the console program writes it whole.)' : '');
    textList.setCount(out.lines.length);
    textList.render();
  }
  function drawTextRows(first, last, top) {
    const box = $('text-rows');
    box.style.top = top + 'px';
    const t = state.text;
    const frag = document.createDocumentFragment();
    for (let r = first; t && r < last && r < t.lines.length; r++) frag.appendChild(el('div', 'textrow', textLine(r)));
    box.replaceChildren(frag);
  }
  function setView(view) {
    state.view = view;
    document.body.dataset.view = view;
    $('tab-tree').setAttribute('aria-selected', view === 'tree' ? 'true' : 'false');
    $('tab-text').setAttribute('aria-selected', view === 'text' ? 'true' : 'false');
    if (view === 'text') showText();
    else drawAll();
  }

  // ---- The link ----
  function writeFragment() {
    const t = state.trees[state.tree];
    if (!t || t.bytes.length > MAX_FRAGMENT || state.trees.length !== 1) {
      if (location.hash) history.replaceState(null, '', location.pathname + location.search);
      return;
    }
    const b64 = bytesToBase64(t.bytes).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
    const opts = OPTIONS.filter((o) => state.options[o.key] && !o.pending).map((o) => o.key).join(',');
    history.replaceState(null, '', '#der=' + b64 + (opts ? '&opts=' + opts : ''));
  }
  function readFragment() {
    const m = /^#der=([A-Za-z0-9_-]*)(?:&opts=([a-z,]*))?$/.exec(location.hash);
    if (!m) return false;
    for (const o of OPTIONS) state.options[o.key] = false;
    for (const k of (m[2] || '').split(',')) if (k in state.options) state.options[k] = true;
    drawOptions();
    const bytes = base64ToBytes(m[1]);
    loadInputs([{ name: 'link.der', kind: 'der', bytes, blocks: [bytes] }]);
    return true;
  }

  // ---- Controls ----
  function drawOptions() {
    const box = $('options');
    box.textContent = '';
    for (const o of OPTIONS) {
      const label = el('label', 'toggle');
      const box2 = el('input');
      box2.type = 'checkbox';
      box2.id = 'opt-' + o.key;
      box2.checked = state.options[o.key];
      box2.disabled = !!o.pending;
      box2.onchange = () => {
        state.options[o.key] = box2.checked;
        if (state.inputs.length) {
          if (o.textOnly) {
            state.text = null;
            drawAll();
            collectFindings();
            writeFragment();
            if (state.view === 'text') showText();
          } else {
            rerun();
          }
        }
      };
      label.title = o.title + (o.pending ? ' (not in this build)' : '');
      label.appendChild(box2);
      label.appendChild(el('span', '', o.label));
      box.appendChild(label);
    }
  }

  async function readFiles(fileList) {
    const inputs = [];
    for (const f of fileList) {
      if (f.size > MAX_INPUT) {
        setStatus(f.name + ' is ' + (f.size / 1048576).toFixed(0) + ' MB: this page holds inputs up to ' +
          MAX_INPUT / 1048576 + ' MB, more than that would not fit in the tab\u2019s memory. Use the console program for it.', 'error');
        return;
      }
      inputs.push(classify(safeName(f.name), new Uint8Array(await f.arrayBuffer())));
    }
    if (inputs.length) loadInputs(inputs);
  }
  function pasteText(text) {
    return loadInputs([classify('pasted', new TextEncoder().encode(text.trim() + '\n'))]);
  }

  function onTreeKey(ev) {
    const s = state.store;
    if (!s || !state.visible.length) return;
    let row = rowOf(state.selected);
    const i = state.selected;
    switch (ev.key) {
      case 'ArrowDown': row = Math.min(state.visible.length - 1, row + 1); break;
      case 'ArrowUp': row = Math.max(0, row - 1); break;
      case 'Home': row = 0; break;
      case 'End': row = state.visible.length - 1; break;
      case 'PageDown': row = Math.min(state.visible.length - 1, row + treeList.rowsInView() - 2); break;
      case 'PageUp': row = Math.max(0, row - treeList.rowsInView() + 2); break;
      case 'ArrowRight':
        if (i >= 0 && hasChildren(i)) {
          if (isCollapsed(i)) { setCollapsed(i, false); drawAll(); ev.preventDefault(); return; }
          row = rowOf(i + 1);
        }
        break;
      case 'ArrowLeft':
        if (i >= 0 && hasChildren(i) && !isCollapsed(i)) { setCollapsed(i, true); drawAll(); ev.preventDefault(); return; }
        if (i >= 0 && s.parent[i] >= 0) row = rowOf(s.parent[i]);
        break;
      case 'Enter': case ' ':
        if (i >= 0 && hasChildren(i)) { setCollapsed(i, !isCollapsed(i)); drawAll(); }
        ev.preventDefault();
        return;
      default: return;
    }
    ev.preventDefault();
    if (row >= 0) select(state.visible[row]);
  }

  // An option whose toggle waits for the program to have it is offered once --help names it.
  async function offerNewOptions() {
    const help = await request({ kind: 'output', args: ['--help'], files: [] });
    const usage = decoder.decode(help.stdout) + decoder.decode(help.stderr);
    let changed = false;
    for (const o of OPTIONS) {
      if (o.pending && usage.includes(o.flag)) {
        o.pending = false;
        changed = true;
      }
    }
    if (changed) drawOptions();
  }

  let treeList;
  let hexList;
  let textList;
  function init() {
    treeList = new VirtualList($('tree'), drawTreeRows);
    hexList = new VirtualList($('hex'), drawHexRows);
    textList = new VirtualList($('text'), drawTextRows);
    drawOptions();
    startWorkers();
    $('tree').addEventListener('keydown', onTreeKey);
    $('hex').addEventListener('click', (ev) => {
      const pos = ev.target.dataset && (ev.target.dataset.pos || ev.target.dataset.cpos);
      if (pos === undefined) return;
      const i = itemAt(Number(pos));
      if (i >= 0) select(i, 'tree');
    });
    $('file').addEventListener('change', (ev) => readFiles(ev.target.files));
    $('open').onclick = () => $('file').click();
    $('show-paste').onclick = () => pasteText($('paste').value);
    $('paste').addEventListener('keydown', (ev) => {
      if (ev.key === 'Enter' && (ev.ctrlKey || ev.metaKey)) {
        ev.preventDefault();
        pasteText($('paste').value);
      }
    });
    $('tab-tree').onclick = () => setView('tree');
    $('tab-text').onclick = () => setView('text');
    $('copy-hex').onclick = () => copyText(hexOf(selectedOctets()), 'hex');
    $('copy-b64').onclick = () => copyText(bytesToBase64(selectedOctets()), 'base64');
    $('copy-pem').onclick = () => copyText(pemOf(selectedOctets()), 'PEM');
    $('save-der').onclick = () => {
      const a = el('a');
      a.href = URL.createObjectURL(new Blob([selectedOctets()], { type: 'application/octet-stream' }));
      a.download = 'item-' + itemStart(state.selected) + '.der';
      document.body.appendChild(a);
      a.click();
      a.remove();
    };
    document.addEventListener('dragover', (ev) => { ev.preventDefault(); document.body.classList.add('drop'); });
    document.addEventListener('dragleave', () => document.body.classList.remove('drop'));
    document.addEventListener('drop', (ev) => {
      ev.preventDefault();
      document.body.classList.remove('drop');
      if (ev.dataTransfer.files.length) readFiles(ev.dataTransfer.files);
      else if (ev.dataTransfer.getData('text')) pasteText(ev.dataTransfer.getData('text'));
    });
    document.addEventListener('paste', (ev) => {
      if (ev.target === $('paste')) return;
      const text = ev.clipboardData.getData('text');
      if (text) { ev.preventDefault(); $('paste').value = text; pasteText(text); }
    });
    window.addEventListener('hashchange', readFragment);
    window.addEventListener('resize', drawAll);
    setView('tree');
    offerNewOptions();
    if (!readFragment()) setStatus('Open a file, drop one here, or paste PEM, base64 or hex.', '');
  }

  // For tests and scripts: load octets (a Uint8Array, or text told apart as a paste is) with
  // options ({der, a, e, r, u, z, x} as booleans, name), and read the console's outputs for what
  // is loaded: textDump() and json() give {stdout, stderr, status} of the same run as text.
  window.quorvaneViewer = {
    load(bytes, options) {
      options = options || {};
      for (const o of OPTIONS) state.options[o.key] = !o.pending && !!options[o.key];
      drawOptions();
      const name = safeName(options.name || (typeof bytes === 'string' ? 'pasted' : 'input.der'));
      const data = typeof bytes === 'string' ? new TextEncoder().encode(bytes) : new Uint8Array(bytes);
      const input = options.pem === false ? { name, kind: 'der', bytes: data, blocks: [data] }
        : classify(name, data);
      return loadInputs([input]);
    },
    async textDump() {
      const t = await textOutput();
      return { stdout: decoder.decode(t.bytes), stderr: t.stderr, status: t.status };
    },
    async json() {
      const out = [];
      const err = [];
      let status = 0;
      for (const input of state.inputs) {
        const r = await request({ kind: 'output', args: argsFor(input, false), files: filesFor(input) });
        out.push(decoder.decode(r.stdout));
        err.push(decoder.decode(r.stderr));
        status = r.status;
      }
      return { stdout: out.join(''), stderr: err.join(''), status };
    },
    // Per object of the output: its item count and its findings as "offset id", sorted.
    summary() {
      return state.trees.map((t) => {
        const s = t.store;
        const list = [];
        for (let i = t.run.first; i < t.run.first + t.run.count; i++) {
          if (!(s.flags[i] & 4)) continue;
          const found = findingsJson(s, i);
          for (const f of found) list.push(s.off[i] + ' ' + f.id);
        }
        for (const f of JSON.parse(t.run.findingsJson || '[]')) list.push((f.offset === undefined ? '' : f.offset) + ' ' + f.id);
        if (t.run.fatal) list.push(' ' + t.run.fatal.id);
        return { items: t.run.count, findings: list.sort() };
      });
    },
    selectedOctets() { return Array.from(selectedOctets()); },
    loadTime() { return state.loadTime; },
    // The octets the page keeps for the items loaded: their records and their values' text.
    recordBytes() {
      let n = 0;
      for (const input of state.inputs) {
        const store = input.result && input.result.store;
        if (!store) continue;
        for (const key in store) if (store[key] && store[key].byteLength) n += store[key].byteLength;
      }
      return n;
    },
    times() { return state.times; },
    itemCount() { return state.trees.reduce((n, t) => n + t.run.count, 0); },
  };

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', init);
  else init();
})();
