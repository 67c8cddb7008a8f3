// Placeholder: this family's interface is being written.
#ifndef HUX_JSON_H
#define HUX_JSON_H
#endif  // HUX_JSON_H
