/*
 * Global memory in one 32-bit address space for the whole process, and the
 * 32-bit addresses of host routines.
 *
 * Every block gets native storage and a range of far addresses.  Ranges
 * start on a 4 KiB boundary and are followed by at least 4 KiB that belong
 * to no block, so an address a little past the end of one block never lands
 * in the next.  Free ranges are handed out "next fit": the search starts
 * where the last block was placed and wraps around, so a freed range is
 * reused as late as possible and a stale address is caught for as long as
 * possible.  Blocks live in [kFirstBlockAddress, kProcAddressBase); host
 * routines get addresses from kProcAddressBase up, where no block lies.
 *
 * Handles are 16-bit, 1 to 65535, drawn lowest-freed-first from one pool
 * that also serves the handles of loaded resources.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <queue>
#include <unordered_map>
#include <vector>

#include "kernel_internal.h"
#include "platform/kernel.h"

namespace {

constexpr uint32_t kFirstBlockAddress = 0x00020000u;
constexpr uint32_t kProcAddressBase = 0xF0000000u;
constexpr uint32_t kProcAddressStep = 16;
constexpr uint32_t kRangeAlignment = 0x1000u;
constexpr uint32_t kGuardGap = 0x1000u;
/* The address space is 32-bit: no single block may take a quarter of it. */
constexpr uint32_t kLargestBlock = 0x40000000u;

enum class Kind : uint8_t { kUnused, kBlock, kResource };

struct HandleEntry {
    Kind kind = Kind::kUnused;
    uint32_t address = 0; /* blocks: far address of the first byte */
    uint32_t size = 0; /* bytes usable through the handle */
    uint32_t reserved = 0; /* blocks: address range taken, gap included */
    uint32_t locks = 0;
    unsigned char *storage = nullptr; /* blocks: owned native storage */
    const void *data = nullptr; /* resources: bytes kept by the module */
};

std::vector<uint16_t> ReservedHandleList() {
    std::vector<uint16_t> list;
    list.reserve(65536);
    return list;
}

struct GlobalHeap {
    std::mutex lock;
    std::vector<HandleEntry> handles = std::vector<HandleEntry>(65536);
    /* Handles given back, lowest first, and the next never-used one.
       Room for every handle is reserved up front, so giving one back never
       needs memory. */
    std::priority_queue<uint16_t, std::vector<uint16_t>, std::greater<uint16_t>> freedHandles{std::greater<uint16_t>(),
                                                                                              ReservedHandleList()};
    uint32_t nextHandle = 1;
    /* Live blocks by far address and by native address, for the two
       translations. */
    std::map<uint32_t, uint16_t> byAddress;
    std::map<uintptr_t, uint16_t> byPointer;
    /* Unused address ranges: start -> length.  Neighbours are merged. */
    std::map<uint32_t, uint32_t> freeRanges{{kFirstBlockAddress, kProcAddressBase - kFirstBlockAddress}};
    uint32_t rover = kFirstBlockAddress;
};

GlobalHeap &Heap() {
    static GlobalHeap *heap = new GlobalHeap;  // never destroyed: used until the process ends
    return *heap;
}

uint16_t TakeHandle(GlobalHeap &heap) {
    if (!heap.freedHandles.empty()) {
        uint16_t h = heap.freedHandles.top();
        heap.freedHandles.pop();
        return h;
    }
    if (heap.nextHandle > 0xFFFFu) return 0;
    return static_cast<uint16_t>(heap.nextHandle++);
}

void GiveBackHandle(GlobalHeap &heap, uint16_t h) {
    heap.handles[h] = HandleEntry{};
    heap.freedHandles.push(h);
}

HandleEntry *LiveBlock(GlobalHeap &heap, HGLOBAL h) {
    if (h == 0) return nullptr;
    HandleEntry &e = heap.handles[h];
    return e.kind == Kind::kBlock ? &e : nullptr;
}

/* Takes `length` bytes of address space from a free range, next fit: first
   from the rover on, then from the bottom.  Returns 0 when no free range is
   long enough. */
