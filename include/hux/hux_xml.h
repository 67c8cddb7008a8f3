// SPDX-License-Identifier: Apache-2.0
// Read access to XML configuration files by dotted paths of element names.
//
// An XmlReader owns one parsed document. Element handles (`const void*`) and
// text pointers from it point into that document: they stay valid until the
// reader is destroyed or its next load() (past the argument check) clears the
// document, whether that load succeeds or not.
//
// A path such as "camera.item" names a chain of child elements, each the
// first child element whose name equals the piece exactly (with case). "[" and
// "]" are ordinary name characters: "item[1]" names an element item[1], not
// the second item. Paths and names hold 1 to MAX_PROPPATH_NAME_LEN - 1
// characters; a name holding a NUL byte names no element.
//
// Reads never fail toward the caller: they return the caller's default when
// nothing is found. Every log line is written at error level.
//
// Threads: once load() has returned, any number of threads may read the
// document at once through the static lookups and reads below (load itself
// finalises every name and text the XML library would otherwise finalise
// in place on first read). load() and the destructor need the reader to
// themselves: no thread may read the document while it is reloaded or
// destroyed. Different readers are independent.
#ifndef HUX_XML_H
#define HUX_XML_H

#include <memory>
#include <string>

#include "hux/hux_export.h"
#include "hux/hux_prop_path.h"

namespace hux {

struct XmlDocumentRecord;

class HUX_EXPORT XmlReader {
 public:
  // An empty document. Should its record not be allocated, every load fails
  // its check. A reader starts from the document memory (the XML library's
  // node pools) that a reader destroyed earlier in the process left, when
  // there is one, so that its load does not fault in fresh memory: the
  // process keeps one such document, cleared, of at most 16 MiB of nodes.
  XmlReader();
  // Releases the document; its memory serves the next reader made (above).
  ~XmlReader();
  XmlReader(const XmlReader&) = delete;
  XmlReader& operator=(const XmlReader&) = delete;

  // Clears the document, then reads `xmlFile` as FileReader does (a regular
  // file or a block device) and parses it (entities decoded, whitespace
  // kept). Returns the first top-level element, or null after one line: the
  // check line for an empty path (the document is then left as it was);
  // "loadFile(<path>) failed(<error name>, <error text>)!" for a file that
  // cannot be loaded: XML_ERROR_FILE_NOT_FOUND when it cannot be opened, and
  // at once, never waiting for a writer, when it is a FIFO, directory,
  // character device or socket; XML_ERROR_FILE_READ_ERROR when reading it
  // fails; both with the text "Error=<name> ErrorID=<n> (0x<n>) Line
  // number=0: filename=<path>"; otherwise the XML library's own error for
  // an empty, malformed or too deeply nested file, for example
  // "loadFile(/etc/cfg.xml) failed(XML_ERROR_EMPTY_DOCUMENT,
  // Error=XML_ERROR_EMPTY_DOCUMENT ErrorID=13 (0xd) Line number=0)!";
  // "RootElement on file(<path>) failed!" for a document without any
  // element. Successive loads reuse the memory of the document's nodes.
  const void* load(const std::string& xmlFile);

  // The element at `propPath` below `parent`, or null: silently when a piece
  // does not resolve, after the check line for a null parent, an empty path or
  // one of MAX_PROPPATH_NAME_LEN characters or more. A lookup costs the same
  // whatever the position of the child: an element of 32 child elements or
  // more gets an index the first time a lookup reaches past its 32nd child
  // (at most 24 bytes per child, held until the document is cleared, beside
  // a 24-byte record that load gives each such element; smaller elements take
  // nothing), which also serves getNextSiblingNode below. That is the only
  // allocation of a lookup; without memory, lookups scan instead. Threads
  // whose first lookups race into one element may each build its index; one
  // is kept, the others released at once.
  static const void* getNode(const void* parent, const std::string& propPath);
  // The next following sibling element of `node` named `nodeName` (one name,
  // not a path), or null; the check line for a null node, an empty name or one
  // of MAX_PROPPATH_NAME_LEN characters or more. Walk repeated elements by
  // getNode to the first, then getNextSiblingNode until null: below an
  // element of many children, each step of such a walk costs the same
  // (stepping to a sibling of another name scans).
  static const void* getNextSiblingNode(const void* node, const std::string& nodeName);

  // The text of the element at path `nodeName` below `parent` (its first child
  // when that is text; entities decoded, whitespace as in the file), converted
  // as atoi, atol, atof (float: atof then narrowed) do: text that is not a
  // number reads 0. `defaultValue` when the element is missing or has no text
  // (empty, or its first child is an element or a comment); bad arguments show
  // as getNode's check line. getStringSubData returns a pointer into the
  // document.
  static int getIntSubData(const void* parent, const std::string& nodeName, int defaultValue);
  static long getLongSubData(const void* parent, const std::string& nodeName, long defaultValue);
  static float getFloatSubData(const void* parent, const std::string& nodeName, float defaultValue);
  static double getDoubleSubData(const void* parent, const std::string& nodeName,
                                 double defaultValue);
  static const char* getStringSubData(const void* parent, const std::string& nodeName,
                                      const char* defaultValue);

  // Attribute `attrName` of the element `node`: the integer reads scan decimal
  // as "%d" does ("0x10" reads 0, where the XML library's own IntAttribute
  // would read 16; values beyond 64 bits saturate, then keep their low 32
  // bits), the float and double reads as "%f" and "%lf" do (hexadecimal,
  // infinities and NaN included; plain decimals take '.' as their point in
  // any locale); leading whitespace is skipped and text after the number
  // ignored. `defaultValue` for a null node, an absent attribute, or a value
  // the scan reads no number from. getLongAttribute is a 32-bit read like
  // getIntAttribute, and its default travels through 32 bits as well (its
  // low 32 bits, sign-extended back: 5000000000 comes back 705032704).
  // getStringAttribute returns the value owned by the document. No log line.
  static int getIntAttribute(const void* node, const std::string& attrName, int defaultValue);
  static long getLongAttribute(const void* node, const std::string& attrName, long defaultValue);
  static float getFloatAttribute(const void* node, const std::string& attrName, float defaultValue);
  static double getDoubleAttribute(const void* node, const std::string& attrName,
                                   double defaultValue);
  static const char* getStringAttribute(const void* node, const std::string& attrName,
                                        const char* defaultValue);

 private:
  std::unique_ptr<XmlDocumentRecord> mRoot;  // the document and the root of the last load
};

}  // namespace hux

#endif  // HUX_XML_H
