// The Wind filter in WebAssembly: the windfx engine's own kernels, so that
// every result is byte for byte what windfx and the plug-in give.
import createWindq7 from './windq7.mjs';
import { DIRECTIONS, MAX_PLANES, MAX_THREADS, MAX_WIDTH, METHODS } from './description.js';

export { DIRECTIONS, MAX_PLANES, MAX_THREADS, MAX_WIDTH, METHODS };

const UINT32_LIMIT = 2 ** 32;
const RESULT_OK = 0;

function isNode() {
  return typeof process === 'object' && process !== null && typeof process.versions?.node === 'string' &&
    typeof window === 'undefined';
}

/* Node 20 cannot fetch a file URL, so there the loader reads the bytes of
   windq7.wasm itself; a browser fetches it from beside this file. */
async function moduleOptions(options) {
  const wasmUrl = options.wasmUrl ?? new URL('./windq7.wasm', import.meta.url);
  if (options.wasmBinary !== undefined) return { wasmBinary: options.wasmBinary };
  if (isNode() && String(wasmUrl).startsWith('file:')) {
    const { readFile } = await import('node:fs/promises');
    return { wasmBinary: await readFile(wasmUrl) };
  }
  return { locateFile: (file) => (file.endsWith('.wasm') ? String(wasmUrl) : file) };
}

/* Threads need memory shared between workers: SharedArrayBuffer, which a
   browser offers only to a cross-origin isolated page, and WebAssembly's
   shared memory. */
function canShareMemory() {
  if (typeof SharedArrayBuffer !== 'function') return false;
  try {
    return new WebAssembly.Memory({ initial: 1, maximum: 1, shared: true }).buffer instanceof SharedArrayBuffer;
  } catch {
    return false;
  }
}

/* The most threads a module gets when the caller names none: one a
   processor, up to DEFAULT_THREADS_LIMIT (each is a worker started as the
   module loads). */
const DEFAULT_THREADS_LIMIT = 16;
async function processorCount() {
  if (isNode()) return (await import('node:os')).availableParallelism();
  return globalThis.navigator?.hardwareConcurrency || 1;
}

/* The module on threads, with a pool of `threads - 1` workers beside the
   calling thread, started before it resolves.  Node and the web have their
   own glue (web/CMakeLists.txt) over the one .wasm; a worker of the pool
   loads the glue again, from mainScriptUrlOrBlob.  Node's workers are not
   left to keep a finished program running. */
async function loadThreaded(threads) {
  const here = (file) => new URL(`./${file}`, import.meta.url);
  const options = { threadPool: threads - 1 };
  let glue;
  if (isNode()) {
    const [{ readFile }, { fileURLToPath }] = await Promise.all([import('node:fs/promises'), import('node:url')]);
    glue = here('windq7-threads-node.mjs');
    options.wasmBinary = await readFile(here('windq7-threads.wasm'));
    const worker = fileURLToPath(here('windq7-threads-node.worker.cjs'));
    options.locateFile = (file) => (file.endsWith('.worker.js') ? worker : file);
  } else {
    glue = here('windq7-threads.mjs');
    options.locateFile = (file) => String(here(file.endsWith('.wasm') ? 'windq7-threads.wasm' : 'windq7-threads.worker.js'));
  }
  options.mainScriptUrlOrBlob = String(glue);
  const { default: create } = await import(String(glue));
  const module = await create(options);
  if (isNode()) for (const worker of module.PThread.unusedWorkers) worker.unref();
  return module;
}

function checkInteger(name, value, low, high) {
  if (typeof value !== 'number' || !Number.isInteger(value)) {
    throw new TypeError(`${name} must be a whole number, not ${describe(value)}`);
  }
  if (value < low || value > high) {
    throw new RangeError(`${name} must be ${low} to ${high}, not ${value}`);
  }
  return value;
}