uint32_t TakeRange(GlobalHeap &heap, uint32_t length) {
    auto take = [&](std::map<uint32_t, uint32_t>::iterator it, uint32_t from) -> uint32_t {
        uint32_t start = std::max(it->first, from);
        uint64_t end = uint64_t(it->first) + it->second;
        if (uint64_t(start) + length > end) return 0;
        uint32_t rangeStart = it->first;
        heap.freeRanges.erase(it);
        if (start > rangeStart) heap.freeRanges[rangeStart] = start - rangeStart;
        uint64_t used = uint64_t(start) + length;
        if (used < end) heap.freeRanges[static_cast<uint32_t>(used)] = static_cast<uint32_t>(end - used);
        heap.rover = static_cast<uint32_t>(used);
        return start;
    };
    auto it = heap.freeRanges.upper_bound(heap.rover);
    if (it != heap.freeRanges.begin()) --it;
    for (; it != heap.freeRanges.end(); ++it) {
        if (uint32_t start = take(it, heap.rover)) return start;
    }
    for (it = heap.freeRanges.begin(); it != heap.freeRanges.end(); ++it) {
        if (uint32_t start = take(it, 0)) return start;
    }
    return 0;
}

void GiveBackRange(GlobalHeap &heap, uint32_t start, uint32_t length) {
    auto it = heap.freeRanges.emplace(start, length).first;
    auto next = std::next(it);
    if (next != heap.freeRanges.end() && uint64_t(it->first) + it->second == next->first) {
        it->second += next->second;
        heap.freeRanges.erase(next);
    }
    if (it != heap.freeRanges.begin()) {
        auto prev = std::prev(it);
        if (uint64_t(prev->first) + prev->second == it->first) {
            prev->second += it->second;
            heap.freeRanges.erase(it);
        }
    }
}

/* The live block whose bytes hold far address `address`. */
HandleEntry *BlockAt(GlobalHeap &heap, uint32_t address) {
    auto it = heap.byAddress.upper_bound(address);
    if (it == heap.byAddress.begin()) return nullptr;
    --it;
    HandleEntry &e = heap.handles[it->second];
    return address - e.address < e.size ? &e : nullptr;
}

struct ProcTable {
    std::mutex lock;
    std::unordered_map<FARPROC, uint32_t> addressOf;
    std::vector<FARPROC> procs; /* procs[i] lives at kProcAddressBase + i * kProcAddressStep */
};

ProcTable &Procs() {
    static ProcTable *table = new ProcTable;
    return *table;
}

}  // namespace

namespace kernel_internal {

HGLOBAL NewResourceHandle(const void *data, uint32_t size) {
    GlobalHeap &heap = Heap();
    std::lock_guard<std::mutex> guard(heap.lock);
    uint16_t h = TakeHandle(heap);
    if (h == 0) return 0;
    HandleEntry &e = heap.handles[h];
    e.kind = Kind::kResource;
    e.data = data;
    e.size = size;
    return h;
}

const void *ResourceHandleData(HGLOBAL handle) {
    GlobalHeap &heap = Heap();
    std::lock_guard<std::mutex> guard(heap.lock);
    const HandleEntry &e = heap.handles[handle];
    return handle != 0 && e.kind == Kind::kResource ? e.data : nullptr;
}

bool ReleaseResourceHandle(HGLOBAL handle) {
    GlobalHeap &heap = Heap();
    std::lock_guard<std::mutex> guard(heap.lock);
    if (handle == 0 || heap.handles[handle].kind != Kind::kResource) return false;
    GiveBackHandle(heap, handle);
    return true;
}

}  // namespace kernel_internal

