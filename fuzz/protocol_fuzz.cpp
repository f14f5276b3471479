/*
 * Fuzz target: the plug-in protocol, from the host's side.  A host that
 * loads the real module and plays a sequence of calls taken from the input:
 * any selector in any order, with the record's fields (rectangles, plane
 * counts, row strides, the parameter handle, buffer addresses, host routine
 * addresses) set to arbitrary values between calls, host blocks made and
 * freed under the plug-in's feet, and its dialogs answered with arbitrary
 * keys and clicks.
 *
 * What it checks: under AddressSanitizer every host block is its own
 * allocation, so a read or write past one is caught where it happens, and
 * the record is an allocation of exactly its size; every block the plug-in
 * makes must reach the host, which frees it (the live blocks are counted).
 * Each call must return, so a sequence that hangs shows as libFuzzer's
 * timeout.  (A block the plug-in is never given cannot be told apart from
 * one it reaches lawfully: a handle's master pointer, which the host's own
 * bytes may form, can name any live block.)
 * The module is loaded once and stays loaded (libFuzzer keeps pointers to
 * its coverage counters, which unloading would pull away), so its own
 * variables carry from one input to the next, as they do in an editor that
 * keeps a plug-in loaded; the host's blocks and the parameter block are
 * made afresh for every input.
 */

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/plugin_host.h"
#include "kernel_testing.h"
#include "platform/kernel.h"
#include "platform/user.h"
#include "windq7/filter.h"

