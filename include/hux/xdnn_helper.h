// Placeholder: this family's interface is being written.
#ifndef XDNN_HELPER_H
#define XDNN_HELPER_H
#endif  // XDNN_HELPER_H
