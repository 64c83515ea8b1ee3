// The page's worker: libzoq (createZoqCore, the WebAssembly module built from
// WorkerGlue.cpp and the library's layers) and fflate come before this file
// in the same script. Every archive operation runs here, so the page never
// waits on the coders; the page and this worker talk in messages
// {op, ...} (page.js names them).
'use strict';

// Of zoq.h: the good status and the writer's mode for a new archive.
const ZOQ_OK = 0;
const ZOQ_CREATE = 0;

// The archive is read through FileReaderSync in windows of this size, so
// the many small header reads of an open cost one slice each window.
const kReadWindow = 1 << 20;
// A zip being made is folded into one Blob each time this much is pending,
// so the browser may keep it outside the worker's memory.
const kZipFold = 64 << 20;
const kItemFields = 16;
const kProgressMs = 100;

const fileReader = new FileReaderSync();
const utf8 = new TextDecoder('utf-8');

let core = null;
// The open archive: {file, handle, items, window: {start, bytes}}.
let current = null;
// Where takeBytes sends decoded bytes: a function returning false to stop.
let sink = null;

function post(message, transfer) {
  self.postMessage(message, transfer || []);
}

// Progress messages, at most one every kProgressMs.
let lastProgress = 0;
function progress(label, done, total, force) {
  const now = Date.now();
  if (!force && now - lastProgress < kProgressMs) return;
  lastProgress = now;
  post({ op: 'progress', label, done, total });
}

function readSlice(position, buffer, size) {
  try {
    const file = current.file;
    if (position >= file.size) return 0;
    let win = current.window;
    if (!win || position < win.start || position + Math.min(size, file.size - position) > win.start + win.bytes.length) {
      const end = Math.min(file.size, position + Math.max(size, kReadWindow));
      win = { start: position, bytes: new Uint8Array(fileReader.readAsArrayBuffer(file.slice(position, end))) };
      current.window = win;
    }
    const from = position - win.start;
    const n = Math.min(size, win.bytes.length - from);
    core.HEAPU8.set(win.bytes.subarray(from, from + n), buffer);
    return n;
  } catch (e) {
    return -1;
  }
}

function takeBytes(data, size) {
  return sink(core.HEAPU8.slice(data, data + size)) === false ? 1 : 0;
}

function coreReady() {
  if (!core) {
    core = createZoqCore({ readSlice, takeBytes }).then((instance) => {
      core = instance;
      return instance;
    });
  }
  return Promise.resolve(core);
}

// A C string in the module's memory for the length of `use`.
function withString(text, use) {
  if (text === null || text === undefined) return use(0);
  const size = core.lengthBytesUTF8(text) + 1;
  const pointer = core._malloc(size);
  core.stringToUTF8(text, pointer, size);
  try {
    return use(pointer);
  } finally {
    core._free(pointer);
  }
}

function withCells(count, use) {
  const pointer = core._malloc(count * 8);
  try {
    return use(pointer);
  } finally {
    core._free(pointer);
  }
}

// Why the stored name of `length` bytes at `name` may not be used as a path
// (libzoq's rule, the one of the program's "x"), or null when it may;
// `cell` takes the reason's address.
function unsafeReason(name, length, cell) {
  if (core._zoq_check_name(name, length, cell) === ZOQ_OK) return null;
  return core.UTF8ToString(core.HEAP32[cell >> 2]);
}

function baseName(name) {
  return name.slice(Math.max(name.lastIndexOf('\\'), name.lastIndexOf('/')) + 1);
}

function statusText(status) {
  return core.UTF8ToString(core._zoq_strerror(status));
}

// The item list of the open archive.
function readItems(handle) {
  const count = core._zw_count(handle);
  const items = [];
  withCells(kItemFields + 1, (cells) => {
    const reasonCell = cells + kItemFields * 8;
    for (let i = 0; i < count; ++i) {
      if (core._zw_item(handle, i, cells) !== ZOQ_OK) throw new Error('item ' + i + ' cannot be read');
      const f = new Float64Array(core.HEAPU8.buffer, cells, kItemFields);
      const name = utf8.decode(core.HEAPU8.slice(f[0], f[0] + f[1]));
      const unsafe = unsafeReason(f[0], f[1], reasonCell);
      items.push({
        index: i,
        name,
        original: f[2],
        packed: f[3],
        crc: f[4],
        attributes: f[5],
        method: f[6],
        dict: f[7],
        version: f[8],
        host: f[9],
        garbled: f[10] !== 0,
        written: f[11],
        created: f[12],
        accessed: f[13],
        offset: f[14],
        unsafe,
      });
    }
  });
  return items;
}

