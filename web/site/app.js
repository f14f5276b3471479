// The page: an image opened or dropped, the Parameters dialog with a live
// preview, the filter on workers with progress and Cancel, and a PNG
// download made from the filter's own bytes.
import { isPng } from './png.js';
import { DIRECTIONS, METHODS } from './windq7/description.js';

/* The dialog's control numbers: methods 100 to 102, directions 201 and 202. */
const FIRST_METHOD = 100;
const FIRST_DIRECTION = 201;
const ID_OK = 1;
const ID_CANCEL = 2;
/* At most this many pixels per band, and at least eight bands a worker:
   small enough for smooth progress and for the pool to share out evenly,
   large enough that the messages cost little. */
const BAND_PIXELS = 1 << 18;
const BANDS_PER_WORKER = 8;
const PREVIEW_ROWS = 160;
const PREVIEW_COLUMNS = 480;
const SETTINGS_KEY = 'windq7.parameters';

const $ = (id) => document.getElementById(id);

/* Only a cross-origin isolated page may share memory with its workers: there
   the image and the result lie in SharedArrayBuffers that a pool of workers
   reads and writes band by band; elsewhere one worker filters a copy. */
const isolated = self.crossOriginIsolated === true;
function poolSize() {
  if (!isolated) return 1;
  const asked = Number(new URLSearchParams(location.search).get('workers'));
  const cores = navigator.hardwareConcurrency || 4;
  return Number.isInteger(asked) && asked > 0 ? Math.min(asked, 64) : Math.min(cores, 16);
}

let requestNumber = 0;

/* A worker whose answers come back as promises. */
function startWorker() {
  const worker = new Worker(new URL('./filter-worker.js', import.meta.url), { type: 'module' });
  const pending = new Map();
  worker.onmessage = ({ data }) => {
    const waiting = pending.get(data.id);
    if (!waiting) return;
    if (data.progress !== undefined) {
      waiting.onProgress?.(data.progress);
      return;
    }
    pending.delete(data.id);
    if (data.error) waiting.reject(new Error(data.error));
    else waiting.resolve(data);
  };
  worker.onerror = (event) => {
    for (const waiting of pending.values()) waiting.reject(new Error(event.message || 'the worker failed'));
    pending.clear();
  };
  return {
    ask(message, transfer = [], onProgress = null) {
      const id = ++requestNumber;
      return new Promise((resolve, reject) => {
        pending.set(id, { resolve, reject, onProgress });
        worker.postMessage({ ...message, id }, transfer);
      });
    },
    stop() {
      worker.terminate();
      for (const waiting of pending.values()) waiting.reject(new DOMException('cancelled', 'AbortError'));
      pending.clear();
    },
  };
}

/* The workers that filter; Cancel stops them all, and the next run starts
   new ones. */
class Pool {
  constructor(size) {
    this.size = size;
    this.workers = [];
  }
  worker(i) {
    this.workers[i] ??= startWorker();
    return this.workers[i];
  }
  /* Starts every worker, so that each has its WebAssembly module loaded
     before the first band is taken. */
  warm() {
    for (let i = 0; i < this.size; ++i) this.worker(i);
  }
  cancel() {
    for (const w of this.workers) w?.stop();
    this.workers = [];
  }
}

const pool = new Pool(poolSize());
/* Decoding, the preview and the PNG download: one worker beside the pool. */
const helper = startWorker();

function sharedCopy(data) {
  if (!isolated) return data;
  const shared = new Uint8Array(new SharedArrayBuffer(data.length));
  shared.set(data);
  return shared;
}

/* Filters the whole image; each band starts from the state the rows above
   it leave, so the bytes are those of one pass from the top.  A pool's
   workers take bands from a counter they share, as the engine's threads
   do, and write them into the shared result; a lone worker gets a copy of
   the image and gives back the result.  Gives the result and the filter's
   own time: from the job's start to the last band done, by the workers'
   clocks, whatever the page's thread was busy with meanwhile (the frame
   that closes the dialog, say). */
