/*
 * The rows the GEGL operation has filtered, kept for the requests that
 * follow: GEGL asks for a region at a time, while the filter needs whole
 * rows, so tiles side by side would otherwise filter the same rows again.
 */
#ifndef WINDQ7_GEGL_WIND_ROWS_H
#define WINDQ7_GEGL_WIND_ROWS_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace gegl {

/* What a filtered row depends on besides its input bytes: the choices, the
   image's size and place (a row's state follows from its distance to the
   first row and the width) and the pixel format. */
struct RowKey {
    int method;
    int direction;
    int width;
    int planes;
    int left;
    int top;
    const void *format;

    bool operator==(const RowKey &other) const {
        return method == other.method && direction == other.direction && width == other.width &&
               planes == other.planes && left == other.left && top == other.top && format == other.format;
    }
};

/* Filtered full-width rows, each kept with the input bytes it was made
   from, so that a row is reused only for the very same input.  Safe to use
   from several threads at once: a row one thread is filtering, another
   waits for rather than filters too. */
class FilteredRows {
  public:
    /* At most this many bytes of kept rows (input and output); the oldest
       go first. */
    explicit FilteredRows(size_t budget = size_t(512) << 20) : budget_(budget) {}

    /* Filters `count` full rows of the image in place, `rows` holding them
       one after the other from row `first` (counted from the image's first
       row): each from a kept row where there is one, the others filtered
       with the engine, each band from its own state, and kept if `keep`.
       False when the engine refuses the rows (a width or plane count it
       cannot take). */
    bool Filter(const RowKey &key, int first, int count, uint8_t *rows, bool keep);

  private:
    struct Row {
        RowKey key;
        std::vector<uint8_t> input;
        std::vector<uint8_t> output;
        bool done = false;
    };
    using RowPtr = std::shared_ptr<Row>;

    bool Matches(const Row &row, const RowKey &key, const uint8_t *input, size_t rowBytes) const;
    void Keep(int y, const RowPtr &row);

    std::mutex mutex_;
    std::condition_variable finished_;
    RowKey current_{};
    std::map<int, RowPtr> rows_;
    std::deque<std::pair<int, RowPtr>> age_;
    size_t bytes_ = 0;
    size_t budget_;
};

}  // namespace gegl

#endif
