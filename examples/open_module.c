/*
 * Opening the module with a plain dlopen and calling an export by name.
 *
 *   open_module MODULE
 *
 * The module needs the platform layer (libKERNEL.so, libUSER.so) and finds
 * it through its run path, in the folder above its own (PREFIX/lib/windq7
 * for PREFIX/lib/windq7/plugins/WINDQ7.so).  A program without the layer
 * cannot open a copy of the module kept anywhere else; this one then says
 * so.  Ordinals are read by the platform layer's loader (load_module.c).
 */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "windq7/fixmath.h"

typedef Fixed (*FixMulProc)(Fixed a, Fixed b);

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: open_module MODULE   (PREFIX/lib/windq7/plugins/WINDQ7.so)\n");
        return 2;
    }
    const char *path = argv[1];
    void *module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (module == NULL) {
        const char *error = dlerror();
        fprintf(stderr, "open_module: %s\n", error);
        if (strstr(error, "libKERNEL.so") != NULL || strstr(error, "libUSER.so") != NULL)
            fprintf(stderr,
                    "open_module: the module needs the platform layer's libKERNEL.so and libUSER.so, "
                    "which it looks for in the folder above its own; keep it in PREFIX/lib/windq7/plugins "
                    "or put PREFIX/lib/windq7 on LD_LIBRARY_PATH\n");
        return 1;
    }
    FixMulProc fixMul;
    /* POSIX lets the address dlsym returns be used as a function pointer. */
    *(void **)&fixMul = dlsym(module, "FIXMUL");
    int result = 1;
    if (fixMul == NULL) {
        fprintf(stderr, "open_module: %s does not export FIXMUL\n", path);
    } else {
        const Fixed product = fixMul(3 << 16, 1 << 15);
        printf("FIXMUL(3.0, 0.5) = %.4f\n", product / 65536.0);
        result = product == 3 << 15 ? 0 : 1;
    }
    dlclose(module);
    return result;
}
