// SPDX-License-Identifier: Apache-2.0
#include "model_text.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "element_types.h"

namespace xdnn_host {
namespace {

// One row pairs a runtime code with its spelling in descriptions.
struct TypeName {
  int code;
  const char* name;
};

// Read in both directions by typeFromName and typeName, so a row added here makes a type both
// readable and writable. Codes have to stay non-negative, because parseTensor takes a negative
// result as unknown.
constexpr TypeName kTypeNames[] = {
    {XDNN_TYPE_FLOAT16, "float16"},
    {XDNN_TYPE_UINT8, "uint8"},
    {XDNN_TYPE_INT8, "int8"},
    {XDNN_TYPE_UINT16, "uint16"},
    {XDNN_TYPE_INT16, "int16"},
    {XDNN_TYPE_INT32, "int32"},
    {XDNN_TYPE_FLOAT32_PACKED, "float32_packed"},
    {XDNN_TYPE_FLOAT32, "float32"},
    {XDNN_TYPE_FLOAT32_PADDED, "float32_padded"},
};

struct FormatName {
  int code;
  const char* name;
};

// Serves formatFromName and formatName in the same way. "unspecified" is a format of its own here,
// distinct from a failed lookup.
constexpr FormatName kFormatNames[] = {
    {XDNN_FORMAT_UNSPECIFIED, "unspecified"}, {XDNN_FORMAT_NHWC, "nhwc"}, {XDNN_FORMAT_NCHW, "nchw"}};

// Cuts the line at the first '#', even inside a word, so "graph#one" reads as "graph". Without a
// '#', find gives npos and substr keeps the whole line. Blank and comment-only lines come back as
// an empty list, which readStatements skips.
std::vector<std::string> splitWords(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line.substr(0, line.find('#')));
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

// Accepts a decimal number only if it fills the whole word: "12x" stops at 'x' and fails, and so
// does "0x10". `value` is left untouched on failure.
bool toInt(const std::string& text, int64_t& value) {
  if (text.empty()) return false;
  // strtoll reports overflow only through errno and leaves it alone on success, so an older error
  // has to be cleared first.
  errno = 0;
  char* end = nullptr;
  long long parsed = strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0') return false;
  value = parsed;
  return true;
}

// Works like toInt for floats, and also refuses "inf" and "nan", which strtof itself would accept.
bool toFloat(const std::string& text, float& value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  float parsed = strtof(text.c_str(), &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(parsed)) return false;
  value = parsed;
  return true;
}

// Returns -1 for an unknown name; parseTensor then tries the word as a number.
int formatFromName(const std::string& name) {
  for (const FormatName& f : kFormatNames) {
    if (name == f.name) return f.code;
  }
  return -1;
}

// Null tells modelToText to write the number in place of a name.
const char* formatName(int format) {
  for (const FormatName& f : kFormatNames) {
    if (format == f.code) return f.name;
  }
  return nullptr;
}

// input|output NAME N H W C TYPE [format=..] [scale=..] [zero=..]
bool parseTensor(const std::vector<std::string>& words, TensorDesc& t, std::string& why) {
  // The keyword, the name, four dimensions and the type make seven words; options start at index
  // 7.
  if (words.size() < 7) {
    why = words[0] + " NAME N H W C TYPE expected";
    return false;
  }
  t.name = words[1];
  // Pointers in the order the words come, so "input x 1 224 320 3 uint8" gives n=1, h=224, w=320,
  // c=3. Each dimension is bounded on its own here; limits on the whole shape are left to
  // checkGraph.
  int32_t* dims[4] = {&t.n, &t.h, &t.w, &t.c};
  for (int i = 0; i < 4; ++i) {
    int64_t value = 0;
    if (!toInt(words[2 + i], value) || value < 1 || value > kMaxDimension) {
      why = "dimension '" + words[2 + i] + "' is not in 1..65535";
      return false;
    }
    *dims[i] = static_cast<int32_t>(value);
  }
  t.type = typeFromName(words[6]);
  if (t.type < 0) {
    why = "unknown type '" + words[6] + "'";
    return false;
  }
  for (size_t i = 7; i < words.size(); ++i) {
    const std::string& word = words[i];
    size_t eq = word.find('=');
    // Without '=', eq is npos and the key is the whole word, while the value stays empty. A bare
    // "scale" therefore fails as a bad scale and not as an unknown option. Only the first '='
    // splits the word.
    std::string key = word.substr(0, eq);
    std::string value = eq == std::string::npos ? std::string() : word.substr(eq + 1);
    int64_t number = 0;
    if (key == "format") {
      t.format = formatFromName(value);
      // A format may also be given by number, which is how modelToText writes one that has no
      // name. t.format is still -1 after a failed attempt, so the next check catches both cases.
      if (t.format < 0 && toInt(value, number) && isKnownFormat(static_cast<int>(number))) {
        t.format = static_cast<int>(number);
      }
      if (t.format < 0) {
        why = "unknown format '" + value + "'";
        return false;
      }
    } else if (key == "scale") {
      if (!toFloat(value, t.scale)) {
        why = "bad scale '" + value + "'";
        return false;
      }
    } else if (key == "zero") {
      // The range is tested on the 64-bit value, before the cast to int32_t could drop high bits.
      if (!toInt(value, number) || number < INT32_MIN || number > INT32_MAX) {
        why = "bad zero point '" + value + "'";
        return false;
      }
      t.zeroPoint = static_cast<int32_t>(number);
    } else {
      why = "unknown option '" + word + "'";
      return false;
    }
  }
  return true;
}

// An op line as read, with tensors still by name. Indexes can't be fixed yet: outputs are numbered
// after all inputs, so a later `input` line would shift them. The line number is kept for errors
// found once the graph is complete.
struct PendingOp {
  uint32_t code;
  std::string src;
  std::string dst;
  std::vector<float> params;
  int line;
};

// Closes a graph: turns the operand names into tensor numbers, then runs checkGraph over the
// result. Call it once per graph, after its last line, since it appends to graph.ops. `index` is
// used only in the error text.
bool finishGraph(Graph& graph, const std::vector<PendingOp>& ops, size_t index, std::string& why) {
  // Searches inputs first, then outputs, and returns the first match. With input a and outputs b
  // and c, the name "c" gives 2.
  auto find = [&graph](const std::string& name) -> int64_t {
    for (size_t i = 0; i < graph.tensorCount(); ++i) {
      if (graph.tensor(i).name == name) return static_cast<int64_t>(i);
    }
    return -1;
  };
  for (const PendingOp& p : ops) {
    int64_t src = find(p.src);
    int64_t dst = find(p.dst);
    if (src < 0 || dst < 0) {
      // When both names are missing, the source is the one reported.
      why = "line " + std::to_string(p.line) + ": no tensor named '" + (src < 0 ? p.src : p.dst) + "'";
      return false;
    }
    graph.ops.push_back(OpDesc{p.code, static_cast<uint32_t>(src), static_cast<uint32_t>(dst), p.params});
  }
  std::string problem = checkGraph(graph);
  if (!problem.empty()) {
    why = "graph " + std::to_string(index) + ": " + problem;
    return false;
  }
  return true;
}

// Tries each code from kOpCopy to kOpClamp, so the codes have to stay contiguous and a new last
// operation has to move the upper bound. 0 is free to mean unknown because codes start at 1.
uint32_t opFromName(const std::string& name) {
  for (uint32_t code = kOpCopy; code <= kOpClamp; ++code) {
    if (name == opName(code)) return code;
  }
  return 0;
}

// Reads a description a statement a line: `statement` gets the words of
// every line that has any, with its number, and names what is wrong in
// `problem`, or returns false to stop with `why` set itself. A problem stops
// the reading with "line N: problem" in `why` and `parsed` emptied.
template <typename Parsed, typename Statement>
bool readStatements(const std::string& text, Parsed& parsed, std::string& why, Statement&& statement) {
  std::istringstream in(text);
  std::string line;
  int lineNumber = 0;
  while (std::getline(in, line)) {
    // Counted before blank lines are skipped, so the reported number matches the line in the text.
    ++lineNumber;
    std::vector<std::string> words = splitWords(line);
    if (words.empty()) continue;
    std::string problem;
    // A false return leaves both `why` and `parsed` as the statement left them; only the `problem`
    // route below adds the line prefix.
    if (!statement(words, lineNumber, problem)) return false;
    if (!problem.empty()) {
      why = "line " + std::to_string(lineNumber) + ": " + problem;
      parsed.clear();
      return false;
    }
  }
  return true;
}

// Keeps the last graph or section read, unless it makes more than `max`.
template <typename Item>
bool keepLast(std::vector<Item>& items, Item&& last, size_t max, const char* tooMany, std::string& why) {
  // The count is tested after adding, so 16 items with a max of 16 pass and a 17th empties the
  // whole list. Earlier items are not counted while reading; the limit is applied here, at the
  // end.
  items.push_back(std::move(last));
  if (items.size() <= max) return true;
  why = tooMany;
  items.clear();
  return false;
}

// Nine significant digits are enough for a 32-bit float to read back as the same value; 0.1f is
// written as 0.100000001.
std::string formatFloat(float value) {
  std::ostringstream out;
  out.precision(9);
  out << value;
  return out.str();
}

}  // namespace

// Names are tried before numbers, and a number counts only if isKnownType accepts it.
int typeFromName(const std::string& name) {
  for (const TypeName& t : kTypeNames) {
    if (name == t.name) return t.code;
  }
  int64_t code = 0;
  if (toInt(name, code) && isKnownType(static_cast<int>(code))) return static_cast<int>(code);
  return -1;
}

const char* typeName(int type) {
  for (const TypeName& t : kTypeNames) {
    if (type == t.code) return t.name;
  }
  return nullptr;
}

// Collects one graph at a time in `graph` and `ops`. A graph is finished when the next `graph`
// line arrives, and the last one after the text ends, since no line closes it.
bool parseModelText(const std::string& text, Model& model, std::string& why) {
  model.graphs.clear();
  Graph graph;
  std::vector<PendingOp> ops;
  // Set by any valid keyword, so the first graph needs no `graph` line. If tensors come before the
  // first `graph` line, that line closes their graph and starts a second one.
  bool started = false;
  const bool read = readStatements(text, model.graphs, why, [&](const std::vector<std::string>& words, int lineNumber,
                                                                std::string& problem) {
    const std::string& keyword = words[0];
    if (keyword == "graph") {
      if (started) {
        // The number of graphs already stored is also the index of the one being finished.
        // finishGraph writes the full reason into `why`, hence the direct return without a line
        // prefix.
        if (!finishGraph(graph, ops, model.graphs.size(), why)) return false;
        model.graphs.push_back(std::move(graph));
      }
      // The old graph may have been moved from, so it is replaced before anything is added to it.
      graph = Graph();
      ops.clear();
      started = true;
      if (words.size() != 1) problem = "graph takes no arguments";
    } else if (keyword == "input" || keyword == "output") {
      started = true;
      TensorDesc t;
      if (parseTensor(words, t, problem)) (keyword == "input" ? graph.inputs : graph.outputs).push_back(t);
    } else if (keyword == "op") {
      started = true;
      // The word count guards words[1]; the same count is tested first below, so a short line gets
      // the usage text and not "unknown operation".
      uint32_t code = words.size() >= 4 ? opFromName(words[1]) : 0;
      if (words.size() < 4) {
        problem = "op NAME SRC DST [PARAMS...] expected";
      } else if (code == 0) {
        problem = "unknown operation '" + words[1] + "'";
      } else {
        PendingOp p{code, words[2], words[3], {}, lineNumber};
        for (size_t i = 4; i < words.size() && problem.empty(); ++i) {
          float value = 0;
          if (!toFloat(words[i], value)) problem = "bad parameter '" + words[i] + "'";
          // A failed word adds a 0, but `problem` is then set and readStatements drops the whole
          // result. The number of parameters is not judged here but in checkGraph.
          p.params.push_back(value);
        }
        ops.push_back(std::move(p));
      }
    } else {
      problem = "unknown keyword '" + keyword + "'";
    }
    return true;
  });
  if (!read) return false;
  if (!started) {
    why = "no graph described";
    return false;
  }
  if (!finishGraph(graph, ops, model.graphs.size(), why)) {
    model.graphs.clear();
    return false;
  }
  return keepLast(model.graphs, std::move(graph), kMaxGraphs, "more than 16 graphs", why);
}

// Expects a graph whose operand numbers are in range, as after checkGraph, because they index the
// tensors directly. Tensors are written inputs first, which keeps their numbering when the text is
// parsed again.
std::string modelToText(const Model& model) {
  std::ostringstream out;
  for (const Graph& graph : model.graphs) {
    out << "graph\n";
    for (size_t i = 0; i < graph.tensorCount(); ++i) {
      const TensorDesc& t = graph.tensor(i);
      const char* type = typeName(t.type);
      const char* format = formatName(t.format);
      // The strings made by to_string live until the end of this whole statement, so their c_str()
      // pointers are still valid when written.
      out << (i < graph.inputs.size() ? "input " : "output ") << t.name << ' ' << t.n << ' ' << t.h << ' '
          << t.w << ' ' << t.c << ' ' << (type ? type : std::to_string(t.type).c_str()) << " format="
          << (format ? format : std::to_string(t.format).c_str());
      // Scale 1 and zero point 0 are left out because TensorDesc starts with them, so parsing
      // restores the same values.
      if (t.scale != 1.0f) out << " scale=" << formatFloat(t.scale);
      if (t.zeroPoint != 0) out << " zero=" << t.zeroPoint;
      out << '\n';
    }
    for (const OpDesc& op : graph.ops) {
      const char* name = opName(op.code);
      out << "op " << (name ? name : "?") << ' ' << graph.tensor(op.src).name << ' '
          << graph.tensor(op.dst).name;
      for (float p : op.params) out << ' ' << formatFloat(p);
      out << '\n';
    }
  }
  return out.str();
}

// Follows the pattern of parseModelText: a section is stored when the next one starts, the last
// one after the text ends, and the first `section` line may be omitted.
bool parseLoraText(const std::string& text, LoraFile& file, std::string& why) {
  file.sections.clear();
  LoraSection section;
  bool started = false;
  const bool read = readStatements(text, file.sections, why, [&](const std::vector<std::string>& words, int,
                                                                 std::string& problem) {
    if (words[0] == "section") {
      if (started) file.sections.push_back(std::move(section));
      section = LoraSection();
      started = true;
      if (words.size() != 1) problem = "section takes no arguments";
    } else if (words[0] == "set" || words[0] == "add") {
      started = true;
      LoraEntry entry;
      int64_t op = 0;
      // The index is only held to 0..63 by kMaxOps; no graph is at hand to tell whether it has
      // such an operation.
      if (words.size() < 2 || !toInt(words[1], op) || op < 0 || op >= kMaxOps) {
        problem = words[0] + " OP_INDEX VALUES... expected";
      } else {
        entry.op = static_cast<uint32_t>(op);
        // For example, "add 2 0.5 -1" becomes an entry for operation 2 in kLoraAdd mode with the
        // values 0.5 and -1.
        entry.mode = words[0] == "set" ? kLoraSet : kLoraAdd;
        for (size_t i = 2; i < words.size() && problem.empty(); ++i) {
          float value = 0;
          if (!toFloat(words[i], value)) problem = "bad value '" + words[i] + "'";
          entry.values.push_back(value);
        }
        section.entries.push_back(std::move(entry));
        // Tested after the push, so the entry that passes the limit is the one whose line is
        // reported.
        if (section.entries.size() > kMaxLoraEntries) problem = "more than 256 entries in a section";
      }
    } else {
      problem = "section, set or add expected";
    }
    return true;
  });
  if (!read) return false;
  if (!started) {
    why = "no section described";
    return false;
  }
  return keepLast(file.sections, std::move(section), kMaxLoraSections, "more than 16 sections", why);
}

}  // namespace xdnn_host