extern "C" {

HGLOBAL GlobalAlloc(uint16_t flags, uint32_t bytes) {
    if (bytes > kLargestBlock) return 0;
    uint32_t size = bytes == 0 ? 1 : bytes;
    // Rounded up to whole 4 KiB, plus the gap after the block.
    uint32_t reserved = ((size + kRangeAlignment - 1) & ~(kRangeAlignment - 1)) + kGuardGap;
    unsigned char *storage =
        static_cast<unsigned char *>((flags & GMEM_ZEROINIT) ? std::calloc(size, 1) : std::malloc(size));
    if (storage == nullptr) return 0;

    GlobalHeap &heap = Heap();
    std::lock_guard<std::mutex> guard(heap.lock);
    uint16_t h = 0;
    uint32_t address = 0;
    try {
        h = TakeHandle(heap);
        if (h != 0) address = TakeRange(heap, reserved);
        if (address != 0) {
            heap.byAddress[address] = h;
            heap.byPointer[reinterpret_cast<uintptr_t>(storage)] = h;
        }
    } catch (const std::bad_alloc &) {
        // No memory for the bookkeeping: the call fails and leaves no trace
        // of the block behind (at worst some address space stays unused).
        if (address != 0) heap.byAddress.erase(address);
        address = 0;
    }
    if (address == 0) {
        if (h != 0) GiveBackHandle(heap, h);
        std::free(storage);
        return 0;
    }
    HandleEntry &e = heap.handles[h];
    e.kind = Kind::kBlock;
    e.address = address;
    e.size = size;
    e.reserved = reserved;
    e.locks = 0;
    e.storage = storage;
    return h;
}

void *GlobalLock(HGLOBAL h) {
    GlobalHeap &heap = Heap();
    std::lock_guard<std::mutex> guard(heap.lock);
    HandleEntry *e = LiveBlock(heap, h);
    if (e == nullptr) return nullptr;
    ++e->locks;
    return e->storage;
}

BOOL GlobalUnlock(HGLOBAL h) {
    GlobalHeap &heap = Heap();
    std::lock_guard<std::mutex> guard(heap.lock);
    HandleEntry *e = LiveBlock(heap, h);
    if (e == nullptr || e->locks == 0) return FALSE;
    --e->locks;
    return e->locks != 0 ? TRUE : FALSE;
}

HGLOBAL GlobalFree(HGLOBAL h) {
    GlobalHeap &heap = Heap();
    std::lock_guard<std::mutex> guard(heap.lock);
    HandleEntry *e = LiveBlock(heap, h);
    if (e == nullptr) return h;
    // A locked block is freed too: blocks never move, and a block that is
    // locked for the whole of its life (a handle's block) must still go.
    heap.byAddress.erase(e->address);
    heap.byPointer.erase(reinterpret_cast<uintptr_t>(e->storage));
    try {
        GiveBackRange(heap, e->address, e->reserved);
    } catch (const std::bad_alloc &) {
        // No memory to note the free range: the block still goes, only its
        // addresses stay unused.
    }
    std::free(e->storage);
    GiveBackHandle(heap, h);
    return 0;
}

HGLOBAL GlobalHandle(FARADDR address) {
    GlobalHeap &heap = Heap();
    std::lock_guard<std::mutex> guard(heap.lock);
    HandleEntry *e = BlockAt(heap, address);
    return e == nullptr ? 0 : static_cast<HGLOBAL>(e - heap.handles.data());
}

uint32_t GlobalSize(HGLOBAL h) {
    GlobalHeap &heap = Heap();
    std::lock_guard<std::mutex> guard(heap.lock);
    HandleEntry *e = LiveBlock(heap, h);
    return e == nullptr ? 0 : e->size;
}

FARADDR GlobalAddress(HGLOBAL h) {
    GlobalHeap &heap = Heap();
    std::lock_guard<std::mutex> guard(heap.lock);
    HandleEntry *e = LiveBlock(heap, h);
    return e == nullptr ? 0 : e->address;
}

void *AddressToPointer(FARADDR address, uint32_t length) {
    GlobalHeap &heap = Heap();
    std::lock_guard<std::mutex> guard(heap.lock);
    HandleEntry *e = BlockAt(heap, address);
    if (e == nullptr) return nullptr;
    // 64-bit sum: a span that wraps past 2^32 must not look short.
    uint32_t offset = address - e->address;
    if (uint64_t(offset) + length > e->size) return nullptr;
    return e->storage + offset;
}

FARADDR PointerToAddress(const void *p) {
    if (p == nullptr) return 0;
    GlobalHeap &heap = Heap();
    std::lock_guard<std::mutex> guard(heap.lock);
    uintptr_t native = reinterpret_cast<uintptr_t>(p);
    auto it = heap.byPointer.upper_bound(native);
    if (it == heap.byPointer.begin()) return 0;
    --it;
    const HandleEntry &e = heap.handles[it->second];
    uintptr_t offset = native - it->first;
    return offset < e.size ? e.address + static_cast<uint32_t>(offset) : 0;
}

FARADDR RegisterProc(FARPROC fn) {
    if (fn == nullptr) return 0;
    ProcTable &table = Procs();
    std::lock_guard<std::mutex> guard(table.lock);
    auto known = table.addressOf.find(fn);
    if (known != table.addressOf.end()) return known->second;
    uint64_t address = kProcAddressBase + uint64_t(table.procs.size()) * kProcAddressStep;
    if (address > 0xFFFFFFFFull) return 0;
    try {
        table.procs.push_back(fn);
        table.addressOf[fn] = static_cast<uint32_t>(address);
    } catch (const std::bad_alloc &) {
        if (table.procs.size() > table.addressOf.size()) table.procs.pop_back();
        return 0;
    }
    return static_cast<uint32_t>(address);
}

FARPROC ProcFromAddress(FARADDR address) {
    if (address < kProcAddressBase || (address - kProcAddressBase) % kProcAddressStep != 0) return nullptr;
    ProcTable &table = Procs();
    std::lock_guard<std::mutex> guard(table.lock);
    size_t index = (address - kProcAddressBase) / kProcAddressStep;
    return index < table.procs.size() ? table.procs[index] : nullptr;
}

}  // extern "C"
