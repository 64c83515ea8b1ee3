// What the page's tests share: the real zoq32 and headless chromium, the
// page opened from file:// or from a server on the loopback address, the
// downloads it makes, and reading `zoq32 v` and the archive's items.
//
// Settings (make check-web sets them): ZOQ32_BINARY, CHROMIUM, ZOQ_WEB_PAGE
// (build-web/index.html) and ZOQ_WEB_NODE_MODULES (where npm ci put
// puppeteer-core and fflate).
import { spawnSync } from 'node:child_process';
import { cpSync, existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, relative, sep } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { crc32 } from 'node:zlib';

export const sourceDir = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const zoq32 = process.env.ZOQ32_BINARY || join(sourceDir, 'build', 'zoq32');
export const pagePath = process.env.ZOQ_WEB_PAGE || join(sourceDir, 'build-web', 'index.html');
const nodeModules = process.env.ZOQ_WEB_NODE_MODULES || join(sourceDir, 'build-web', 'npm', 'node_modules');
const require = createRequire(join(nodeModules, 'noop.js'));
export const puppeteer = require('puppeteer-core');
export const fflate = require('fflate');

const kTimeoutMs = 60000;

export function scratch(t) {
  const dir = mkdtempSync(join(tmpdir(), 'zoq-web-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// ------------------------------------------------------------ the program

export function zoq(args, cwd) {
  const run = spawnSync(zoq32, args, { cwd, encoding: 'buffer', input: '' });
  if (run.error) throw run.error;
  return { status: run.status, stdout: run.stdout.toString('utf8') };
}

// A real tree to archive: the repository's doc/ and sample archives.
export function makeTree(root) {
  const tree = join(root, 'tree');
  cpSync(join(sourceDir, 'doc'), join(tree, 'doc'), { recursive: true });
  cpSync(join(sourceDir, 'tests', 'sample_archives', 'samples'), join(tree, 'samples'), { recursive: true });
  return tree;
}

// Every file below `dir`, as '/' paths relative to it.
export function filesBelow(dir, base = dir) {
  const found = [];
  for (const name of readdirSync(dir).sort()) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) found.push(...filesBelow(path, base));
    else found.push(relative(base, path).split(sep).join('/'));
  }
  return found;
}

// The rows of `zoq32 v` as the page shows them, and the totals row.
export function verboseRows(stdout) {
  const lines = stdout.split('\n');
  const start = lines.findIndex((line) => line.startsWith('------------ ---------- ---------- ----- ')) + 1;
  const rows = [];
  let i = start;
  // The rows end at the closing rule, or at the blank line before the error
  // of a damaged archive (which then has no totals).
  for (; !lines[i].startsWith('------------') && lines[i] !== ''; i += 3) {
    const row = lines[i + 1];
    const host = lines[i + 2];
    rows.push([
      lines[i],
      row.slice(13, 23).trim(),
      row.slice(23, 34).trim(),
      row.slice(34, 40).trim(),
      row.slice(40, 57).trim(),
      row.slice(57, 64).trim(),
      row.slice(65, 66),
      host.slice(23, 34).trim(),
      row.slice(64, 65).trim(),
    ]);
  }
  if (lines[i] === '') return { rows, totals: null };
  const totals = lines[i + 1];
  return {
    rows,
    totals: [totals.slice(0, 13).trim(), totals.slice(13, 23).trim(), totals.slice(23, 34).trim(), totals.slice(34, 40).trim()],
  };
}

// The items of an archive: name, where its packed data is, and the header
// fields the tests compare (offsets of the item header's fields).
export function archiveItems(bytes) {
  const items = [];
  for (let p = 8; p + 56 <= bytes.length;) {
    const nameLength = bytes.readUInt16LE(p + 54);
    const packed = bytes.readUInt32LE(p + 46);
    const dataStart = p + 56 + nameLength;
    items.push({
      name: bytes.subarray(p + 56, dataStart).toString('utf8'),
      method: bytes[p + 8],
      dict: bytes.readUInt16LE(p + 9),
      crc: bytes.readUInt32LE(p + 41),
      original: bytes.readUInt32LE(p + 50),
      garbled: (bytes.readUInt16LE(p + 4) & 1) !== 0,
      dataStart,
      data: bytes.subarray(dataStart, dataStart + packed),
    });
    p = dataStart + packed;
  }
  return items;
}

// A stored header of one item whose packed data is `size` bytes with CRC
// `crc` of the original, and the name (the 56-byte layout of an item).
export function storedItemHeader(name, size, crc) {
  const nameBytes = Buffer.from(name, 'utf8');
  const header = Buffer.alloc(56 + nameBytes.length);
  header.writeUInt16LE(header.length, 6);
  header.writeUInt16LE(3, 11);
  header.writeUInt32LE(0x20, 13);
  header.writeUInt32LE(crc >>> 0, 41);
  header[45] = 2;
  header.writeUInt32LE(size, 46);
  header.writeUInt32LE(size, 50);
  header.writeUInt16LE(nameBytes.length, 54);
  nameBytes.copy(header, 56);
  header.writeUInt32LE(crc32(header.subarray(4)) >>> 0, 0);
  return header;
}

export const kSignature = Buffer.from([0x5a, 0x4f, 0x51, 0xc6, 0xd2, 0xc1, 0, 0]);

// An archive of stored items, for names the program never writes.
export function storedArchive(entries) {
  const parts = [kSignature];
  for (const [name, text] of entries) {
    const data = Buffer.from(text, 'utf8');
    parts.push(storedItemHeader(name, data.length, crc32(data)), data);
  }
  return Buffer.concat(parts);
}

// ------------------------------------------------------------ the browser

// The chromium named by CHROMIUM, else the first on PATH.
function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(':')) {
    for (const name of ['chromium', 'chromium-browser']) if (existsSync(join(dir, name))) return join(dir, name);
  }
  throw new Error('no chromium on PATH (Debian package chromium)');
}

