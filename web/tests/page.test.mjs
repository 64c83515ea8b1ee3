// The page in headless chromium against the real zoq32: what it lists,
// tests, extracts and creates must agree with the program byte for byte, and
// it makes no request beyond its own file.
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync, readFileSync, writeFileSync, openSync, writeSync, closeSync, ftruncateSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { crc32 } from 'node:zlib';

import {
  act,
  archiveItems,
  fflate,
  filesBelow,
  kSignature,
  launchBrowser,
  makeTree,
  nextDownload,
  openArchive,
  openPage,
  scratch,
  servePage,
  sourceDir,
  storedArchive,
  storedItemHeader,
  tableRows,
  text,
  verboseRows,
  zoq,
} from './support.mjs';

const samples = join(sourceDir, 'tests', 'sample_archives', 'samples');
let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

// Nothing but the page itself (and the blob: URL of its worker and its
// downloads) is ever requested, and no policy had to refuse anything.
function assertNoNetwork(view) {
  for (const url of view.requests) assert.match(url, /^(file:|blob:|data:|http:\/\/127\.0\.0\.1:\d+\/index\.html$)/, url);
  assert.deepEqual(view.consoleLines.filter((line) => /Content.Security|Refused|error/i.test(line)), []);
}

async function newView(t, url) {
  const dir = scratch(t);
  const downloads = join(dir, 'downloads');
  mkdirSync(downloads);
  const view = await openPage(browser, downloads, url);
  t.after(() => view.page.close());
  return { view, dir };
}

// The tree archived by the program, and the archive.
function archivedTree(dir, switches = []) {
  const tree = makeTree(dir);
  const archive = join(dir, 'tree.zoq');
  assert.equal(zoq(['a', archive, '-r', ...switches], tree).status, 0);
  return { tree, archive };
}

describe('an archive of a real tree', () => {
  test('lists as zoq32 v shows it, tests Ok, and only the damaged item fails', async (t) => {
    const { view, dir } = await newView(t);
    const { archive } = archivedTree(dir);
    const listing = verboseRows(zoq(['v', archive]).stdout);
    await openArchive(view, archive);
    const rows = await tableRows(view);
    assert.deepEqual(
      rows.map((row) => row.cells.slice(0, 9)),
      listing.rows,
    );
    assert.deepEqual(rows.map((row) => row.name), listing.rows.map((row) => row[0]));
    const totals = await view.page.$$eval('#items tfoot td', (cells) => cells.map((c) => c.textContent));
    assert.deepEqual(totals, listing.totals);

    await act(view, () => view.page.click('#test'));
    assert.deepEqual(new Set((await tableRows(view)).map((row) => row.cells[9])), new Set(['Ok']));
    assert.match(await text(view, '#summary'), /^All \d+ items Ok\.$/);

    // A packed byte of the largest item changed: that row alone fails.
    const damaged = join(dir, 'damaged.zoq');
    const bytes = readFileSync(archive);
    const items = archiveItems(bytes);
    const victim = items.reduce((a, b) => (b.data.length > a.data.length ? b : a));
    bytes[victim.dataStart + (victim.data.length >> 1)] ^= 0x55;
    writeFileSync(damaged, bytes);
    await openArchive(view, damaged);
    await act(view, () => view.page.click('#test'));
    for (const row of await tableRows(view)) assert.equal(row.cells[9], row.name === victim.name ? 'CRC error' : 'Ok', row.name);
    assert.equal(await text(view, '#summary'), `1 of ${items.length} items failed the test.`);
    assertNoNetwork(view);
  });

  test('extracts one item under its base name and all intact items as a zip', async (t) => {
    const { view, dir } = await newView(t);
    const { tree, archive } = archivedTree(dir);
    await openArchive(view, archive);
    const name = 'samples\\m3.zoq';
    const one = await nextDownload(view, () => view.page.click(`#items tr[data-name="${name.replace(/\\/g, '\\\\')}"] .extract`));
    assert.equal(one.name, 'm3.zoq');
    assert.deepEqual(one.bytes, readFileSync(join(tree, 'samples', 'm3.zoq')));

    const all = await nextDownload(view, () => view.page.click('#extract-all'));
    assert.equal(all.name, 'tree.zip');
    const entries = fflate.unzipSync(new Uint8Array(all.bytes));
    assert.deepEqual(Object.keys(entries).sort(), filesBelow(tree));
    for (const [path, data] of Object.entries(entries)) assert.deepEqual(Buffer.from(data), readFileSync(join(tree, path)), path);

    // A damaged item is left out of the zip; the rest are still there.
    const bytes = readFileSync(archive);
    const victim = archiveItems(bytes).find((item) => item.name === 'doc\\zoq32.1.in');
    bytes[victim.dataStart + 10] ^= 1;
    const damaged = join(dir, 'damaged.zoq');
    writeFileSync(damaged, bytes);
    await openArchive(view, damaged);
    const partial = await nextDownload(view, () => view.page.click('#extract-all'));
    const kept = Object.keys(fflate.unzipSync(new Uint8Array(partial.bytes))).sort();
    assert.deepEqual(kept, filesBelow(tree).filter((path) => path !== 'doc/zoq32.1.in'));
    assert.match(await text(view, '#summary'), /1 damaged left out/);
    assertNoNetwork(view);
  });
});

