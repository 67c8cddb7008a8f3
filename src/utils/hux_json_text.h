// SPDX-License-Identifier: Apache-2.0
// Internal text layer of the JSON reader and writer: preparing file bytes for
// the parser (the trailing-comma relaxation), rendering a tree in the
// writer's fixed text form, and releasing a tree. No logging here; callers
// report failures.
#ifndef HUX_UTILS_HUX_JSON_TEXT_H
#define HUX_UTILS_HUX_JSON_TEXT_H

#include <cstddef>
#include <string>

#include "utils/hux_file_io.h"

struct cJSON;

namespace hux {
namespace internal {

// Rewrites `text` in place so that the stock parser accepts what the reader
// accepts, and returns the length to parse: the bytes before the first NUL.
// Inside an object, a comma that follows a member value and whose second
// following byte is "}" closes the object: the comma and the byte between
// become blanks. Nothing else changes; commas inside strings and in arrays
// are left alone.
size_t prepareJsonText(char* text, size_t length);

// Parses exactly `length` bytes of `text` (prepared in place first) and
// returns the tree, or null on a parse error or lack of memory. Never reads
// past text[length - 1].
cJSON* parseJsonDocument(char* text, size_t length);

// No limit on the length of a rendered text.
constexpr size_t kUnlimitedJsonText = static_cast<size_t>(-1) / 2;

// Appends the tree below `root` (an object at level 0) in the writer's text
// form, without recursion (any depth). When the text would be longer than
// `limit` (at most kUnlimitedJsonText) bytes, appends nothing and returns
// false; such a text takes no memory beyond about `limit` bytes, and one far
// longer is refused after a count that allocates nothing. May throw
// std::bad_alloc from the string.
bool renderJsonDocument(const cJSON* root, std::string& out, size_t limit = kUnlimitedJsonText);

// Releases a whole tree like cJSON_Delete, but without recursion, so that a
// writer's tree of any depth is freed on a small stack; the child indices of
// a reader's tree go with it.
void deleteJsonTree(cJSON* root);

// Appends one number in the writer's text form.
void appendJsonNumber(double value, std::string& out);

// Renders the writer's tree below `mRoot` in its text form and writes it to
// `jsonFile` in `mode`: the work of JsonWriter::dump (kTruncate) and of
// Debugger::dumpJsonFile (kReplace). Returns the bytes written; 0 when the
// text cannot be rendered or the file not written whole (one line each);
// HUX_ERR_CHECK when there is no root or the path is empty. May throw
// std::bad_alloc from the path's copies.
int writeJsonDocument(const void* mRoot, const std::string& jsonFile, WriteMode mode);

}  // namespace internal
}  // namespace hux

#endif  // HUX_UTILS_HUX_JSON_TEXT_H