export async function launchBrowser() {
  const args = [
    '--headless',
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--user-data-dir=' + mkdtempSync(join(tmpdir(), 'zoq-web-profile-')),
  ];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return puppeteer.launch({
    executablePath: chromiumPath(),
    headless: true,
    args,
    protocolTimeout: 120000,
  });
}

// Serves the page's folder on the loopback address and counts every request.
export async function servePage(t) {
  const requests = [];
  const server = createServer((request, response) => {
    requests.push(request.url);
    const path = join(dirname(pagePath), decodeURIComponent(new URL(request.url, 'http://x').pathname));
    if (!existsSync(path) || statSync(path).isDirectory()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' }).end(readFileSync(path));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  t.after(() => server.close());
  return { url: `http://127.0.0.1:${server.address().port}/index.html`, requests };
}

// A page of the archiver, its downloads going to `downloads`; every request
// it or its worker starts and every console line are recorded.
export async function openPage(browser, downloads, url = pathToFileURL(pagePath).href) {
  const page = await browser.newPage();
  page.setDefaultTimeout(kTimeoutMs);
  const requests = [];
  const consoleLines = [];
  page.on('request', (request) => requests.push(request.url()));
  page.on('console', (message) => consoleLines.push(message.text()));
  page.on('pageerror', (error) => consoleLines.push('page error: ' + error.message));
  page.on('workercreated', (worker) => {
    worker.on('console', (message) => consoleLines.push('worker: ' + message.text()));
  });
  const session = await page.createCDPSession();
  const saved = new Map();
  const names = new Map();
  session.on('Browser.downloadWillBegin', (e) => names.set(e.guid, e.suggestedFilename));
  session.on('Browser.downloadProgress', (e) => {
    if (e.state === 'completed') saved.set(e.guid, names.get(e.guid));
  });
  await session.send('Browser.setDownloadBehavior', { behavior: 'allowAndName', downloadPath: downloads, eventsEnabled: true });
  await page.goto(url);
  await page.waitForFunction(() => document.body.dataset.state === 'ready');
  return { page, requests, consoleLines, saved, downloads };
}

// Does `action` and waits until the worker has finished what it started.
export async function act(view, action) {
  const runs = await view.page.$eval('body', (body) => Number(body.dataset.runs));
  await action();
  await view.page.waitForFunction((n) => Number(document.body.dataset.runs) > n && document.body.dataset.state === 'ready', {}, runs);
}

export async function openArchive(view, path) {
  const input = await view.page.$('#open');
  await act(view, () => input.uploadFile(path));
}

// The next download's bytes and suggested name.
export async function nextDownload(view, action) {
  const before = new Set(view.saved.keys());
  await act(view, action);
  const deadline = Date.now() + kTimeoutMs;
  for (;;) {
    const guid = [...view.saved.keys()].find((key) => !before.has(key));
    if (guid) return { name: view.saved.get(guid), bytes: readFileSync(join(view.downloads, guid)) };
    if (Date.now() > deadline) throw new Error('no download');
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// Every row of the item table as its cells' texts (the action cell left out).
export function tableRows(view) {
  return view.page.$$eval('#items tbody tr', (rows) =>
    rows.map((row) => ({ name: row.dataset.name, cells: [...row.cells].slice(0, -1).map((c) => c.textContent) })));
}

export function text(view, selector) {
  return view.page.$eval(selector, (element) => element.textContent);
}