function checkOptions(options) {
  if (options === null || typeof options !== 'object') {
    throw new TypeError(`options must be an object, not ${describe(options)}`);
  }
  return options;
}

function describe(value) {
  if (typeof value === 'string') return JSON.stringify(value);
  if (value === null || (typeof value !== 'object' && typeof value !== 'function')) return String(value);
  return value.constructor?.name ?? typeof value;
}

/* A method or direction by its number or its name. */
function choice(name, value, names) {
  if (typeof value === 'string') {
    const index = names.indexOf(value);
    if (index < 0) throw new RangeError(`${name} must be one of ${names.join(', ')}, not ${JSON.stringify(value)}`);
    return index;
  }
  if (typeof value !== 'number') {
    throw new TypeError(`${name} must be a name (${names.join(', ')}) or a number, not ${describe(value)}`);
  }
  return checkInteger(name, value, 0, names.length - 1);
}

/* The generator state: a 32-bit unsigned number. */
function checkState(value) {
  return checkInteger('state', value, 0, UINT32_LIMIT - 1);
}

/* The area to filter as [top, left, bottom, right] or {top, left, bottom,
   right}: rows top to bottom - 1, columns left to right - 1, as windfx's
   --rect; it must lie inside the image and hold a pixel. */
function checkRect(rect, width, height) {
  if (rect === undefined || rect === null) return [0, 0, height, width];
  let sides;
  if (Array.isArray(rect)) {
    if (rect.length !== 4) throw new TypeError(`rect must have four numbers [top, left, bottom, right], not ${rect.length}`);
    sides = rect;
  } else if (typeof rect === 'object') {
    sides = [rect.top, rect.left, rect.bottom, rect.right];
  } else {
    throw new TypeError(`rect must be [top, left, bottom, right] or {top, left, bottom, right}, not ${describe(rect)}`);
  }
  const names = ['rect.top', 'rect.left', 'rect.bottom', 'rect.right'];
  for (let i = 0; i < 4; ++i) {
    if (typeof sides[i] !== 'number' || !Number.isInteger(sides[i])) {
      throw new TypeError(`${names[i]} must be a whole number, not ${describe(sides[i])}`);
    }
  }
  const [top, left, bottom, right] = sides;
  if (bottom <= top || right <= left) {
    throw new RangeError(`rect ${sides.join(',')} is empty (bottom must exceed top and right exceed left)`);
  }
  if (top < 0 || left < 0 || bottom > height || right > width) {
    throw new RangeError(`rect ${sides.join(',')} lies outside the ${width}x${height} image`);
  }
  return sides;
}

function checkData(data, width, height, planes) {
  if (!(data instanceof Uint8Array || data instanceof Uint8ClampedArray)) {
    throw new TypeError(`data must be a Uint8Array or Uint8ClampedArray, not ${describe(data)}`);
  }
  const expected = width * height * planes;
  if (data.length !== expected) {
    throw new RangeError(`data holds ${data.length} bytes; a ${width}x${height} image of ${planes} planes needs ${expected}`);
  }
}

/* Where the result goes: a new array, or the caller's `output` of the
   image's size (which may be `data` itself, or lie in a SharedArrayBuffer). */
function checkOutput(output, bytes) {
  if (output === undefined) return null;
  if (!(output instanceof Uint8Array || output instanceof Uint8ClampedArray)) {
    throw new TypeError(`output must be a Uint8Array or Uint8ClampedArray, not ${describe(output)}`);
  }
  if (output.length !== bytes) {
    throw new RangeError(`output holds ${output.length} bytes; the image has ${bytes}`);
  }
  return output;
}

class Windq7 {
  #module;
  #threads;

  constructor(module, threads) {
    this.#module = module;
    this.#threads = threads;
  }

  /** The most threads apply() uses: 1 where memory cannot be shared. */
  get threads() {
    return this.#threads;
  }

