// SPDX-License-Identifier: Apache-2.0
// The runtime's own diagnostics: one line on stderr per refused request,
// "libxdnn.so: " and the reason, and one per choice a caller may want to
// know of, "libxdnn.so info: " and the choice; each written in one call so
// that the lines of concurrent callers never interleave.
#ifndef XDNN_HOST_DIAGNOSTICS_H
#define XDNN_HOST_DIAGNOSTICS_H

#include <string>

namespace xdnn_host {

void writeDiagnostic(const std::string& text);
void writeNote(const std::string& text);

}  // namespace xdnn_host

#endif  // XDNN_HOST_DIAGNOSTICS_H