// The page from a server on the loopback address: the server sees the one
// request for the page, whatever the page does.
test('makes no request beyond its own file', async (t) => {
  const served = await servePage(t);
  const { view, dir } = await newView(t, served.url);
  const { archive } = archivedTree(dir);
  await openArchive(view, archive);
  await act(view, () => view.page.click('#test'));
  await nextDownload(view, () => view.page.click('#items .extract'));
  await nextDownload(view, () => view.page.click('#extract-all'));
  const add = await view.page.$('#add');
  await add.uploadFile(join(sourceDir, 'doc', 'zoq32.1.in'));
  await nextDownload(view, () => view.page.click('#download'));
  assert.deepEqual(served.requests, ['/index.html']);
  assertNoNetwork(view);
  const csp = await view.page.$eval('meta[http-equiv="Content-Security-Policy"]', (m) => m.content);
  assert.match(csp, /^default-src 'none'; /);
  assert.doesNotMatch(csp, /connect-src|'unsafe-inline'|'unsafe-eval'|https?:/);
});

describe('a new archive', () => {
  // Each case: what is uploaded, the page's settings, and the program's
  // switches for the same files.
  const cases = [
    { what: 'a folder, defaults', folder: true, method: '2', dict: '1024', switches: [] },
    { what: 'files, method 3 with 64 KB', folder: false, method: '3', dict: '64', switches: ['-m3', '-md64'] },
    { what: 'files, method 1', folder: false, method: '1', dict: '1024', switches: ['-m1'] },
    { what: 'files, stored, garbled', folder: false, method: '0', dict: '2', password: 'Secret', switches: ['-m0', '-md2', '-gSecret'] },
    { what: 'a folder, 2 KB, garbled', folder: true, method: '2', dict: '2', password: 'Pässwort', switches: ['-md2', '-gPässwort'] },
  ];
  for (const c of cases) {
    test(`${c.what}: zoq32 t passes and the packed bytes are those of zoq32 a`, async (t) => {
      const { view, dir } = await newView(t);
      // The program archives the same files from a folder that holds only
      // them, so that it stores the names the page stores.
      const up = join(dir, 'up');
      const tree = makeTree(up);
      const reference = join(dir, 'reference.zoq');
      if (c.folder) {
        await (await view.page.$('#add-folder')).uploadFile(tree);
        assert.equal(zoq(['a', reference, '-r', ...c.switches], up).status, 0);
      } else {
        const flat = join(dir, 'flat');
        mkdirSync(flat);
        const picked = ['doc/zoq32.1.in', 'samples/m3.zoq', 'samples/empty.zoq', 'samples/dirs.zoq'];
        for (const path of picked) copyFileSync(join(tree, path), join(flat, path.split('/').pop()));
        await (await view.page.$('#add')).uploadFile(...picked.map((path) => join(tree, path)));
        assert.equal(zoq(['a', reference, ...c.switches], flat).status, 0);
      }
      await view.page.select('#method', c.method);
      await view.page.select('#dict', c.dict);
      if (c.password) await view.page.type('#password', c.password);
      const made = await nextDownload(view, () => view.page.click('#download'));
      assert.equal(made.name, 'new.ZOQ');
      const path = join(dir, 'made.zoq');
      writeFileSync(path, made.bytes);
      assert.equal(zoq(['t', path, ...(c.password ? ['-g' + c.password] : [])]).status, 0);
      const fields = (bytes) =>
        archiveItems(bytes)
          .map(({ name, method, dict, crc, original, garbled, data }) => ({ name, method, dict, crc, original, garbled, data: Buffer.from(data) }))
          .sort((a, b) => (a.name < b.name ? -1 : 1));
      const expected = fields(readFileSync(reference));
      assert.ok(expected.length >= 4);
      assert.deepEqual(fields(made.bytes), expected);
      // The times are the files' own, the attributes those of a plain file.
      const timesAndAttributes = (archive) =>
        verboseRows(zoq(['v', archive]).stdout).rows.map((row) => [row[0], row[4], row[5]]).sort();
      assert.deepEqual(timesAndAttributes(path), timesAndAttributes(reference));
      assertNoNetwork(view);
    });
  }
});

