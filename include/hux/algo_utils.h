// libxamo_algo_utils: every public header of the library.
#ifndef HUX_ALGO_UTILS_H
#define HUX_ALGO_UTILS_H

#include "hux/hux_debug.h"
#include "hux/hux_utils.h"
#include "hux/hux_file.h"

#endif  // HUX_ALGO_UTILS_H