function closeArchive() {
  if (current && current.handle) core._zw_close(current.handle);
  current = null;
}

function openArchive(file) {
  closeArchive();
  current = { file, handle: 0, items: [], window: null };
  const { status, handle } = withCells(1, (cell) => {
    const handle = core._zw_open(file.size, cell);
    return { status: core.HEAP32[cell >> 2], handle };
  });
  current.handle = handle;
  if (status !== ZOQ_OK) {
    const detail = core.UTF8ToString(core._zw_error(handle));
    closeArchive();
    post({ op: 'open-failed', status, text: statusText(status), detail, name: file.name });
    return;
  }
  current.items = readItems(handle);
  const damagedAt = core._zw_damaged_at(handle);
  post({ op: 'opened', name: file.name, size: file.size, items: current.items, damagedAt });
}

// Decodes item `index` into `take` (chunks of bytes); returns its status.
function decodeItem(index, password, take) {
  sink = take;
  try {
    return withString(password || null, (pw) => core._zw_extract(current.handle, index, pw));
  } finally {
    sink = null;
  }
}

function itemResult(index, status) {
  const detail = status === ZOQ_OK ? '' : core.UTF8ToString(core._zw_error(current.handle));
  return { index, status, text: statusText(status), detail };
}

function testAll(password) {
  const items = current.items;
  const total = items.reduce((sum, item) => sum + item.original, 0);
  let done = 0;
  let failed = 0;
  for (const item of items) {
    let decoded = 0;
    const status = decodeItem(item.index, password, (chunk) => {
      decoded += chunk.length;
      progress('Testing ' + item.name, done + decoded, total);
    });
    done += item.original;
    if (status !== ZOQ_OK) ++failed;
    post({ op: 'tested-item', ...itemResult(item.index, status) });
    progress('Testing', done, total, true);
  }
  post({ op: 'tested', count: items.length, failed });
}

function extractOne(index, password) {
  const item = current.items[index];
  if (!item) return;
  if (item.unsafe) {
    post({ op: 'extract-refused', index, reason: item.unsafe });
    return;
  }
  const parts = [];
  let decoded = 0;
  const status = decodeItem(index, password, (chunk) => {
    parts.push(chunk);
    decoded += chunk.length;
    progress('Extracting ' + item.name, decoded, item.original);
  });
  progress('Extracting ' + item.name, item.original, item.original, true);
  const result = itemResult(index, status);
  if (status !== ZOQ_OK) {
    post({ op: 'extract-failed', ...result });
    return;
  }
  post({ op: 'download', name: baseName(item.name), blob: new Blob(parts), result });
}

// The item's stored local time as a Date whose local fields are that time,
// as a zip's DOS times are local too.
// A zip's times reach from 1980 to 2099 only: a time outside (or none) is
// the nearest end.
function zipTime(seconds1601) {
  if (seconds1601 < 0) return new Date(1980, 0, 1);
  const d = new Date((seconds1601 - 11644473600) * 1000);
  const local = new Date(d.getUTCFullYear(), d.getUTCMonth(), d.getUTCDate(), d.getUTCHours(), d.getUTCMinutes(),
                         d.getUTCSeconds());
  if (local.getFullYear() < 1980) return new Date(1980, 0, 1);
  if (local.getFullYear() > 2099) return new Date(2099, 11, 31, 23, 59, 58);
  return local;
}

function zipName(archiveName) {
  const stem = archiveName.replace(/\.[^.]*$/, '');
  return (stem || 'archive') + '.zip';
}

function extractAll(password) {
  const items = current.items;
  const total = items.reduce((sum, item) => sum + item.original, 0);
  let folded = new Blob([]);
  let pending = [];
  let pendingBytes = 0;
  let zipError = null;
  const zip = new fflate.Zip((error, chunk) => {
    if (error) {
      zipError = error;
      return;
    }
    pending.push(chunk);
    pendingBytes += chunk.length;
    if (pendingBytes >= kZipFold) {
      folded = new Blob([folded, ...pending]);
      pending = [];
      pendingBytes = 0;
    }
  });
  const results = [];
  const refused = [];
  let done = 0;
  let added = 0;
  for (const item of items) {
    if (item.unsafe) {
      refused.push({ index: item.index, name: item.name, reason: item.unsafe });
      done += item.original;
      continue;
    }
    const parts = [];
    let decoded = 0;
    const status = decodeItem(item.index, password, (chunk) => {
      parts.push(chunk);
      decoded += chunk.length;
      progress('Extracting ' + item.name, done + decoded, total);
    });
    done += item.original;
    results.push(itemResult(item.index, status));
    if (status !== ZOQ_OK) continue;
    const entry = new fflate.ZipPassThrough(item.name.replace(/\\/g, '/'));
    entry.mtime = zipTime(item.written);
    zip.add(entry);
    for (const part of parts) entry.push(part, false);
    entry.push(new Uint8Array(0), true);
    ++added;
  }
  zip.end();
  progress('Extracting', total, total, true);
  if (zipError) throw zipError;
  const blob = new Blob([folded, ...pending], { type: 'application/zip' });
  post({ op: 'download-all', name: zipName(current.file.name), blob, added, results, refused });
}

