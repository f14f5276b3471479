// The page's worker: it filters bands of rows with the windq7 package,
// decodes and encodes PNG and reads other formats' pixels, so that none of
// that work holds up the page.
import { load } from './windq7/index.js';
import { decodePng, encodePng } from './png.js';

// One thread: the page spreads bands of rows over workers like this one.
const windq7 = load({ threads: 1 });

/* Pixels of a decoded bitmap (a format other than PNG) as the browser gives
   them: RGB when every pixel is opaque, RGBA otherwise. */
function bitmapPixels(bitmap) {
  const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
  const context = canvas.getContext('2d', { willReadFrequently: true });
  context.drawImage(bitmap, 0, 0);
  const rgba = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
  let opaque = true;
  for (let i = 3; i < rgba.length && opaque; i += 4) opaque = rgba[i] === 255;
  if (!opaque) return { width: bitmap.width, height: bitmap.height, planes: 4, data: new Uint8Array(rgba.buffer) };
  const rgb = new Uint8Array((rgba.length / 4) * 3);
  for (let i = 0, o = 0; i < rgba.length; i += 4, o += 3) {
    rgb[o] = rgba[i]; rgb[o + 1] = rgba[i + 1]; rgb[o + 2] = rgba[i + 2];
  }
  return { width: bitmap.width, height: bitmap.height, planes: 3, data: rgb };
}

async function handle(message) {
  switch (message.type) {
    case 'band': {
      // Rows y0 to y1 - 1 of an image whose filter starts at `state`; the
      // band's own first state is the one the rows above it leave.
      const { pixels, width, planes, y0, y1, method, direction, state } = message;
      const w = await windq7;
      const filtered = w.apply(pixels, width, y1 - y0, planes, method, direction,
        { state: w.advanceState(state, width, y0) });
      return [{ pixels: filtered }, [filtered.buffer]];
    }
    case 'filter': {
      // Bands of `bandRows` rows, taken one after another until none is
      // left: from the counter shared with the other workers of a pool
      // (counter[0] the next band, counter[1] the bands done), or all of
      // them by this worker alone, which then reports each band done.
      const { pixels, output, counter, width, height, planes, bandRows, method, direction, state } = message;
      const w = await windq7;
      const rowBytes = width * planes;
      const bands = Math.ceil(height / bandRows);
      const out = output ?? new Uint8Array(pixels.length);
      let mine = 0;
      for (;;) {
        const band = counter ? Atomics.add(counter, 0, 1) : mine++;
        if (band >= bands) break;
        const y0 = band * bandRows, y1 = Math.min(height, y0 + bandRows);
        // Straight into the result: a new array a band would cost a fast
        // pass more than its filter, and the pool's workers would queue for
        // its memory.
        w.apply(pixels.subarray(y0 * rowBytes, y1 * rowBytes), width, y1 - y0, planes, method, direction,
          { state: w.advanceState(state, width, y0), output: out.subarray(y0 * rowBytes, y1 * rowBytes) });
        if (counter) Atomics.add(counter, 1, 1);
        else self.postMessage({ id: message.id, progress: (band + 1) / bands });
      }
      // When the last band was done, by a clock the page shares.
      const finished = performance.timeOrigin + performance.now();
      return output ? [{ finished }] : [{ pixels: out, finished }, [out.buffer]];
    }
    case 'decode': {
      const image = await decodePng(message.bytes);
      return [{ image }, [image.data.buffer]];
    }
    case 'bitmap': {
      const image = bitmapPixels(message.bitmap);
      message.bitmap.close();
      return [{ image }, [image.data.buffer]];
    }
    case 'encode': {
      const png = await encodePng(message.image);
      return [{ png }, [png.buffer]];
    }
    default: throw new Error(`unknown request ${message.type}`);
  }
}

self.onmessage = async ({ data: message }) => {
  try {
    const [answer, transfer = []] = await handle(message);
    self.postMessage({ id: message.id, ...answer }, transfer);
  } catch (error) {
    self.postMessage({ id: message.id, error: String(error?.message ?? error) });
  }
};
