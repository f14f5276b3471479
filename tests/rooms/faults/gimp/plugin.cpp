/* A GIMP plug-in file that uses only what its row names. */
#include <string>

#include "host/plugin_host.h"
#include "png.h"
