/*
 * KERNEL: the small window-system kernel that the module and the host stand on.
 *
 * Global memory.  Every block from GlobalAlloc lives in one 32-bit address
 * space shared by the whole process, as on the original system: a block has
 * a 32-bit address (its "far" address) besides its native storage.  Records
 * that cross between host and plug-in hold such addresses; turning one back
 * into a native pointer (AddressToPointer) checks that the whole span lies
 * inside one live block, so a field that points nowhere is caught instead of
 * reaching memory it does not own.  Address 0 is never a block.
 *
 * Host routines.  A native function registered with RegisterProc gets a
 * 32-bit address of its own, which can be stored in a record and turned back
 * into the function with ProcFromAddress.
 *
 * Modules.  LoadLibrary opens a module file (a shared object carrying its
 * module definition and compiled resources), runs its start-up code and
 * answers look-ups of its exports by name and by ordinal, and of its
 * resources.
 */
#ifndef PLATFORM_KERNEL_H
#define PLATFORM_KERNEL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int16_t BOOL;
typedef uint16_t HANDLE;
typedef uint16_t HGLOBAL;
typedef uint16_t HINSTANCE;
typedef uint16_t HMODULE;
typedef uint16_t HRSRC;
typedef uint32_t FARADDR;
typedef void (*FARPROC)(void);

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

/* ---- Global memory ------------------------------------------------------- */

#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040

/* A new block of `bytes` bytes (at least 1 is reserved for 0); 0 on failure.
   The contents are zero when GMEM_ZEROINIT is given and unspecified else. */
HGLOBAL GlobalAlloc(uint16_t flags, uint32_t bytes);
/* Native pointer to the block's first byte and one more lock; NULL when `h`
   is not a live block. */
void *GlobalLock(HGLOBAL h);
/* One lock fewer; returns nonzero while the block is still locked. */
BOOL GlobalUnlock(HGLOBAL h);
/* Frees the block; 0 on success, `h` when it names no live block. */
HGLOBAL GlobalFree(HGLOBAL h);
/* The block whose span holds `address`, 0 when there is none. */
HGLOBAL GlobalHandle(FARADDR address);
/* Size in bytes of a live block, 0 for anything else. */
uint32_t GlobalSize(HGLOBAL h);
/* The far address of the block's first byte, 0 for anything else. */
FARADDR GlobalAddress(HGLOBAL h);

/* Checked translation: the native pointer for `address` when
   [address, address + length) lies inside one live block, else NULL.
   A length of 0 still needs `address` to lie inside a block. */
void *AddressToPointer(FARADDR address, uint32_t length);
/* The far address of a native pointer into a live block, 0 when `p` lies in
   no live block. */
FARADDR PointerToAddress(const void *p);

/* ---- Host routines behind 32-bit addresses ------------------------------- */

/* A 32-bit address for a native routine (the same address for the same
   routine); 0 when fn is NULL. */
FARADDR RegisterProc(FARPROC fn);
/* The routine registered at `address`, NULL when there is none. */
FARPROC ProcFromAddress(FARADDR address);

/* ---- Modules ------------------------------------------------------------- */

/* Values below 32 returned by LoadLibrary are errors, as on the original
   system. */
#define LOADLIBRARY_ERROR_NOFILE 2 /* the file cannot be opened */
#define LOADLIBRARY_ERROR_FORMAT 11 /* not a module: no definition, bad resources */
#define LOADLIBRARY_ERROR_INIT 20 /* the start-up code refused the load */

HINSTANCE LoadLibrary(const char *path);
/* Calls the module's exit routine WEP (when it exports one) and unloads it. */
void FreeLibrary(HINSTANCE instance);
/* Text of the last LoadLibrary failure of this thread, for messages. */
const char *LoadLibraryErrorText(void);

/* Export look-up through the module's export table: NULL when the module
   exports no such name or ordinal. */
FARPROC GetProcAddress(HINSTANCE instance, const char *name);
FARPROC GetProcAddressByOrdinal(HINSTANCE instance, uint16_t ordinal);

