/* The calling protocol, as the host side of it. */
#include "host/filter_run.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

#include "host/dialog_input.h"

namespace pluginhost {

namespace {

RunStatus Failed(const std::string &message) { return RunStatus{RunStatus::Failed, message}; }

/* What the result codes of the host records say, for the message. */
std::string ResultMeaning(int16_t result) {
    switch (result) {
    case resultBadSelector: return ": it does not know that step";
    case resultBadParameters: return ": its parameter block is missing or holds values it does not know";
    case resultBadRecord: return ": it cannot work on this request (row buffer or plane count)";
    case resultOutOfMemory: return ": out of memory";
    default: return "";
    }
}

RunStatus FromResult(int16_t result) {
    if (result == resultCancelled) return RunStatus{RunStatus::Cancelled, "cancelled"};
    if (result != resultOK) {
        return Failed("the plug-in failed (code " + std::to_string(result) + ResultMeaning(result) + ")");
    }
    return RunStatus();
}

bool IsEmpty(const HostRect &r) { return r.top == 0 && r.left == 0 && r.bottom == 0 && r.right == 0; }

std::string Describe(const HostRect &r) {
    return "rows " + std::to_string(r.top) + " to " + std::to_string(r.bottom) + ", columns " + std::to_string(r.left) +
           " to " + std::to_string(r.right);
}

std::string SizeText(const ImageSize &shape) {
    return std::to_string(shape.width) + "x" + std::to_string(shape.height);
}

/* One request of the plug-in (the input or the output side). */
struct Request {
    const char *side;
    HostRect rect;
    int16_t loPlane;
    int16_t hiPlane;
};

/* A request must name a non-empty area inside the image and planes that
   exist; an empty one (all zeros) means no area. */
bool CheckRequest(const Request &q, const ImageSize &shape, std::string &error) {
    const HostRect &r = q.rect;
    if (IsEmpty(r)) return true;
    if (r.top < 0 || r.left < 0 || r.bottom <= r.top || r.right <= r.left || uint32_t(r.bottom) > shape.height ||
        uint32_t(r.right) > shape.width) {
        error = std::string("the plug-in asked for an ") + q.side + " area outside the " + SizeText(shape) +
                " image (" + Describe(r) + ")";
        return false;
    }
    if (q.loPlane < 0 || q.hiPlane < q.loPlane || q.hiPlane >= shape.planes) {
        error = std::string("the plug-in asked for ") + q.side + " planes " + std::to_string(q.loPlane) + " to " +
                std::to_string(q.hiPlane) + " of a " + std::to_string(shape.planes) + "-plane image";
        return false;
    }
    return true;
}

/* The rows between the ones already written and the ones not yet read:
   rows [first, first + rows.size()) of the image, as the plug-in left them. */
class RowWindow {
public:
    RowWindow(const ImageSize &size, RowSource &in, RowSink &out) : size_(size), in_(in), out_(out) {}

    uint32_t first() const { return first_; }

    /* Writes every row above `row` (reading those not read yet). */
    bool flushBelow(uint32_t row, std::string &error) {
        while (first_ < row) {
            if (rows_.empty()) {
                // A row nobody asked for passes straight through.
                spare_.resize(size_.rowBytes());
                if (!in_.readRow(spare_.data(), error)) return false;
                if (!out_.writeRow(spare_.data(), error)) return false;
            } else {
                if (!out_.writeRow(rows_.front().data(), error)) return false;
                spare_ = std::move(rows_.front());
                rows_.pop_front();
            }
            ++first_;
        }
        return true;
    }

    /* Reads rows until row `end` - 1 is held. */
    bool holdUntil(uint32_t end, std::string &error) {
        while (first_ + rows_.size() < end) {
            std::vector<uint8_t> row = std::move(spare_);
            row.resize(size_.rowBytes());
            if (!in_.readRow(row.data(), error)) return false;
            rows_.push_back(std::move(row));
        }
        return true;
    }

