// Placeholder: this family's interface is being written.
#ifndef HUX_MEMORY_H
#define HUX_MEMORY_H
#endif  // HUX_MEMORY_H