describe('garbled items', () => {
  const cases = [
    { password: '', status: 'CRC error', summary: /^2 of 2 items failed the test\. Garbled items need the password\.$/ },
    { password: 'Wrong', status: 'CRC error', summary: /^2 of 2 items failed the test\. The password may be wrong\.$/ },
    { password: 'Secret', status: 'Ok', summary: /^All 2 items Ok\.$/ },
  ];
  for (const c of cases) {
    test(`password "${c.password}": ${c.status}`, async (t) => {
      const { view } = await newView(t);
      await openArchive(view, join(samples, 'garbled.zoq'));
      for (const row of await tableRows(view)) assert.equal(row.cells[8], '*');
      if (c.password) await view.page.type('#password', c.password);
      await act(view, () => view.page.click('#test'));
      for (const row of await tableRows(view)) assert.equal(row.cells[9], c.status, row.name);
      assert.match(await text(view, '#summary'), c.summary);
    });
  }

  test('extracts with the password, and refuses a CRC error without it', async (t) => {
    const { view, dir } = await newView(t);
    assert.equal(zoq(['x', join(samples, 'garbled.zoq'), '-gSecret', '-o' + join(dir, 'out')]).status, 0);
    await openArchive(view, join(samples, 'garbled.zoq'));
    const first = (await tableRows(view))[0].name;
    await act(view, () => view.page.click('#items tbody tr .extract'));
    assert.match(await text(view, '#message'), /was not extracted: CRC error \(a wrong or missing password/);
    assert.equal((await tableRows(view))[0].cells[9], 'CRC error');
    await view.page.type('#password', 'Secret');
    const got = await nextDownload(view, () => view.page.click('#items tbody tr .extract'));
    assert.deepEqual(got.bytes, readFileSync(join(dir, 'out', ...first.split('\\'))));
  });
});

describe('archives the page cannot use', () => {
  // Plain words for each, and an empty table.
  const cases = [
    { what: 'not an archive', file: join(sourceDir, 'README.md'), message: /^“README\.md” is not a \.ZOQ archive\. Nothing was changed\.$/ },
    { what: 'cut in the signature', file: join(samples, 'cut-in-signature.zoq'), message: /is not a \.ZOQ archive/ },
  ];
  for (const c of cases) {
    test(c.what, async (t) => {
      const { view } = await newView(t);
      await openArchive(view, join(samples, 'm0.zoq'));
      const before = readFileSync(c.file);
      await openArchive(view, c.file);
      assert.match(await text(view, '#message'), c.message);
      assert.deepEqual(await tableRows(view), []);
      assert.equal(await view.page.$eval('#test', (b) => b.disabled), true);
      assert.deepEqual(readFileSync(c.file), before);
    });
  }
});

describe('a damaged item header', () => {
  // The items before it are listed as zoq32 v lists them before its error,
  // and the page says where the damage starts.
  const cases = [
    { what: 'a damaged header CRC', file: 'bad-header-crc.zoq', before: 1 },
    { what: 'a damaged name', file: 'bad-name.zoq', before: 1 },
    { what: 'damage in the middle of five items', file: 'damaged-middle.zoq', before: 1 },
    { what: 'cut in the first header', file: 'cut-in-header.zoq', before: 0 },
  ];
  for (const c of cases) {
    test(c.what, async (t) => {
      const { view } = await newView(t);
      const file = join(samples, c.file);
      const run = zoq(['v', file]);
      assert.equal(run.status, 4);
      const listing = verboseRows(run.stdout);
      assert.equal(listing.totals, null);
      assert.equal(listing.rows.length, c.before);
      await openArchive(view, file);
      assert.deepEqual((await tableRows(view)).map((row) => row.cells.slice(0, 9)), listing.rows);
      assert.match(await text(view, '#message'), /is damaged from byte \d+ on: .*\(Bad archive file header\)/);
      assert.equal(await view.page.$eval('#test', (b) => b.disabled), c.before === 0);
    });
  }
});

test('names that would leave the folder are shown, with the reason, and never extracted', async (t) => {
  const { view, dir } = await newView(t);
  const hostile = [
    ['/etc/x', 'absolute path'],
    ['\\abs', 'absolute path'],
    ['..\\x', "'..' in the path"],
    ['docs\\..\\..\\escape.txt', "'..' in the path"],
    ['C:x', 'drive letter'],
    ['notes.txt:hidden', 'stream or drive colon'],
    ['dir\\', 'no file name'],
  ];
  const path = join(dir, 'hostile.zoq');
  writeFileSync(path, storedArchive([['fine.txt', 'fine\n'], ...hostile.map(([name]) => [name, 'bad\n'])]));
  await openArchive(view, path);
  const rows = await view.page.$$eval('#items tbody tr', (trs) =>
    trs.map((tr) => ({ name: tr.dataset.name, action: tr.cells[tr.cells.length - 1].textContent, button: tr.querySelector('.extract') !== null })));
  assert.deepEqual(rows, [
    { name: 'fine.txt', action: 'Extract', button: true },
    ...hostile.map(([name, reason]) => ({ name, action: 'not extracted: ' + reason, button: false })),
  ]);
  const zip = await nextDownload(view, () => view.page.click('#extract-all'));
  assert.deepEqual(Object.keys(fflate.unzipSync(new Uint8Array(zip.bytes))), ['fine.txt']);
  assert.match(await text(view, '#summary'), /^1 item saved in “hostile\.zip”\. 7 left out for their names: “\/etc\/x” \(absolute path\)/);
});

test('an archive of 1 GB opens and lists, read in slices', async (t) => {
  const { view, dir } = await newView(t);
  // A stored item of 1 GiB of zero bytes (a hole in a sparse file), then a
  // small item after it.
  const size = 1 << 30;
  const zeros = Buffer.alloc(16 << 20);
  let crc = 0;
  for (let done = 0; done < size; done += zeros.length) crc = crc32(zeros, crc);
  const path = join(dir, 'big.zoq');
  const fd = openSync(path, 'w');
  const big = storedItemHeader('big.bin', size, crc);
  writeSync(fd, Buffer.concat([kSignature, big]));
  const tailStart = kSignature.length + big.length + size;
  const tail = storedArchive([['after.txt', 'after\n']]).subarray(kSignature.length);
  ftruncateSync(fd, tailStart);
  writeSync(fd, tail, 0, tail.length, tailStart);
  closeSync(fd);
  await openArchive(view, path);
  const rows = await tableRows(view);
  assert.deepEqual(rows.map((row) => [row.name, row.cells[1]]), [['big.bin', String(size)], ['after.txt', '6']]);
  const got = await nextDownload(view, () => view.page.click('#items tr[data-name="after.txt"] .extract'));
  assert.equal(got.bytes.toString(), 'after\n');
});

test('opens from a dropped file, and sorts by a column from the keyboard', async (t) => {
  const { view } = await newView(t);
  // A drop of a file made in the page (chromium's headless drop of a file
  // from outside the page is not scriptable).
  const bytes = [...readFileSync(join(samples, 'm0.zoq'))];
  await act(view, () =>
    view.page.evaluate((content) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array(content)], 'm0.zoq'));
      document.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }, bytes));
  const listed = (await tableRows(view)).map((row) => row.name);
  assert.deepEqual(listed, ['a.txt', 'docs\\intro.txt']);
  await view.page.focus('#items th[data-key="name"] button');
  await view.page.keyboard.press('Enter');
  await view.page.keyboard.press('Enter');
  assert.deepEqual((await tableRows(view)).map((row) => row.name), ['docs\\intro.txt', 'a.txt']);
  assert.equal(await view.page.$eval('#items th[data-key="name"]', (th) => th.getAttribute('aria-sort')), 'descending');
});