// Adds `files` ({file, path} with '/' paths) to a new archive and hands its
// bytes back. The files are read in slices from a WORKERFS mount; the
// archive is written in the module's memory file system.
function create(files, method, dictKb, password, archiveName) {
  const FS = core.FS;
  const WORKERFS = FS.filesystems.WORKERFS;
  const inRoot = '/in';
  const outRoot = '/out';
  const outPath = outRoot + '/new.ZOQ';
  const total = files.reduce((sum, f) => sum + f.file.size, 0);
  let done = 0;
  let label = '';
  const read = WORKERFS.stream_ops.read;
  WORKERFS.stream_ops.read = function (stream, buffer, offset, length, position) {
    const n = read.call(this, stream, buffer, offset, length, position);
    progress(label, done + Math.min(position + n, stream.node.size), total);
    return n;
  };
  FS.mkdir(inRoot);
  FS.mkdir(outRoot);
  let writer = 0;
  try {
    FS.mount(WORKERFS, { blobs: files.map((f) => ({ name: f.path, data: f.file })) }, inRoot);
    for (const f of files) FS.utime(inRoot + '/' + f.path, f.file.lastModified, f.file.lastModified);
    const opened = withCells(1, (cell) => {
      const status = withString(outPath, (path) => core._zoq_writer_open(path, ZOQ_CREATE, cell));
      return { status, writer: core.HEAP32[cell >> 2] };
    });
    if (opened.status !== ZOQ_OK) throw new Error('the new archive cannot be started: ' + statusText(opened.status));
    writer = opened.writer;
    if (password) withString(password, (pw) => core._zoq_writer_set_password(writer, pw));
    for (const f of files) {
      label = 'Adding ' + f.path;
      const status = withString(inRoot + '/' + f.path, (path) =>
        withString(f.path, (arcname) => core._zoq_add_file(writer, path, arcname, method, dictKb)));
      if (status !== ZOQ_OK) {
        const detail = core.UTF8ToString(core._zoq_writer_error(writer));
        throw new Error(f.path + ' cannot be added: ' + (detail || statusText(status)));
      }
      done += f.file.size;
      progress(label, done, total, true);
    }
    // The writer stays until it is freed, so a failed commit can say why.
    const finished = core._zoq_writer_finish(writer);
    const detail = core.UTF8ToString(core._zoq_writer_error(writer));
    core._zoq_writer_abort(writer);
    writer = 0;
    if (finished !== ZOQ_OK) {
      throw new Error('the new archive cannot be finished: ' + (detail || statusText(finished)));
    }
    const bytes = FS.readFile(outPath);
    FS.unlink(outPath);
    post({ op: 'download', name: archiveName, blob: new Blob([bytes], { type: 'application/x-zoq32' }) });
  } finally {
    if (writer) core._zoq_writer_abort(writer);
    WORKERFS.stream_ops.read = read;
    try {
      FS.unmount(inRoot);
    } catch (e) {
      // not mounted: the mount itself failed
    }
    FS.rmdir(inRoot);
    for (const name of FS.readdir(outRoot)) if (name !== '.' && name !== '..') FS.unlink(outRoot + '/' + name);
    FS.rmdir(outRoot);
  }
}

const handlers = {
  open: (m) => openArchive(m.file),
  test: (m) => testAll(m.password),
  extract: (m) => extractOne(m.index, m.password),
  'extract-all': (m) => extractAll(m.password),
  create: (m) => create(m.files, m.method, m.dict, m.password, m.name),
};

self.onmessage = (event) => {
  const message = event.data;
  coreReady()
    .then(() => {
      try {
        handlers[message.op](message);
      } catch (e) {
        const outOfMemory = e instanceof RangeError || /memory/i.test(String(e && e.message));
        // The module may be unusable after this (an abort): the page starts
        // a new worker.
        post({ op: 'failed', request: message.op, message: String((e && e.message) || e), outOfMemory });
      }
      post({ op: 'idle', request: message.op });
    })
    .catch((e) => post({ op: 'failed', request: message.op, message: 'the archiver could not start: ' + e }));
};