namespace {

/* The input as a stream of values; zeros once it runs out. */
class Bytes {
public:
    Bytes(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return position_ >= size_; }
    uint8_t u8() { return position_ < size_ ? data_[position_++] : 0; }
    uint16_t u16() { return uint16_t(u8() | u8() << 8); }
    uint32_t u32() { return uint32_t(u16()) | uint32_t(u16()) << 16; }

private:
    const uint8_t *data_;
    size_t size_;
    size_t position_ = 0;
};

Bytes *gBytes = nullptr;

/* The user's Cancel as the input says, now and then. */
uint8_t FuzzAbort() { return gBytes && (gBytes->u8() & 0x0F) == 0 ? 1 : 0; }
void FuzzProgress(int32_t, int32_t) {}

/* Keys and clicks from the input, at most 24 per dialog; then no more
   input, which ends the dialog with -1. */
class FuzzDialogInput : public user::DialogInputSource {
public:
    explicit FuzzDialogInput(Bytes &bytes) : bytes_(bytes) {}
    bool next(HWND dialog, user::DialogEvent &event) override {
        if (played_++ >= 24 || bytes_.empty()) return false;
        static const int kKeys[] = {user::KeyTab,
                                    user::KeyEnter,
                                    user::KeyEscape,
                                    user::KeySpace,
                                    user::KeyBackTab,
                                    user::KeyLeft,
                                    user::KeyRight,
                                    user::KeyUp,
                                    user::KeyDown,
                                    'w',
                                    'b',
                                    's',
                                    'l',
                                    'r'};
        const uint8_t kind = bytes_.u8();
        switch (kind % 4) {
        case 0: event = user::KeyEvent(kKeys[bytes_.u8() % (sizeof kKeys / sizeof kKeys[0])], kind & 0x10); break;
        case 1: event = user::ClickEvent(int16_t(bytes_.u16()), int16_t(bytes_.u16())); break;
        case 2: event = user::ClickControlEvent(dialog, bytes_.u16() % 1200); break;
        default: event = user::KeyEvent(bytes_.u8(), kind & 0x10); break;
        }
        return true;
    }

private:
    Bytes &bytes_;
    int played_ = 0;
};

/* The record's fields the input may set: where each lies, its width and
   whether it holds an address. */
struct Field {
    size_t offset;
    int width;
    bool address;
};

#define FIELD(name, address) \
    { offsetof(FilterRecord, name), int(sizeof(FilterRecord::name)), address }
const Field kFields[] = {
    FIELD(serialNumber, false),     FIELD(abortProc, true),
    FIELD(progressProc, true),      FIELD(parameters, true),
    FIELD(imageSize.v, false),      FIELD(imageSize.h, false),
    FIELD(planes, false),           FIELD(filterRect.top, false),
    FIELD(filterRect.left, false),  FIELD(filterRect.bottom, false),
    FIELD(filterRect.right, false), FIELD(maxSpace, false),
    FIELD(bufferSpace, false),      FIELD(inRect.top, false),
    FIELD(inRect.left, false),      FIELD(inRect.bottom, false),
    FIELD(inRect.right, false),     FIELD(inLoPlane, false),
    FIELD(inHiPlane, false),        FIELD(outRect.top, false),
    FIELD(outRect.left, false),     FIELD(outRect.bottom, false),
    FIELD(outRect.right, false),    FIELD(outLoPlane, false),
    FIELD(outHiPlane, false),       FIELD(inData, true),
    FIELD(inRowBytes, false),       FIELD(outData, true),
    FIELD(outRowBytes, false),      FIELD(isFloating, false),
    FIELD(haveMask, false),         FIELD(maskData, true),
    FIELD(maskRowBytes, false),     FIELD(hostProc, true),
    FIELD(imageMode, false),        FIELD(wholeSize.v, false),
    FIELD(wholeSize.h, false),      FIELD(platformData, true),
    FIELD(bufferProcs, true),       FIELD(resourceProcs, true),
    FIELD(processEvent, true),      FIELD(displayPixels, true),
    FIELD(handleProcs, true),
};
#undef FIELD

constexpr int kBlocks = 4;
constexpr uint32_t kLargestBlock = 1u << 16;

struct Session {
    pluginhost::PluginHost host;
    pluginhost::HostBlock blocks[kBlocks];
};

/* A number the way hostile records hold them: small, edge or raw. */
uint32_t Number(Bytes &bytes) {
    static const uint32_t kEdges[] = {0, 1, 2, 3, 4, 0xFFFFFFFFu, 0x7FFF, 0x8000, 0xFFFF, 0x7FFFFFFF, 0x80000000u};
    const uint8_t style = bytes.u8();
    switch (style % 4) {
    case 0: return style >> 2;
    case 1: return kEdges[(style >> 2) % (sizeof kEdges / sizeof kEdges[0])];
    case 2: return bytes.u16();
    default: return bytes.u32();
    }
}

/* An address the way hostile records hold them: none, inside or just past
   a host block, the parameter handle, a host routine, or anything. */
uint32_t Address(Bytes &bytes, const Session &s) {
    const uint8_t style = bytes.u8();
    const pluginhost::HostBlock &block = s.blocks[(style >> 3) % kBlocks];
    switch (style % 8) {
    case 0: return 0;
    case 1:
    case 2: return block.handle ? block.address + (bytes.u16() % (block.size + 16)) : 0;
    case 3: return s.host.parameters;
    case 4: return s.host.parameters ? s.host.parameters + 4 : 0;
    case 5: return (style & 0x08) ? s.host.abortAddress : s.host.progressAddress;
    case 6: return s.host.platformAddress;
    default: return bytes.u32();
    }
}

void SetField(FilterRecord *record, Bytes &bytes, const Session &s) {
    const Field &f = kFields[bytes.u8() % (sizeof kFields / sizeof kFields[0])];
    uint32_t value = f.address ? Address(bytes, s) : Number(bytes);
    // A routine's field holds that routine or no routine: the host decides
    // what it registers, and calling one routine through the other's type
    // would be the host's fault, not the plug-in's.
    const bool abortField = f.offset == offsetof(FilterRecord, abortProc);
    const bool progressField = f.offset == offsetof(FilterRecord, progressProc);
    if ((abortField && value == s.host.progressAddress) || (progressField && value == s.host.abortAddress)) {
        value = 0;
    }
    if (abortField && value != 0 && value != s.host.abortAddress && ProcFromAddress(value)) value = 0;
    if (progressField && value != 0 && value != s.host.progressAddress && ProcFromAddress(value)) value = 0;
    uint8_t *at = reinterpret_cast<uint8_t *>(record) + f.offset;
    if (f.width == 1) *at = uint8_t(value);
    if (f.width == 2) {
        uint16_t v = uint16_t(value);
        std::memcpy(at, &v, 2);
    }
    if (f.width == 4) std::memcpy(at, &value, 4);
}

/* A record as a host sets one up for a small image, for the input to bend. */
void SaneRecord(FilterRecord *record, const Session &s) {
    std::memset(record, 0, sizeof *record);
    record->abortProc = s.host.abortAddress;
    record->progressProc = s.host.progressAddress;
    record->imageSize.v = 8;
    record->imageSize.h = 16;
    record->wholeSize = record->imageSize;
    record->planes = 3;
    record->filterRect.bottom = 8;
    record->filterRect.right = 16;
    record->maxSpace = 1 << 20;
    record->bufferSpace = record->maxSpace;
    record->platformData = s.host.platformAddress;
    record->hostSig = 0x4D56484Fu;
}

/* Whether `block` is one of the host's own blocks. */
bool HostsOwn(const Session &s, HGLOBAL block) {
    bool own = block == s.host.platformBlock;
    for (const pluginhost::HostBlock &b : s.blocks) own = own || block == b.handle;
    return own;
}

/* Frees the parameter block the host holds, unless it is one of the host's
   own blocks (a record may name any of them). */
void FreeParameters(Session &s) {
    HGLOBAL block = s.host.parameters ? GlobalHandle(s.host.parameters) : 0;
    if (block && !HostsOwn(s, block)) {
        GlobalUnlock(block);
        GlobalFree(block);
    }
    s.host.parameters = 0;
}

/* Takes the block the record names as the parameter block when it is one
   the plug-in made: not the host's own and not the one it holds. */
void AdoptParameters(Session &s, FarAddr named) {
    HGLOBAL block = named ? GlobalHandle(named) : 0;
    HGLOBAL held = s.host.parameters ? GlobalHandle(s.host.parameters) : 0;
    if (!block || block == held || HostsOwn(s, block)) return;
    FreeParameters(s);
    s.host.parameters = named;
}

}  // namespace

