#include "png_idat.h"

#include "png_filters.h"

#include <errno.h>
#include <sched.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace imageio {

namespace {

/* Deflate's window: the farthest back a match may reach, and so the most
   of the preceding data that can help a block. */
constexpr size_t kWindowBytes = 32768;
/* The filtered bytes a block holds at least (and at least one row): large
   enough that priming with the window costs little, small enough that a
   12-megapixel image gives every processor many blocks. */
constexpr size_t kBlockBytes = 256 * 1024;
/* Near the end of the image each block takes a sixteenth of the rows left,
   down to an eighth of a full block: the last blocks, which the end of the
   file waits for while the other workers have nothing left to do, are
   short.  Like every block boundary this depends on the image alone, so
   that the bytes are the same for any thread count. */
constexpr uint32_t kTailShare = 16;
/* Blocks in flight, per worker, before the rows wait. */
constexpr size_t kBlocksPerWorker = 3;
constexpr uint32_t kSmallestBlockShare = 8;
/* zlib's filtered strategy at the level asked for (6, as libpng writes by
   default, unless told otherwise). */
constexpr int kMemLevel = 8;
constexpr int kDefaultLevel = 6;
/* At the default level the match search is cut shorter than zlib's own
   level 6 does (64 candidates rather than 128, and no second look past a
   match of 8 bytes rather than 16).  The images filtered here are full of
   long repeats, where zlib spends its time walking candidates: this makes
   deflate a quarter to two fifths faster for files at most a few per cent
   larger (measured: 0.5 % on photographs, 3.1 % on a wide gradient). */
constexpr int kDefaultGoodLength = 8;
constexpr int kDefaultMaxLazy = 8;
constexpr int kDefaultNiceLength = 128;
constexpr int kDefaultMaxChain = 64;

struct Block {
    std::vector<uint8_t> raw;  // the block's rows, unfiltered
    std::vector<uint8_t> before;  // the row before the first (zeros above the image)
    uint32_t rows = 0;
    bool last = false;
    /* The block before, whose filtered tail primes this one's window; let go
       once this block is compressed. */
    std::shared_ptr<const Block> previous;

    std::vector<uint8_t> compressed;
    uint32_t adler = 1;
    size_t filteredBytes = 0;
    bool done = false;
    bool failed = false;
};

/* Filters rows [first, rows) of `block` into `out`, a row's filter byte and
   bytes after another. */
void FilterRows(const Block &block, uint32_t first, size_t rowBytes, size_t bpp, std::vector<uint8_t> &out) {
    const size_t stride = rowBytes + 1;
    out.resize(size_t(block.rows - first) * stride);
    for (uint32_t r = first; r < block.rows; ++r) {
        const uint8_t *row = block.raw.data() + size_t(r) * rowBytes;
        const uint8_t *prev = r == 0 ? block.before.data() : row - rowBytes;
        pngfilter::FilterRow(row, prev, rowBytes, bpp, out.data() + size_t(r - first) * stride);
    }
}

/* Filters and deflates one block; the filters of a row depend only on it
   and the row above, so the tail of the block before is filtered again here
   to the same bytes its own worker makes. */
void CompressBlock(Block &block, size_t rowBytes, size_t bpp, int level) {
    const size_t stride = rowBytes + 1;
    std::vector<uint8_t> window;
    if (block.previous) {
        const Block &prev = *block.previous;
        uint32_t tailRows = uint32_t(std::min<size_t>(prev.rows, (kWindowBytes + stride - 1) / stride));
        FilterRows(prev, prev.rows - tailRows, rowBytes, bpp, window);
        if (window.size() > kWindowBytes) window.erase(window.begin(), window.end() - kWindowBytes);
    }
    std::vector<uint8_t> filtered;
    FilterRows(block, 0, rowBytes, bpp, filtered);
    block.filteredBytes = filtered.size();
    block.adler = uint32_t(adler32_z(1, filtered.data(), filtered.size()));

    z_stream z = {};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, kMemLevel, Z_FILTERED) != Z_OK) {
        block.failed = true;
        return;
    }
    if (level == kDefaultLevel) {
        deflateTune(&z, kDefaultGoodLength, kDefaultMaxLazy, kDefaultNiceLength, kDefaultMaxChain);
    }
    if (!window.empty()) deflateSetDictionary(&z, window.data(), uInt(window.size()));
    // A sync flush ends the block's output on a byte boundary (an empty
    // stored block) so that the next block's bytes can follow; the last
    // block ends the stream instead.
    const int flush = block.last ? Z_FINISH : Z_SYNC_FLUSH;
    block.compressed.resize(deflateBound(&z, filtered.size()) + 16);
    z.next_in = filtered.data();
    z.avail_in = uInt(filtered.size());
    int status = Z_OK;
    size_t produced = 0;
    for (;;) {
        z.next_out = block.compressed.data() + produced;
        z.avail_out = uInt(block.compressed.size() - produced);
        status = deflate(&z, flush);
        produced = block.compressed.size() - z.avail_out;
        bool complete = block.last ? status == Z_STREAM_END : (z.avail_in == 0 && z.avail_out > 0);
        if (complete || (status != Z_OK && status != Z_BUF_ERROR)) break;
        block.compressed.resize(block.compressed.size() * 2);
    }
    deflateEnd(&z);
    // The bytes wait for their turn to be written: they keep only their own
    // size, not deflate's bound on it.
    block.compressed.resize(produced);
    block.compressed.shrink_to_fit();
    block.failed = block.last ? status != Z_STREAM_END : status != Z_OK;
    block.previous.reset();
}

