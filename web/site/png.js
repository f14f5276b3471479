// PNG read and written from the file's own bytes, never through a canvas
// (a 2D canvas stores pixels premultiplied by alpha, which changes
// translucent ones).  Reading gives what the command-line programs read:
// 8-bit grey, grey and alpha, RGB or RGBA, palettes expanded, tRNS turned
// into alpha, fewer than 8 bits widened and 16 bits rounded to 8, the
// image turned upright as its eXIf block says; colour chunks such as gAMA
// are not applied.  The zlib streams go through the
// platform's DecompressionStream and CompressionStream.

const SIGNATURE = [137, 80, 78, 71, 13, 10, 26, 10];

/* Channels per pixel of each colour type. */
const CHANNELS = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 };
const ALLOWED_DEPTHS = { 0: [1, 2, 4, 8, 16], 2: [8, 16], 3: [1, 2, 4, 8], 4: [8, 16], 6: [8, 16] };

/* The seven passes of Adam7 interlacing: first column, first row, and the
   steps between columns and rows. */
const ADAM7 = [
  [0, 0, 8, 8], [4, 0, 8, 8], [0, 4, 4, 8], [2, 0, 4, 4], [0, 2, 2, 4], [1, 0, 2, 2], [0, 1, 1, 2],
];

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; ++n) {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(bytes, crc = 0xffffffff) {
  for (let i = 0; i < bytes.length; ++i) crc = CRC_TABLE[(crc ^ bytes[i]) & 0xff] ^ (crc >>> 8);
  return crc;
}

export class PngError extends Error {}

/** Whether the bytes start as a PNG file does. */
export function isPng(bytes) {
  return bytes.length >= 8 && SIGNATURE.every((b, i) => bytes[i] === b);
}

async function streamThrough(bytes, transform) {
  const stream = new Blob([bytes]).stream().pipeThrough(transform);
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

function readChunks(bytes) {
  if (!isPng(bytes)) throw new PngError('not a PNG file');
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const chunks = [];
  let at = 8;
  for (;;) {
    if (at + 12 > bytes.length) throw new PngError('the file ends inside a chunk');
    const length = view.getUint32(at);
    const type = String.fromCharCode(...bytes.subarray(at + 4, at + 8));
    if (length > bytes.length - at - 12) throw new PngError(`the ${type} chunk runs past the end of the file`);
    const data = bytes.subarray(at + 8, at + 8 + length);
    if ((crc32(bytes.subarray(at + 4, at + 8 + length)) ^ 0xffffffff) >>> 0 !== view.getUint32(at + 8 + length)) {
      throw new PngError(`the ${type} chunk is damaged (its CRC does not match)`);
    }
    chunks.push({ type, data });
    at += 12 + length;
    if (type === 'IEND') return chunks;
  }
}

function paeth(a, b, c) {
  const p = a + b - c;
  const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

/* Undoes the row filters of one pass in place; gives the rows' samples
   without their filter bytes. */
function unfilter(raw, at, rows, rowBytes, bpp) {
  const out = new Uint8Array(rows * rowBytes);
  for (let y = 0; y < rows; ++y) {
    const type = raw[at];
    const src = raw.subarray(at + 1, at + 1 + rowBytes);
    const row = out.subarray(y * rowBytes, (y + 1) * rowBytes);
    const up = y > 0 ? out.subarray((y - 1) * rowBytes, y * rowBytes) : null;
    at += 1 + rowBytes;
    switch (type) {
      case 0: row.set(src); break;
      case 1:
        for (let i = 0; i < rowBytes; ++i) row[i] = src[i] + (i >= bpp ? row[i - bpp] : 0);
        break;
      case 2:
        for (let i = 0; i < rowBytes; ++i) row[i] = src[i] + (up ? up[i] : 0);
        break;
      case 3:
        for (let i = 0; i < rowBytes; ++i) row[i] = src[i] + (((i >= bpp ? row[i - bpp] : 0) + (up ? up[i] : 0)) >> 1);
        break;
      case 4:
        for (let i = 0; i < rowBytes; ++i) {
          row[i] = src[i] + paeth(i >= bpp ? row[i - bpp] : 0, up ? up[i] : 0, up && i >= bpp ? up[i - bpp] : 0);
        }
        break;
      default: throw new PngError(`unknown row filter ${type}`);
    }
  }
  return { rows: out, next: at };
}

/* Sample x of a row of samples of `depth` bits, as stored. */
function sampleAt(row, x, depth) {
  if (depth === 8) return row[x];
  if (depth === 16) return (row[2 * x] << 8) | row[2 * x + 1];
  const perByte = 8 / depth;
  const shift = 8 - depth * (1 + (x % perByte));
  return (row[Math.floor(x / perByte)] >> shift) & ((1 << depth) - 1);
}

/**
 * Decodes a PNG file: { width, height, planes, data } with `planes` 8-bit
 * bytes per pixel (1 grey, 2 grey and alpha, 3 RGB, 4 RGBA), rows packed.
 */
export async function decodePng(bytes) {
  const chunks = readChunks(bytes);
  const header = chunks[0];
  if (header.type !== 'IHDR' || header.data.length !== 13) throw new PngError('the file does not start with IHDR');
  const h = new DataView(header.data.buffer, header.data.byteOffset, 13);
  const width = h.getUint32(0), height = h.getUint32(4);
  const depth = header.data[8], colorType = header.data[9], interlace = header.data[12];
  if (!(colorType in CHANNELS) || !ALLOWED_DEPTHS[colorType].includes(depth)) {
    throw new PngError(`colour type ${colorType} with ${depth}-bit samples is not a PNG format`);
  }
  if (header.data[10] !== 0 || header.data[11] !== 0 || interlace > 1) throw new PngError('unknown compression, filter or interlace method');
  if (width === 0 || height === 0) throw new PngError('the image is empty');

  const palette = chunks.find((c) => c.type === 'PLTE')?.data;
  const trns = chunks.find((c) => c.type === 'tRNS')?.data;
  if (colorType === 3 && !palette) throw new PngError('a palette image without its palette');
  const idat = chunks.filter((c) => c.type === 'IDAT').map((c) => c.data);
  if (idat.length === 0) throw new PngError('the file holds no image data');
  let raw;
  try {
    raw = await streamThrough(new Blob(idat), new DecompressionStream('deflate'));
  } catch {
    throw new PngError('the image data do not inflate (damaged file)');
  }

  const channels = CHANNELS[colorType];
  const hasAlpha = colorType === 4 || colorType === 6 || trns !== undefined;
  const planes = (colorType === 0 || colorType === 4 ? 1 : 3) + (hasAlpha ? 1 : 0);
  const data = new Uint8Array(width * height * planes);
  const bpp = Math.max(1, (channels * depth) >> 3);
  const maxSample = (1 << depth) - 1;
  /* The transparent colour of grey and RGB images, at the file's depth. */
  const key = trns && (colorType === 0 || colorType === 2)
    ? Array.from({ length: channels }, (_, i) => ((trns[2 * i] << 8) | trns[2 * i + 1]) & maxSample) : null;
  const to8 = depth === 16 ? (v) => Math.round(v / 257) : depth === 8 ? (v) => v : (v) => (v * 255) / maxSample;

  const passes = interlace ? ADAM7 : [[0, 0, 1, 1]];
  let at = 0;
  const samples = new Array(channels);
  for (const [x0, y0, dx, dy] of passes) {
    const passWidth = Math.ceil((width - x0) / dx), passHeight = Math.ceil((height - y0) / dy);
    if (passWidth <= 0 || passHeight <= 0) continue;
    const rowBytes = Math.ceil((passWidth * channels * depth) / 8);
    if (at + passHeight * (rowBytes + 1) > raw.length) throw new PngError('the image data end early');
    const pass = unfilter(raw, at, passHeight, rowBytes, bpp);
    at = pass.next;
    for (let py = 0; py < passHeight; ++py) {
      const row = pass.rows.subarray(py * rowBytes, (py + 1) * rowBytes);
      const y = y0 + py * dy;
      for (let px = 0; px < passWidth; ++px) {
        let o = ((y * width) + x0 + px * dx) * planes;
        for (let c = 0; c < channels; ++c) samples[c] = sampleAt(row, px * channels + c, depth);
        if (colorType === 3) {
          const index = samples[0];
          if (3 * index + 2 >= palette.length) throw new PngError('a palette index past the palette');
          data[o++] = palette[3 * index]; data[o++] = palette[3 * index + 1]; data[o++] = palette[3 * index + 2];
          if (hasAlpha) data[o++] = index < trns.length ? trns[index] : 255;
          continue;
        }
        for (let c = 0; c < channels; ++c) data[o++] = to8(samples[c]);
        if (key) data[o++] = samples.every((s, c) => s === key[c]) ? 0 : 255;
      }
    }
  }
  // Photographs are turned upright as their eXIf block says (the block
  // counts where the image data have not begun).
  const firstData = chunks.findIndex((c) => c.type === 'IDAT');
  const exif = chunks.slice(0, firstData).find((c) => c.type === 'eXIf')?.data;
  return turnUpright({ width, height, planes, data }, exifOrientation(exif));
}

/* The orientation an eXIf block records (tag 0x0112 of its first
   directory, a SHORT of count 1), 1 when it records none or the block is
   not well formed.  1 is as stored; 2 to 8 say how a viewer turns the rows. */
export function exifOrientation(exif) {
  if (!exif || exif.length < 8) return 1;
  const little = exif[0] === 0x49 && exif[1] === 0x49;
  if (!little && !(exif[0] === 0x4d && exif[1] === 0x4d)) return 1;
  const view = new DataView(exif.buffer, exif.byteOffset, exif.byteLength);
  if (view.getUint16(2, little) !== 42) return 1;
  const directory = view.getUint32(4, little);
  if (directory < 8 || directory > exif.length || exif.length - directory < 2) return 1;
  const entries = view.getUint16(directory, little);
  if (entries > Math.floor((exif.length - directory - 2) / 12)) return 1;
  for (let i = 0; i < entries; ++i) {
    const entry = directory + 2 + 12 * i;
    if (view.getUint16(entry, little) !== 0x0112) continue;
    if (view.getUint16(entry + 2, little) !== 3 || view.getUint32(entry + 4, little) !== 1) return 1;
    const value = view.getUint16(entry + 8, little);
    return value >= 1 && value <= 8 ? value : 1;
  }
  return 1;
}

/* The image turned upright for an orientation of 2 to 8 (5 to 8 swap
   width and height): each upright pixel taken from where it is stored. */
export function turnUpright(image, orientation) {
  if (orientation === 1) return image;
  const { width: w, height: h, planes, data } = image;
  const swapped = orientation >= 5;
  const width = swapped ? h : w, height = swapped ? w : h;
  const out = new Uint8Array(data.length);
  const stored = [null,
    (x, y) => [x, y], (x, y) => [w - 1 - x, y], (x, y) => [w - 1 - x, h - 1 - y], (x, y) => [x, h - 1 - y],
    (x, y) => [y, x], (x, y) => [y, h - 1 - x], (x, y) => [w - 1 - y, h - 1 - x], (x, y) => [w - 1 - y, x]][orientation];
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const [sx, sy] = stored(x, y);
      const from = (sy * w + sx) * planes, to = (y * width + x) * planes;
      for (let c = 0; c < planes; ++c) out[to + c] = data[from + c];
    }
  }
  return { width, height, planes, data: out };
}

function chunk(type, data) {
  const out = new Uint8Array(12 + data.length);
  const view = new DataView(out.buffer);
  view.setUint32(0, data.length);
  for (let i = 0; i < 4; ++i) out[4 + i] = type.charCodeAt(i);
  out.set(data, 8);
  view.setUint32(8 + data.length, (crc32(out.subarray(4, 8 + data.length)) ^ 0xffffffff) >>> 0);
  return out;
}

/* Filters each row with whichever of None, Sub, Up and Paeth gives the
   smallest sum of bytes taken as signed, the usual guess at what deflates
   best. */
function filterRows(data, height, rowBytes, bpp) {
  const out = new Uint8Array(height * (rowBytes + 1));
  const trial = [new Uint8Array(rowBytes), new Uint8Array(rowBytes), new Uint8Array(rowBytes), new Uint8Array(rowBytes)];
  const types = [0, 1, 2, 4];
  for (let y = 0; y < height; ++y) {
    const row = data.subarray(y * rowBytes, (y + 1) * rowBytes);
    const up = y > 0 ? data.subarray((y - 1) * rowBytes, y * rowBytes) : null;
    let best = 0, bestCost = Infinity;
    for (let t = 0; t < 4; ++t) {
      const f = trial[t];
      let cost = 0;
      for (let i = 0; i < rowBytes; ++i) {
        const a = i >= bpp ? row[i - bpp] : 0, b = up ? up[i] : 0, c = up && i >= bpp ? up[i - bpp] : 0;
        const v = (row[i] - (t === 0 ? 0 : t === 1 ? a : t === 2 ? b : paeth(a, b, c))) & 0xff;
        f[i] = v;
        cost += v < 128 ? v : 256 - v;
      }
      if (cost < bestCost) { bestCost = cost; best = t; }
    }
    out[y * (rowBytes + 1)] = types[best];
    out.set(trial[best], y * (rowBytes + 1) + 1);
  }
  return out;
}

/** Encodes 8-bit pixels of 1 to 4 planes as a PNG file (a Uint8Array). */
export async function encodePng({ width, height, planes, data }) {
  const colorType = [0, 4, 2, 6][planes - 1];
  if (colorType === undefined) throw new PngError(`PNG holds 1 to 4 planes, not ${planes}`);
  const header = new Uint8Array(13);
  const view = new DataView(header.buffer);
  view.setUint32(0, width);
  view.setUint32(4, height);
  header[8] = 8;
  header[9] = colorType;
  const compressed = await streamThrough(filterRows(data, height, width * planes, planes), new CompressionStream('deflate'));
  const parts = [Uint8Array.from(SIGNATURE), chunk('IHDR', header), chunk('IDAT', compressed), chunk('IEND', new Uint8Array(0))];
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) { out.set(p, at); at += p.length; }
  return out;
}
