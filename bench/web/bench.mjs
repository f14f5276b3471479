// The web build's speed, printed as Markdown tables:
//   node bench/web/bench.mjs [node|chromium|page]...   (all three by default)
// node:     each pass on one thread, the engine alone natively and then in
//           WebAssembly under Node (wall time, and processor time, which
//           others' load moves less), and the package's apply() with its
//           copies, on one thread and on eight (the module on threads,
//           writing into an output array), on the sample tiled to
//           4096 x 3072 (12.6 MP).
// chromium: the page's filter alone on a 3-MP image (2048 x 1536) served
//           cross-origin isolated, on a pool of 1 and of 8 workers: from
//           the job's start to the last band done, by the workers' clocks,
//           and beside it the time from OK to the shown result.
// page:     the page's time from OK to the shown result on the 12.6-MP
//           image, served plainly (one worker) and isolated (a pool).
// Needs scripts/web and the native build in build/ (WINDQ7_BUILD names
// another); every time is the best of RUNS (default 5) runs.
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { decodePng, encodePng } from '../../web/site/png.js';
import { serve } from '../../web/tools/serve.mjs';
import { packageDir, root, scratch, siteDir } from '../../tests/web/support.mjs';

const RUNS = Number(process.env.RUNS ?? 5);
const PASSES = [];
for (const method of ['wind', 'blast', 'stagger']) for (const direction of ['left', 'right']) PASSES.push([method, direction]);
const build = process.env.WINDQ7_BUILD ?? join(root, 'build');
const work = scratch();

/* The sample tiled to width x height, every other tile mirrored (as the
   native benchmarks tile it). */
async function tiledPhoto(width, height) {
  const sample = await decodePng(readFileSync(join(root, 'samples', 'astronaut.png')));
  const { width: sw, height: sh, data: s } = sample;
  const data = new Uint8Array(width * height * 3);
  for (let y = 0; y < height; ++y) {
    const sy = Math.floor(y / sh) % 2 ? sh - 1 - (y % sh) : y % sh;
    for (let x = 0; x < width; ++x) {
      const sx = Math.floor(x / sw) % 2 ? sw - 1 - (x % sw) : x % sw;
      data.set(s.subarray((sy * sw + sx) * 3, (sy * sw + sx) * 3 + 3), (y * width + x) * 3);
    }
  }
  return { width, height, planes: 3, data };
}

function best(times) {
  return Math.min(...times);
}

/* The engine alone, in place on a fresh copy of the photograph each run,
   as the native engine benchmark runs it: the WebAssembly module under the
   package, and the native library's C interface (through ctypes). */
async function nodeTable() {
  const photo = await tiledPhoto(4096, 3072);
  const bytes = photo.data.length;
  const { default: createWindq7 } = await import(join(packageDir, 'windq7.mjs'));
  const m = await createWindq7({ wasmBinary: readFileSync(join(packageDir, 'windq7.wasm')) });
  const { load } = await import(join(packageDir, 'index.js'));
  const windq7 = await load({ threads: 1 });
  const threaded = await load({ threads: 8 });
  const output = new Uint8Array(bytes);
  const raw = join(work, 'photo.rgb');
  writeFileSync(raw, photo.data);
  /* The native engine on one pass, timed just before the same pass in
     WebAssembly, so that both meet the machine's load of that moment. */
  const nativeTimes = (method, direction) => JSON.parse(execFileSync('/usr/bin/python3', ['-c', `
import ctypes, json, sys, time
lib = ctypes.CDLL(sys.argv[3])
photo = open(sys.argv[1], 'rb').read()
work = ctypes.create_string_buffer(len(photo))
state = ctypes.c_uint32()
wall, cpu = [], []
for _ in range(int(sys.argv[2])):
    ctypes.memmove(work, photo, len(photo)); state.value = 1
    t, c = time.perf_counter(), time.process_time()
    lib.windq7_filter_image(work, ctypes.c_ssize_t(4096 * 3), 4096, 3072, 3, int(sys.argv[4]), int(sys.argv[5]),
                            ctypes.byref(state), 1)
    cpu.append(time.process_time() - c)
    wall.append(time.perf_counter() - t)
print(json.dumps([min(wall) * 1000, min(cpu) * 1000]))
`, raw, String(RUNS), join(build, 'lib', 'libwindq7engine.so'), String(method), String(direction)], { encoding: 'utf8' }));
  const pixels = m._malloc(bytes), state = m._malloc(4);
  console.log('| pass | WebAssembly ms | native ms | WebAssembly / native | the same in processor time | apply() ms | ' +
    'apply() on 8 threads, into output ms |');
  console.log('|:---|---:|---:|---:|---:|---:|---:|');
  for (const [index, [method, direction]] of PASSES.entries()) {
    const native = nativeTimes(index >> 1, index & 1);
    const engine = [], cpu = [], apply = [], apply8 = [];
    for (let i = 0; i < RUNS; ++i) {
      m.HEAPU8.set(photo.data, pixels);
      m.HEAPU32[state >>> 2] = 1;
      let t = performance.now();
      const c = process.cpuUsage();
      m._windq7_filter_rows(pixels, 4096 * 3, 4096, 3072, 3, 0, 3072, index >> 1, index & 1, state, 1);
      const used = process.cpuUsage(c);
      cpu.push((used.user + used.system) / 1000);
      engine.push(performance.now() - t);
      t = performance.now();
      windq7.apply(photo.data, 4096, 3072, 3, method, direction);
      apply.push(performance.now() - t);
      t = performance.now();
      threaded.apply(photo.data, 4096, 3072, 3, method, direction, { threads: 8, output });
      apply8.push(performance.now() - t);
    }
    const ms = best(engine), [nativeMs, nativeCpu] = native;
    console.log(`| ${method} ${direction} | ${ms.toFixed(0)} | ${nativeMs.toFixed(0)} | ${(nativeMs / ms).toFixed(2)}x | ` +
      `${(nativeCpu / best(cpu)).toFixed(2)}x | ${best(apply).toFixed(0)} | ${best(apply8).toFixed(0)} |`);
  }
}

