/*
 * The records that pass between a host image editor and a filter plug-in.
 *
 * These are wire formats: byte-packed, little-endian, with 16-bit short and
 * 32-bit long fields whose offsets are fixed.  A pointer, handle or procedure
 * field is a 4-byte address in the process's 32-bit address space kept by the
 * KERNEL layer (see platform/kernel.h); the plug-in turns such an address into
 * a native pointer only through that layer, which checks it.
 *
 * The header is valid C and C++.
 */
#ifndef WINDQ7_FILTER_H
#define WINDQ7_FILTER_H

#include <stdint.h>

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the host records are little-endian; this build targets a big-endian machine"
#endif

#ifdef __cplusplus
#define WINDQ7_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
extern "C" {
#else
#define WINDQ7_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* A 4-byte address in the process's 32-bit address space. */
typedef uint32_t FarAddr;

/* Steps of a filter run, handed to the entry point as its selector. */
enum {
    selectorAbout = 0,
    selectorParameters = 1,
    selectorPrepare = 2,
    selectorStart = 3,
    selectorContinue = 4,
    selectorFinish = 5
};

/* Result codes the plug-in stores through the entry point's result pointer. */
enum {
    resultOK = 0,
    resultCancelled = 1,
    resultBadSelector = -30100,
    /* The parameter block is missing, unreadable, or holds a method or
       direction outside the ones the dialog offers. */
    resultBadParameters = -30101,
    /* The filter record asks for something the plug-in cannot do: a row
       buffer that does not hold the row, or a plane count outside 1 to 128. */
    resultBadRecord = -30102,
    resultOutOfMemory = -108
};

#pragma pack(push, 1)

typedef struct HostPoint {
    int16_t v; /* vertical first */
    int16_t h;
} HostPoint;

/* Rows top..bottom-1, columns left..right-1; all zeros is the empty request. */
typedef struct HostRect {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
} HostRect;

typedef struct HostLongRect {
    int32_t top;
    int32_t left;
    int32_t bottom;
    int32_t right;
} HostLongRect;

typedef struct HostColor {
    uint16_t red;
    uint16_t green;
    uint16_t blue;
} HostColor;

typedef struct PlugInMonitor {
    int32_t gamma;
    int32_t redX, redY;
    int32_t greenX, greenY;
    int32_t blueX, blueY;
    int32_t whiteX, whiteY;
    int32_t ambient;
} PlugInMonitor;

typedef struct PlatformData {
    uint16_t hwnd; /* the host window that owns the plug-in's dialogs */
} PlatformData;

typedef struct AboutRecord {
    FarAddr platform; /* PlatformData */
    uint8_t reserved[252];
} AboutRecord;

typedef struct BufferProcs {
    int16_t bufferProcsVersion;
    int16_t numBufferProcs;
    FarAddr allocateProc;
    FarAddr lockProc;
    FarAddr unlockProc;
    FarAddr freeProc;
    FarAddr spaceProc;
} BufferProcs;

typedef struct ResourceProcs {
    int16_t resourceProcsVersion;
    int16_t numResourceProcs;
    FarAddr countProc;
    FarAddr getProc;
    FarAddr deleteProc;
    FarAddr addProc;
} ResourceProcs;

typedef struct HandleProcs {
    int16_t handleProcsVersion;
    int16_t numHandleProcs;
    FarAddr newProc;
    FarAddr disposeProc;
    FarAddr getSizeProc;
    FarAddr setSizeProc;
} HandleProcs;

typedef struct MVPixelMap {
    int32_t version;
    HostLongRect bounds;
    int32_t imageMode;
    int32_t rowBytes;
    int32_t colBytes;
    int32_t planeBytes;
    FarAddr baseAddr;
} MVPixelMap;

typedef struct FilterRecord {
    int32_t serialNumber;
    FarAddr abortProc; /* uint8_t abort(void): nonzero when the user asked to stop */
    FarAddr progressProc; /* void progress(int32_t done, int32_t total) */
    FarAddr parameters; /* handle of the plug-in's parameter block */
    HostPoint imageSize;
    int16_t planes;
    HostRect filterRect;
    HostColor background;
    HostColor foreground;
    int32_t maxSpace;
    int32_t bufferSpace;
    HostRect inRect;
    int16_t inLoPlane;
    int16_t inHiPlane;
    HostRect outRect;
    int16_t outLoPlane;
    int16_t outHiPlane;
    FarAddr inData;
    int32_t inRowBytes;
    FarAddr outData;
    int32_t outRowBytes;
    uint8_t isFloating;
    uint8_t haveMask;
    uint8_t autoMask;
    HostRect maskRect;
    FarAddr maskData;
    int32_t maskRowBytes;
    uint8_t backColor[4];
    uint8_t foreColor[4];
    uint32_t hostSig;
    FarAddr hostProc;
    int16_t imageMode;
    int32_t imageHRes;
    int32_t imageVRes;
    HostPoint floatCoord;
    HostPoint wholeSize;
    PlugInMonitor monitor;
    FarAddr platformData; /* PlatformData */
    FarAddr bufferProcs;
    FarAddr resourceProcs;
    FarAddr processEvent;
    FarAddr displayPixels;
    FarAddr handleProcs;
    uint8_t reserved[232];
} FilterRecord;

/* The plug-in's parameter block, kept by the host behind FilterRecord.parameters. */
typedef struct TParameters {
    int16_t WindType; /* 0 Wind, 1 Blast, 2 Stagger */
    int16_t MChOn;
    int16_t RChOn;
    int16_t GChOn;
    int16_t BChOn;
    int16_t Direction; /* 0 Left, 1 Right */
} TParameters;

#pragma pack(pop)

/* The layouts are a contract with every host: check sizes and offsets. */
WINDQ7_STATIC_ASSERT(sizeof(HostRect) == 8, "HostRect is 8 bytes");
WINDQ7_STATIC_ASSERT(sizeof(HostLongRect) == 16, "HostLongRect is 16 bytes");
WINDQ7_STATIC_ASSERT(sizeof(HostColor) == 6, "HostColor is 6 bytes");
WINDQ7_STATIC_ASSERT(sizeof(PlugInMonitor) == 40, "PlugInMonitor is 40 bytes");
WINDQ7_STATIC_ASSERT(sizeof(PlatformData) == 2, "PlatformData is 2 bytes");
WINDQ7_STATIC_ASSERT(sizeof(AboutRecord) == 256, "AboutRecord is 256 bytes");
WINDQ7_STATIC_ASSERT(sizeof(BufferProcs) == 24, "BufferProcs is 24 bytes");
WINDQ7_STATIC_ASSERT(sizeof(ResourceProcs) == 20, "ResourceProcs is 20 bytes");
WINDQ7_STATIC_ASSERT(sizeof(HandleProcs) == 20, "HandleProcs is 20 bytes");
WINDQ7_STATIC_ASSERT(sizeof(MVPixelMap) == 40, "MVPixelMap is 40 bytes");
WINDQ7_STATIC_ASSERT(sizeof(FilterRecord) == 439, "FilterRecord is 439 bytes");
WINDQ7_STATIC_ASSERT(sizeof(TParameters) == 12, "TParameters is 12 bytes");

#define WINDQ7_CHECK_OFFSET(rec, field, off) \
    WINDQ7_STATIC_ASSERT(__builtin_offsetof(rec, field) == (off), #rec "." #field " at " #off)
WINDQ7_CHECK_OFFSET(FilterRecord, abortProc, 4);
WINDQ7_CHECK_OFFSET(FilterRecord, progressProc, 8);
WINDQ7_CHECK_OFFSET(FilterRecord, parameters, 12);
WINDQ7_CHECK_OFFSET(FilterRecord, imageSize, 16);
WINDQ7_CHECK_OFFSET(FilterRecord, planes, 20);
WINDQ7_CHECK_OFFSET(FilterRecord, filterRect, 22);
WINDQ7_CHECK_OFFSET(FilterRecord, background, 30);
WINDQ7_CHECK_OFFSET(FilterRecord, foreground, 36);
WINDQ7_CHECK_OFFSET(FilterRecord, maxSpace, 42);
WINDQ7_CHECK_OFFSET(FilterRecord, bufferSpace, 46);
WINDQ7_CHECK_OFFSET(FilterRecord, inRect, 50);
WINDQ7_CHECK_OFFSET(FilterRecord, inLoPlane, 58);
WINDQ7_CHECK_OFFSET(FilterRecord, inHiPlane, 60);
WINDQ7_CHECK_OFFSET(FilterRecord, outRect, 62);
WINDQ7_CHECK_OFFSET(FilterRecord, outLoPlane, 70);
WINDQ7_CHECK_OFFSET(FilterRecord, outHiPlane, 72);
WINDQ7_CHECK_OFFSET(FilterRecord, inData, 74);
WINDQ7_CHECK_OFFSET(FilterRecord, inRowBytes, 78);
WINDQ7_CHECK_OFFSET(FilterRecord, outData, 82);
WINDQ7_CHECK_OFFSET(FilterRecord, outRowBytes, 86);
WINDQ7_CHECK_OFFSET(FilterRecord, isFloating, 90);
WINDQ7_CHECK_OFFSET(FilterRecord, maskRect, 93);
WINDQ7_CHECK_OFFSET(FilterRecord, maskData, 101);
WINDQ7_CHECK_OFFSET(FilterRecord, maskRowBytes, 105);
WINDQ7_CHECK_OFFSET(FilterRecord, backColor, 109);
WINDQ7_CHECK_OFFSET(FilterRecord, foreColor, 113);
WINDQ7_CHECK_OFFSET(FilterRecord, hostSig, 117);
WINDQ7_CHECK_OFFSET(FilterRecord, hostProc, 121);
WINDQ7_CHECK_OFFSET(FilterRecord, imageMode, 125);
WINDQ7_CHECK_OFFSET(FilterRecord, imageHRes, 127);
WINDQ7_CHECK_OFFSET(FilterRecord, imageVRes, 131);
WINDQ7_CHECK_OFFSET(FilterRecord, floatCoord, 135);
WINDQ7_CHECK_OFFSET(FilterRecord, wholeSize, 139);
WINDQ7_CHECK_OFFSET(FilterRecord, monitor, 143);
WINDQ7_CHECK_OFFSET(FilterRecord, platformData, 183);
WINDQ7_CHECK_OFFSET(FilterRecord, bufferProcs, 187);
WINDQ7_CHECK_OFFSET(FilterRecord, resourceProcs, 191);
WINDQ7_CHECK_OFFSET(FilterRecord, processEvent, 195);
WINDQ7_CHECK_OFFSET(FilterRecord, displayPixels, 199);
WINDQ7_CHECK_OFFSET(FilterRecord, handleProcs, 203);
WINDQ7_CHECK_OFFSET(FilterRecord, reserved, 207);
WINDQ7_CHECK_OFFSET(MVPixelMap, baseAddr, 36);
WINDQ7_CHECK_OFFSET(TParameters, Direction, 10);

/* The module's entry point (export ordinal 1). */
typedef void (*EntryPointProc)(int16_t selector, void *stuff, int32_t *data, int16_t *result);

/* Host routines named by FilterRecord.abortProc and .progressProc. */
typedef uint8_t (*AbortProc)(void);
typedef void (*ProgressProc)(int32_t done, int32_t total);

#ifdef __cplusplus
}
#endif

#endif /* WINDQ7_FILTER_H */
