#!/usr/bin/env node
// The viewer's reader of --json output (web/worker.js, run here in node as the page's reader
// worker) against JSON.parse of the same output: every item's record (offset, lengths, nesting,
// class, tag, form, name, value, findings, field and type) and every run's members, with the
// output handed over in blocks of many sizes, so that members cut at any octet are read whole.
// The reader compiled to WebAssembly comes from the page's quorvane.js.
//
//   node reader_test.js WORKER_JS PAGE_QUORVANE_JS QUORVANE FILE...
'use strict';

const fs = require('fs');
const path = require('path');
const { spawnSync } = require('child_process');

const [workerPath, pageScript, binaryArg, ...files] = process.argv.slice(2);
const binary = path.resolve(binaryArg);
const source = fs.readFileSync(workerPath, 'utf8');
const readerWasm = new Function(fs.readFileSync(pageScript, 'utf8') + '\nreturn quorvaneReaderWasm();')();
const decoder = new TextDecoder();

// The reader as the page starts it: a worker given the role 'reader' and a port from the runner.
function read(output, blockSize) {
  let result = null;
  const self = { postMessage(m) { if (m.type !== 'progress') result = m; } };
  const main = new Function('self', source + '\nreturn quorvaneWorkerMain;')(self);
  main(null, readerWasm);
  const port = {};
  self.onmessage({ data: { kind: 'role', role: 'reader', port } });
  port.onmessage({ data: { type: 'start', id: 1, size: 1000 } });
  for (let at = 0; at < output.length; at += blockSize) {
    port.onmessage({ data: { type: 'chunk', id: 1, bytes: output.slice(at, at + blockSize) } });
  }
  port.onmessage({ data: { type: 'end', id: 1 } });
  return result;
}

const CLASSES = ['universal', 'application', 'context', 'private'];
function expected(objects) {
  const items = [];
  // The end of an item's octets: for the indefinite form, the end of the end-of-contents octets
  // after its last item.
  const walk = (list, parent, depth) => {
    let end = null;
    for (const it of list || []) {
      const i = items.length;
      items.push({ it, parent, depth });
      const childrenEnd = walk(it.items, i, depth + 1);
      items[i].last = items.length - 1;
      const content = it.offset + it.headerLength;
      end = it.length === null ? (childrenEnd === null ? content : childrenEnd) + 2 : content + Math.max(0, it.length);
      items[i].end = end;
    }
    return end;
  };
  const runs = objects.map((o) => {
    const first = items.length;
    walk(o.items, -1, 0);
    return { o, first, count: items.length - first };
  });
  return { items, runs };
}

function compare(got, want) {
  if (got.type !== 'read') return 'no records: ' + JSON.stringify(got).slice(0, 200);
  const s = got.store;
  if (s.count !== want.items.length) return 'count ' + s.count + ', not ' + want.items.length;
  const str = (k) => (k >= 0 ? s.strings[k] : undefined);
  for (let i = 0; i < s.count; i++) {
    const { it, parent, depth, last } = want.items[i];
    const value = s.vStart[i + 1] > s.vStart[i] ? JSON.parse(decoder.decode(s.heap.subarray(s.vStart[i], s.vStart[i + 1]))) : undefined;
    const span = s.findings.get(i);
    if (!!span !== !!(s.flags[i] & 4)) return 'the findings mark of item ' + i;
    const findings = span ? JSON.parse(decoder.decode(s.notes.subarray(span[0], span[0] + span[1]))) : undefined;
    const record = {
      offset: s.off[i], headerLength: s.hlen[i], length: Number.isNaN(s.len[i]) ? null : s.len[i],
      class: CLASSES[(s.flags[i] >> 3) & 3], tag: s.tag[i], constructed: !!(s.flags[i] & 1),
      name: str(s.name[i]), field: str(s.fields.has(i) ? s.fields.get(i) : -1), type: str(s.types.has(i) ? s.types.get(i) : -1), value,
      encapsulates: s.flags[i] & 2 ? true : undefined, findings, parent: s.parent[i], depth: s.depth[i], last: s.last[i],
    };
    const wantRecord = {
      offset: it.offset, headerLength: it.headerLength, length: it.length, class: it.class, tag: it.tag,
      constructed: it.constructed, name: it.name, field: it.field, type: it.type, value: it.value,
      encapsulates: it.encapsulates, findings: it.findings, parent, depth, last,
    };
    if (JSON.stringify(record) !== JSON.stringify(wantRecord)) {
      return 'item ' + i + ':\n       read:   ' + JSON.stringify(record).slice(0, 400) + '\n       parsed: ' + JSON.stringify(wantRecord).slice(0, 400);
    }
    if (s.end[i] !== want.items[i].end) return 'end of item ' + i + ': ' + s.end[i] + ', not ' + want.items[i].end;
  }
  if (got.runs.length !== want.runs.length) return got.runs.length + ' runs, not ' + want.runs.length;
  for (let k = 0; k < got.runs.length; k++) {
    const r = got.runs[k];
    const o = want.runs[k].o;
    const mine = { input: r.input, first: r.first, count: r.count, findings: JSON.parse(r.findingsJson),
      fatal: r.fatal || undefined, summary: r.summary, block: r.block || undefined, label: r.block ? r.label : undefined, offset: r.offset };
    const theirs = { input: o.input, first: want.runs[k].first, count: want.runs[k].count, findings: o.findings,
      fatal: o.fatal, summary: o.summary, block: o.block, label: o.label, offset: o.offset };
    if (JSON.stringify(mine) !== JSON.stringify(theirs)) return 'run ' + k + ': ' + JSON.stringify(mine).slice(0, 300) + ' vs ' + JSON.stringify(theirs).slice(0, 300);
  }
  return null;
}

let passed = 0;
let failed = 0;
const OPTION_SETS = [[], ['--der', '-a'], ['-e'], ['--pem']];
for (const file of files) {
  for (const options of OPTION_SETS) {
    const r = spawnSync(binary, ['--json', ...options, '--', path.basename(file)], { cwd: path.dirname(file), maxBuffer: 1 << 30 });
    const output = new Uint8Array(r.stdout);
    const lines = r.stdout.toString('utf8').split('\n').filter(Boolean);
    if (!lines.length || lines[0][0] !== '{') continue; // a refusal written as text
    check(path.basename(file) + ' ' + (options.join(' ') || '(defaults)'), output, lines);
    // The field names and types that --names adds after an item's name, on the same output.
    if (options.length === 0) {
      let k = 0;
      const named = r.stdout.toString('utf8').replace(/("name":"[^"]*")/g, (m) => m + ',"field":"f' + k + '","type":"T' + (k++ % 3) + '"');
      check(path.basename(file) + ' with field names', new TextEncoder().encode(named), named.split('\n').filter(Boolean));
    }
  }
}
function check(name, output, lines) {
  const want = expected(lines.map((l) => JSON.parse(l)));
  const sizes = [65536, 4096, 61, 7];
  if (output.length < 300000) sizes.push(1);
  let fault = null;
  for (const size of sizes) {
    fault = compare(read(output, size), want);
    if (fault) {
      fault = 'in blocks of ' + size + ': ' + fault;
      break;
    }
  }
  if (fault) {
    failed++;
    console.log('FAIL ' + name + '\n     ' + fault);
  } else {
    passed++;
  }
}
console.log('reader: ' + passed + ' passed, ' + failed + ' failed');
process.exit(failed ? 1 : 0);
