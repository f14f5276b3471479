// What the web tests share: where the builds are, windfx run on a file, and
// small images of every kind.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { deflateSync } from 'node:zlib';
import { decodePng, encodePng } from '../../web/site/png.js';

export const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const webBuild = resolve(process.env.WINDQ7_WEB_BUILD ?? join(root, 'build-web'));
export const packageDir = join(webBuild, 'npm', 'windq7');
export const siteDir = join(webBuild, 'site');

/* windfx of the native build (WINDQ7_BUILD names another build folder). */
export const windfx = resolve(process.env.WINDQ7_BUILD ?? join(root, 'build'), 'windfx');

/* Why the tests cannot run, or null. */
export function missing() {
  for (const file of ['windq7.wasm', 'windq7-threads.wasm']) {
    if (!existsSync(join(packageDir, file))) return `no ${file} in the web build ${webBuild} (run scripts/web)`;
  }
  if (!existsSync(windfx)) return `no windfx at ${windfx} (build the project first)`;
  return null;
}

/* A folder of the test's own, removed when the test process ends. */
export function scratch() {
  const dir = mkdtempSync(join(tmpdir(), 'windq7-web-'));
  process.on('exit', () => rmSync(dir, { recursive: true, force: true }));
  return dir;
}

let outputs = null;
let outputNumber = 0;

/* windfx's bytes for a PNG file: the decoded pixels of its PNG output. */
export async function windfxPixels(inputPath, args) {
  outputs ??= scratch();
  const out = join(outputs, `windfx-${++outputNumber}.png`);
  execFileSync(windfx, [inputPath, out, '--quiet', '--png-level', '1', ...args], { stdio: ['ignore', 'ignore', 'pipe'] });
  return decodePng(readFileSync(out));
}

/* An image with structure the filter acts on: bright and dark runs of
   several lengths, a gradient, noise, and alpha that varies. */
export function testImage(width, height, planes, seed = 7) {
  const data = new Uint8Array(width * height * planes);
  let s = seed >>> 0;
  const next = () => ((s = (Math.imul(s, 1103515245) + 12345) >>> 0) >>> 16) & 0xff;
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const o = (y * width + x) * planes;
      const run = ((x >> (2 + (y % 4))) & 1) === 0;
      for (let c = 0; c < planes; ++c) {
        const base = run ? 220 - ((x * 3 + c * 40) & 63) : (x + y + c * 17) & 127;
        data[o + c] = (base + (next() & 15)) & 0xff;
      }
    }
  }
  return { width, height, planes, data };
}

export async function writePng(path, image) {
  writeFileSync(path, await encodePng(image));
  return path;
}

/* A PNG in any of the file format's forms, written plainly here so that the
   page's reader is tested on forms its own writer never makes: colour type,
   bit depth, palette, tRNS, an eXIf block and Adam7 interlacing as given.  `samples` holds
   one number per channel per pixel at the given depth. */
export function rawPng({ width, height, colorType, depth, samples, palette, trns, exif, interlace = false }) {
  const channels = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 }[colorType];
  const passes = interlace
    ? [[0, 0, 8, 8], [4, 0, 8, 8], [0, 4, 4, 8], [2, 0, 4, 4], [0, 2, 2, 4], [1, 0, 2, 2], [0, 1, 1, 2]]
    : [[0, 0, 1, 1]];
  const rows = [];
  for (const [x0, y0, dx, dy] of passes) {
    for (let y = y0; y < height; y += dy) {
      const values = [];
      for (let x = x0; x < width; x += dx) {
        for (let c = 0; c < channels; ++c) values.push(samples[(y * width + x) * channels + c]);
      }
      if (values.length === 0) continue;
      const row = new Uint8Array(1 + Math.ceil((values.length * depth) / 8));
      values.forEach((v, i) => {
        if (depth === 16) { row[1 + 2 * i] = v >> 8; row[2 + 2 * i] = v & 0xff; } else {
          const bit = i * depth;
          row[1 + (bit >> 3)] |= v << (8 - depth - (bit & 7));
        }
      });
      rows.push(row);
    }
  }
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, 'latin1'), Buffer.from(data)]);
    let crc = 0xffffffff;
    for (const b of body) crc = crcTable[(crc ^ b) & 0xff] ^ (crc >>> 8);
    const out = Buffer.alloc(12 + data.length);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE((crc ^ 0xffffffff) >>> 0, 8 + data.length);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = depth; header[9] = colorType; header[12] = interlace ? 1 : 0;
  const parts = [Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header)];
  if (palette) parts.push(chunk('PLTE', palette));
  if (trns) parts.push(chunk('tRNS', trns));
  if (exif) parts.push(chunk('eXIf', exif));
  parts.push(chunk('IDAT', deflateSync(Buffer.concat(rows))), chunk('IEND', new Uint8Array(0)));
  return Buffer.concat(parts);
}

/* An EXIF block (little- or big-endian TIFF) whose first directory holds
   one entry: the orientation, a SHORT of count 1. */
export function exifBlock(orientation, { little = true, type = 3 } = {}) {
  const b = Buffer.alloc(26);
  const u16 = (v, at) => (little ? b.writeUInt16LE(v, at) : b.writeUInt16BE(v, at));
  const u32 = (v, at) => (little ? b.writeUInt32LE(v, at) : b.writeUInt32BE(v, at));
  b.write(little ? 'II' : 'MM', 0, 'latin1');
  u16(42, 2); u32(8, 4); u16(1, 8);
  u16(0x0112, 10); u16(type, 12); u32(1, 14); u16(orientation, 18);
  u32(0, 22);
  return b;
}
