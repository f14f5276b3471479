// The npm package against windfx: the same bytes for every pass on images
// of 1 to 4 planes, for rectangles and states, PNG files of every form the
// page reads, and the errors its arguments give.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { decodePng } from '../../web/site/png.js';
import { exifBlock, missing, packageDir, rawPng, root, scratch, testImage, windfxPixels, writePng } from './support.mjs';

const skip = missing();
const { load } = skip ? {} : await import(join(packageDir, 'index.js'));
const windq7 = skip ? null : await load();
const work = scratch();

const PASSES = [];
for (const method of ['wind', 'blast', 'stagger']) for (const direction of ['left', 'right']) PASSES.push([method, direction]);

/* windfx on the image in a PNG file against the package on its pixels. */
async function compare(image, method, direction, { state, rect, file } = {}) {
  const path = file ?? (await writePng(join(work, `in-${image.planes}.png`), image));
  const args = ['--method', method, '--direction', direction];
  if (state !== undefined) args.push('--state', String(state));
  if (rect) args.push('--rect', rect.join(','));
  const expected = await windfxPixels(path, args);
  const input = image.data.slice();
  const got = windq7.apply(image.data, image.width, image.height, image.planes, method, direction, { state, rect });
  assert.deepEqual(image.data, input, 'apply changed its input');
  assert.equal(expected.planes, image.planes);
  assert.ok(Buffer.compare(Buffer.from(got), Buffer.from(expected.data)) === 0,
    `${method} ${direction} on ${image.width}x${image.height}x${image.planes} differs from windfx`);
}

describe('the package gives windfx\'s bytes', { skip: skip ?? false }, () => {
  const images = [testImage(97, 23, 1), testImage(64, 17, 2), testImage(131, 19, 3), testImage(75, 21, 4)];
  for (const image of images) {
    for (const [method, direction] of PASSES) {
      test(`${method} ${direction}, ${image.planes} plane(s)`, () => compare(image, method, direction));
    }
  }

  test('the sample photograph, every pass', async () => {
    const file = join(root, 'samples', 'astronaut.png');
    const photo = await decodePng(readFileSync(file));
    for (const [method, direction] of PASSES) await compare(photo, method, direction, { file });
  });

  const rgb = testImage(120, 40, 3, 11);
  const areas = [
    ['inside', [5, 7, 33, 100]],
    ['whole rows', [10, 0, 20, 120]],
    ['one pixel', [39, 119, 40, 120]],
    ['one column', [0, 60, 40, 61]],
  ];
  for (const [name, rect] of areas) {
    test(`rect ${name} ${rect}`, () => compare(rgb, 'stagger', 'left', { rect }));
  }
  test('rect as an object', () => {
    const a = windq7.apply(rgb.data, 120, 40, 3, 'wind', 'right', { rect: [5, 7, 33, 100] });
    const b = windq7.apply(rgb.data, 120, 40, 3, 'wind', 'right', { rect: { top: 5, left: 7, bottom: 33, right: 100 } });
    assert.deepEqual(a, b);
  });

  for (const state of [0, 12345, 0xffffffff]) {
    test(`state ${state}`, () => compare(rgb, 'blast', 'left', { state }));
  }

  test('a result written to output, to a shared one, or in place, is the new array\'s', () => {
    const fresh = windq7.apply(rgb.data, 120, 40, 3, 'blast', 'right', { rect: [3, 4, 30, 110] });
    const shared = new Uint8Array(new SharedArrayBuffer(rgb.data.length)).fill(7);
    const inPlace = rgb.data.slice();
    const clamped = new Uint8ClampedArray(rgb.data.length);
    for (const output of [shared, inPlace, clamped]) {
      const got = windq7.apply(output === inPlace ? inPlace : rgb.data, 120, 40, 3, 'blast', 'right',
        { rect: [3, 4, 30, 110], output });
      assert.equal(got, output, 'the result is not the array given');
      assert.deepEqual(Uint8Array.from(got), fresh);
    }
    const empty = new Uint8Array(0);
    assert.equal(windq7.apply(new Uint8Array(0), 0, 5, 3, 'wind', 'left', { output: empty }), empty);
  });

  test('methods and directions by number are the names', () => {
    for (const [index, [method, direction]] of PASSES.entries()) {
      const byName = windq7.apply(rgb.data, 120, 40, 3, method, direction);
      const byNumber = windq7.apply(rgb.data, 120, 40, 3, index >> 1, index & 1);
      assert.deepEqual(byNumber, byName, `${method} ${direction}`);
    }
  });
});

/* The module on threads against windfx, on rows wide enough that each
   thread's working arrays come from the module's heap, and the module on
   one thread beside it. */
