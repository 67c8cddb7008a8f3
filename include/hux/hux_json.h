// SPDX-License-Identifier: Apache-2.0
// JSON configuration: a reader that loads a file and reads values by property
// path, and a writer that builds a document and writes it as tab-indented text.
//
// Property paths are member names joined by ".", each name optionally followed
// by "[index]": "cfg.list[1].v". Names compare with ASCII case folding, and
// the first of equal names wins. An index is read as atoi reads it
// (saturating at the int limits); in a segment with several "[", the index
// follows the last one. Every member before the last must exist (a missing
// one writes an error line); the last segment is looked up silently, so a
// plain "not configured" costs no log line. Paths hold 1 to
// MAX_PROPPATH_NAME_LEN - 1 characters.
//
// Node handles are opaque `const void*` values that designate one node of a
// document. They are produced and taken only by the reader or writer that
// owns the document, and live as long as it does (a reader's handles also
// die when it loads again). Text pointers handed out by the reader point
// into its document and share that lifetime.
//
// Nothing throws. Failures write one error line (except where noted) and are
// reported by the result: a null handle, the caller's default, or a status
// (HUX_OK, HUX_ERR_CHECK for a failed check or nothing found,
// HUX_ERR_NO_MEMORY when a value could not be made).
#ifndef HUX_JSON_H
#define HUX_JSON_H

#include <string>
#include <vector>

#include "hux/hux_export.h"
#include "hux/hux_prop_path.h"

namespace hux {

// The fixed-count array reads take 1 to MAX_ARRAY_LEN elements
// (getNodeSubArray: 1 to MAX_ARRAY_LEN - 1).
constexpr int MAX_ARRAY_LEN = 256;

// Read access to one loaded JSON document.
//
// Accepted text is JSON as cJSON reads it (text after the first complete
// value is ignored, the document ends at the first NUL byte), plus one
// relaxation for hand-edited files: in an object, a comma after a member
// value followed by exactly one character and "}" (typically ",\n}") closes
// the object; ",}", ", }" with two blanks and ",\r\n}" do not load. Arrays
// take no trailing comma. Numbers are held as double.
//
// Values of nodes of another kind than the read asks for: a number read from
// a string, false, null, array or object gives 0 (true gives 1 to the integer
// reads, 0.0 to float and double); a text read from anything but a string
// gives null. Integer reads truncate toward zero; the 64-bit read saturates
// at the limits, the 32-bit read keeps the low 32 bits of the 64-bit value
// (3000000000 reads as -1294967296). A float read beyond the float range
// gives FLT_MAX or infinity, as IEEE rounding does.
//
// Thread-safety: path resolution and every read only read the document, so
// any number of threads may read one loaded document at once. load() and
// destruction need exclusive use of the reader and its handles.
class HUX_EXPORT JsonReader {
 public:
  JsonReader();
  // Releases the loaded document; its handles and texts become invalid.
  ~JsonReader();
  JsonReader(const JsonReader&) = delete;
  JsonReader& operator=(const JsonReader&) = delete;

  // Reads and parses `jsonFile` and returns the handle of the document's
  // top-level value. An empty path fails its check and keeps the current
  // document. Otherwise the current document is released first, and the
  // reader stays empty when the file cannot be read (FileReader's line), is
  // empty or does not parse (no line for these two).
  const void* load(const std::string& jsonFile);

  // The node at `propPath` below `parent`, or null. Null `parent`, an empty
  // path or one of MAX_PROPPATH_NAME_LEN characters or more fails the check.
  // Before the last segment, a missing member, an index at or above the
  // member's child count, or a child that cannot be taken writes one line;
  // the last segment fails silently.
  //
  // A lookup costs the same whatever the position of the member or element:
  // an object or array of 32 children or more gets an index the first time
  // a lookup reaches past its 32nd child (at most 16 bytes per child, held
  // until the document is released; smaller nodes take nothing). That is the
  // only allocation of a read; without memory, lookups scan instead.
  static const void* getNode(const void* parent, const std::string& propPath);

  // Scalar reads: the value of the node at `nodeName` (a property path), or
  // `defaultValue` when the path does not resolve or `parent`/`nodeName` fail
  // the check. A resolved node of another kind gives its converted value (see
  // above), not the default; getStringSubData gives null for a non-string.
  static int getIntSubData(const void* parent, const std::string& nodeName, int defaultValue);
  static long getLongSubData(const void* parent, const std::string& nodeName, long defaultValue);
  static float getFloatSubData(const void* parent, const std::string& nodeName, float defaultValue);
  static double getDoubleSubData(const void* parent, const std::string& nodeName,
                                 double defaultValue);
  static const char* getStringSubData(const void* parent, const std::string& nodeName,
                                      const char* defaultValue);

