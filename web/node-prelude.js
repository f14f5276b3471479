// Put ahead of the Node build of the threaded module's glue, which reaches
// Node's modules (worker_threads for its pool) through require and finds
// itself through __dirname and __filename, none of which an ES module has.
import { createRequire } from 'node:module';
import { dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const require = createRequire(import.meta.url);
const __filename = fileURLToPath(import.meta.url);
const __dirname = dirname(__filename);
