/*
 * The pipelined entry: the calling thread reads bands, workers filter them,
 * a writer thread writes them in order, and a band's buffer goes back to the
 * reader once it is written.
 */
#include "engine/pipeline.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace engine {

namespace {

/* One band of rows and where it stands. */
struct Band {
    std::vector<uint8_t> bytes;
    int32_t index = 0;
};

/* What the threads of a run share: the bands by stage, and the first
   failure, which stops every thread. */
class Pipeline {
public:
    Pipeline(const StreamShape &shape, const StreamArea &area, const WindJob &job, uint32_t start, RowStream &rows)
        : shape_(shape), area_(area), job_(job), start_(start), rows_(rows) {
        rowBytes_ = size_t(shape.width) * size_t(shape.planes);
        bandCount_ = (shape.height + kPipelineBandRows - 1) / kPipelineBandRows;
    }

    /* Room for `count` bands; false when memory is short.  A band's buffer
       is taken when the reader first fills it, so a file that ends early
       costs only the bands its rows reached. */
    bool allocate(int32_t count) {
        try {
            bands_.resize(size_t(count));
            for (Band &band : bands_) free_.push_back(&band);
        } catch (const std::bad_alloc &) {
            return false;
        }
        return true;
    }

    /* The band's buffer, taken on its first use; false when memory is short. */
    bool fill(Band &band) {
        if (!band.bytes.empty()) return true;
        try {
            // A byte at least, so that rows of no columns still have an address.
            band.bytes.resize(std::max<size_t>(rowBytes_ * size_t(kPipelineBandRows), 1));
        } catch (const std::bad_alloc &) {
            return false;
        }
        return true;
    }

    /* The calling thread's part: every band read and handed to the
       workers, unless the run stops. */
    void read() {
        for (int32_t b = 0; b < bandCount_; ++b) {
            Band *band = nullptr;
            {
                std::unique_lock<std::mutex> guard(lock_);
                toRead_.wait(guard, [&] { return stopped() || !free_.empty(); });
                if (stopped()) return;
                band = free_.front();
                free_.pop_front();
            }
            if (!fill(*band)) return stop(PipelineResult::kNoMemory);
            band->index = b;
            const int32_t count = rowsOf(b);
            for (int32_t y = 0; y < count; ++y) {
                if (rows_.cancelled()) return stop(PipelineResult::kCancelled);
                if (!rows_.readRow(band->bytes.data() + size_t(y) * rowBytes_)) {
                    return stop(PipelineResult::kReadFailed);
                }
            }
            std::lock_guard<std::mutex> guard(lock_);
            read_.push_back(band);
            toFilter_.notify_one();
        }
    }

    /* A worker: filters read bands until none are left. */
    void filter() {
        for (;;) {
            Band *band = nullptr;
            {
                std::unique_lock<std::mutex> guard(lock_);
                toFilter_.wait(guard, [&] { return stopped() || !read_.empty() || taken_ == bandCount_; });
                if (stopped() || read_.empty()) return;
                band = read_.front();
                read_.pop_front();
                // With the last band taken, the workers still waiting leave.
                if (++taken_ == bandCount_) toFilter_.notify_all();
            }
            filterBand(*band);
            std::lock_guard<std::mutex> guard(lock_);
            filtered_.push_back(band);
            if (band->index == nextToWrite_) toWrite_.notify_one();
        }
    }

    /* The writer: the filtered bands in order, each buffer then free again. */
    void write() {
        int32_t written = 0;
        for (int32_t b = 0; b < bandCount_; ++b) {
            Band *band = nullptr;
            {
                std::unique_lock<std::mutex> guard(lock_);
                auto ready = [&] {
                    for (Band *f : filtered_)
                        if (f->index == b) return f;
                    return static_cast<Band *>(nullptr);
                };
                nextToWrite_ = b;
                toWrite_.wait(guard, [&] { return stopped() || ready() != nullptr; });
                if (stopped()) return;
                band = ready();
                filtered_.erase(std::find(filtered_.begin(), filtered_.end(), band));
            }
            if (!writeBand(*band, written)) return;
            std::lock_guard<std::mutex> guard(lock_);
            free_.push_back(band);
            toRead_.notify_one();
        }
    }

    /* The whole run on the calling thread, a band at a time. */
    void runAlone() {
        Band &band = bands_.front();
        if (!fill(band)) return stop(PipelineResult::kNoMemory);
        int32_t written = 0;
        for (int32_t b = 0; b < bandCount_; ++b) {
            band.index = b;
            for (int32_t y = 0; y < rowsOf(b); ++y) {
                if (rows_.cancelled()) return stop(PipelineResult::kCancelled);
                if (!rows_.readRow(band.bytes.data() + size_t(y) * rowBytes_)) {
                    return stop(PipelineResult::kReadFailed);
                }
            }
            filterBand(band);
            if (!writeBand(band, written)) return;
        }
    }

    void stop(PipelineResult why) {
        std::lock_guard<std::mutex> guard(lock_);
        if (result_ == PipelineResult::kDone) result_ = why;
        toRead_.notify_all();
        toFilter_.notify_all();
        toWrite_.notify_all();
    }

    PipelineResult result() {
        std::lock_guard<std::mutex> guard(lock_);
        return result_;
    }

private:
    bool stopped() const { return result_ != PipelineResult::kDone; }

    int32_t rowsOf(int32_t b) const { return std::min(kPipelineBandRows, shape_.height - b * kPipelineBandRows); }

