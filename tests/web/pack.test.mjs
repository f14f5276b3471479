// The package as a user gets it: `npm pack` gives a tarball that installs
// offline into an empty project, and there `import { load } from 'windq7'`
// filters as the built package does.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { missing, packageDir, scratch, testImage } from './support.mjs';

const skip = missing();

test('npm pack installs offline into an empty project and works there', { skip: skip ?? false }, async () => {
  const work = scratch();
  const quiet = ['--no-audit', '--no-fund', '--loglevel=error'];
  execFileSync('npm', ['pack', '--pack-destination', work, ...quiet], { cwd: packageDir, stdio: 'pipe' });
  const [tarball] = readdirSync(work).filter((f) => f.endsWith('.tgz'));
  assert.ok(tarball, 'npm pack made no tarball');

  const project = join(work, 'project');
  execFileSync('mkdir', [project]);
  writeFileSync(join(project, 'package.json'), JSON.stringify({ name: 'try-windq7', private: true, type: 'module' }));
  execFileSync('npm', ['install', '--offline', ...quiet, join(work, tarball)], { cwd: project, stdio: 'pipe' });
  for (const f of ['index.js', 'index.d.ts', 'windq7.mjs', 'windq7.wasm']) {
    assert.ok(existsSync(join(project, 'node_modules', 'windq7', f)), `the installed package lacks ${f}`);
  }

  const image = testImage(40, 9, 3);
  writeFileSync(join(project, 'image.json'), JSON.stringify(Array.from(image.data)));
  writeFileSync(join(project, 'try.js'), `
    import { readFileSync } from 'node:fs';
    import { load } from 'windq7';
    const data = Uint8Array.from(JSON.parse(readFileSync('image.json', 'utf8')));
    const windq7 = await load({ threads: 3 });
    const out = windq7.apply(data, 40, 9, 3, 'wind', 'right', { state: 3, threads: 3 });
    process.stdout.write(JSON.stringify({ out: Array.from(out), state: windq7.advanceState(3, 40, 9), threads: windq7.threads }));
  `);
  // The program must end by itself: the module's workers may not keep it.
  const answer = JSON.parse(execFileSync('node', ['try.js'], { cwd: project, encoding: 'utf8', timeout: 60000 }));
  assert.equal(answer.threads, 3, 'the installed package did not load on threads');

  const { load } = await import(join(packageDir, 'index.js'));
  const windq7 = await load();
  assert.deepEqual(answer.out, Array.from(windq7.apply(image.data, 40, 9, 3, 'wind', 'right', { state: 3 })));
  assert.equal(answer.state, windq7.advanceState(3, 40, 9));
});