  // Fixed-count reads: fill values[0..num-1] from the children of the node at
  // `nodeName`, converted as the scalar read of the same type converts them
  // (getNodeSubArray stores the children's handles). `num` must be 1 to
  // MAX_ARRAY_LEN (getNodeSubArray: below MAX_ARRAY_LEN) and equal the child
  // count. Returns HUX_OK, or HUX_ERR_CHECK with `values` untouched (a null
  // `values` fails its own check). Allocates nothing beyond getNode's index.
  static int getIntSubArray(const void* parent, const std::string& nodeName, int* values, int num);
  static int getLongSubArray(const void* parent, const std::string& nodeName, long* values,
                             int num);
  static int getFloatSubArray(const void* parent, const std::string& nodeName, float* values,
                              int num);
  static int getDoubleSubArray(const void* parent, const std::string& nodeName, double* values,
                               int num);
  static int getStringSubArray(const void* parent, const std::string& nodeName, const char** values,
                               int num);
  static int getNodeSubArray(const void* parent, const std::string& nodeName, const void** values,
                             int num);

  // Appends a copy of the text of every child of the node at `nodeName`, in
  // document order and whatever their number; a child that is not a string
  // appends an empty text, so positions match the array. `values` is not
  // emptied first. Returns HUX_OK, or HUX_ERR_CHECK (path not resolved, bad
  // arguments, or no memory, in which case `values` is left as it was).
  static int getStringSubArray(const void* parent, const std::string& nodeName,
                               std::vector<std::string>& values);

 private:
  void* mRoot;  // the parsed document (cJSON tree), null when empty
};

// Builds one JSON object in memory and writes it as text.
//
// Members are added under names of letters, digits and '_' (isValidNodeName),
// in the order of adding; a name added twice gives two members. Numbers are
// held as double. The adding operations are static: they take the object to
// add to (root() or a handle from newNode) and return HUX_OK, HUX_ERR_CHECK
// when the check fails (tree unchanged), or HUX_ERR_NO_MEMORY when the value
// could not be made for lack of memory (one line, tree unchanged).
//
// Text form of dump(): objects one member per line, indented with tabs, the
// name, ":", a tab and the value; arrays on one line with ", " between
// elements; numbers as integers when integral ("%ld" within 32 bits, "%.0f"
// below 1e60), otherwise "%f", or "%e" below 1e-6 or above 1e9, always with
// a "." whatever the locale; non-finite numbers as null. An empty object is
// "{", a newline, one tab less than its level (none at levels 0 and 1) and
// "}". Strings escape '"', '\\' and bytes 0x01-0x1F ("\b \f \n \r \t", else
// "\u00xx"); other bytes, UTF-8 included, are copied. Nothing follows the
// final "}".
//
// Thread-safety: a writer and its handles are used by one thread at a time;
// different writers are independent.
class HUX_EXPORT JsonWriter {
 public:
  // A writer whose root is an empty object (root() is null only when memory
  // ran out).
  JsonWriter();
  // Releases the whole tree, of any depth, without recursion; every handle
  // becomes invalid.
  ~JsonWriter();
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  // The handle of the root object.
  const void* root() const;

  // Writes the document to `jsonFile` (created or replaced; the directory must
  // exist) and returns the bytes written: 0 when the file fails (FileOps'
  // line), HUX_ERR_CHECK (3) when there is no root or the path is empty. The
  // tree is left unchanged, so a document may be dumped any number of times.
  // Any depth is rendered without recursion. A text longer than INT_MAX
  // bytes, which the result could not count, is refused: 0 after one error
  // line, nothing written (a tree nested tens of thousands of levels deep gets
  // there by its indentation alone, and is refused before its text is built).
  int dump(const std::string& jsonFile) const;

  // Adds an empty object as member `nodeName` of `parent` and returns its
  // handle, or null (failed check, or no memory).
  static const void* newNode(const void* parent, const std::string& nodeName);

  // Add a number (converted to double) or a string (the characters of
  // `value` up to its first NUL, copied) as member `nodeName`.
  static int setIntSubNode(const void* parent, const std::string& nodeName, int value);
  static int setLongSubNode(const void* parent, const std::string& nodeName, long value);
  static int setFloatSubNode(const void* parent, const std::string& nodeName, float value);
  static int setDoubleSubNode(const void* parent, const std::string& nodeName, double value);
  static int setStringSubNode(const void* parent, const std::string& nodeName,
                              const std::string& value);

  // Add an array with one element per values[0..num-1]; `num` of 0 or less
  // adds an empty array. For positive `num`, `values` must hold `num` entries
  // (for strings, each a NUL-terminated text, copied); a null `values`, or a
  // null text among them, fails the check: HUX_ERR_CHECK, nothing added.
  static int setIntSubArray(const void* parent, const std::string& nodeName, const int* values,
                            int num);
  static int setLongSubArray(const void* parent, const std::string& nodeName, const long* values,
                             int num);
  static int setFloatSubArray(const void* parent, const std::string& nodeName, const float* values,
                              int num);
  static int setDoubleSubArray(const void* parent, const std::string& nodeName,
                               const double* values, int num);
  static int setStringSubArray(const void* parent, const std::string& nodeName, const char** values,
                               int num);

  // True when `nodeName` is one or more of 'A'-'Z', 'a'-'z', '0'-'9', '_'.
  static bool isValidNodeName(const std::string& nodeName);

 private:
  void* mRoot;  // the root object (cJSON tree)
};

}  // namespace hux

#endif  // HUX_JSON_H