  /* The module's memory as bytes.  On threads the memory may have grown
     on another thread, which leaves this thread's HEAPU8 short of it. */
  #heap() {
    const m = this.#module;
    return m.wasmMemory ? new Uint8Array(m.wasmMemory.buffer) : m.HEAPU8;
  }

  /**
   * Filters a copy of an image: `height` rows of `width` pixels of `planes`
   * bytes each, rows packed, and returns the copy.  `data` is left alone,
   * unless it is also `options.output`, the array the copy is written to
   * instead of a new one.
   */
  apply(data, width, height, planes, method, direction, options = {}) {
    checkInteger('width', width, 0, MAX_WIDTH);
    checkInteger('height', height, 0, Math.floor((UINT32_LIMIT - 1) / Math.max(1, width)));
    checkInteger('planes', planes, 1, MAX_PLANES);
    checkData(data, width, height, planes);
    const methodNumber = choice('method', method, METHODS);
    const directionNumber = choice('direction', direction, DIRECTIONS);
    const { state = 1, threads = 1, rect, output } = checkOptions(options);
    checkState(state);
    // The bytes do not depend on the thread count; 0 asks for all the
    // module has.
    checkInteger('threads', threads, 0, MAX_THREADS);
    const used = threads === 0 ? this.#threads : Math.min(threads, this.#threads);
    const target = checkOutput(output, data.length);
    if (width === 0 || height === 0) return target ?? new Uint8Array(data);
    const [top, left, bottom, right] = checkRect(rect, width, height);

    const m = this.#module;
    const bytes = data.length;
    const pixels = m._malloc(bytes);
    const statePointer = m._malloc(4);
    if (pixels === 0 || statePointer === 0) {
      m._free(pixels);
      m._free(statePointer);
      throw new RangeError(`data of ${bytes} bytes does not fit the WebAssembly memory`);
    }
    try {
      const heap = this.#heap();
      heap.set(data, pixels);
      new DataView(heap.buffer).setUint32(statePointer, state, true);
      const rowBytes = width * planes;
      const origin = pixels + top * rowBytes + left * planes;
      const code = m._windq7_filter_rows(origin, rowBytes, right - left, bottom - top, planes, 0, bottom - top,
        methodNumber, directionNumber, statePointer, used);
      if (code !== RESULT_OK) throw new RangeError(m.UTF8ToString(m._windq7_error_text(code)));
      // A new array costs more than the filter's own time on a fast pass:
      // its memory is fresh, and the system hands it out page by page.
      if (target === null) return heap.slice(pixels, pixels + bytes);
      target.set(heap.subarray(pixels, pixels + bytes));
      return target;
    } finally {
      m._free(statePointer);
      m._free(pixels);
    }
  }

  /** The generator state `rows` rows of `width` pixels after `state`. */
  advanceState(state, width, rows) {
    checkState(state);
    checkInteger('width', width, 0, MAX_WIDTH);
    checkInteger('rows', rows, 0, Number.MAX_SAFE_INTEGER);
    return this.#module._windq7_advance_state(state, width, BigInt(rows)) >>> 0;
  }
}

/**
 * Loads the WebAssembly module.  `options.threads` is the most threads
 * apply() may use, the calling one included (by default one a processor, up
 * to 16); where memory can be shared, more than one loads the module on
 * threads, with a worker for each thread beyond the first.  Elsewhere, or
 * when `options.wasmUrl` or `options.wasmBinary` give windq7.wasm from
 * elsewhere than beside this file, the module runs on one thread.
 */
export async function load(options = {}) {
  checkOptions(options);
  const threads = options.threads === undefined
    ? Math.min(await processorCount(), DEFAULT_THREADS_LIMIT)
    : checkInteger('threads', options.threads, 1, MAX_THREADS);
  const own = options.wasmUrl === undefined && options.wasmBinary === undefined;
  if (threads > 1 && own && canShareMemory()) return new Windq7(await loadThreaded(threads), threads);
  return new Windq7(await createWindq7(await moduleOptions(options)), 1);
}