/* The processors this process may run on (taskset, a container's cpuset),
   not all the machine has: workers beyond them only queue. */
unsigned ProcessorCount() {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
        return unsigned(CPU_COUNT(&allowed));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

void PutBigEndian32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

/* The two-byte zlib header for a 32 KiB window: its level field as zlib
   writes it for `level` (0 and 1 fastest, 2 to 5 fast, 6 default, 7 to 9
   best; 0x789C at 6), and check bits that make it a multiple of 31. */
void ZlibHeader(int level, uint8_t header[2]) {
    const unsigned levelField = level < 2 ? 0u : level < 6 ? 1u : level == 6 ? 2u : 3u;
    const unsigned cmf = 0x78u;
    unsigned flg = levelField << 6;
    flg += 31u - (cmf * 256u + flg) % 31u;
    header[0] = uint8_t(cmf);
    header[1] = uint8_t(flg);
}

}  // namespace

struct PngIdatWriter::Impl {
    FILE *fp;
    size_t rowBytes;
    uint32_t height;
    size_t bpp;
    int level;
    uint8_t zlibHeader[2];
    unsigned threads;
    uint32_t rowsPerBlock;

    uint32_t rowsAdded = 0;
    std::shared_ptr<Block> filling;
    std::shared_ptr<const Block> lastSubmitted;
    bool headerWritten = false;
    bool failed = false;
    uint32_t adler = 1;

    // Blocks in the order of the file, the oldest first; the workers take
    // them from `queue`.
    std::deque<std::shared_ptr<Block>> inFlight;
    std::deque<std::shared_ptr<Block>> queue;
    std::vector<std::thread> workers;
    std::mutex mutex;
    std::condition_variable workReady;
    std::condition_variable blockDone;
    bool stopping = false;

