// The viewer's worker: runs the program (quorvane.js, compiled to WebAssembly) on inputs held in
// memory, and reads its --json output as it is written into compact records, one slot of a few
// typed arrays per item, so that an input of a million items costs no million objects.
//
// The page does not load this file by URL (a page opened from disk may not start a worker from a
// file): it starts the worker from a Blob of this function's text and the module factory's.
'use strict';

function quorvaneWorkerMain(createQuorvane) {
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
    this.stringIds = new Map();
    this.recent = new Int32Array(4096); // string ids + 1 by a hash of their octets
    this.recentNames = new Int32Array(4096); // the same for the names read with the head
    this.grow(capacity);
  }
  const COLUMNS = {
    off: Float64Array, len: Float64Array, end: Float64Array, hlen: Uint32Array, tag: Uint32Array,
    depth: Uint16Array, parent: Int32Array, last: Int32Array, lastChild: Int32Array,
    name: Int32Array, flags: Uint8Array, vStart: Uint32Array,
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
  Store.prototype.add = function () {
    if (this.count === this.capacity) {
      if (this.count >= MAX_ITEMS) {
        throw new RangeError('more than ' + MAX_ITEMS.toLocaleString('en') +
          ' items; use the console program for this input');
      }
      this.grow(Math.min(MAX_ITEMS, Math.ceil(this.capacity * 1.5)));
    }
    const i = this.count++;
    this.lastChild[i] = -1;
    this.vStart[i] = this.values.used;
    return i;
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
    const heap = this.bytes;
    const at = this.used;
    if (length < 64) {
      for (let k = 0; k < length; k++) heap[at + k] = bytes[start + k];
    } else {
      heap.set(bytes.subarray(start, end), at);
    }
    this.used = at + length;
    return at;
  };
  // The id of a plain string (no escapes, ASCII) given by its octets, quotes included: found by a
  // hash of them, so that the names met on every item make no new string.
  // The id of the string between the quotes at start and end: the one the slot of a table of
  // recent strings names when it holds those octets, else one interned for them and put there.
  Store.prototype.internAt = function (table, slot, bytes, start, end, reader) {
    const known = table[slot] - 1;
    if (known >= 0) {
      const text = this.strings[known];
      if (text.length === end - start - 2) {
        let same = true;
        for (let k = 0; k < text.length; k++) {
          if (text.charCodeAt(k) !== bytes[start + 1 + k]) { same = false; break; }
        }
        if (same) return known;
      }
    }
    const id = this.intern(reader.text(bytes, start, end));
    table[slot] = id + 1;
    return id;
  };
  Store.prototype.internBytes = function (bytes, start, end, reader) {
    let h = end - start;
    for (let p = start + 1; p < end - 1; p++) h = (Math.imul(h, 31) + bytes[p]) | 0;
    return this.internAt(this.recent, h & 4095, bytes, start, end, reader);
  };
  // The same, with the hash of the octets between the quotes computed as they were read.
  Store.prototype.internName = function (bytes, start, end, h, reader) {
    const slot = ((end - start) * 0x9e3779b1 + h) & 4095;
    return this.internAt(this.recentNames, slot, bytes, start, end, reader);
  };
  Store.prototype.intern = function (text) {
    let id = this.stringIds.get(text);
    if (id === undefined) {
      id = this.strings.length;
      this.strings.push(text);
      this.stringIds.set(text, id);
    }
    return id;
  };
  // The arrays cut to their use, for the page; their buffers are handed over, not copied.
  Store.prototype.seal = function () {
    this.vStart[this.count] = this.values.used;
    const out = { count: this.count, strings: this.strings, findings: this.findings,
      fields: this.fields, types: this.types };
    const transfer = [];
    const whole = this.count > this.capacity * 0.75;
    for (const key in COLUMNS) {
      if (key === 'lastChild') continue;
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

  // The class told by its first letter: universal, application, context, private.
  const CLASS_BY_LETTER = new Uint8Array(128);
  CLASS_BY_LETTER[0x61] = 1;
  CLASS_BY_LETTER[0x63] = 2;
  CLASS_BY_LETTER[0x70] = 3;
  // A member's key told by its length and first two characters.
  function keyCode(bytes, start, length) {
    return (length << 16) | (bytes[start] << 8) | bytes[start + 1];
  }
  function code(text) { return (text.length << 16) | (text.charCodeAt(0) << 8) | text.charCodeAt(1); }
  const K = {};
  for (const k of ['offset', 'headerLength', 'length', 'class', 'tag', 'constructed', 'name', 'field',
    'type', 'value', 'encapsulates', 'items', 'findings', 'findingsOmitted', 'input', 'block',
    'label', 'fatal', 'summary']) K[k] = code(k);

  // Reads JSON Lines of run objects as they arrive in blocks. A member is taken whole or not at
  // all: what is left of a block waits for the next one.
  function JsonReader(store, onRun) {
    this.store = store;
    this.onRun = onRun;
    this.pending = new Uint8Array(1 << 16);
    this.pendingUsed = 0;
    // The objects and lists open, innermost last: their kinds, and the item of each item frame.
    this.kinds = new Uint8Array(256);
    this.indices = new Int32Array(256);
    this.open = 0;
    this.run = null;
    this.runs = [];
    this.decoder = new TextDecoder();
    this.broken = false;
  }
  JsonReader.prototype.push = function (chunk) {
    let bytes;
    let n;
    if (this.pendingUsed === 0) {
      bytes = chunk;
      n = chunk.length;
    } else {
      const need = this.pendingUsed + chunk.length;
      if (need > this.pending.length) {
        let size = this.pending.length;
        while (size < need) size *= 2;
        const next = new Uint8Array(size);
        next.set(this.pending.subarray(0, this.pendingUsed));
        this.pending = next;
      }
      this.pending.set(chunk, this.pendingUsed);
      bytes = this.pending;
      n = need;
    }
    const used = this.broken ? n : this.scan(bytes, n);
    const rest = n - used;
    if (bytes === this.pending) {
      this.pending.copyWithin(0, used, n);
    } else {
      if (rest > this.pending.length) this.pending = new Uint8Array(rest * 2);
      this.pending.set(bytes.subarray(used, n), 0);
    }
    this.pendingUsed = rest;
  };
  // The end of the JSON value that starts at p (at its first octet), or -1 when it is not all here.
  function skipValue(bytes, p, n) {
    const c = bytes[p];
    if (c === 0x22) return skipString(bytes, p, n);
    if (c === 0x7b || c === 0x5b) {
      let depth = 0;
      while (p < n) {
        const d = bytes[p];
        if (d === 0x22) {
          p = skipString(bytes, p, n);
          if (p < 0) return -1;
          continue;
        }
        if (d === 0x7b || d === 0x5b) depth++;
        else if (d === 0x7d || d === 0x5d) {
          depth--;
          if (depth === 0) return p + 1;
        }
        p++;
      }
      return -1;
    }
    while (p < n) {
      const d = bytes[p];
      if (d === 0x2c || d === 0x7d || d === 0x5d) return p;
      p++;
    }
    return -1;
  }
  // skipValue that copies the value's octets to the end of out as it goes, without counting them
  // as used: the caller keeps them when the value was all here.
  function copyValue(bytes, p, n, out) {
    if (out.used + (n - p) > out.bytes.length) out.reserve(n - p);
    const heap = out.bytes;
    let at = out.used;
    const c = bytes[p];
    if (c !== 0x7b && c !== 0x5b) {
      const e = skipValue(bytes, p, n);
      if (e > 0) heap.set(bytes.subarray(p, e), at);
      return e;
    }
    let depth = 0;
    while (p < n) {
      const d = bytes[p++];
      heap[at++] = d;
      if (d === 0x22) {
        while (p < n) {
          const x = bytes[p++];
          heap[at++] = x;
          if (x === 0x22) break;
          if (x === 0x5c && p < n) heap[at++] = bytes[p++];
        }
      } else if (d === 0x7b || d === 0x5b) {
        depth++;
      } else if (d === 0x7d || d === 0x5d) {
        if (--depth === 0) return p;
      }
    }
    return -1;
  }
  function skipString(bytes, p, n) {
    p++;
    while (p < n) {
      const d = bytes[p];
      if (d === 0x22) return p + 1;
      p += d === 0x5c ? 2 : 1;
    }
    return -1;
  }
  function readNumber(bytes, p, end) {
    if (bytes[p] === 0x6e) return NaN; // null: the indefinite length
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
  const FRAME_RUN = 1;
  const FRAME_ITEM = 2;
  const FRAME_ITEMS = 3;
  JsonReader.prototype.enter = function (kind, index) {
    if (this.open === this.kinds.length) {
      const kinds = new Uint8Array(this.open * 2);
      const indices = new Int32Array(this.open * 2);
      kinds.set(this.kinds);
      indices.set(this.indices);
      this.kinds = kinds;
      this.indices = indices;
    }
    this.kinds[this.open] = kind;
    this.indices[this.open] = index;
    this.open++;
  };
  // A new item in the list open: its parent is the item that holds the list, if any.
  JsonReader.prototype.addItem = function () {
    const store = this.store;
    const i = store.add();
    const outer = this.open - 2;
    const parent = outer >= 0 && this.kinds[outer] === FRAME_ITEM ? this.indices[outer] : -1;
    store.parent[i] = parent;
    store.depth[i] = parent < 0 ? 0 : store.depth[parent] + 1;
    if (parent >= 0) store.lastChild[parent] = i;
    return i;
  };
  JsonReader.prototype.scan = function (bytes, n) {
    const store = this.store;
    let p = 0;
    let done = 0;
    while (p < n) {
      const c = bytes[p];
      const top = this.open ? this.kinds[this.open - 1] : 0;
      if (c === 0x0a || c === 0x2c || c === 0x20 || c === 0x0d) {
        p++;
        done = p;
        continue;
      }
      if (top === 0) {
        // Not a run object: a refusal written as text, which the page shows as it is.
        if (c !== 0x7b) {
          this.broken = true;
          return n;
        }
        this.enter(FRAME_RUN, -1);
        this.run = { input: '', first: store.count, count: 0, findingsJson: '[]', fatal: null,
          summary: null, block: 0, label: '', offset: 0 };
        p++;
        done = p;
        continue;
      }
      if (c === 0x7d || c === 0x5d) {
        this.open--;
        if (top === FRAME_ITEM) this.closeItem(this.indices[this.open]);
        else if (top === FRAME_RUN) {
          this.run.count = store.count - this.run.first;
          this.runs.push(this.run);
          this.onRun(this.run);
          this.run = null;
        }
        p++;
        done = p;
        continue;
      }
      if (top === FRAME_ITEMS) {
        if (c !== 0x7b) throw new Error('an item is not an object');
        const fast = this.itemHead(bytes, p + 1, n);
        if (fast === -1) break; // the head is still to come
        if (fast > 0) {
          p = fast;
          done = p;
          continue;
        }
        this.enter(FRAME_ITEM, this.addItem());
        p++;
        done = p;
        continue;
      }
      // A member of a run or an item: "key":value, taken whole.
      if (c !== 0x22) throw new Error('unexpected octet in the output at ' + p);
      let q = p + 1;
      while (q < n && bytes[q] !== 0x22) q++;
      if (q + 2 >= n) break;
      const key = keyCode(bytes, p + 1, q - p - 1);
      const v = q + 2; // after the colon
      if (key === K.items && bytes[v] === 0x5b) {
        this.enter(FRAME_ITEMS, -1);
        p = v + 1;
        done = p;
        continue;
      }
      const e = skipValue(bytes, v, n);
      if (e < 0 || e === n) break; // the value, or what ends it, is still to come
      if (top === FRAME_ITEM) this.itemMember(this.indices[this.open - 1], key, bytes, v, e);
      else this.runMember(key, bytes, v, e);
      p = e;
      done = p;
    }
    return done;
  };
  // The members every item begins with, in the order the program writes them, read without
  // looking at their keys: the position after them, -1 when they are not all here yet, 0 when
  // they are not in that form (then they are read member by member).
  const HEAD = ['"offset":', ',"headerLength":', ',"length":', ',"class":"', ',"tag":', ',"constructed":',
    ',"name":"', ',"value":', ',"items":['].map((t) => Uint8Array.from(t, (ch) => ch.charCodeAt(0)));
  // The length of each class's name, told by its first letter.
  const CLASS_LENGTH = new Uint8Array(128);
  CLASS_LENGTH[0x75] = 9; // universal
  CLASS_LENGTH[0x61] = 11; // application
  CLASS_LENGTH[0x63] = 7; // context
  CLASS_LENGTH[0x70] = 7; // private
  // The keys are the program's own: their first three octets and last tell them apart.
  function literal(bytes, p, n, lit) {
    const end = p + lit.length;
    if (end > n) return -1;
    if (bytes[p] !== lit[0] || bytes[p + 1] !== lit[1] || bytes[p + 2] !== lit[2] ||
        bytes[end - 1] !== lit[lit.length - 1]) return 0;
    return end;
  }
  // The head of an item, and for the many items whose head is followed by their value alone, or
  // by their list of items, that too.
  JsonReader.prototype.itemHead = function (bytes, p, n) {
    let q = literal(bytes, p, n, HEAD[0]);
    if (q <= 0) return q;
    let offset = 0;
    for (; q < n && bytes[q] >= 0x30 && bytes[q] <= 0x39; q++) offset = offset * 10 + bytes[q] - 48;
    if ((q = literal(bytes, q, n, HEAD[1])) <= 0) return q;
    let header = 0;
    for (; q < n && bytes[q] >= 0x30 && bytes[q] <= 0x39; q++) header = header * 10 + bytes[q] - 48;
    if ((q = literal(bytes, q, n, HEAD[2])) <= 0) return q;
    let length = 0;
    if (q < n && (bytes[q] === 0x6e || bytes[q] === 0x2d)) return 0; // null or negative: the long way
    for (; q < n && bytes[q] >= 0x30 && bytes[q] <= 0x39; q++) length = length * 10 + bytes[q] - 48;
    if ((q = literal(bytes, q, n, HEAD[3])) <= 0) return q;
    if (q >= n) return -1;
    const letter = bytes[q] & 0x7f;
    const cls = CLASS_BY_LETTER[letter];
    q += CLASS_LENGTH[letter];
    if (q >= n) return -1;
    if (bytes[q] !== 0x22) return 0;
    if ((q = literal(bytes, q + 1, n, HEAD[4])) <= 0) return q;
    let tag = 0;
    for (; q < n && bytes[q] >= 0x30 && bytes[q] <= 0x39; q++) tag = tag * 10 + bytes[q] - 48;
    if ((q = literal(bytes, q, n, HEAD[5])) <= 0) return q;
    if (q + 5 > n) return -1;
    const constructed = bytes[q] === 0x74;
    q += constructed ? 4 : 5;
    if ((q = literal(bytes, q, n, HEAD[6])) <= 0) return q;
    const nameStart = q - 1;
    let h = 0;
    while (q < n) {
      const d = bytes[q];
      if (d === 0x22) break;
      if (d === 0x5c || d >= 0x80) return 0;
      h = (Math.imul(h, 31) + d) | 0;
      q++;
    }
    if (q + 1 >= n) return -1;
    const nameEnd = q + 1;
    // What follows: the value and the item's end, the list of items, or other members.
    let valueEnd = 0;
    let after = nameEnd;
    let list = false;
    const v = literal(bytes, nameEnd, n, HEAD[7]);
    if (v > 0) {
      valueEnd = copyValue(bytes, v, n, this.store.values);
      if (valueEnd < 0 || valueEnd === n) return -1;
      after = bytes[valueEnd] === 0x7d ? valueEnd + 1 : valueEnd;
    } else if (v < 0) {
      return -1;
    } else {
      const l = literal(bytes, nameEnd, n, HEAD[8]);
      if (l < 0) return -1;
      if (l > 0) {
        list = true;
        after = l;
      }
    }
    const store = this.store;
    const i = this.addItem();
    store.off[i] = offset;
    store.hlen[i] = header;
    store.len[i] = length;
    store.tag[i] = tag;
    store.flags[i] = (cls << 3) | (constructed ? 1 : 0);
    store.name[i] = store.internName(bytes, nameStart, nameEnd, h, this);
    if (valueEnd > 0) store.values.used += valueEnd - v;
    if (valueEnd > 0 && after === valueEnd + 1) {
      this.closeItem(i);
      return after;
    }
    this.enter(FRAME_ITEM, i);
    if (list) this.enter(FRAME_ITEMS, -1);
    return after;
  };
  JsonReader.prototype.itemMember = function (i, key, bytes, v, e) {
    const store = this.store;
    switch (key) {
      case K.offset: store.off[i] = readNumber(bytes, v, e); break;
      case K.headerLength: store.hlen[i] = readNumber(bytes, v, e); break;
      case K.length: store.len[i] = readNumber(bytes, v, e); break;
      case K.tag: store.tag[i] = readNumber(bytes, v, e); break;
      case K.class: store.flags[i] |= CLASS_BY_LETTER[bytes[v + 1]] << 3; break;
      case K.constructed: if (bytes[v] === 0x74) store.flags[i] |= 1; break;
      case K.encapsulates: store.flags[i] |= 2; break;
      case K.name: store.name[i] = store.internBytes(bytes, v, e, this); break;
      case K.field: store.fields.set(i, store.internBytes(bytes, v, e, this)); break;
      case K.type: store.types.set(i, store.internBytes(bytes, v, e, this)); break;
      case K.value: store.values.keep(bytes, v, e); break;
      case K.findings:
        store.findings.set(i, [store.notes.keep(bytes, v, e), e - v]);
        store.flags[i] |= 4;
        break;
      default: break; // findingsOmitted and members yet to come
    }
  };
  JsonReader.prototype.runMember = function (key, bytes, v, e) {
    const run = this.run;
    switch (key) {
      case K.input: run.input = this.text(bytes, v, e); break;
      case K.label: run.label = this.text(bytes, v, e); break;
      case K.block: run.block = readNumber(bytes, v, e); break;
      case K.offset: run.offset = readNumber(bytes, v, e); break;
      case K.findings: run.findingsJson = this.decoder.decode(bytes.subarray(v, e)); break;
      case K.fatal: run.fatal = JSON.parse(this.decoder.decode(bytes.subarray(v, e))); break;
      case K.summary: run.summary = JSON.parse(this.decoder.decode(bytes.subarray(v, e))); break;
      default: break;
    }
  };
  // The end of an item's octets: of its content for a definite length; for the indefinite form,
  // of the end-of-contents octets after its last item.
  JsonReader.prototype.closeItem = function (i) {
    const store = this.store;
    store.last[i] = store.count - 1;
    const content = store.off[i] + store.hlen[i];
    if (!Number.isNaN(store.len[i])) {
      store.end[i] = content + Math.max(0, store.len[i]);
    } else {
      const child = store.lastChild[i];
      store.end[i] = (child >= 0 ? store.end[child] : content) + 2;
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

  async function walk(request) {
    const started = performance.now();
    const errors = [];
    let stdoutSize = 0;
    // The head of standard output is kept for a refusal written there as text.
    const outChunks = [];
    let kept = 0;
    let batch = new Uint8Array(BATCH);
    let used = 0;
    const flush = () => {
      if (used === 0) return;
      const full = used === batch.length ? batch : batch.slice(0, used);
      readerPort.postMessage({ type: 'chunk', id: request.id, bytes: full }, [full.buffer]);
      batch = new Uint8Array(BATCH);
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
            started: performance.now(), time: 0, lastReport: performance.now() };
        } else if (m.type === 'chunk' && job && job.id === m.id) {
          const before = performance.now();
          job.reader.push(m.bytes);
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
        prepareSpare();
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
