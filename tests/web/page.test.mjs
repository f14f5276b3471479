// The page in Chromium, driven by Playwright: open a file, choose in the
// Parameters dialog by its labels or its keys, press OK, download the PNG
// and compare its pixels with windfx's, served plainly (one worker) and
// cross-origin isolated (a pool of workers).
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { delimiter, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { decodePng } from '../../web/site/png.js';
import { serve } from '../../web/tools/serve.mjs';
import { missing, root, scratch, siteDir, testImage, windfxPixels, writePng } from './support.mjs';

/* Chromium from CHROMIUM, else the first on PATH. */
function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH ?? '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) if (existsSync(join(dir, name))) return join(dir, name);
  }
  return null;
}

let playwright = null;
try {
  playwright = await import(join(root, 'web', 'node_modules', 'playwright-core', 'index.mjs'));
} catch { /* reported below */ }
const chromiumPath = findChromium();
const skip = missing() ?? (playwright ? null : 'playwright-core is not installed (scripts/web runs npm ci)') ??
  (chromiumPath ? null : 'no chromium on PATH (scripts/install-deps installs it)');

const work = scratch();
/* A translucent image: every alpha from 0 to 255 occurs, which a canvas
   would change. */
const translucent = testImage(203, 61, 4, 3);
const grey = testImage(150, 40, 1, 9);

