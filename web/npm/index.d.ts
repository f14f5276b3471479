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
  /** Threads wanted, 0 or more; the bytes never depend on it, and this build filters on the calling thread. */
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
}

export interface LoadOptions {
  /** Where windq7.wasm is, when not beside the package's index.js (a URL the environment can fetch). */
  wasmUrl?: string | URL;
  /** The bytes of windq7.wasm, when the caller has them. */
  wasmBinary?: ArrayBuffer | Uint8Array;
}

/** Loads the WebAssembly module. */
export function load(options?: LoadOptions): Promise<Windq7>;

export const METHODS: readonly ['wind', 'blast', 'stagger'];
export const DIRECTIONS: readonly ['left', 'right'];
export const MAX_WIDTH: number;
export const MAX_PLANES: number;
export const MAX_THREADS: number;
