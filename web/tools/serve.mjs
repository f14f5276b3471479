// A small static server for the page:
//   node web/tools/serve.mjs [--isolated] [--port N] [DIR]
// With --isolated it sends Cross-Origin-Opener-Policy and
// Cross-Origin-Embedder-Policy, so the page is cross-origin isolated and
// filters on a pool of workers.  It listens on the loopback address only.
import { createServer } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { extname, join, normalize, resolve, sep } from 'node:path';

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.png': 'image/png', '.json': 'application/json', '.jpg': 'image/jpeg',
};

export function serve({ root, isolated = false, port = 8000, host = '127.0.0.1' }) {
  const base = resolve(root);
  const server = createServer(async (request, response) => {
    const headers = { 'Cache-Control': 'no-cache' };
    if (isolated) {
      headers['Cross-Origin-Opener-Policy'] = 'same-origin';
      headers['Cross-Origin-Embedder-Policy'] = 'require-corp';
    }
    try {
      const path = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
      // Only files beneath the root: a path climbing out is not found.
      let file = normalize(join(base, path));
      if (file !== base && !file.startsWith(base + sep)) throw new Error('outside');
      if ((await stat(file)).isDirectory()) file = join(file, 'index.html');
      const body = await readFile(file);
      response.writeHead(200, { ...headers, 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream' });
      response.end(request.method === 'HEAD' ? undefined : body);
    } catch {
      response.writeHead(404, { ...headers, 'Content-Type': 'text/plain' });
      response.end('not found\n');
    }
  });
  return new Promise((done, fail) => {
    server.once('error', fail);
    server.listen(port, host, () => done(server));
  });
}

const isMain = import.meta.url === new URL(`file://${process.argv[1]}`).href;
if (isMain) {
  const args = process.argv.slice(2);
  let isolated = false, port = 8000, root = null;
  for (let i = 0; i < args.length; ++i) {
    if (args[i] === '--isolated') isolated = true;
    else if (args[i] === '--port') port = Number(args[++i]);
    else if (args[i] === '--help') {
      console.log('usage: scripts/serve [--isolated] [--port N] [DIR]   (DIR defaults to build-web/site)');
      process.exit(0);
    } else if (!root && !args[i].startsWith('-')) root = args[i];
    else {
      console.error(`serve: unknown argument ${args[i]}`);
      process.exit(2);
    }
  }
  if (!Number.isInteger(port) || port < 0 || port > 65535) {
    console.error('serve: --port needs a number 0 to 65535');
    process.exit(2);
  }
  const server = await serve({ root: root ?? 'build-web/site', isolated, port });
  const { port: bound } = server.address();
  console.log(`serving ${root ?? 'build-web/site'} at http://127.0.0.1:${bound}/` +
    (isolated ? ' (cross-origin isolated)' : ''));
}
