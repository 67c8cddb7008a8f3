// SPDX-License-Identifier: Apache-2.0
// The exit report of the memory stand-ins.
#ifndef XAMO_HOST_STANDIN_REPORT_H
#define XAMO_HOST_STANDIN_REPORT_H

namespace xamo_host {

// With XAMO_STANDIN_REPORT=1 in the environment, writes the formatted line
// to stderr in one write(); otherwise nothing.
void reportWhenAsked(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace xamo_host

#endif  // XAMO_HOST_STANDIN_REPORT_H