for (const isolated of [false, true]) {
  describe(isolated ? 'served cross-origin isolated' : 'served plainly', { skip: skip ?? false }, () => {
    let server, browser, base;
    before(async () => {
      server = await serve({ root: siteDir, isolated, port: 0 });
      base = `http://127.0.0.1:${server.address().port}/`;
      browser = await playwright.chromium.launch({
        executablePath: chromiumPath,
        args: ['--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync',
          '--no-first-run'],
      });
    });
    after(async () => {
      await browser?.close();
      server?.close();
    });

    async function openPage() {
      const context = await browser.newContext({ acceptDownloads: true });
      const page = await context.newPage();
      const errors = [];
      page.on('pageerror', (e) => errors.push(e.message));
      await page.goto(base);
      assert.equal(await page.evaluate(() => self.crossOriginIsolated), isolated);
      return { page, context, errors };
    }

    async function download(page) {
      await page.locator('#download').waitFor({ state: 'visible', timeout: 60000 });
      const [file] = await Promise.all([page.waitForEvent('download'), page.locator('#download').click()]);
      return decodePng(readFileSync(await file.path()));
    }

    async function expectWindfx(got, path, method, direction) {
      const expected = await windfxPixels(path, ['--method', method, '--direction', direction]);
      assert.equal(got.planes, expected.planes);
      assert.equal(got.width, expected.width);
      assert.ok(Buffer.compare(Buffer.from(got.data), Buffer.from(expected.data)) === 0,
        `the page's ${method} ${direction} differs from windfx`);
    }

    const choices = [['translucent RGBA', translucent, 'Stagger', 'Right'], ['grey', grey, 'Blast', 'Left']];
    for (const [name, image, method, direction] of choices) {
      test(`a ${name} PNG, ${method} ${direction} chosen by label`, async () => {
        const { page, context, errors } = await openPage();
        const path = await writePng(join(work, `${name.replace(/\W/g, '')}-${isolated}.png`), image);
        await page.locator('#file').setInputFiles(path);
        const dialog = page.getByRole('form', { name: 'Wind' });
        await dialog.waitFor({ state: 'visible' });
        assert.ok(await dialog.getByLabel('Wind', { exact: true }).isChecked(), 'a fresh page opens on Wind');
        await dialog.getByLabel(method).check();
        await dialog.getByLabel(direction).check();
        await page.getByRole('button', { name: 'OK' }).click();
        await expectWindfx(await download(page), path, method.toLowerCase(), direction.toLowerCase());
        assert.equal(await page.locator('body').getAttribute('data-state'), 'done');
        assert.deepEqual(errors, []);
        await context.close();
      });
    }

    test('a JPEG goes through the browser\'s decoder, and the page says so', async () => {
      const { page, context, errors } = await openPage();
      await page.locator('#file').setInputFiles(join(root, 'docs', 'images', 'wind-left.jpg'));
      await page.getByRole('form', { name: 'Wind' }).waitFor({ state: 'visible' });
      assert.match(await page.locator('#status').textContent(), /3 planes \(decoded by the browser\)/);
      await page.getByRole('button', { name: 'OK' }).click();
      const result = await download(page);
      assert.equal(result.planes, 3);
      assert.deepEqual(errors, []);
      await context.close();
    });

    // On one worker (served plainly), the slowest way.
    if (!isolated) test('Cancel during a long filter changes nothing, and the next OK filters', async () => {
      // 12 megapixels on one worker: Stagger takes well over the moment
      // after which the page shows its progress and Cancel.
      const { page, context, errors } = await openPage();
      const path = await writePng(join(work, 'large.png'), testImage(4000, 3000, 3));
      await page.locator('#file').setInputFiles(path);
      const dialog = page.getByRole('form', { name: 'Wind' });
      await dialog.waitFor({ state: 'visible' });
      await dialog.getByLabel('Stagger').check();
      await page.getByRole('button', { name: 'OK' }).click();
      await page.locator('#busy').waitFor({ state: 'visible' });
      await page.locator('#stop').click();
      await page.waitForFunction(() => document.body.dataset.state !== 'filtering');
      assert.equal(await page.locator('body').getAttribute('data-state'), 'ready');
      assert.match(await page.locator('#status').textContent(), /Cancelled/);
      assert.ok(await page.locator('#download').isHidden());
      await page.getByRole('button', { name: /Wind…/ }).click();
      await page.getByRole('button', { name: 'OK' }).click();
      await page.waitForFunction(() => document.body.dataset.state === 'done', null, { timeout: 120000 });
      assert.deepEqual(errors, []);
      await context.close();
    });

    // The package itself in the browser, on the page's thread and in a
    // worker: on threads only where memory can be shared.
    test(`the package on ${isolated ? 'four threads' : 'one thread, though four are asked for'}, on the page and in a worker`, async () => {
      const { page, context, errors } = await openPage();
      const image = testImage(2400, 20, 3, 4);
      const path = await writePng(join(work, `package-${isolated}.png`), image);
      const run = async (data) => {
        const filter = async ({ pixels, base }) => {
          try {
            const { load } = await import(new URL('./windq7/index.js', base).href);
            const windq7 = await load({ threads: 4 });
            const out = windq7.apply(Uint8Array.from(pixels), 2400, 20, 3, 'stagger', 'right', { threads: 4 });
            return { threads: windq7.threads, out: Array.from(out) };
          } catch (error) {
            return { error: String(error) };
          }
        };
        const job = { pixels: data, base: location.href };
        const onPage = await filter(job);
        const source = `const filter = ${filter}; onmessage = async (e) => postMessage(await filter(e.data));`;
        const worker = new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })), { type: 'module' });
        const inWorker = await new Promise((done) => {
          worker.onmessage = (e) => done(e.data);
          worker.onerror = (e) => done({ error: e.message });
          worker.postMessage(job);
        });
        worker.terminate();
        return [onPage, inWorker];
      };
      const expected = await windfxPixels(path, ['--method', 'stagger', '--direction', 'right']);
      for (const [where, got] of (await page.evaluate(run, Array.from(image.data))).entries()) {
        assert.equal(got.error, undefined, where ? 'in a worker' : 'on the page');
        assert.equal(got.threads, isolated ? 4 : 1, where ? 'in a worker' : 'on the page');
        assert.ok(Buffer.compare(Buffer.from(got.out), Buffer.from(expected.data)) === 0,
          `the package ${where ? 'in a worker' : 'on the page'} differs from windfx`);
      }
      assert.deepEqual(errors, []);
      await context.close();
    });

    test('the sample photograph with the keyboard: B, R, Enter; the choice is kept', async () => {
      const { page, context, errors } = await openPage();
      await page.getByRole('button', { name: 'Use the sample photograph' }).click();
      await page.getByRole('form', { name: 'Wind' }).waitFor({ state: 'visible' });
      await page.keyboard.press('b');
      await page.keyboard.press('Alt+r');
      await page.keyboard.press('Enter');
      await expectWindfx(await download(page), join(root, 'samples', 'astronaut.png'), 'blast', 'right');
      // Opened again, the dialog shows the last choice; Escape is Cancel.
      await page.getByRole('button', { name: /Wind…/ }).click();
      assert.ok(await page.getByLabel('Blast').isChecked());
      assert.ok(await page.getByLabel('Right').isChecked());
      await page.keyboard.press('Escape');
      await page.getByRole('form', { name: 'Wind' }).waitFor({ state: 'hidden' });
      assert.match(await page.locator('#status').textContent(), /Cancelled/);
      assert.deepEqual(errors, []);
      await context.close();
    });
  });
}
