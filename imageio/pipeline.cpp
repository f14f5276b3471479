#include "imageio/pipeline.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace imageio {

namespace {

/* A band holds about this many bytes of rows (at least one row), and each
   side of the thread keeps at most kBands of them: memory stays a few
   megabytes whatever the image's height. */
constexpr size_t kBandBytes = 1 << 20;
constexpr size_t kBands = 4;

uint32_t BandRows(const ImageShape &shape) {
    return uint32_t(std::max<size_t>(1, kBandBytes / std::max<size_t>(1, shape.rowBytes())));
}

/* Signals go to the caller's thread, where the handlers expect them. */
void BlockSignalsOnThisThread() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
}

struct Band {
    std::vector<uint8_t> rows;
    uint32_t count = 0;
};

/* A band whose memory was used before, emptied of rows, or a new one; taken
   under the lock.  Reusing the few bands a run needs spares the zeroing and
   first touch of a fresh megabyte for every band of the image. */
Band takeSpare(std::vector<Band> &spare) {
    if (spare.empty()) return Band();
    Band band = std::move(spare.back());
    spare.pop_back();
    band.count = 0;
    return band;
}

class ReadAheadReader : public RowReader {
public:
    ReadAheadReader(std::unique_ptr<RowReader> inner, const std::string &name)
        : RowReader(name), inner_(std::move(inner)) {
        shape_ = inner_->shape();
        metadata_ = inner_->metadata();
        takeWarnings(*inner_);
        thread_ = std::thread([this] { decode(); });
    }
    ~ReadAheadReader() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

private:
    void decode() {
        BlockSignalsOnThisThread();
        const size_t rowBytes = shape_.rowBytes();
        const uint32_t bandRows = BandRows(shape_);
        bool ok = true;
        for (uint32_t y = 0; ok && y < shape_.height;) {
            Band band;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                band = takeSpare(spare_);
            }
            band.rows.resize(size_t(std::min(bandRows, shape_.height - y)) * rowBytes);
            while (ok && band.count * rowBytes < band.rows.size()) {
                ok = inner_->readRow(band.rows.data() + band.count * rowBytes);
                if (ok) ++band.count;
            }
            y += band.count;
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return stopping_ || bands_.size() < kBands; });
            if (stopping_) return;
            // The rows before a failure still reach the caller, then the error.
            if (band.count > 0) bands_.push_back(std::move(band));
            changed_.notify_all();
        }
        if (ok) ok = inner_->finish();
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
        ok_ = ok;
        if (!ok) innerError_ = inner_->error();
        changed_.notify_all();
    }

    bool getRow(uint8_t *row) override {
        if (next_ == current_.count) {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return !bands_.empty() || ended_; });
            if (bands_.empty()) return failAs(innerError_);
            if (!current_.rows.empty()) spare_.push_back(std::move(current_));
            current_ = std::move(bands_.front());
            bands_.pop_front();
            next_ = 0;
            changed_.notify_all();
        }
        const size_t rowBytes = shape_.rowBytes();
        std::copy_n(current_.rows.data() + size_t(next_) * rowBytes, rowBytes, row);
        ++next_;
        return true;
    }

    bool complete() override {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return ended_; });
        // The decoding thread is done with the inner reader now.
        takeWarnings(*inner_);
        return ok_ || failAs(innerError_);
    }

    std::unique_ptr<RowReader> inner_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Band> bands_;
    std::vector<Band> spare_;  // bands the caller is done with, for the thread to fill again
    bool stopping_ = false;
    bool ended_ = false;  // every row read and the end checked, or a failure
    bool ok_ = false;
    std::string innerError_;
    Band current_;  // the caller's band, and the next row in it
    uint32_t next_ = 0;
};

class WriteBehindWriter : public RowWriter {
public:
    WriteBehindWriter(std::unique_ptr<RowWriter> inner, const std::string &name)
        : RowWriter(name, inner->shape()), inner_(std::move(inner)) {
        takeWarnings(*inner_);
        thread_ = std::thread([this] { encode(); });
    }
    ~WriteBehindWriter() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

private:
    void encode() {
        BlockSignalsOnThisThread();
        const size_t rowBytes = shape_.rowBytes();
        for (;;) {
            Band band;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] { return stopping_ || !bands_.empty() || lastGiven_; });
                if (stopping_) return;
                if (bands_.empty()) break;
                band = std::move(bands_.front());
                bands_.pop_front();
                changed_.notify_all();
            }
            bool ok = true;
            for (uint32_t i = 0; ok && i < band.count; ++i) ok = inner_->writeRow(band.rows.data() + i * rowBytes);
            if (!ok) return end(false);
            std::lock_guard<std::mutex> lock(mutex_);
            spare_.push_back(std::move(band));
        }
        end(inner_->finish());
    }

    void end(bool ok) {
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
        ok_ = ok;
        if (!ok) innerError_ = inner_->error();
        changed_.notify_all();
    }

    /* Hands the filled band to the thread, waiting while it is kBands
       behind; false once the thread failed. */
    bool give() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return ended_ || bands_.size() < kBands; });
        if (ended_) return failAs(innerError_);
        if (filling_.count > 0) bands_.push_back(std::move(filling_));
        filling_ = takeSpare(spare_);
        changed_.notify_all();
        return true;
    }

    bool putRow(const uint8_t *row) override {
        const size_t rowBytes = shape_.rowBytes();
        if (filling_.rows.empty()) filling_.rows.resize(size_t(BandRows(shape_)) * rowBytes);
        std::copy_n(row, rowBytes, filling_.rows.data() + size_t(filling_.count) * rowBytes);
        ++filling_.count;
        return size_t(filling_.count) * rowBytes < filling_.rows.size() || give();
    }

    bool complete() override {
        if (!give()) return false;
        std::unique_lock<std::mutex> lock(mutex_);
        lastGiven_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return ended_; });
        takeWarnings(*inner_);  // what the end of the file showed
        return ok_ || failAs(innerError_);
    }

    std::unique_ptr<RowWriter> inner_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Band> bands_;
    std::vector<Band> spare_;  // written bands, for the caller to fill again
    Band filling_;
    bool stopping_ = false;
    bool lastGiven_ = false;
    bool ended_ = false;
    bool ok_ = false;
    std::string innerError_;
};

}  // namespace

std::unique_ptr<RowReader> ReadAhead(std::unique_ptr<RowReader> inner, const std::string &name) {
    return std::unique_ptr<RowReader>(new ReadAheadReader(std::move(inner), name));
}

std::unique_ptr<RowWriter> WriteBehind(std::unique_ptr<RowWriter> inner, const std::string &name) {
    return std::unique_ptr<RowWriter>(new WriteBehindWriter(std::move(inner), name));
}

}  // namespace imageio