async function filterImage(image, method, direction, onProgress) {
  const started = performance.timeOrigin + performance.now();
  const span = (answers) => Math.max(...answers.map((answer) => answer.finished)) - started;
  const { width, height, planes, data } = image;
  const bandRows = Math.max(1, Math.min(Math.ceil(BAND_PIXELS / Math.max(1, width)),
    Math.ceil(height / (pool.size * BANDS_PER_WORKER))));
  const bands = Math.ceil(height / bandRows);
  const job = { type: 'filter', width, height, planes, bandRows, method, direction, state: 1 };
  if (!isolated) {
    const copy = data.slice();
    const answer = await pool.worker(0).ask({ ...job, pixels: copy }, [copy.buffer], onProgress);
    return { result: { width, height, planes, data: answer.pixels }, filterMs: span([answer]) };
  }
  const output = new Uint8Array(new SharedArrayBuffer(data.length));
  const counter = new Int32Array(new SharedArrayBuffer(8));
  const workers = Math.min(pool.size, bands);
  const progress = setInterval(() => onProgress(Atomics.load(counter, 1) / bands), 50);
  let answers;
  try {
    answers = await Promise.all(Array.from({ length: workers }, (_, i) => pool.worker(i).ask({ ...job, pixels: data, output, counter })));
  } finally {
    clearInterval(progress);
  }
  onProgress(1);
  return { result: { width, height, planes, data: output }, filterMs: span(answers) };
}

/* RGBA for the screen: grey spread over red, green and blue; alpha 255 when
   the image has none. */
function screenPixels({ width, height, planes, data }) {
  const rgba = new Uint8ClampedArray(width * height * 4);
  const n = width * height;
  for (let i = 0, s = 0, o = 0; i < n; ++i, s += planes, o += 4) {
    if (planes <= 2) {
      rgba[o] = rgba[o + 1] = rgba[o + 2] = data[s];
      rgba[o + 3] = planes === 2 ? data[s + 1] : 255;
    } else {
      rgba[o] = data[s]; rgba[o + 1] = data[s + 1]; rgba[o + 2] = data[s + 2];
      rgba[o + 3] = planes === 4 ? data[s + 3] : 255;
    }
  }
  return new ImageData(rgba, width, height);
}

function show(canvas, image) {
  canvas.width = image.width;
  canvas.height = image.height;
  canvas.getContext('2d').putImageData(screenPixels(image), 0, 0);
}

/* ---- what the page holds ---- */

const page = {
  name: 'image',
  source: null, // the opened image
  shown: null, // what the view shows (the source or a result)
  downloadUrl: null,
  previewNumber: 0,
};

/* The page's state (for the style sheet and for scripts that drive it),
   and the status line when there is something new to say. */
function setState(state, text) {
  document.body.dataset.state = state;
  if (text !== undefined) $('status').textContent = text;
}

function loadSettings() {
  try {
    const saved = JSON.parse(localStorage.getItem(SETTINGS_KEY));
    if (saved && Number.isInteger(saved.method) && Number.isInteger(saved.direction)) return saved;
  } catch { /* no settings kept yet, or storage refused */ }
  return { method: 0, direction: 0 };
}

function saveSettings(settings) {
  try {
    localStorage.setItem(SETTINGS_KEY, JSON.stringify(settings));
  } catch { /* storage refused: the choice lasts for this page only */ }
}

/* ---- the dialog ---- */

const form = $('parameters');
const radio = (id) => form.querySelector(`input[data-id="${id}"]`);

/* The choice the dialog shows: with nothing marked in a group, OK gives its
   last button, as the dialog procedure reads its buttons. */
function dialogChoice() {
  const checked = (name) => Number(form.querySelector(`input[name="${name}"]:checked`)?.value ?? NaN);
  const m = checked('method') - FIRST_METHOD;
  const d = checked('direction') - FIRST_DIRECTION;
  return { method: m === 0 || m === 1 ? m : 2, direction: d === 0 ? 0 : 1 };
}

function openDialog() {
  const settings = loadSettings();
  for (const input of form.querySelectorAll('input[type="radio"]')) input.checked = false;
  radio(FIRST_METHOD + settings.method)?.click();
  radio(FIRST_DIRECTION + settings.direction)?.click();
  $('modal').classList.remove('hidden');
  setState('dialog');
  (form.querySelector('input[name="method"]:checked') ?? form.querySelector('input')).focus();
  updatePreview();
}