describe('threads', { skip: skip ?? false }, () => {
  const wide = testImage(2600, 37, 3, 21);
  const expected = new Map();
  async function windfxBytes(method, direction) {
    const key = `${method} ${direction}`;
    if (!expected.has(key)) {
      const path = await writePng(join(work, 'wide.png'), wide);
      expected.set(key, (await windfxPixels(path, ['--method', method, '--direction', direction])).data);
    }
    return expected.get(key);
  }

  test('a module of four threads gives windfx\'s bytes on any count asked for', async () => {
    const threaded = await load({ threads: 4 });
    assert.equal(threaded.threads, 4);
    for (const [method, direction] of PASSES) {
      const want = await windfxBytes(method, direction);
      for (const threads of [1, 3, 4, 0, 64]) {
        const got = threaded.apply(wide.data, 2600, 37, 3, method, direction, { threads });
        assert.ok(Buffer.compare(Buffer.from(got), Buffer.from(want)) === 0, `${method} ${direction} on ${threads} threads`);
      }
    }
  });

  test('a module of one thread takes any count too', async () => {
    const single = await load({ threads: 1 });
    assert.equal(single.threads, 1);
    const got = single.apply(wide.data, 2600, 37, 3, 'wind', 'left', { threads: 8 });
    assert.ok(Buffer.compare(Buffer.from(got), Buffer.from(await windfxBytes('wind', 'left'))) === 0);
  });

  const bad = [
    ['options not an object', 'fast', TypeError, /^options /],
    ['threads 0', { threads: 0 }, RangeError, /^threads must be 1 to 1024/],
    ['threads fractional', { threads: 1.5 }, TypeError, /^threads /],
    ['threads a string', { threads: '2' }, TypeError, /^threads /],
  ];
  for (const [name, options, type, message] of bad) {
    test(`load: ${name}`, () => assert.rejects(load(options), (e) => e instanceof type && message.test(e.message)));
  }
});

/* The PNG reader of the page on forms of the file format its writer never
   makes, through the package, against windfx reading the same files. */
describe('PNG files of every form, read as windfx reads them', { skip: skip ?? false }, () => {
  const w = 37, h = 13;
  const count = (channels) => w * h * channels;
  const wave = (n, max) => Array.from({ length: n }, (_, i) => ((i * 7919) ^ (i >> 3)) % (max + 1));
  const palette = Uint8Array.from({ length: 48 }, (_, i) => (i * 53) & 0xff);
  const forms = [
    ['grey 1-bit', { colorType: 0, depth: 1, samples: wave(count(1), 1) }],
    ['grey 2-bit', { colorType: 0, depth: 2, samples: wave(count(1), 3) }],
    ['grey 4-bit with a transparent grey', { colorType: 0, depth: 4, samples: wave(count(1), 15), trns: [0, 5] }],
    ['grey 16-bit', { colorType: 0, depth: 16, samples: wave(count(1), 65535) }],
    ['grey and alpha', { colorType: 4, depth: 8, samples: wave(count(2), 255) }],
    ['RGB with a transparent colour', { colorType: 2, depth: 8, samples: wave(count(3), 3).map((v) => v * 80), trns: [0, 80, 0, 0, 0, 160] }],
    ['RGBA 16-bit', { colorType: 6, depth: 16, samples: wave(count(4), 65535) }],
    ['palette 4-bit with tRNS', { colorType: 3, depth: 4, samples: wave(count(1), 15), palette, trns: [0, 64, 128, 255, 7] }],
    ['palette 8-bit', { colorType: 3, depth: 8, samples: wave(count(1), 15), palette }],
    ['RGBA interlaced', { colorType: 6, depth: 8, samples: wave(count(4), 255), interlace: true }],
    ['grey 2-bit interlaced', { colorType: 0, depth: 2, samples: wave(count(1), 3), interlace: true }],
  ];
  // Photographs turned upright as their eXIf block says, and blocks that
  // say nothing a reader may use.
  const rgb = wave(count(3), 255);
  for (let orientation = 1; orientation <= 8; ++orientation) {
    forms.push([`RGB, eXIf orientation ${orientation}`, { colorType: 2, depth: 8, samples: rgb, exif: exifBlock(orientation) }]);
  }
  forms.push(
    ['RGB, big-endian eXIf orientation 6', { colorType: 2, depth: 8, samples: rgb, exif: exifBlock(6, { little: false }) }],
    ['RGB, eXIf orientation 9 (none)', { colorType: 2, depth: 8, samples: rgb, exif: exifBlock(9) }],
    ['RGB, eXIf orientation as a LONG (none)', { colorType: 2, depth: 8, samples: rgb, exif: exifBlock(6, { type: 4 }) }],
    ['RGB, eXIf cut inside its directory', { colorType: 2, depth: 8, samples: rgb, exif: exifBlock(6).subarray(0, 16) }],
  );
  for (const [name, form] of forms) {
    test(name, async () => {
      const file = join(work, `${name.replace(/\W+/g, '-')}.png`);
      writeFileSync(file, rawPng({ width: w, height: h, ...form }));
      const image = await decodePng(readFileSync(file));
      const expected = await windfxPixels(file, ['--method', 'blast', '--direction', 'right', '--depth', '8']);
      assert.deepEqual([image.width, image.height, image.planes], [expected.width, expected.height, expected.planes]);
      const got = windq7.apply(image.data, image.width, image.height, image.planes, 'blast', 'right');
      assert.ok(Buffer.compare(Buffer.from(got), Buffer.from(expected.data)) === 0, 'bytes differ from windfx');
    });
  }
});

