// SPDX-License-Identifier: Apache-2.0
// Finalising the strings of a parsed tinyxml2 document.
//
// tinyxml2 leaves every name, attribute value and text as it lies in the
// parse buffer and finishes it in place on its first read: it writes the
// terminating NUL, decodes entities and normalises line ends, byte by byte,
// and clears the string's "to do" flags. Reads of one document from several
// threads are only safe once every string they reach is finished, so a
// freshly parsed document is finalised before it is shared.
//
// Most strings of a configuration hold neither an entity nor a carriage
// return, and for those tinyxml2's decoding copies every byte onto itself.
// With the tinyxml2 release the library is built for, such a string is
// finished here by its terminator and its flags alone, exactly as tinyxml2
// leaves it; any other string, and every string with another release, is
// finished by tinyxml2 itself.
#ifndef HUX_UTILS_HUX_XML_STRINGS_H
#define HUX_UTILS_HUX_XML_STRINGS_H

namespace tinyxml2 {
class XMLElement;
class XMLText;
}  // namespace tinyxml2

namespace hux {
namespace internal {

// Finishes the element's name and its attributes' names and values.
// Returns its number of attributes.
int finaliseXmlStrings(tinyxml2::XMLElement& element);

// Finishes a text node's text.
void finaliseXmlText(tinyxml2::XMLText& text);

}  // namespace internal
}  // namespace hux

#endif  // HUX_UTILS_HUX_XML_STRINGS_H
