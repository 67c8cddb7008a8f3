// Placeholder: this family's interface is being written.
#ifndef HUX_BINDATA_H
#define HUX_BINDATA_H
#endif  // HUX_BINDATA_H
