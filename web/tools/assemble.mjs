// Puts the npm package and the page together in the web build's folder:
//   node web/tools/assemble.mjs WASM_DIR OUT_DIR
// WASM_DIR holds windq7.mjs and windq7.wasm from the CMake build; OUT_DIR
// gets npm/windq7/ (the package) and site/ (the page, which loads the same
// package from its windq7/ folder).
import { copyFileSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parametersDialogHtml } from './dialog-html.mjs';

const [wasmDir, outDir] = process.argv.slice(2);
if (!wasmDir || !outDir) {
  console.error('usage: node web/tools/assemble.mjs WASM_DIR OUT_DIR');
  process.exit(2);
}
const web = join(dirname(fileURLToPath(import.meta.url)), '..');
const root = join(web, '..');

function copyAll(files, from, to) {
  mkdirSync(to, { recursive: true });
  for (const f of files) copyFileSync(join(from, f), join(to, f));
}

function placePackage(to) {
  rmSync(to, { recursive: true, force: true });
  copyAll(['package.json', 'index.js', 'index.d.ts', 'README.md'], join(web, 'npm'), to);
  copyAll(['windq7.mjs', 'windq7.wasm'], wasmDir, to);
}

placePackage(join(outDir, 'npm', 'windq7'));

const site = join(outDir, 'site');
rmSync(site, { recursive: true, force: true });
copyAll(['app.js', 'filter-worker.js', 'png.js', 'style.css'], join(web, 'site'), site);
copyAll(['astronaut.png'], join(root, 'samples'), site);
placePackage(join(site, 'windq7'));
const page = readFileSync(join(web, 'site', 'index.html'), 'utf8');
const marker = '<!-- PARAMETERS DIALOG -->';
if (!page.includes(marker)) throw new Error(`index.html lacks ${marker}`);
writeFileSync(join(site, 'index.html'), page.replace(marker, parametersDialogHtml(join(root, 'resources'))));
console.log(`the package is in ${join(outDir, 'npm', 'windq7')}, the page in ${site}`);
