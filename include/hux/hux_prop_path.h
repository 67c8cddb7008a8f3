// SPDX-License-Identifier: Apache-2.0
// The length limit of the property paths that the JSON and XML readers take.
#ifndef HUX_PROP_PATH_H
#define HUX_PROP_PATH_H

namespace hux {

// Property paths and element names hold 1 to MAX_PROPPATH_NAME_LEN - 1 (255)
// characters.
constexpr int MAX_PROPPATH_NAME_LEN = 256;

}  // namespace hux

#endif  // HUX_PROP_PATH_H
