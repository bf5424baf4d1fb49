// The viewer's worker: runs the program (quorvane.js, compiled to WebAssembly) on inputs held in
// memory, and reads its --json output as it is written into compact records, one slot of a few
// typed arrays per item, so that an input of a million items costs no million objects.
//
// The page does not load this file by URL (a page opened from disk may not start a worker from a
// file): it starts the worker from a Blob of this function's text and the module factory's, and
// hands it the reader of the JSON (reader.cpp) compiled to WebAssembly, in base64.
'use strict';

function quorvaneWorkerMain(createQuorvane, readerWasm) {
  // A new module instance per run: the program's main runs once per instance. The wasm is
  // compiled once, from the octets inside the module's script, and each instance is made from
  // that; the next instance is made while the page is idle, so that a run starts on one ready.
  let compiled = null;
  function compiledWasm() {
    if (!compiled) {
      const found = /data:application\/octet-stream;base64,([A-Za-z0-9+/=]+)/.exec(createQuorvane.toString());
      const binary = atob(found[1]);
      const bytes = new Uint8Array(binary.length);
      for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
      compiled = WebAssembly.compile(bytes);
    }
    return compiled;
  }
  function newModule() {
    return createQuorvane({
      noInitialRun: true,
      print() {},
      printErr() {},
      instantiateWasm(imports, receive) {
        compiledWasm().then((module) => WebAssembly.instantiate(module, imports)
          .then((instance) => receive(instance, module)));
        return {};
      },
    });
  }
  let spare = null;
  function takeModule() {
    const ready = spare || newModule();
    spare = null;
    return ready;
  }
  function prepareSpare() {
    if (!spare) spare = newModule();
  }

  // Standard output and standard error go to devices of the module's file system that hand each
  // write to a function, in the blocks the program writes, rather than one call per character.
  function attachOutput(FS, fd, path, major, sink) {
    const device = FS.makedev(major, 0);
    FS.registerDevice(device, {
      open() {},
      close() {},
      read() { return 0; },
      write(stream, buffer, offset, length) {
        sink(new Uint8Array(buffer.buffer, buffer.byteOffset + offset, length));
        return length;
      },
    });
    FS.mkdev(path, device);
    const old = FS.getStream(fd);
    if (old) FS.close(old);
    const stream = FS.open(path, 1);
    if (stream.fd !== fd) throw new Error('standard stream ' + fd + ' landed on ' + stream.fd);
  }

  // Runs the program once: files are [{name, bytes}] written into /in, the working directory.
  async function runProgram(args, files, onOut, onErr) {
    const mod = await takeModule();
    const FS = mod.FS;
    attachOutput(FS, 1, '/dev/quorvane-out', 64, onOut);
    attachOutput(FS, 2, '/dev/quorvane-err', 65, onErr);
    FS.mkdir('/in');
    for (const file of files) FS.writeFile('/in/' + file.name, file.bytes, { canOwn: true });
    FS.chdir('/in');
    let status;
    try {
      status = mod.callMain(args);
    } catch (e) {
      if (e && typeof e.status === 'number') status = e.status;
      else throw e;
    }
    return status;
  }

  // ---- The compact records of the items ----
  function Store(capacity, heapSize) {
    this.count = 0;
    this.capacity = 0;
    // The values' JSON text, item after item: an item's value runs from its vStart to the next
    // item's. Findings, field names and types, which few items have, are kept by item apart.
    this.values = new Octets(heapSize);
    this.notes = new Octets(1 << 12);
    this.findings = new Map(); // item -> [start, length] in notes
    this.fields = new Map(); // item -> string id
    this.types = new Map(); // item -> string id
    this.strings = [];
    this.grow(capacity);
  }
  const COLUMNS = {
    off: Float64Array, len: Float64Array, end: Float64Array, hlen: Uint32Array, tag: Uint32Array,
    depth: Uint16Array, parent: Int32Array, last: Int32Array, name: Int32Array, flags: Uint8Array,
    vStart: Uint32Array,
  };
  Store.prototype.grow = function (capacity) {
    for (const key in COLUMNS) {
      // One more vStart, for the end of the last value.
      const next = new COLUMNS[key](key === 'vStart' ? capacity + 1 : capacity);
      if (this[key]) next.set(this[key].subarray(0, this.count));
      this[key] = next;
    }
    this.capacity = capacity;
  };
  // More items than this would not fit in the tab's memory with their records.
  const MAX_ITEMS = 16 * 1000 * 1000;
  // Room for count items in all.
  Store.prototype.reserve = function (count) {
    if (count <= this.capacity) return;
    if (count > MAX_ITEMS) {
      throw new RangeError('more than ' + MAX_ITEMS.toLocaleString('en') +
        ' items; use the console program for this input');
    }
    let capacity = this.capacity;
    while (capacity < count) capacity = Math.ceil(capacity * 1.5);
    this.grow(Math.min(MAX_ITEMS, capacity));
  };
  // A growing run of octets.
  function Octets(size) {
    this.bytes = new Uint8Array(size);
    this.used = 0;
  }
  // Room for length more octets.
  Octets.prototype.reserve = function (length) {
    let size = this.bytes.length;
    while (this.used + length > size) size *= 2;
    if (size === this.bytes.length) return;
    const next = new Uint8Array(size);
    next.set(this.bytes.subarray(0, this.used));
    this.bytes = next;
  };
  Octets.prototype.keep = function (bytes, start, end) {
    const length = end - start;
    if (this.used + length > this.bytes.length) this.reserve(length);
    const at = this.used;
    this.bytes.set(bytes.subarray(start, end), at);
    this.used = at + length;
    return at;
  };
  // The arrays cut to their use, for the page; their buffers are handed over, not copied.
  Store.prototype.seal = function () {
    this.vStart[this.count] = this.values.used;
    const out = { count: this.count, strings: this.strings, findings: this.findings,
      fields: this.fields, types: this.types };
    const transfer = [];
    const whole = this.count > this.capacity * 0.75;
    for (const key in COLUMNS) {
      const used = key === 'vStart' ? this.count + 1 : this.count;
      out[key] = whole ? this[key] : this[key].slice(0, used);
      transfer.push(out[key].buffer);
    }
    // The values' octets are handed over in place when they fill half their buffer or more (the
    // rest was never touched, so it takes no memory); a copy would cost a tenth of the walk.
    const values = this.values;
    out.heap = values.used * 2 >= values.bytes.length ? values.bytes.subarray(0, values.used)
      : values.bytes.slice(0, values.used);
    out.notes = this.notes.bytes.slice(0, this.notes.used);
    transfer.push(out.heap.buffer, out.notes.buffer);
    return { store: out, transfer };
  };

  // Reads JSON Lines of run objects as they arrive in blocks, with the reader compiled to
  // WebAssembly (reader.cpp): each block is copied into its memory, and what it made of it is
  // copied out into the store, column by column, and told by its events.
  let readerInstance = null;
  function readerExports() {
    if (!readerInstance) {
      const binary = atob(readerWasm);
      const bytes = new Uint8Array(binary.length);
      for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
      readerInstance = new WebAssembly.Instance(new WebAssembly.Module(bytes),
        { env: { emscripten_notify_memory_growth() {} } });
      readerInstance.exports._initialize();
    }
    return readerInstance.exports;
  }
  function JsonReader(store, onRun) {
    this.store = store;
    this.onRun = onRun;
    this.run = null;
    this.runs = [];
    this.decoder = new TextDecoder();
    this.broken = false;
    this.wasm = readerExports();
    this.wasm.begin();
  }
  // The statuses of a read, as reader.cpp gives them.
  const READ_TEXT = 1;
  const READ_NOT_ITEM = 2;
  const READ_BAD_OCTET = 3;
  const READ_NO_MEMORY = 4;
  const EVENT_STRING = 1;
  const EVENT_FIELD = 2;
  const EVENT_TYPE = 3;
  const EVENT_FINDINGS = 4;
  const EVENT_RUN_OPEN = 5;
  const EVENT_RUN_MEMBER = 6;
  const EVENT_RUN_CLOSE = 7;
  function outOfMemory() {
    return new RangeError('no memory left to read the output');
  }
  JsonReader.prototype.push = function (chunk) {
    if (this.broken) return;
    const wasm = this.wasm;
    const at = wasm.blockAt(chunk.length);
    if (!at) throw outOfMemory();
    new Uint8Array(wasm.memory.buffer, at, chunk.length).set(chunk);
    const result = wasm.read(chunk.length);
    const memory = wasm.memory.buffer;
    const r = new Uint32Array(memory, result, 33);
    const status = r[0];
    if (status === READ_NOT_ITEM) throw new Error('an item is not an object');
    if (status === READ_BAD_OCTET) throw new Error('unexpected octet in the output at ' + r[32]);
    if (status === READ_NO_MEMORY) throw outOfMemory();
    const bytes = new Uint8Array(memory);
    this.takeRecords(memory, r[1], r, 2, false);
    this.takeRecords(memory, r[1], r, 15, true);
    if (r[29]) this.store.values.keep(bytes, r[28], r[28] + r[29]);
    this.takeEvents(bytes, new Int32Array(memory, r[30], r[31] * 4));
    if (status === READ_TEXT) this.broken = true;
  };
  // The columns of records at word k of the result: the items added from first on, or patches
  // of earlier items.
  JsonReader.prototype.takeRecords = function (memory, first, r, k, patches) {
    const n = r[k];
    if (n === 0) return;
    const store = this.store;
    const column = (Type, word) => new Type(memory, r[k + word], n);
    const sources = {
      off: column(Float64Array, 2), len: column(Float64Array, 3), end: column(Float64Array, 4),
      hlen: column(Uint32Array, 5), tag: column(Uint32Array, 6), parent: column(Int32Array, 7),
      last: column(Int32Array, 8), name: column(Int32Array, 9), vStart: column(Uint32Array, 10),
      depth: column(Uint16Array, 11), flags: column(Uint8Array, 12),
    };
    if (!patches) {
      store.reserve(first + n);
      for (const key in sources) store[key].set(sources[key], first);
      store.count = first + n;
      return;
    }
    const items = column(Int32Array, 1);
    for (let j = 0; j < n; j++) {
      const i = items[j];
      for (const key in sources) store[key][i] = sources[key][j];
    }
  };
  JsonReader.prototype.takeEvents = function (bytes, events) {
    const store = this.store;
    for (let k = 0; k < events.length; k += 4) {
      const a = events[k + 1];
      const b = events[k + 2];
      const c = events[k + 3];
      switch (events[k]) {
        case EVENT_STRING: store.strings[a] = this.text(bytes, b, c); break;
        case EVENT_FIELD: store.fields.set(a, b); break;
        case EVENT_TYPE: store.types.set(a, b); break;
        case EVENT_FINDINGS:
          store.findings.set(a, [store.notes.keep(bytes, b, c), c - b]);
          break;
        case EVENT_RUN_OPEN:
          this.run = { input: '', first: a, count: 0, findingsJson: '[]', fatal: null,
            summary: null, block: 0, label: '', offset: 0 };
          break;
        case EVENT_RUN_MEMBER:
          this.runMember(this.decoder.decode(bytes.subarray(a, b - 2)), bytes, b, c);
          break;
        case EVENT_RUN_CLOSE:
          this.run.count = a;
          this.runs.push(this.run);
          this.onRun(this.run);
          this.run = null;
          break;
        default: break;
      }
    }
  };
  function readNumber(bytes, p, end) {
    if (bytes[p] === 0x6e) return NaN; // null
    let negative = false;
    if (bytes[p] === 0x2d) { negative = true; p++; }
    let value = 0;
    while (p < end) value = value * 10 + (bytes[p++] - 48);
    return negative ? -value : value;
  }
  JsonReader.prototype.text = function (bytes, start, end) {
    // A plain string of ASCII is made straight from its octets; any other is read as JSON.
    let plain = true;
    for (let p = start + 1; p < end - 1; p++) {
      const c = bytes[p];
      if (c === 0x5c || c >= 0x80) { plain = false; break; }
    }
    if (plain) {
      let s = '';
      for (let p = start + 1; p < end - 1; p++) s += String.fromCharCode(bytes[p]);
      return s;
    }
    return JSON.parse(this.decoder.decode(bytes.subarray(start, end)));
  };
  JsonReader.prototype.runMember = function (key, bytes, v, e) {
    const run = this.run;
    switch (key) {
      case 'input': run.input = this.text(bytes, v, e); break;
      case 'label': run.label = this.text(bytes, v, e); break;
      case 'block': run.block = readNumber(bytes, v, e); break;
      case 'offset': run.offset = readNumber(bytes, v, e); break;
      case 'findings': run.findingsJson = this.decoder.decode(bytes.subarray(v, e)); break;
      case 'fatal': run.fatal = JSON.parse(this.decoder.decode(bytes.subarray(v, e))); break;
      case 'summary': run.summary = JSON.parse(this.decoder.decode(bytes.subarray(v, e))); break;
      default: break;
    }
  };

  // ---- Requests from the page ----
  function concat(chunks) {
    let size = 0;
    for (const c of chunks) size += c.length;
    const out = new Uint8Array(size);
    let at = 0;
    for (const c of chunks) { out.set(c, at); at += c.length; }
    return out;
  }

  // The walk's two halves run side by side in two workers: this one's program writes the JSON,
  // and the reader (the same code, started as 'reader') turns it into records as it comes, over
  // a channel between them; each sends its half of the result to the page.
  let readerPort = null;
  const BATCH = 1 << 20;
  // Blocks the reader has read and sent back, kept for the walks to come (a toggle re-runs the
  // walk at once): a block cannot come back within the walk that sent it, as the program runs to
  // its end without taking messages, and filling a used block costs a seventh of filling one of
  // memory new to the tab. They are let go after a while without walks.
  const SPARE_BLOCKS = 128;
  const SPARE_KEPT_MS = 30000;
  const spareBlocks = [];
  let spareTimer = 0;
  function takeBlock() {
    return spareBlocks.pop() || new Uint8Array(BATCH);
  }
  function keepBlock(block) {
    if (spareBlocks.length < SPARE_BLOCKS) spareBlocks.push(block);
    clearTimeout(spareTimer);
    spareTimer = setTimeout(() => { spareBlocks.length = 0; }, SPARE_KEPT_MS);
  }

  async function walk(request) {
    const started = performance.now();
    const errors = [];
    let stdoutSize = 0;
    // The head of standard output is kept for a refusal written there as text.
    const outChunks = [];
    let kept = 0;
    let batch = takeBlock();
    let used = 0;
    const flush = () => {
      if (used === 0) return;
      if (used === batch.length) {
        readerPort.postMessage({ type: 'chunk', id: request.id, bytes: batch }, [batch.buffer]);
        batch = takeBlock();
      } else {
        const part = batch.slice(0, used);
        readerPort.postMessage({ type: 'chunk', id: request.id, bytes: part }, [part.buffer]);
      }
      used = 0;
    };
    readerPort.postMessage({ type: 'start', id: request.id, size: request.size || 0 });
    const status = await runProgram(request.args, request.files, (chunk) => {
      stdoutSize += chunk.length;
      if (kept < 65536) {
        outChunks.push(chunk.slice(0, 65536 - kept));
        kept += Math.min(chunk.length, 65536 - kept);
      }
      let at = 0;
      while (at < chunk.length) {
        const room = Math.min(batch.length - used, chunk.length - at);
        batch.set(chunk.subarray(at, at + room), used);
        used += room;
        at += room;
        if (used === batch.length) flush();
      }
    }, (chunk) => errors.push(chunk.slice()));
    flush();
    keepBlock(batch);
    readerPort.postMessage({ type: 'end', id: request.id });
    self.postMessage({ id: request.id, type: 'ran', status, stdoutHead: concat(outChunks),
      stderr: concat(errors), stdoutSize, times: { run: performance.now() - started } });
  }

  // The reader's side: records from the blocks of JSON, progress to the page, the records at the end.
  function readerMain(port) {
    let job = null;
    port.onmessage = (event) => {
      const m = event.data;
      try {
        if (m.type === 'start') {
          // Room for one item in six octets of input, as a CRL has: the arrays are zero pages
          // until used, and are cut to their use at the end.
          const store = new Store(Math.max(1024, Math.min(1 << 22, Math.ceil(m.size / 6))),
            Math.max(1 << 16, Math.min(1 << 28, m.size * 8)));
          job = { id: m.id, size: m.size || 1, store, reader: new JsonReader(store, () => {}),
            started: performance.now(), time: 0, lastReport: performance.now(), returned: 0 };
        } else if (m.type === 'chunk' && job && job.id === m.id) {
          const before = performance.now();
          job.reader.push(m.bytes);
          if (m.bytes.length === BATCH && job.returned < SPARE_BLOCKS) {
            job.returned++;
            port.postMessage({ type: 'block', bytes: m.bytes }, [m.bytes.buffer]);
          }
          const now = performance.now();
          job.time += now - before;
          if (now - job.lastReport > 100) {
            job.lastReport = now;
            const store = job.store;
            const at = store.count ? store.off[store.count - 1] : 0;
            self.postMessage({ id: job.id, type: 'progress', items: store.count,
              fraction: Math.min(1, at / job.size) });
          }
        } else if (m.type === 'end' && job && job.id === m.id) {
          const sealed = job.store.seal();
          const runs = job.reader.runs.map((run) => ({ input: run.input, first: run.first,
            count: run.count, findingsJson: run.findingsJson, fatal: run.fatal,
            summary: run.summary, block: run.block, label: run.label, offset: run.offset }));
          self.postMessage({ id: job.id, type: 'read', runs, store: sealed.store,
            times: { read: job.time, walk: performance.now() - job.started } }, sealed.transfer);
          job = null;
        }
      } catch (e) {
        self.postMessage({ id: m.id, type: 'error', tooLarge: e instanceof RangeError,
          message: String(e && e.message || e) });
        job = null;
      }
    };
  }

  // The program's code is compiled first for a quick start, and again, optimised, for the
  // functions that have run a while; a walk that begins on the first code stays on it to its end.
  // So the runner walks an input of its own once, while the page is idle: the entries of a CRL,
  // the shape of most large inputs, whose JSON goes nowhere.
  function derItem(tag, content) {
    const n = content.length;
    const head = n < 0x80 ? [tag, n] : n < 0x100 ? [tag, 0x81, n] : n < 0x10000
      ? [tag, 0x82, n >> 8, n & 0xff] : [tag, 0x83, n >> 16, (n >> 8) & 0xff, n & 0xff];
    const out = new Uint8Array(head.length + n);
    out.set(head);
    out.set(content, head.length);
    return out;
  }
  function warmUpInput(entries) {
    const reason = derItem(0x30, concat([derItem(0x06, [0x55, 0x1d, 0x15]),
      derItem(0x04, derItem(0x0a, [1]))]));
    const list = [];
    for (let k = 0; k < entries; k++) {
      const serial = new Uint8Array(16).map((_, j) => ((k * 131 + j * 29) & 0x3f) | 0x40);
      const time = Uint8Array.from('2403' + String(10 + k % 18) + '111111Z', (c) => c.charCodeAt(0));
      list.push(derItem(0x30, concat([derItem(0x02, serial), derItem(0x17, time),
        derItem(0x30, reason)])));
    }
    return derItem(0x30, derItem(0x30, concat(list)));
  }
  async function warmUp() {
    try {
      await runProgram(['--json', '--', 'warm-up.der'],
        [{ name: 'warm-up.der', bytes: warmUpInput(4000) }], () => {}, () => {});
    } catch (e) {
      // A walk that cannot warm the code up leaves it as it is.
    }
    prepareSpare();
  }

  // Text kept of one output: more would not fit in the tab's memory beside the rest.
  const MAX_OUTPUT = 512 * 1024 * 1024;

  async function output(request) {
    const out = [];
    const err = [];
    let size = 0;
    const status = await runProgram(request.args, request.files, (c) => {
      if (size + c.length <= MAX_OUTPUT) out.push(c.slice());
      size += c.length;
    }, (c) => err.push(c.slice()));
    const stdout = concat(out);
    const stderr = concat(err);
    self.postMessage({ id: request.id, type: 'done', status, stdout, stderr, stdoutSize: size,
      truncated: size > stdout.length }, [stdout.buffer, stderr.buffer]);
  }

  self.onmessage = async (event) => {
    const request = event.data;
    if (request.kind === 'role') {
      if (request.role === 'reader') readerMain(request.port);
      else {
        readerPort = request.port;
        readerPort.onmessage = (e) => keepBlock(e.data.bytes);
        prepareSpare();
        setTimeout(warmUp, 0);
      }
      return;
    }
    try {
      if (request.kind === 'walk') await walk(request);
      else await output(request);
    } catch (e) {
      const tooLarge = e instanceof RangeError || /memory|OOM|abort/i.test(String(e && e.message || e));
      self.postMessage({ id: request.id, type: 'error', tooLarge,
        message: String(e && e.message || e) });
    }
    setTimeout(prepareSpare, 0);
  };
}
