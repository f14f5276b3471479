/*
 * Loading the module through the platform layer's loader and calling an
 * export by name and by ordinal.
 *
 *   load_module [MODULE]
 *
 * LoadLibrary opens the module and reads its export table; GetProcAddress
 * finds FIXMUL by name and GetProcAddressByOrdinal by its ordinal, 10.  The
 * two must be the same routine; it is called on 3.0 and 0.5.
 */
#include <stdio.h>

#include "platform/kernel.h"
#include "windq7/fixmath.h"

typedef Fixed (*FixMulProc)(Fixed a, Fixed b);

enum { kFixMulOrdinal = 10 };

/* The installed module, when the build says where it is. */
#ifdef WINDQ7_PLUGIN_DIR
#define DEFAULT_MODULE WINDQ7_PLUGIN_DIR "/WINDQ7.so"
#else
#define DEFAULT_MODULE NULL
#endif

int main(int argc, char **argv) {
    const char *path = argc == 2 ? argv[1] : DEFAULT_MODULE;
    if (argc > 2 || path == NULL || path[0] == '-') {
        fprintf(stderr, "usage: load_module [MODULE]\n");
        return 2;
    }
    const HINSTANCE module = LoadLibrary(path);
    if (module < 32) {
        fprintf(stderr, "load_module: %s\n", LoadLibraryErrorText());
        return 1;
    }
    printf("%s: %s\n", GetModuleNameText(module), GetModuleDescriptionText(module));

    const FixMulProc byName = (FixMulProc)GetProcAddress(module, "FIXMUL");
    const FixMulProc byOrdinal = (FixMulProc)GetProcAddressByOrdinal(module, kFixMulOrdinal);
    int result = 1;
    if (byName == NULL || byOrdinal == NULL) {
        fprintf(stderr, "load_module: the module does not export FIXMUL as ordinal %d\n", kFixMulOrdinal);
    } else if (byName != byOrdinal) {
        fprintf(stderr, "load_module: ordinal %d is not FIXMUL\n", kFixMulOrdinal);
    } else {
        const Fixed a = 3 << 16, b = 1 << 15;
        printf("FIXMUL(3.0, 0.5) = %.4f by name\n", byName(a, b) / 65536.0);
        printf("FIXMUL(3.0, 0.5) = %.4f by ordinal %d\n", byOrdinal(a, b) / 65536.0, kFixMulOrdinal);
        result = byName(a, b) == 3 << 15 ? 0 : 1;
    }
    FreeLibrary(module);
    return result;
}
