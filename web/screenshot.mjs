// The README's picture of the page: a sample archive opened and tested, in
// headless chromium at a desktop width (make web-screenshot).
//
//   node web/screenshot.mjs <output.png>
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { act, launchBrowser, openArchive, openPage, sourceDir } from './tests/support.mjs';

const output = process.argv[2];
const downloads = mkdtempSync(join(tmpdir(), 'zoq-web-shot-'));
const browser = await launchBrowser();
try {
  const view = await openPage(browser, downloads);
  await view.page.setViewport({ width: 960, height: 620, deviceScaleFactor: 1 });
  await openArchive(view, join(sourceDir, 'tests', 'sample_archives', 'samples', 'dirs.zoq'));
  await act(view, () => view.page.click('#test'));
  await view.page.screenshot({ path: output });
} finally {
  await browser.close();
  rmSync(downloads, { recursive: true, force: true });
}