function closeDialog() {
  $('modal').classList.add('hidden');
  ++page.previewNumber;
}

/* The middle rows of the result, filtered exactly as in the whole image,
   and the middle columns of them at one pixel per pixel. */
async function updatePreview() {
  const image = page.source;
  if (!image) return;
  const number = ++page.previewNumber;
  const { method, direction } = dialogChoice();
  const rowBytes = image.width * image.planes;
  const y0 = Math.max(0, Math.floor(image.height / 2) - PREVIEW_ROWS / 2);
  const y1 = Math.min(image.height, y0 + PREVIEW_ROWS);
  const pixels = image.data.slice(y0 * rowBytes, y1 * rowBytes);
  const answer = await helper.ask({ type: 'band', width: image.width, planes: image.planes, y0, y1, method, direction,
    state: 1, pixels }, [pixels.buffer]);
  if (number !== page.previewNumber) return;
  const x0 = Math.max(0, Math.floor(image.width / 2) - PREVIEW_COLUMNS / 2);
  const x1 = Math.min(image.width, x0 + PREVIEW_COLUMNS);
  const cropped = new Uint8Array((x1 - x0) * (y1 - y0) * image.planes);
  for (let y = 0; y < y1 - y0; ++y) {
    cropped.set(answer.pixels.subarray(y * rowBytes + x0 * image.planes, y * rowBytes + x1 * image.planes),
      y * (x1 - x0) * image.planes);
  }
  show($('preview'), { width: x1 - x0, height: y1 - y0, planes: image.planes, data: cropped });
}

/* Keys as in the module's dialog: a control's underlined letter (alone or
   with Alt) presses it, Enter is OK, Escape is Cancel; Tab, Shift+Tab and
   the arrows move as the browser's own radio groups do. */
form.addEventListener('keydown', (event) => {
  if (event.ctrlKey || event.metaKey) return;
  if (event.key === 'Escape') {
    event.preventDefault();
    form.querySelector(`[data-id="${ID_CANCEL}"]`).click();
    return;
  }
  if (event.key === 'Enter') {
    const focused = document.activeElement;
    if (focused?.tagName === 'BUTTON') return; // Enter presses the focused button itself
    event.preventDefault();
    form.requestSubmit();
    return;
  }
  if (event.key.length !== 1) return;
  const target = form.querySelector(`[data-mnemonic="${event.key.toUpperCase()}"]`);
  if (!target) return;
  event.preventDefault();
  const input = target.querySelector('input') ?? target;
  input.focus();
  input.click();
});

form.addEventListener('change', () => updatePreview());
form.querySelector(`[data-id="${ID_CANCEL}"]`).addEventListener('click', () => {
  closeDialog();
  setState(page.shown === page.source ? 'ready' : 'done', 'Cancelled: nothing was changed.');
});
form.addEventListener('submit', (event) => {
  event.preventDefault();
  const settings = dialogChoice();
  saveSettings(settings);
  closeDialog();
  runFilter(settings);
});

/* ---- filtering ---- */