    /* The band's rows inside the area, from the state the protocol has
       before the first of them: every row of the area draws its width in
       values. */
    void filterBand(Band &band) {
        const int32_t bandTop = band.index * kPipelineBandRows;
        const int32_t first = std::max(bandTop, area_.top);
        const int32_t end = std::min(bandTop + rowsOf(band.index), area_.bottom);
        if (first >= end) return;
        const int32_t width = area_.right - area_.left;
        uint32_t state = kernels::SkipRandom(start_, uint64_t(first - area_.top) * uint64_t(width));
        uint8_t *origin =
            band.bytes.data() + size_t(first - bandTop) * rowBytes_ + size_t(area_.left) * size_t(shape_.planes);
        const ImageRows rows{origin, static_cast<ptrdiff_t>(rowBytes_), width, end - first, shape_.planes};
        WindJob one = job_;
        one.threads = 1;
        FilterRows(rows, 0, rows.height, one, state);
    }

    bool writeBand(const Band &band, int32_t &written) {
        for (int32_t y = 0; y < rowsOf(band.index); ++y) {
            if (rows_.cancelled()) {
                stop(PipelineResult::kCancelled);
                return false;
            }
            rows_.progress(written, shape_.height);
            if (!rows_.writeRow(band.bytes.data() + size_t(y) * rowBytes_)) {
                stop(PipelineResult::kWriteFailed);
                return false;
            }
            ++written;
        }
        return true;
    }

    const StreamShape shape_;
    const StreamArea area_;
    const WindJob job_;
    const uint32_t start_;
    RowStream &rows_;
    size_t rowBytes_ = 0;
    int32_t bandCount_ = 0;

    /* Each kind of thread waits on its own condition, and is woken only for
       what it waits for: the reader for a free band, a worker for a read
       one, the writer for the next band in order.  One condition for all
       would wake every worker at every step. */
    std::mutex lock_;
    std::condition_variable toRead_, toFilter_, toWrite_;
    std::vector<Band> bands_;
    std::deque<Band *> free_, read_, filtered_;
    int32_t taken_ = 0; /* bands a worker has taken */
    int32_t nextToWrite_ = 0; /* the band the writer waits for */
    PipelineResult result_ = PipelineResult::kDone;
};

}  // namespace

int32_t PipelineBands(int threads) { return 2 + 2 * std::max(threads, 1); }

PipelineResult FilterPipelined(const StreamShape &shape, const WindJob &job, uint32_t &state, RowStream &rows) {
    return FilterPipelined(shape, StreamArea{0, 0, shape.height, shape.width}, job, state, rows);
}

PipelineResult FilterPipelined(const StreamShape &shape, const StreamArea &area, const WindJob &job, uint32_t &state,
                               RowStream &rows) {
    // The area inside the image, and the checks FilterRows makes on its
    // rows (on no rows at all).
    if (shape.width < 0 || shape.height < 0 || area.top < 0 || area.left < 0 || area.bottom < area.top ||
        area.right < area.left || area.bottom > shape.height || area.right > shape.width) {
        return PipelineResult::kBadJob;
    }
    uint32_t unused = state;
    const ImageRows none{nullptr, 0, area.right - area.left, area.bottom - area.top, shape.planes};
    if (FilterRows(none, 0, 0, job, unused) != kEngineOK) return PipelineResult::kBadJob;
    const uint32_t finish =
        kernels::SkipRandom(state, uint64_t(area.bottom - area.top) * uint64_t(area.right - area.left));
    const int32_t bands = (shape.height + kPipelineBandRows - 1) / kPipelineBandRows;
    const int threads =
        std::min(job.threads > 0 ? std::min(job.threads, kMaxThreads) : DefaultThreadCount(), std::max(bands, 1));

    if (threads > 1) {
        Pipeline pipeline(shape, area, job, state, rows);
        if (!pipeline.allocate(PipelineBands(threads))) return PipelineResult::kNoMemory;
        std::vector<std::thread> pool;
        bool started = true;
        try {
            pool.emplace_back([&] { pipeline.write(); });
            for (int t = 0; t < threads; ++t) pool.emplace_back([&] { pipeline.filter(); });
        } catch (const std::system_error &) {
            // Too few threads for a pipeline: nothing is read yet, so the
            // ones that did start are let go and this thread does it all.
            started = false;
            pipeline.stop(PipelineResult::kNoMemory);
        }
        if (started) pipeline.read();
        for (std::thread &t : pool) t.join();
        if (started) {
            if (pipeline.result() != PipelineResult::kDone) return pipeline.result();
            state = finish;
            return PipelineResult::kDone;
        }
    }
    Pipeline alone(shape, area, job, state, rows);
    if (!alone.allocate(1)) return PipelineResult::kNoMemory;
    alone.runAlone();
    if (alone.result() != PipelineResult::kDone) return alone.result();
    state = finish;
    return PipelineResult::kDone;
}

const char *PipelineResultText(PipelineResult result) {
    switch (result) {
    case PipelineResult::kDone: return "done";
    case PipelineResult::kBadJob:
        return "unknown method or direction, or an image the kernels do not take (too wide, or too many channels)";
    case PipelineResult::kReadFailed: return "reading the image failed";
    case PipelineResult::kWriteFailed: return "writing the image failed";
    case PipelineResult::kCancelled: return "cancelled";
    case PipelineResult::kNoMemory: return "out of memory for the bands of rows";
    }
    return "unknown pipeline result";
}

}  // namespace engine
