/*
 * Kept rows of the GEGL operation: a request's rows are taken from the
 * kept ones where their input is the same, waited for where another thread
 * is filtering them, and filtered here otherwise, a few dozen at a time so
 * that threads asking for the same rows share the work.
 */
#include "wind_rows.h"

#include "windq7/engine.h"

#include <cstring>

namespace gegl {

namespace {

/* Rows one thread takes on at a time before it looks again at what the
   others have done. */
constexpr int kClaimRows = 64;

enum class Status : uint8_t {
    kOpen, /* not looked at yet, or given up by the thread that had it */
    kWaiting, /* another thread is filtering it from the same input */
    kMine, /* filtered here this round, then kept */
    kPrivate, /* filtered here this round, not kept: another thread is busy with a different input */
    kDone
};

}  // namespace

bool FilteredRows::Matches(const Row &row, const RowKey &key, const uint8_t *input, size_t rowBytes) const {
    return row.key == key && row.input.size() == rowBytes && std::memcmp(row.input.data(), input, rowBytes) == 0;
}

void FilteredRows::Keep(int y, const RowPtr &row) {
    bytes_ += row->input.size() + row->output.size();
    age_.emplace_back(y, row);
    while (bytes_ > budget_ && !age_.empty()) {
        const auto [oldY, old] = age_.front();
        age_.pop_front();
        bytes_ -= old->input.size() + old->output.size();
        const auto kept = rows_.find(oldY);
        if (kept != rows_.end() && kept->second == old) rows_.erase(kept);
    }
}

bool FilteredRows::Filter(const RowKey &key, int first, int count, uint8_t *rows, bool keep) {
    if (count <= 0 || key.width <= 0) return true;
    const size_t rowBytes = static_cast<size_t>(key.width) * static_cast<size_t>(key.planes);
    auto rowAt = [&](int i) { return rows + static_cast<size_t>(i) * rowBytes; };
    std::vector<Status> status(static_cast<size_t>(count), Status::kOpen);
    std::vector<RowPtr> held(static_cast<size_t>(count));
    int left = count;

    std::unique_lock<std::mutex> lock(mutex_);
    // New choices or a new image make every kept row useless: let them go
    // now rather than when the budget runs out.
    if (!(key == current_)) {
        for (auto it = rows_.begin(); it != rows_.end();) it = it->second->done ? rows_.erase(it) : std::next(it);
        age_.clear();
        bytes_ = 0;
        current_ = key;
    }
    while (left > 0) {
        int claimed = 0;
        bool waiting = false;
        for (int i = 0; i < count; ++i) {
            Status &s = status[static_cast<size_t>(i)];
            RowPtr &row = held[static_cast<size_t>(i)];
            if (s == Status::kWaiting) {
                if (!row->done) {
                    waiting = true;
                    continue;
                }
                if (row->output.size() == rowBytes) {
                    std::memcpy(rowAt(i), row->output.data(), rowBytes);
                    s = Status::kDone;
                    --left;
                    continue;
                }
                s = Status::kOpen;  // the thread that had it gave it up
            }
            if (s != Status::kOpen) continue;
            const auto kept = rows_.find(first + i);
            if (kept != rows_.end() && Matches(*kept->second, key, rowAt(i), rowBytes)) {
                row = kept->second;
                if (row->done) {
                    std::memcpy(rowAt(i), row->output.data(), rowBytes);
                    s = Status::kDone;
                    --left;
                } else {
                    s = Status::kWaiting;
                    waiting = true;
                }
                continue;
            }
            if (claimed == kClaimRows) continue;
            ++claimed;
            if (!keep || (kept != rows_.end() && !kept->second->done)) {
                s = Status::kPrivate;
                continue;
            }
            row = std::make_shared<Row>();
            row->key = key;
            row->input.assign(rowAt(i), rowAt(i) + rowBytes);
            rows_[first + i] = row;
            s = Status::kMine;
        }
        if (claimed == 0) {
            if (waiting) finished_.wait(lock);
            continue;
        }

        // Filter the claimed rows outside the lock, each run of them from
        // the state at its first row.
        lock.unlock();
        bool filtered = true;
        for (int i = 0; i < count && filtered;) {
            auto ours = [&](int j) {
                const Status s = status[static_cast<size_t>(j)];
                return s == Status::kMine || s == Status::kPrivate;
            };
            if (!ours(i)) {
                ++i;
                continue;
            }
            int end = i;
            while (end < count && ours(end)) ++end;
            uint32_t state = windq7_advance_state(1, key.width, static_cast<int64_t>(first) + i);
            filtered = windq7_filter_rows(rowAt(i), static_cast<ptrdiff_t>(rowBytes), key.width, end - i, key.planes,
                                          0, end - i, key.method, key.direction, &state, 1) == WINDQ7_OK;
            i = end;
        }
        lock.lock();
        for (int i = 0; i < count; ++i) {
            Status &s = status[static_cast<size_t>(i)];
            RowPtr &row = held[static_cast<size_t>(i)];
            if (s == Status::kMine) {
                if (filtered) {
                    row->output.assign(rowAt(i), rowAt(i) + rowBytes);
                    row->done = true;
                    Keep(first + i, row);
                } else {
                    // Nothing kept, no output: a thread waiting for the row takes it on.
                    const auto kept = rows_.find(first + i);
                    if (kept != rows_.end() && kept->second == row) rows_.erase(kept);
                    row->done = true;
                }
            }
            if (s == Status::kMine || s == Status::kPrivate) {
                s = Status::kDone;
                --left;
            }
        }
        finished_.notify_all();
        if (!filtered) return false;
    }
    return true;
}

}  // namespace gegl
