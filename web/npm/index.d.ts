/** A method by name or number: "wind" 0, "blast" 1, "stagger" 2. */
export type Method = 'wind' | 'blast' | 'stagger' | 0 | 1 | 2;
/** A direction by name or number: "left" 0, "right" 1. */
export type Direction = 'left' | 'right' | 0 | 1;

/** The area to filter, as windfx's --rect: rows top to bottom - 1, columns left to right - 1. */
export type Rect = [top: number, left: number, bottom: number, right: number] |
  { top: number; left: number; bottom: number; right: number };

export interface ApplyOptions {
  /** The generator state before the first row filtered, 0 to 2^32 - 1; 1 (the default) as for a fresh module. */
  state?: number;
  /**
   * Threads wanted, the calling one included: 1 (the default), up to the module's `threads`, or 0 for all of
   * them.  The bytes never depend on it.
   */
  threads?: number;
  /** Only this area is filtered; the rest is copied unchanged. */
  rect?: Rect;
  /**
   * The array the result is written to and returned, instead of a new one: as many bytes as `data`
   * (it may be `data` itself, to filter in place, or lie in a SharedArrayBuffer).
   */
  output?: Uint8Array | Uint8ClampedArray;
}

export interface Windq7 {
  /**
   * Filters a copy of an image of `height` rows of `width` pixels (0 to 32767) of `planes` bytes
   * (1 to 128; 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA), rows packed, and returns it; `data` is left
   * alone (or written over when it is also `options.output`).  The bytes are those windfx gives.  Throws TypeError for an argument of the wrong kind and
   * RangeError for one out of range, naming the argument.
   */
  apply(data: Uint8Array | Uint8ClampedArray, width: number, height: number, planes: number,
        method: Method, direction: Direction, options: ApplyOptions & { output: Uint8ClampedArray }): Uint8ClampedArray;
  apply(data: Uint8Array | Uint8ClampedArray, width: number, height: number, planes: number,
        method: Method, direction: Direction, options?: ApplyOptions): Uint8Array;
  /** The generator state after `rows` rows of `width` pixels (each pixel draws one number) from `state`. */
  advanceState(state: number, width: number, rows: number): number;
  /** The most threads apply() uses: 1 where memory cannot be shared (a page that is not cross-origin isolated). */
  readonly threads: number;
}

export interface LoadOptions {
  /**
   * The most threads apply() may use, 1 to 1024, the calling one included: by default one a processor, up to
   * 16.  More than one loads the module on threads, with a worker for each beyond the first, where memory
   * can be shared (Node; a cross-origin isolated page); elsewhere the module runs on one thread.
   */
  threads?: number;
  /** Where windq7.wasm is, when not beside the package's index.js (a URL the environment can fetch); one thread. */
  wasmUrl?: string | URL;
  /** The bytes of windq7.wasm, when the caller has them; one thread. */
  wasmBinary?: ArrayBuffer | Uint8Array;
}

/** Loads the WebAssembly module. */
export function load(options?: LoadOptions): Promise<Windq7>;

export const METHODS: readonly ['wind', 'blast', 'stagger'];
export const DIRECTIONS: readonly ['left', 'right'];
export const MAX_WIDTH: number;
export const MAX_PLANES: number;
export const MAX_THREADS: number;