async function withPage(isolated, run) {
  const { chromium } = await import(join(root, 'web', 'node_modules', 'playwright-core', 'index.mjs'));
  const server = await serve({ root: siteDir, isolated, port: 0 });
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    args: ['--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
  });
  try {
    return await run(browser, `http://127.0.0.1:${server.address().port}/`);
  } finally {
    await browser.close();
    server.close();
  }
}

/* Opens `file` on the page, then filters it RUNS times with `method`
   `direction`; the best times of the filter alone and from OK to the shown
   result. */
async function pageTimes(browser, url, file, method, direction) {
  const page = await browser.newPage();
  await page.goto(url);
  const dialog = page.getByRole('form', { name: 'Wind' });
  await page.locator('#file').setInputFiles(file);
  await dialog.waitFor();
  await page.waitForTimeout(1000); // the workers load their modules
  const filter = [], shown = [];
  for (let i = 0; i < RUNS; ++i) {
    if (i > 0) {
      await page.getByRole('button', { name: /Wind…/ }).click();
      await dialog.waitFor();
    }
    await dialog.getByLabel(method).check();
    await dialog.getByLabel(direction).check();
    await page.evaluate(() => { delete document.body.dataset.filterMs; });
    await page.getByRole('button', { name: 'OK' }).click();
    await page.waitForFunction(() => document.body.dataset.filterMs !== undefined, null, { timeout: 120000 });
    filter.push(Number(await page.locator('body').getAttribute('data-filter-only-ms')));
    shown.push(Number(await page.locator('body').getAttribute('data-filter-ms')));
  }
  await page.close();
  return { filter: best(filter), shown: best(shown) };
}

/* What the machine gives eight workers at this moment: eight workers of a
   plain counting loop against one, in the same browser; on a machine that
   others load, the pool's speed-up is read against this. */
async function workerCeiling(browser, url) {
  const page = await browser.newPage();
  await page.goto(url);
  const speedUp = await page.evaluate(async () => {
    const source = 'onmessage = () => { let x = 0; for (let i = 0; i < 1e8; i++) x = (x * 31 + i) | 0; postMessage(x); }';
    const script = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
    const time = async (n) => {
      const workers = Array.from({ length: n }, () => new Worker(script));
      const round = () => Promise.all(workers.map((w) => new Promise((done) => { w.onmessage = done; w.postMessage(0); })));
      await round();
      const t = performance.now();
      await round();
      workers.forEach((w) => w.terminate());
      return performance.now() - t;
    };
    const one = await time(1);
    return (8 * one) / (await time(8));
  });
  await page.close();
  return speedUp;
}