    uint8_t *row(uint32_t y) { return rows_[y - first_].data(); }

private:
    const ImageSize size_;
    RowSource &in_;
    RowSink &out_;
    uint32_t first_ = 0;
    std::deque<std::vector<uint8_t>> rows_;
    std::vector<uint8_t> spare_;
};

/* Hands a dialog source's calls on and notes whether a dialog opened. */
class OpenedWatch : public user::DialogInputSource {
public:
    explicit OpenedWatch(user::DialogInputSource &inner) : inner_(inner) {}
    void opened(HWND dialog) override {
        opened_ = true;
        inner_.opened(dialog);
    }
    bool next(HWND dialog, user::DialogEvent &event) override { return inner_.next(dialog, event); }
    void changed(HWND dialog) override { inner_.changed(dialog); }
    void closed(HWND dialog) override { inner_.closed(dialog); }
    bool wasOpened() const { return opened_; }

private:
    user::DialogInputSource &inner_;
    bool opened_ = false;
};

/* Bytes of a request's buffer: rows x columns x planes, planes interleaved. */
uint64_t RequestBytes(const Request &q) {
    return uint64_t(q.rect.bottom - q.rect.top) * uint64_t(q.rect.right - q.rect.left) *
           uint64_t(q.hiPlane - q.loPlane + 1);
}

/* Copies the request's area between the held rows and a buffer.  When the
   request takes every plane, each row's part of the area is one run of
   bytes and goes in one copy; otherwise the requested planes of each pixel
   are copied byte by byte (a call per pixel would cost more than the few
   bytes it moves). */
void CopyArea(RowWindow &window, const Request &q, int channels, uint8_t *buffer, bool toBuffer) {
    const size_t planes = size_t(q.hiPlane - q.loPlane + 1);
    const size_t stride = size_t(channels);
    const size_t columns = size_t(q.rect.right - q.rect.left);
    for (int y = q.rect.top; y < q.rect.bottom; ++y) {
        uint8_t *pixel = window.row(uint32_t(y)) + size_t(q.rect.left) * stride + size_t(q.loPlane);
        if (planes == stride) {
            const size_t bytes = columns * planes;
            if (toBuffer) {
                std::memcpy(buffer, pixel, bytes);
            } else {
                std::memcpy(pixel, buffer, bytes);
            }
            buffer += bytes;
            continue;
        }
        for (size_t x = 0; x < columns; ++x, pixel += stride, buffer += planes) {
            for (size_t j = 0; j < planes; ++j) {
                if (toBuffer) {
                    buffer[j] = pixel[j];
                } else {
                    pixel[j] = buffer[j];
                }
            }
        }
    }
}

}  // namespace

RunStatus RunParameters(PluginHost &host, const std::string &method, const std::string &direction,
                        user::DialogInputSource *person) {
    FilterRecord record;
    std::memset(&record, 0, sizeof record);
    record.abortProc = host.abortAddress;
    record.progressProc = host.progressAddress;
    record.parameters = host.parameters;
    record.platformData = host.platformAddress;

    ParametersInput input(method, direction);
    OpenedWatch watch(person ? *person : input);
    user::DialogInputSource *previous = user::SetDialogInputSource(&watch);
    int16_t result = CallPlugin(host, selectorParameters, &record);
    user::SetDialogInputSource(previous);
    // The handle is kept whatever the dialog's outcome.
    if (record.parameters) host.parameters = record.parameters;

    // A dialog that never opened was not cancelled by anyone: the module's
    // template could not be built (DialogBox answered -1).
    if (!watch.wasOpened() && result != resultOK) {
        const char *path = host.module >= 32 ? GetModulePathText(host.module) : nullptr;
        return Failed("the plug-in's dialog cannot be built from its module '" +
                      std::string(path ? path : PluginModuleName(host)) +
                      "' (its dialog resource is missing or damaged)");
    }

    // A person's Cancel, Escape or Ctrl-C is the plug-in's resultCancelled.
    if (person) return FromResult(result);
    if (!input.error().empty()) return Failed(input.error());
    if (input.ranOut()) return Failed("the plug-in's dialog did not close after OK");
    return FromResult(result);
}

RunStatus RunFilter(PluginHost &host, const ImageSize &shape, RowSource &in, RowSink &out, const HostRect &filterRect) {
    FilterRecord record;
    std::memset(&record, 0, sizeof record);
    record.abortProc = host.abortAddress;
    record.progressProc = host.progressAddress;
    record.parameters = host.parameters;
    record.imageSize.v = int16_t(shape.height);
    record.imageSize.h = int16_t(shape.width);
    record.wholeSize = record.imageSize;
    record.planes = int16_t(shape.planes);
    record.filterRect = filterRect;
    record.maxSpace = 64 * 1024 * 1024;
    record.bufferSpace = record.maxSpace;
    record.platformData = host.platformAddress;
    record.hostSig = 0x4D56484Fu;  // "MVHO"

    RunStatus status = FromResult(CallPlugin(host, selectorPrepare, &record));
    if (!status.ok()) return status;
    status = FromResult(CallPlugin(host, selectorStart, &record));
    if (!status.ok()) return status;

    RowWindow window(shape, in, out);
    HostBlock inBlock, outBlock;
    int previousTop[2] = {-1, -1};
    std::string error;
    for (;;) {
        Request input = {"input", record.inRect, record.inLoPlane, record.inHiPlane};
        Request output = {"output", record.outRect, record.outLoPlane, record.outHiPlane};
        if (IsEmpty(output.rect)) break;
        if (!CheckRequest(input, shape, error) || !CheckRequest(output, shape, error)) {
            status = Failed(error);
            break;
        }
        // Rows only move forward: this stops a plug-in that repeats a row
        // and lets the host hand rows on as soon as they are passed.
        const Request *sides[2] = {&input, &output};
        for (int i = 0; i < 2 && error.empty(); ++i) {
            if (IsEmpty(sides[i]->rect)) continue;
            if (sides[i]->rect.top <= previousTop[i]) {
                error = std::string("the plug-in asked for ") + sides[i]->side + " row " +
                        std::to_string(sides[i]->rect.top) + " after row " + std::to_string(previousTop[i]) +
                        " (rows must move forward)";
            }
        }
        if (!error.empty()) {
            status = Failed(error);
            break;
        }
        int top = output.rect.top, bottom = output.rect.bottom;
        if (!IsEmpty(input.rect)) {
            top = std::min<int>(top, input.rect.top);
            bottom = std::max<int>(bottom, input.rect.bottom);
        }
        if (!window.flushBelow(uint32_t(top), error) || !window.holdUntil(uint32_t(bottom), error)) {
            status = Failed(error);
            break;
        }
        // Hand over the current pixels: the output area in outData, the input
        // area in a separate inData.
        uint64_t outBytes = RequestBytes(output);
        uint64_t inBytes = IsEmpty(input.rect) ? 0 : RequestBytes(input);
        if (outBytes > 0xFFFFFFFFu || inBytes > 0xFFFFFFFFu || !EnsureHostBlock(outBlock, uint32_t(outBytes)) ||
            (inBytes && !EnsureHostBlock(inBlock, uint32_t(inBytes)))) {
            status = Failed("out of memory for the plug-in's row buffers");
            break;
        }
        CopyArea(window, output, shape.planes, outBlock.data, true);
        record.outData = outBlock.address;
        record.outRowBytes = int32_t((output.rect.right - output.rect.left) * (output.hiPlane - output.loPlane + 1));
        if (inBytes) {
            CopyArea(window, input, shape.planes, inBlock.data, true);
            record.inData = inBlock.address;
            record.inRowBytes = int32_t((input.rect.right - input.rect.left) * (input.hiPlane - input.loPlane + 1));
        } else {
            record.inData = 0;
            record.inRowBytes = 0;
        }
        previousTop[0] = IsEmpty(input.rect) ? previousTop[0] : input.rect.top;
        previousTop[1] = output.rect.top;

        status = FromResult(CallPlugin(host, selectorContinue, &record));
        if (!status.ok()) break;
        // The bytes in outData are the result for that area.
        CopyArea(window, output, shape.planes, outBlock.data, false);
    }
    FreeHostBlock(inBlock);
    FreeHostBlock(outBlock);
    if (!status.ok()) return status;

    status = FromResult(CallPlugin(host, selectorFinish, &record));
    if (!status.ok()) return status;
    // Whatever follows the last request passes through unchanged.
    if (!window.flushBelow(shape.height, error)) return Failed(error);
    if (!in.finish(error) || !out.finish(error)) return Failed(error);
    return status;
}

}  // namespace pluginhost