    void work() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            workReady.wait(lock, [&] { return stopping || !queue.empty(); });
            if (queue.empty()) return;
            std::shared_ptr<Block> block = queue.front();
            queue.pop_front();
            lock.unlock();
            compress(*block);
            lock.lock();
            block->done = true;
            blockDone.notify_all();
        }
    }

    void compress(Block &block) {
        try {
            CompressBlock(block, rowBytes, bpp, level);
        } catch (const std::bad_alloc &) {
            block.failed = true;
        }
    }

    /* Starts a block whose first row follows `above` (nullptr at the top). */
    void startBlock(const uint8_t *above) {
        filling = std::make_shared<Block>();
        const uint32_t left = height - rowsAdded;
        const uint32_t smallest = std::max(1u, rowsPerBlock / kSmallestBlockShare);
        const uint32_t rows = std::min({rowsPerBlock, std::max(smallest, left / kTailShare), left});
        filling->raw.resize(size_t(rows) * rowBytes);
        if (above) {
            filling->before.assign(above, above + rowBytes);
        } else {
            filling->before.assign(rowBytes, 0);
        }
    }

    bool submit(bool last) {
        std::shared_ptr<Block> block = std::move(filling);
        block->last = last;
        block->previous = lastSubmitted;
        lastSubmitted = block;
        if (threads <= 1) {
            compress(*block);
            block->done = true;
            inFlight.push_back(block);
            return drain(0);
        }
        if (workers.empty()) {
            for (unsigned i = 0; i < threads; ++i) workers.emplace_back([this] { work(); });
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            inFlight.push_back(block);
            queue.push_back(block);
        }
        workReady.notify_one();
        // Memory stays within a few blocks per worker: past that the rows
        // wait for the oldest block to be written.  Three (rather than
        // fewer) let the rows run far enough ahead of a slow block that the
        // image's last rows are not held up behind it.
        return drain(last ? 0 : kBlocksPerWorker * threads);
    }

    /* Writes the finished blocks at the head of the file's order, waiting
       for the oldest while more than `keep` are in flight. */
    bool drain(size_t keep) {
        for (;;) {
            std::shared_ptr<Block> block;
            {
                std::unique_lock<std::mutex> lock(mutex);
                if (inFlight.empty()) return !failed;
                if (inFlight.size() > keep) blockDone.wait(lock, [&] { return inFlight.front()->done; });
                if (!inFlight.front()->done) return !failed;
                block = inFlight.front();
                inFlight.pop_front();
            }
            if (!failed && !writeBlock(*block)) failed = true;
        }
    }

    bool writeChunk(const char type[4], const uint8_t *const parts[], const size_t sizes[], int count) {
        size_t length = 0;
        for (int i = 0; i < count; ++i) length += sizes[i];
        uint8_t head[8];
        PutBigEndian32(head, uint32_t(length));
        std::copy(type, type + 4, head + 4);
        uLong crc = crc32(0, head + 4, 4);
        if (fwrite(head, 1, 8, fp) != 8) return false;
        for (int i = 0; i < count; ++i) {
            if (sizes[i] == 0) continue;
            crc = crc32_z(crc, parts[i], sizes[i]);
            if (fwrite(parts[i], 1, sizes[i], fp) != sizes[i]) return false;
        }
        uint8_t tail[4];
        PutBigEndian32(tail, uint32_t(crc));
        return fwrite(tail, 1, 4, fp) == 4;
    }

    /* One IDAT chunk a block: the zlib header before the first, the
       combined checksum after the last, then IEND. */
    bool writeBlock(Block &block) {
        if (block.failed) {
            errno = ENOMEM;
            return false;
        }
        adler = uint32_t(adler32_combine(adler, block.adler, z_off_t(block.filteredBytes)));
        uint8_t trailer[4];
        PutBigEndian32(trailer, adler);
        const uint8_t *parts[3] = {zlibHeader, block.compressed.data(), trailer};
        const size_t sizes[3] = {headerWritten ? 0 : sizeof zlibHeader, block.compressed.size(),
                                 block.last ? sizeof trailer : 0};
        headerWritten = true;
        if (!writeChunk("IDAT", parts, sizes, 3)) return false;
        std::vector<uint8_t>().swap(block.compressed);
        if (block.last) {
            if (!writeChunk("IEND", nullptr, nullptr, 0)) return false;
        }
        return true;
    }
};

PngIdatWriter::PngIdatWriter(FILE *fp, size_t rowBytes, uint32_t height, int bytesPerPixel, int threads, int level)
    : impl_(new Impl) {
    Impl &d = *impl_;
    d.fp = fp;
    d.rowBytes = rowBytes;
    d.height = height;
    d.bpp = size_t(bytesPerPixel);
    d.level = level;
    ZlibHeader(level, d.zlibHeader);
    d.rowsPerBlock = uint32_t(std::max<size_t>(1, kBlockBytes / (rowBytes + 1)));
    unsigned wanted = threads > 0 ? unsigned(threads) : ProcessorCount();
    // An image of one block has nothing to share out.
    d.threads = height <= d.rowsPerBlock ? 1u : wanted;
}

PngIdatWriter::~PngIdatWriter() {
    Impl &d = *impl_;
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        d.stopping = true;
        d.queue.clear();
    }
    d.workReady.notify_all();
    for (std::thread &t : d.workers) t.join();
}

bool PngIdatWriter::addRow(const uint8_t *row) {
    Impl &d = *impl_;
    if (d.failed || d.rowsAdded >= d.height) return false;
    try {
        if (!d.filling) d.startBlock(nullptr);
        Block &block = *d.filling;
        std::copy(row, row + d.rowBytes, block.raw.data() + size_t(block.rows) * d.rowBytes);
        ++block.rows;
        ++d.rowsAdded;
        if (size_t(block.rows) * d.rowBytes == block.raw.size()) {
            // The full block stays alive as the next one's `previous`, so its
            // last row can be the next block's row above.
            const uint8_t *lastRow = block.raw.data() + block.raw.size() - d.rowBytes;
            bool last = d.rowsAdded == d.height;
            if (!d.submit(last)) return false;
            if (!last) d.startBlock(lastRow);
        }
        return true;
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        d.failed = true;
        return false;
    }
}

bool PngIdatWriter::finish() {
    Impl &d = *impl_;
    if (d.failed) return false;
    try {
        // An image without rows still needs a stream: one empty last block.
        if (d.height == 0 && !d.headerWritten) {
            d.startBlock(nullptr);
            if (!d.submit(true)) return false;
        }
        if (!d.drain(0)) return false;
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        return false;
    }
    if (d.rowsAdded != d.height || !d.headerWritten) return false;
    return fflush(d.fp) == 0;
}

}  // namespace imageio
