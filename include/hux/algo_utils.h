// SPDX-License-Identifier: Apache-2.0
// libxamo_algo_utils: every public header of the library.
#ifndef HUX_ALGO_UTILS_H
#define HUX_ALGO_UTILS_H

#include "hux/hux_debug.h"
#include "hux/hux_utils.h"
#include "hux/hux_file.h"
#include "hux/hux_bindata.h"
#include "hux/hux_time.h"
#include "hux/hux_trace.h"
#include "hux/hux_json.h"
#include "hux/hux_xml.h"
#include "hux/hux_prop_path.h"
#include "hux/hux_memory.h"
#include "hux/hux_ion_helper.h"
#include "hux/hux_image.h"
#include "hux/xdnn_helper.h"

#endif  // HUX_ALGO_UTILS_H