async function runFilter({ method, direction }) {
  const image = page.source;
  const started = performance.now();
  setState('filtering', `Filtering with ${METHODS[method]}, ${DIRECTIONS[direction]}…`);
  $('progress').value = 0;
  // Progress and Cancel only where the wait can be felt.
  const showBusy = setTimeout(() => $('busy').classList.remove('hidden'), 150);
  $('wind').disabled = true;
  hideDownload();
  let result;
  try {
    let filterMs;
    ({ result, filterMs } = await filterImage(image, method, direction, (fraction) => { $('progress').value = fraction; }));
    document.body.dataset.filterOnlyMs = filterMs.toFixed(1);
  } catch (error) {
    clearTimeout(showBusy);
    $('busy').classList.add('hidden');
    // Another image opened meanwhile stopped this run: that one now speaks.
    if (page.source !== image) return;
    $('wind').disabled = false;
    if (error.name === 'AbortError') setState(page.shown === page.source ? 'ready' : 'done', 'Cancelled: nothing was changed.');
    else setState('error', `The filter failed: ${error.message}`);
    return;
  }
  clearTimeout(showBusy);
  $('busy').classList.add('hidden');
  if (page.source !== image) return;
  show($('view'), result);
  page.shown = result;
  await new Promise(requestAnimationFrame);
  const ms = Math.round(performance.now() - started);
  document.body.dataset.filterMs = String(ms);
  $('wind').disabled = false;
  const megapixels = (image.width * image.height / 1e6).toFixed(1);
  setState('done', `${METHODS[method]}, ${DIRECTIONS[direction]}: ${megapixels} MP in ${ms} ms on ` +
    `${pool.size === 1 ? 'one worker' : `${pool.size} workers`}. Preparing the PNG…`);
  offerDownload(result, `${page.name}-${METHODS[method]}-${DIRECTIONS[direction]}.png`);
}

$('stop').addEventListener('click', () => pool.cancel());

function hideDownload() {
  $('download').classList.add('hidden');
  if (page.downloadUrl) URL.revokeObjectURL(page.downloadUrl);
  page.downloadUrl = null;
}

async function offerDownload(result, name) {
  const copy = { ...result, data: result.data.slice() };
  const { png } = await helper.ask({ type: 'encode', image: copy }, [copy.data.buffer]);
  if (page.shown !== result) return;
  page.downloadUrl = URL.createObjectURL(new Blob([png], { type: 'image/png' }));
  const link = $('download');
  link.href = page.downloadUrl;
  link.download = name;
  link.classList.remove('hidden');
  $('status').textContent = $('status').textContent.replace(' Preparing the PNG…', '');
}

/* ---- opening images ---- */

async function openImage(blob, name) {
  closeDialog();
  pool.cancel();
  hideDownload();
  setState('loading', `Reading ${name}…`);
  let image;
  try {
    const bytes = new Uint8Array(await blob.arrayBuffer());
    if (isPng(bytes)) {
      ({ image } = await helper.ask({ type: 'decode', bytes }, [bytes.buffer]));
    } else {
      const bitmap = await createImageBitmap(blob, { premultiplyAlpha: 'none', colorSpaceConversion: 'none' });
      ({ image } = await helper.ask({ type: 'bitmap', bitmap }, [bitmap]));
    }
  } catch (error) {
    setState('error', `Cannot read ${name}: ${error.message}`);
    return;
  }
  image.data = sharedCopy(image.data);
  pool.warm();
  page.name = name.replace(/\.[^.]*$/, '') || 'image';
  page.source = image;
  page.shown = image;
  show($('view'), image);
  $('hint').classList.add('hidden');
  $('wind').disabled = false;
  setState('ready', `${name}: ${image.width} × ${image.height}, ${image.planes} plane${image.planes > 1 ? 's' : ''}` +
    (isPng(new Uint8Array(await blob.slice(0, 8).arrayBuffer())) ? '' : ' (decoded by the browser)'));
  openDialog();
}

$('file').addEventListener('change', (event) => {
  const file = event.target.files[0];
  if (file) openImage(file, file.name);
  event.target.value = '';
});
$('sample').addEventListener('click', async () => {
  const response = await fetch('astronaut.png');
  openImage(await response.blob(), 'astronaut.png');
});
$('wind').addEventListener('click', () => { if (page.source) openDialog(); });

const drop = $('drop');
drop.addEventListener('dragover', (event) => {
  event.preventDefault();
  drop.classList.add('dragging');
});
drop.addEventListener('dragleave', () => drop.classList.remove('dragging'));
drop.addEventListener('drop', (event) => {
  event.preventDefault();
  drop.classList.remove('dragging');
  const file = event.dataTransfer.files[0];
  if (file) openImage(file, file.name);
});

$('mode').textContent = isolated
  ? `Cross-origin isolated: the filter runs on a pool of ${pool.size} workers.`
  : 'Served without cross-origin isolation: the filter runs on one worker (scripts/serve --isolated gives a pool).';
setState('empty');
