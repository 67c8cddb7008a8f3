// Placeholder: this family's interface is being written.
#ifndef HUX_IMAGE_H
#define HUX_IMAGE_H
#endif  // HUX_IMAGE_H