describe('advanceState', { skip: skip ?? false }, () => {
  /* The generator stepped one draw at a time. */
  function stepped(state, draws) {
    for (let i = 0; i < draws; ++i) state = (Math.imul(state, 214013) + 2531011) >>> 0;
    return state;
  }
  const cases = [[1, 1, 1], [1, 100, 7], [0xffffffff, 333, 5], [42, 0, 1000], [42, 10, 0]];
  for (const [state, width, rows] of cases) {
    test(`${rows} rows of ${width} from ${state}`, () => {
      assert.equal(windq7.advanceState(state, width, rows), stepped(state, width * rows));
    });
  }
  test('a row count past 2^32 draws wraps as the generator does', () => {
    // 32767 * 2^40 draws are a whole number of the generator's 2^32 periods.
    assert.equal(windq7.advanceState(9, 32767, 2 ** 40 + 3), stepped(9, 32767 * 3));
  });
  test('bands from advanceState give the whole image\'s bytes', () => {
    const image = testImage(90, 30, 3, 5);
    const whole = windq7.apply(image.data, 90, 30, 3, 'stagger', 'right', { state: 77 });
    const rowBytes = 90 * 3;
    for (const split of [1, 13, 29]) {
      const top = windq7.apply(image.data.subarray(0, split * rowBytes), 90, split, 3, 'stagger', 'right', { state: 77 });
      const bottom = windq7.apply(image.data.subarray(split * rowBytes), 90, 30 - split, 3, 'stagger', 'right',
        { state: windq7.advanceState(77, 90, split) });
      assert.deepEqual(Uint8Array.from([...top, ...bottom]), whole, `split at ${split}`);
    }
  });
});

describe('bad arguments name themselves', { skip: skip ?? false }, () => {
  const data = new Uint8Array(4 * 3 * 3);
  const good = [data, 4, 3, 3, 'wind', 'left', {}];
  const cases = [
    ['data not bytes', 0, [1, 2, 3], TypeError, /^data /],
    ['data a Uint16Array', 0, new Uint16Array(36), TypeError, /^data /],
    ['data of the wrong size', 0, new Uint8Array(35), RangeError, /^data holds 35 bytes/],
    ['width fractional', 1, 4.5, TypeError, /^width /],
    ['width too large', 1, 32768, RangeError, /^width must be 0 to 32767/],
    ['width negative', 1, -1, RangeError, /^width /],
    ['height a string', 2, '3', TypeError, /^height /],
    ['planes 0', 3, 0, RangeError, /^planes must be 1 to 128/],
    ['planes 129', 3, 129, RangeError, /^planes /],
    ['method unknown', 4, 'breeze', RangeError, /^method must be one of wind, blast, stagger/],
    ['method 3', 4, 3, RangeError, /^method /],
    ['method in capitals', 4, 'WIND', RangeError, /^method /],
    ['method an object', 4, {}, TypeError, /^method /],
    ['direction unknown', 5, 'up', RangeError, /^direction /],
    ['direction 2', 5, 2, RangeError, /^direction /],
    ['options not an object', 6, 5, TypeError, /^options /],
    ['state negative', 6, { state: -1 }, RangeError, /^state /],
    ['state past 32 bits', 6, { state: 2 ** 32 }, RangeError, /^state /],
    ['state a BigInt', 6, { state: 1n }, TypeError, /^state /],
    ['threads negative', 6, { threads: -1 }, RangeError, /^threads /],
    ['rect empty', 6, { rect: [1, 1, 1, 3] }, RangeError, /^rect 1,1,1,3 is empty/],
    ['rect outside', 6, { rect: [0, 0, 4, 4] }, RangeError, /^rect 0,0,4,4 lies outside the 4x3 image/],
    ['rect negative', 6, { rect: [-1, 0, 2, 2] }, RangeError, /outside/],
    ['rect of three', 6, { rect: [0, 0, 1] }, TypeError, /^rect /],
    ['rect side missing', 6, { rect: { top: 0, left: 0, bottom: 1 } }, TypeError, /^rect\.right /],
    ['rect a string', 6, { rect: '0,0,1,1' }, TypeError, /^rect /],
    ['output a plain array', 6, { output: new Array(36).fill(0) }, TypeError, /^output /],
    ['output of the wrong size', 6, { output: new Uint8Array(37) }, RangeError, /^output holds 37 bytes/],
  ];
  for (const [name, index, value, type, message] of cases) {
    test(name, () => {
      const args = good.slice();
      args[index] = value;
      assert.throws(() => windq7.apply(...args), (e) => e instanceof type && message.test(e.message), name);
    });
  }
  const stateCases = [
    ['state fractional', [1.5, 4, 1], TypeError, /^state /],
    ['width negative', [1, -4, 1], RangeError, /^width /],
    ['rows negative', [1, 4, -1], RangeError, /^rows /],
    ['rows a string', [1, 4, '2'], TypeError, /^rows /],
  ];
  for (const [name, args, type, message] of stateCases) {
    test(`advanceState: ${name}`, () => {
      assert.throws(() => windq7.advanceState(...args), (e) => e instanceof type && message.test(e.message));
    });
  }
});