// The worker is kept from ever getting the test (the page's messages to it
// are filtered), so the work is still running when Cancel is pressed.
test('cancel stops long work and opens the archive again', async (t) => {
  const { view } = await newView(t);
  await openArchive(view, join(samples, 'm0.zoq'));
  await view.page.evaluate(() => {
    const post = Worker.prototype.postMessage;
    window.unfilteredPost = post;
    Worker.prototype.postMessage = function (message, ...rest) {
      if (message.op !== 'test') post.call(this, message, ...rest);
    };
  });
  await view.page.click('#test');
  assert.equal(await view.page.$eval('body', (body) => body.dataset.state), 'busy');
  assert.equal(await view.page.$eval('#progress-line', (line) => line.hidden), false);
  assert.equal(await text(view, '#progress-label'), 'Testing');
  assert.equal(await view.page.$eval('#test', (button) => button.disabled), true);
  await act(view, () => view.page.click('#cancel'));
  assert.equal(await text(view, '#message'), 'Stopped.');
  assert.deepEqual((await tableRows(view)).map((row) => [row.name, row.cells[9]]), [['a.txt', ''], ['docs\\intro.txt', '']]);
  assert.equal(await view.page.$eval('#progress-line', (line) => line.hidden), true);
  await view.page.evaluate(() => {
    Worker.prototype.postMessage = window.unfilteredPost;
  });
  await act(view, () => view.page.click('#test'));
  assert.deepEqual((await tableRows(view)).map((row) => row.cells[9]), ['Ok', 'Ok']);
});

test('on a phone-sized screen nothing sticks out, and every control is reached with Tab', async (t) => {
  const { view } = await newView(t);
  await view.page.setViewport({ width: 390, height: 844 });
  await openArchive(view, join(samples, 'dirs.zoq'));
  const layout = await view.page.evaluate(() => ({
    width: document.documentElement.scrollWidth,
    outside: [...document.querySelectorAll('.controls > *')]
      .filter((element) => element.getBoundingClientRect().right > window.innerWidth)
      .map((element) => element.textContent.trim()),
  }));
  assert.deepEqual(layout, { width: 390, outside: [] });
  const reached = [];
  for (let i = 0; i < 24; ++i) {
    await view.page.keyboard.press('Tab');
    reached.push(await view.page.evaluate(() => document.activeElement.id || document.activeElement.className));
  }
  for (const id of ['open', 'password', 'test', 'extract-all', 'extract', 'add', 'add-folder', 'method', 'dict', 'new-name']) {
    assert.ok(reached.includes(id), `${id} in ${reached}`);
  }
});
