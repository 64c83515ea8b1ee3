// The page: the controls, the item table and the downloads. All archive work
// is done by the worker, whose script is the text of #worker-source (a page
// opened from file:// may start a worker only from a blob: URL).
'use strict';
(() => {
  const $ = (id) => document.getElementById(id);
  const ui = {
    open: $('open'),
    password: $('password'),
    test: $('test'),
    extractAll: $('extract-all'),
    progressLine: $('progress-line'),
    progress: $('progress'),
    progressLabel: $('progress-label'),
    cancel: $('cancel'),
    message: $('message'),
    items: $('items'),
    caption: $('archive-name'),
    summary: $('summary'),
    add: $('add'),
    addFolder: $('add-folder'),
    method: $('method'),
    dict: $('dict'),
    newName: $('new-name'),
    clear: $('clear'),
    download: $('download'),
    newItems: $('new-items'),
  };

  const kAttributeLetters = [
    [0x10, 'D'],
    [0x01, 'R'],
    [0x02, 'H'],
    [0x04, 'S'],
    [0x20, 'A'],
  ];
  // Statuses of zoq.h the page words itself.
  const ZOQ_OK = 0;
  const ZOQ_ECRC = 5;
  const kOpenErrors = {
    2: 'could not be found',
    3: 'is not a .ZOQ archive',
    4: 'is damaged: an item header does not match its check sum (Bad archive file header)',
    10: 'could not be read',
    11: 'is too large for the memory this browser gives the page',
  };

  let worker = null;
  let busy = false;
  // After a failure in the worker: a new worker, with the archive opened
  // again, once the old one is idle; the failure's words stay shown.
  let restart = false;
  let keepMessage = false;
  let archiveFile = null;
  let items = [];
  let sort = { key: null, direction: 1 };
  const rows = new Map(); // item index -> <tr>
  const newFiles = new Map(); // stored path ('/') -> File

  // ------------------------------------------------------------ helpers

  function say(text, isError) {
    ui.message.textContent = text;
    ui.message.classList.toggle('error', Boolean(isError));
  }

  function ratio(part, whole) {
    if (part === whole || whole === 0) return 100;
    return Math.floor((part * 100) / whole);
  }

  function count(n, noun) {
    return `${n} ${noun}${n === 1 ? '' : 's'}`;
  }

  function pad(n, width) {
    return String(n).padStart(width, '0');
  }

  // A stored FILETIME (whole seconds since 1601, local time as stored) as
  // "YYYY-MM-DD HH:MM", without any time-zone change; "" for no time.
  function timeText(seconds1601) {
    if (seconds1601 < 0) return '';
    const d = new Date((seconds1601 - 11644473600) * 1000);
    return `${pad(d.getUTCFullYear(), 4)}-${pad(d.getUTCMonth() + 1, 2)}-${pad(d.getUTCDate(), 2)} ` +
      `${pad(d.getUTCHours(), 2)}:${pad(d.getUTCMinutes(), 2)}`;
  }

  function attributeText(attributes) {
    return kAttributeLetters.map(([bit, letter]) => ((attributes & bit) !== 0 ? letter : '.')).join('');
  }

  function localTimeText(ms) {
    const d = new Date(ms);
    return `${pad(d.getFullYear(), 4)}-${pad(d.getMonth() + 1, 2)}-${pad(d.getDate(), 2)} ` +
      `${pad(d.getHours(), 2)}:${pad(d.getMinutes(), 2)}`;
  }

  function cell(row, text, className) {
    const td = row.insertCell();
    td.textContent = text;
    if (className) td.className = className;
    return td;
  }

  function saveBlob(blob, name) {
    const url = URL.createObjectURL(blob);
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  function password() {
    return ui.password.value === '' ? null : ui.password.value;
  }

  // ------------------------------------------------------------ worker

  function startWorker() {
    const source = $('worker-source').textContent;
    const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
    worker = new Worker(url);
    URL.revokeObjectURL(url);
    worker.onmessage = (event) => onWorkerMessage(event.data);
    worker.onerror = (event) => {
      event.preventDefault();
      finish();
      say('The archiver stopped: ' + (event.message || 'an unknown error') + '. Reload the page to start it again.',
        true);
    };
  }

  function run(message, label) {
    if (busy) return;
    busy = true;
    document.body.dataset.state = 'busy';
    updateButtons();
    ui.progress.value = 0;
    ui.progressLabel.textContent = label;
    ui.progressLine.hidden = false;
    worker.postMessage(message);
  }

  function finish() {
    busy = false;
    ui.progressLine.hidden = true;
    document.body.dataset.state = 'ready';
    document.body.dataset.runs = String(Number(document.body.dataset.runs) + 1);
    updateButtons();
  }

  function updateButtons() {
    const open = items.length > 0;
    ui.test.disabled = busy || !open;
    ui.extractAll.disabled = busy || !open;
    ui.download.disabled = busy || newFiles.size === 0;
    ui.clear.disabled = busy || newFiles.size === 0;
    ui.open.disabled = busy;
    for (const button of ui.items.querySelectorAll('button.extract')) button.disabled = busy;
  }

  function onWorkerMessage(m) {
    switch (m.op) {
      case 'progress':
        ui.progress.value = m.total > 0 ? m.done / m.total : 1;
        ui.progressLabel.textContent = m.label;
        break;
      case 'opened':
        showArchive(m);
        break;
      case 'open-failed':
        keepMessage = false;
        clearTable();
        ui.caption.textContent = 'No archive open';
        say(`“${m.name}” ${kOpenErrors[m.status] || 'cannot be opened: ' + m.text}. Nothing was changed.`, true);
        break;
      case 'tested-item':
        showItemStatus(m);
        break;
      case 'tested':
        showTestSummary(m);
        break;
      case 'download':
        saveBlob(m.blob, m.name);
        if (m.result) showItemStatus(m.result);
        say(`Saved “${m.name}” (${m.blob.size} bytes).`);
        break;
      case 'extract-failed': {
        showItemStatus(m);
        const item = items[m.index];
        say(`“${item.name}” was not extracted: ${failureWords(item, m)}.`, true);
        break;
      }
      case 'extract-refused':
        say(`“${items[m.index].name}” is not extracted: ${m.reason}.`, true);
        break;
      case 'download-all':
        for (const result of m.results) showItemStatus(result);
        saveBlob(m.blob, m.name);
        showExtractSummary(m);
        break;
      case 'failed':
        restart = true;
        say((m.outOfMemory ? 'Not enough memory for this in the browser: ' : 'Something went wrong: ') + m.message +
          '. Nothing was changed.', true);
        break;
      case 'idle':
        finish();
        if (restart) {
          restart = false;
          worker.terminate();
          startWorker();
          keepMessage = true;
          if (archiveFile) openFile(archiveFile);
        }
        break;
    }
  }

  // ------------------------------------------------------------ archive

  function clearTable() {
    items = [];
    rows.clear();
    ui.items.tBodies[0].replaceChildren();
    ui.items.tFoot.replaceChildren();
    ui.summary.textContent = '';
    updateButtons();
  }

  function showArchive(m) {
    clearTable();
    items = m.items.map((item) => ({ ...item, ratio: ratio(item.packed, item.original), status: '' }));
    ui.caption.textContent = `${m.name} (${m.size} bytes)`;
    const body = ui.items.tBodies[0];
    for (const item of items) {
      const row = document.createElement('tr');
      row.dataset.name = item.name;
      cell(row, item.name, 'name');
      cell(row, String(item.original), 'number original');
      cell(row, String(item.packed), 'number packed');
      cell(row, item.ratio + '%', 'number ratio');
      cell(row, timeText(item.written), 'modified');
      cell(row, attributeText(item.attributes), 'attributes');
      cell(row, String(item.method), 'number method');
      cell(row, String(item.dict), 'number dict');
      cell(row, item.garbled ? '*' : '', 'garbled');
      cell(row, '', 'status');
      const action = row.insertCell();
      action.className = 'action';
      if (item.unsafe) {
        const note = document.createElement('span');
        note.className = 'refused';
        note.textContent = 'not extracted: ' + item.unsafe;
        action.append(note);
      } else {
        const button = document.createElement('button');
        button.type = 'button';
        button.className = 'extract';
        button.textContent = 'Extract';
        button.setAttribute('aria-label', 'Extract ' + item.name);
        button.addEventListener('click', () =>
          run({ op: 'extract', index: item.index, password: password() }, 'Extracting ' + item.name));
        action.append(button);
      }
      rows.set(item.index, row);
      body.append(row);
    }
    const totalOriginal = items.reduce((sum, item) => sum + item.original, 0);
    const totalPacked = items.reduce((sum, item) => sum + item.packed, 0);
    const foot = ui.items.tFoot.insertRow();
    foot.className = 'totals';
    cell(foot, `${items.length} files`, 'name');
    cell(foot, String(totalOriginal), 'number original');
    cell(foot, String(totalPacked), 'number packed');
    cell(foot, ratio(totalPacked, totalOriginal) + '%', 'number ratio');
    if (sort.key) sortRows();
    const garbled = items.filter((item) => item.garbled).length;
    const refused = items.filter((item) => item.unsafe).length;
    if (m.damagedAt >= 0) {
      // As zoq32 v: the items before the damaged header, then the damage.
      keepMessage = false;
      say(`“${m.name}” is damaged from byte ${m.damagedAt} on: an item header there is cut off or does not ` +
        `match its check sum (Bad archive file header); ${items.length === 0 ? 'no item comes' :
        count(items.length, 'item') + (items.length === 1 ? ' comes' : ' come')} before it.`, true);
      updateButtons();
      return;
    }
    if (keepMessage) {
      keepMessage = false;
      updateButtons();
      return;
    }
    say(`${items.length === 0 ? 'No files' : count(items.length, 'item')} in “${m.name}”` +
      (garbled ? `; ${garbled} garbled (enter the password to test or extract them)` : '') +
      (refused ? `; ${refused} with a name that is not extracted` : '') + '.');
    updateButtons();
  }

  function failureWords(item, result) {
    if (result.status === ZOQ_ECRC) {
      return item.garbled ? 'CRC error (a wrong or missing password, or damaged data)' : 'CRC error (damaged data)';
    }
    return result.detail || result.text;
  }

  function showItemStatus(result) {
    const row = rows.get(result.index);
    const item = items[result.index];
    if (!row || !item) return;
    item.status = result.status === ZOQ_OK ? 'Ok' : result.status === ZOQ_ECRC ? 'CRC error' : result.detail || result.text;
    const td = row.querySelector('td.status');
    td.textContent = item.status;
    td.classList.toggle('ok', result.status === ZOQ_OK);
    td.classList.toggle('bad', result.status !== ZOQ_OK);
  }

  function showTestSummary(m) {
    const garbledFailed = items.filter((item) => item.garbled && item.status !== 'Ok').length;
    let text = m.failed === 0 ? `All ${count(m.count, 'item')} Ok.` : `${m.failed} of ${count(m.count, 'item')} failed the test.`;
    if (garbledFailed > 0) {
      text += password() ? ' The password may be wrong.' : ' Garbled items need the password.';
    }
    ui.summary.textContent = text;
    say(m.failed !== 0 ? text : '', m.failed !== 0);
  }

  function showExtractSummary(m) {
    const damaged = m.results.filter((r) => r.status !== ZOQ_OK).length;
    let text = `${count(m.added, 'item')} saved in “${m.name}”.`;
    if (damaged) text += ` ${damaged} damaged left out.`;
    if (m.refused.length) text += ` ${m.refused.length} left out for their names: ` +
      m.refused.map((r) => `“${r.name}” (${r.reason})`).join(', ') + '.';
    ui.summary.textContent = text;
    say(damaged + m.refused.length > 0 ? text : '', true);
  }

  function openFile(file) {
    if (!file || busy) return;
    archiveFile = file;
    run({ op: 'open', file }, 'Opening ' + file.name);
  }

  function sortValue(item, key) {
    if (key === 'garbled') return item.garbled ? 1 : 0;
    return item[key];
  }

  function sortRows() {
    const { key, direction } = sort;
    const ordered = [...items].sort((a, b) => {
      const x = sortValue(a, key);
      const y = sortValue(b, key);
      const order = typeof x === 'string' ? x.localeCompare(y) : x - y;
      return order * direction || a.index - b.index;
    });
    const body = ui.items.tBodies[0];
    for (const item of ordered) body.append(rows.get(item.index));
    for (const th of ui.items.tHead.rows[0].cells) {
      if (!th.dataset.key) continue;
      th.setAttribute('aria-sort', th.dataset.key !== key ? 'none' : direction > 0 ? 'ascending' : 'descending');
    }
  }

  // ------------------------------------------------------------ new archive

  function addFiles(fileList) {
    for (const file of fileList) {
      const path = file.webkitRelativePath || file.name;
      newFiles.set(path, file);
    }
    const body = ui.newItems.tBodies[0];
    body.replaceChildren();
    for (const [path, file] of newFiles) {
      const row = body.insertRow();
      row.dataset.name = path.replace(/\//g, '\\');
      cell(row, row.dataset.name, 'name');
      cell(row, String(file.size), 'number');
      cell(row, localTimeText(file.lastModified));
    }
    updateButtons();
  }

  function createArchive() {
    let name = ui.newName.value.trim() || 'new.ZOQ';
    if (!/\.zoq$/i.test(name)) name += '.ZOQ';
    const files = [...newFiles].map(([path, file]) => ({ path, file }));
    run({
      op: 'create',
      files,
      method: Number(ui.method.value),
      dict: Number(ui.dict.value),
      password: password(),
      name,
    }, 'Creating ' + name);
  }

  // ------------------------------------------------------------ wiring

  ui.open.addEventListener('change', () => {
    openFile(ui.open.files[0]);
    ui.open.value = '';
  });
  ui.test.addEventListener('click', () => run({ op: 'test', password: password() }, 'Testing'));
  ui.extractAll.addEventListener('click', () => run({ op: 'extract-all', password: password() }, 'Extracting'));
  ui.cancel.addEventListener('click', () => {
    worker.terminate();
    startWorker();
    finish();
    say('Stopped.');
    keepMessage = true;
    if (archiveFile) openFile(archiveFile);
  });
  for (const th of ui.items.tHead.rows[0].cells) {
    if (!th.dataset.key) continue;
    th.querySelector('button').addEventListener('click', () => {
      sort = { key: th.dataset.key, direction: sort.key === th.dataset.key ? -sort.direction : 1 };
      sortRows();
    });
  }
  ui.add.addEventListener('change', () => {
    addFiles(ui.add.files);
    ui.add.value = '';
  });
  ui.addFolder.addEventListener('change', () => {
    addFiles(ui.addFolder.files);
    ui.addFolder.value = '';
  });
  ui.clear.addEventListener('click', () => {
    newFiles.clear();
    addFiles([]);
  });
  ui.download.addEventListener('click', createArchive);

  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    document.body.classList.add('dragging');
  });
  document.addEventListener('dragleave', (event) => {
    if (event.relatedTarget === null) document.body.classList.remove('dragging');
  });
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    document.body.classList.remove('dragging');
    const file = event.dataTransfer && event.dataTransfer.files[0];
    if (file) openFile(file);
  });
  window.addEventListener('error', (event) => say('Something went wrong on the page: ' + event.message, true));

  try {
    startWorker();
    document.body.dataset.state = 'ready';
    updateButtons();
  } catch (e) {
    say('This browser cannot run the archiver here: ' + e.message, true);
  }
})();
