// Placeholder: this family's interface is being written.
#ifndef HUX_TRACE_H
#define HUX_TRACE_H
#endif  // HUX_TRACE_H