/* The module's name and description from its module definition. */
const char *GetModuleNameText(HINSTANCE instance);
const char *GetModuleDescriptionText(HINSTANCE instance);
/* The file the module was loaded from. */
const char *GetModulePathText(HINSTANCE instance);
/* Local heap size declared by the module definition. */
uint16_t GetModuleHeapSize(HINSTANCE instance);

typedef struct ModuleExport {
    uint16_t ordinal;
    const char *name;
    BOOL resident; /* name kept in the resident name table */
} ModuleExport;

/* Number of exports; fills `out` with export `index` (in table order). */
int GetModuleExportCount(HINSTANCE instance);
BOOL GetModuleExport(HINSTANCE instance, int index, ModuleExport *out);

/* Resource names and types: a pointer value below 0x10000 is a number. */
#define MAKEINTRESOURCE(i) ((const char *)(uintptr_t)(uint16_t)(i))
#define IS_INTRESOURCE(p) (((uintptr_t)(p) >> 16) == 0)
#define RT_DIALOG MAKEINTRESOURCE(5)
#define RT_RCDATA MAKEINTRESOURCE(10)

/* Resource memory flags. */
#define RES_MOVEABLE 0x0010
#define RES_PURE 0x0020
#define RES_PRELOAD 0x0040
#define RES_DISCARDABLE 0x1000

typedef struct ModuleResource {
    const char *type; /* a name, or MAKEINTRESOURCE(number) */
    const char *name; /* likewise */
    uint32_t size;
    uint16_t memoryFlags;
} ModuleResource;

int GetModuleResourceCount(HINSTANCE instance);
BOOL GetModuleResource(HINSTANCE instance, int index, ModuleResource *out);

/* Names compare without regard to case, numbers by value; 0 when absent. */
HRSRC FindResource(HINSTANCE instance, const char *name, const char *type);
uint32_t SizeofResource(HINSTANCE instance, HRSRC resource);
/* A handle for the resource's bytes; LockResource gives them (read-only,
   valid until FreeResource or the module is unloaded).  Loading the same
   resource again gives the same handle and one more use; FreeResource gives
   up one use and, as on the original system, returns FALSE when it did and
   TRUE when `resource` names no loaded resource.  Resource handles are no
   global blocks (GlobalLock, GlobalSize and GlobalFree refuse them); those
   still loaded go when the module is unloaded. */
HGLOBAL LoadResource(HINSTANCE instance, HRSRC resource);
const void *LockResource(HGLOBAL resource);
BOOL FreeResource(HGLOBAL resource);

/* ---- Start-up protocol between LoadLibrary and a module's start-up code -- */

typedef struct ModuleLoadContext {
    HINSTANCE instance;
    uint16_t dataSegment;
    uint16_t heapSize;
    const char *commandLine;
} ModuleLoadContext;

/* Called by a module's start-up code while LoadLibrary opens it: fills
   `out` and returns TRUE; returns FALSE when the module was opened some
   other way (a plain dlopen), in which case `out` is all zeros. */
BOOL KernelGetLoadContext(ModuleLoadContext *out);
/* The start-up code's answer: nonzero lets the load go on. */
void KernelSetLoadResult(int16_t result);

/* ---- Processor flags, local heap, segments ------------------------------- */

#define WF_PMODE 0x0001
#define WF_CPU286 0x0002
#define WF_CPU386 0x0004
#define WF_CPU486 0x0008
#define WF_STANDARD 0x0010
#define WF_ENHANCED 0x0020
#define WF_80x87 0x0400

/* The processor and mode flags; the environment variable WINFLAGS (decimal
   or 0x hex), when set to a number, is reported instead. */
uint32_t GetWinFlags(void);

BOOL LocalInit(uint16_t segment, uint16_t start, uint16_t end);
void UnlockSegment(uint16_t segment);

#ifdef __cplusplus
}
#endif

#endif /* PLATFORM_KERNEL_H */
