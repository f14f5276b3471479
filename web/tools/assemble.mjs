// Puts the npm package and the page together in the web build's folder:
//   node web/tools/assemble.mjs WASM_DIR THREADS_WASM_DIR OUT_DIR
// WASM_DIR holds windq7.mjs and windq7.wasm from the CMake build on one
// thread, THREADS_WASM_DIR the build on threads (web/CMakeLists.txt); OUT_DIR
// gets npm/windq7/ (the package) and site/ (the page, which loads the same
// package from its windq7/ folder).
import { copyFileSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parametersDialogHtml } from './dialog-html.mjs';

const [wasmDir, threadsDir, outDir] = process.argv.slice(2);
if (!wasmDir || !threadsDir || !outDir) {
  console.error('usage: node web/tools/assemble.mjs WASM_DIR THREADS_WASM_DIR OUT_DIR');
  process.exit(2);
}
const web = join(dirname(fileURLToPath(import.meta.url)), '..');
const root = join(web, '..');

function copyAll(files, from, to) {
  mkdirSync(to, { recursive: true });
  for (const f of files) copyFileSync(join(from, f), join(to, f));
}

/* The filter's description (its method and direction names, the largest
   side, the most planes and threads) as the C headers state it, so that the
   package and the page take it from there rather than from a copy. */
function descriptionModule() {
  const headers = [join(root, 'include', 'windq7', 'wind.h'), join(root, 'engine', 'include', 'windq7', 'engine.h')]
    .map((h) => readFileSync(h, 'utf8')).join('\n');
  const define = (name) => {
    const m = headers.match(new RegExp(`#define\\s+${name}\\s+(\\d+)`));
    if (!m) throw new Error(`the headers define no ${name}`);
    return Number(m[1]);
  };
  const names = (fn) => {
    const body = headers.match(new RegExp(`${fn}\\([^)]*\\)\\s*\\{([^}]*)\\}`));
    if (!body) throw new Error(`the headers have no ${fn}`);
    return [...body[1].matchAll(/"([a-z]+)"/g)].map((m) => m[1]);
  };
  return `// Made by web/tools/assemble.mjs from windq7/wind.h and windq7/engine.h.
/** Method names, in the order of their numbers (0, 1, 2). */
export const METHODS = Object.freeze(${JSON.stringify(names('windq7_method_name'))});
/** Direction names, in the order of their numbers (0, 1). */
export const DIRECTIONS = Object.freeze(${JSON.stringify(names('windq7_direction_name'))});
/** The widest image a row can hold: a row's column count is a signed 16-bit value. */
export const MAX_WIDTH = ${define('WINDQ7_MAX_SIDE')};
/** The most planes (bytes) a pixel may have: its channel sum is a signed 16-bit value. */
export const MAX_PLANES = ${define('WINDQ7_MAX_PLANES')};
/** The most threads a call may ask for. */
export const MAX_THREADS = ${define('WINDQ7_MAX_THREADS')};
`;
}

/* The threaded module: its glue for the web and for Node, which load the
   one .wasm (the two links must make the same one), and the pool's worker
   script for each; Node's is CommonJS, which a package of ES modules names
   .cjs. */
function placeThreads(to) {
  const wasm = readFileSync(join(threadsDir, 'windq7-threads.wasm'));
  if (!wasm.equals(readFileSync(join(threadsDir, 'windq7-threads-node.wasm')))) {
    throw new Error('the web and Node links of the threaded module made different .wasm files');
  }
  copyAll(['windq7-threads.mjs', 'windq7-threads.wasm', 'windq7-threads.worker.js', 'windq7-threads-node.mjs'],
    threadsDir, to);
  copyFileSync(join(threadsDir, 'windq7-threads-node.worker.js'), join(to, 'windq7-threads-node.worker.cjs'));
}

function placePackage(to) {
  rmSync(to, { recursive: true, force: true });
  copyAll(['package.json', 'index.js', 'index.d.ts', 'README.md'], join(web, 'npm'), to);
  copyAll(['windq7.mjs', 'windq7.wasm'], wasmDir, to);
  placeThreads(to);
  writeFileSync(join(to, 'description.js'), descriptionModule());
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
