// Placeholder: this family's interface is being written.
#ifndef HUX_ION_HELPER_H
#define HUX_ION_HELPER_H
#endif  // HUX_ION_HELPER_H
