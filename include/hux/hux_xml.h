// Placeholder: this family's interface is being written.
#ifndef HUX_XML_H
#define HUX_XML_H
#endif  // HUX_XML_H