Session gSession;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    std::string error;
    const pluginhost::HostProcs procs = {FuzzAbort, FuzzProgress};
    // The module the build made, or for long runs a copy of it that later
    // builds leave alone.
    const char *path = std::getenv("WINDQ7_FUZZ_MODULE");
    if (!pluginhost::OpenPluginHost(path && *path ? path : WINDQ7_MODULE_PATH, procs, gSession.host, error)) {
        std::fprintf(stderr, "protocol_fuzz: %s\n", error.c_str());
        __builtin_trap();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Bytes bytes(data, size);
    gBytes = &bytes;
    Session &s = gSession;
    const int blocksBefore = GlobalBlockCount();

    std::unique_ptr<FilterRecord> record(new FilterRecord);
    SaneRecord(record.get(), s);
    int32_t callData = 0;
    for (int step = 0; step < 48 && !bytes.empty(); ++step) {
        const uint8_t op = bytes.u8();
        if (op < 0xC0) {
            // Bend a few fields, then call the entry point.
            for (int n = bytes.u8() % 8; n > 0; --n) SetField(record.get(), bytes, s);
            int16_t selector = int16_t(op % 7 == 6 ? int16_t(bytes.u16()) : op % 7);
            FuzzDialogInput input(bytes);
            user::DialogInputSource *previous = user::SetDialogInputSource(&input);
            int16_t result = 0;
            if ((op & 0x80) != 0) callData = int32_t(Number(bytes));
            s.host.entry(selector, record.get(), &callData, &result);
            user::SetDialogInputSource(previous);
            // The host keeps a block the plug-in made and named in the record,
            // as a host does, and frees the one it held before.
            AdoptParameters(s, record->parameters);
        } else if (op < 0xE0) {
            // A new host block of any size up to 64 KB, for buffers.
            pluginhost::HostBlock &block = s.blocks[op % kBlocks];
            pluginhost::FreeHostBlock(block);
            if (pluginhost::EnsureHostBlock(block, 1 + bytes.u16() % kLargestBlock)) {
                std::memset(block.data, bytes.u8(), block.size);
            }
        } else if (op < 0xF0) {
            // A block freed while the record may still point into it.
            pluginhost::FreeHostBlock(s.blocks[op % kBlocks]);
        } else {
            SaneRecord(record.get(), s);
        }
    }
    for (pluginhost::HostBlock &block : s.blocks) pluginhost::FreeHostBlock(block);
    FreeParameters(s);
    // Every block the plug-in made was handed to the host, which freed it.
    if (GlobalBlockCount() != blocksBefore) __builtin_trap();
    gBytes = nullptr;
    return 0;
}
