// The package's TypeScript declarations, checked by the TypeScript compiler
// on a program that uses the package as its README shows, and on calls the
// declarations must refuse.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { missing, packageDir, root, scratch } from './support.mjs';

const tsc = join(root, 'web', 'node_modules', 'typescript', 'bin', 'tsc');
const skip = missing() ?? (existsSync(tsc) ? null : 'typescript is not installed (scripts/web runs npm ci)');

test('the declarations type a program that uses the package, and refuse wrong calls', { skip: skip ?? false }, () => {
  const project = scratch();
  mkdirSync(join(project, 'node_modules'));
  symlinkSync(packageDir, join(project, 'node_modules', 'windq7'));
  writeFileSync(join(project, 'package.json'), JSON.stringify({ type: 'module' }));
  writeFileSync(join(project, 'use.ts'), `
    import { load, METHODS, type Windq7, type Rect } from 'windq7';
    const windq7: Windq7 = await load({ wasmUrl: new URL('file:///windq7.wasm') });
    const data = new Uint8Array(4 * 2 * 3);
    const rect: Rect = { top: 0, left: 1, bottom: 2, right: 4 };
    const out: Uint8Array = windq7.apply(data, 4, 2, 3, 'stagger', 1, { state: 5, threads: 2, rect });
    const again: Uint8Array = windq7.apply(new Uint8ClampedArray(24), 4, 2, 3, 2, 'left');
    const into: Uint8ClampedArray = windq7.apply(data, 4, 2, 3, 'wind', 0, { output: new Uint8ClampedArray(24) });
    const inPlace: Uint8Array = windq7.apply(data, 4, 2, 3, 'wind', 0, { output: data });
    const names: readonly string[] = METHODS;
    const state: number = windq7.advanceState(1, 4, 2);
    const threads: number = (await load({ threads: 4 })).threads;
    // @ts-expect-error the thread count is read only
    windq7.threads = 2;
    // @ts-expect-error an unknown method
    windq7.apply(data, 4, 2, 3, 'breeze', 'left');
    // @ts-expect-error a direction out of range
    windq7.apply(data, 4, 2, 3, 'wind', 2);
    // @ts-expect-error a rectangle of three sides
    windq7.apply(data, 4, 2, 3, 'wind', 'left', { rect: [0, 0, 1] });
    // @ts-expect-error output must be bytes
    windq7.apply(data, 4, 2, 3, 'wind', 'left', { output: new Uint16Array(12) });
    // @ts-expect-error the result is not a promise
    windq7.apply(data, 4, 2, 3, 'wind', 'left').then;
    export { out, again, into, inPlace, names, state, threads };
  `);
  try {
    execFileSync(process.execPath, [tsc, '--noEmit', '--strict', '--module', 'nodenext', '--moduleResolution', 'nodenext',
      '--target', 'es2022', 'use.ts'], { cwd: project, encoding: 'utf8' });
  } catch (error) {
    assert.fail(`tsc found faults:\n${error.stdout}${error.stderr}`);
  }
});