async function chromiumTable() {
  const file = join(work, 'photo-3mp.png');
  writeFileSync(file, await encodePng(await tiledPhoto(2048, 1536)));
  console.log('| pass | 1 worker ms | 8 workers ms | speed-up | OK to shown result, 1 / 8 workers ms |');
  console.log('|:---|---:|---:|---:|---:|');
  await withPage(true, async (browser, url) => {
    for (const [method, direction] of [['Wind', 'Right'], ['Blast', 'Right'], ['Stagger', 'Left']]) {
      const one = await pageTimes(browser, `${url}?workers=1`, file, method, direction);
      const eight = await pageTimes(browser, `${url}?workers=8`, file, method, direction);
      console.log(`| ${method.toLowerCase()} ${direction.toLowerCase()} | ${one.filter.toFixed(1)} | ` +
        `${eight.filter.toFixed(1)} | ${(one.filter / eight.filter).toFixed(1)}x | ` +
        `${one.shown.toFixed(0)} / ${eight.shown.toFixed(0)} |`);
    }
    console.log('\nThe package on threads, in a worker of the same page, writing into an output array:\n');
    console.log('| pass | 1 thread ms | 8 threads ms | speed-up |');
    console.log('|:---|---:|---:|---:|');
    for (const [pass, one, eight] of await packageThreadTimes(browser, url, await tiledPhoto(2048, 1536))) {
      console.log(`| ${pass} | ${one.toFixed(1)} | ${eight.toFixed(1)} | ${(one / eight).toFixed(1)}x |`);
    }
    console.log(`\nEight workers of a counting loop did ${(await workerCeiling(browser, url)).toFixed(1)} times ` +
      'the work of one in the same time, in the same browser (8.0 on an idle machine).');
  });
}

/* The package loaded on eight threads in a worker of the page: the best
   times of apply() on one thread and on eight, for the passes of the
   table above. */
async function packageThreadTimes(browser, url, photo) {
  const page = await browser.newPage();
  await page.goto(url);
  const times = await page.evaluate(async ({ data, width, height, runs }) => {
    const source = `
      onmessage = async ({ data: { base, data, width, height, runs } }) => {
        const { load } = await import(new URL('./windq7/index.js', base).href);
        const windq7 = await load({ threads: 8 });
        const output = new Uint8Array(data.length);
        const rows = [];
        for (const [method, direction] of [['wind', 'right'], ['blast', 'right'], ['stagger', 'left']]) {
          const best = [];
          for (const threads of [1, 8]) {
            let ms = Infinity;
            for (let i = 0; i < runs; ++i) {
              const t = performance.now();
              windq7.apply(data, width, height, 3, method, direction, { threads, output });
              ms = Math.min(ms, performance.now() - t);
            }
            best.push(ms);
          }
          rows.push([method + ' ' + direction, ...best]);
        }
        postMessage(rows);
      };`;
    const worker = new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })), { type: 'module' });
    const rows = await new Promise((done, fail) => {
      worker.onmessage = (e) => done(e.data);
      worker.onerror = (e) => fail(new Error(e.message));
      worker.postMessage({ base: location.href, data: Uint8Array.from(data), width, height, runs });
    });
    worker.terminate();
    return rows;
  }, { data: Array.from(photo.data), width: photo.width, height: photo.height, runs: RUNS });
  await page.close();
  return times;
}

async function pageTable() {
  const file = join(work, 'photo-12mp.png');
  writeFileSync(file, await encodePng(await tiledPhoto(4096, 3072)));
  console.log('| served | pass | filter ms | OK to shown result ms |');
  console.log('|:---|:---|---:|---:|');
  for (const isolated of [false, true]) {
    await withPage(isolated, async (browser, url) => {
      for (const [method, direction] of [['Wind', 'Right'], ['Blast', 'Right'], ['Stagger', 'Left']]) {
        const t = await pageTimes(browser, url, file, method, direction);
        console.log(`| ${isolated ? 'isolated, pool' : 'plainly, one worker'} | ${method.toLowerCase()} ` +
          `${direction.toLowerCase()} | ${t.filter.toFixed(0)} | ${t.shown.toFixed(0)} |`);
      }
    });
  }
}

const wanted = process.argv.slice(2);
const tables = { node: nodeTable, chromium: chromiumTable, page: pageTable };
for (const name of wanted.length ? wanted : Object.keys(tables)) {
  if (!tables[name]) throw new Error(`unknown table ${name}; node, chromium or page`);
  console.log(`\n${name}\n`);
  await tables[name]();
}
