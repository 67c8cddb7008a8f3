// SPDX-License-Identifier: Apache-2.0
// Configuration cases: JSON reads by path on the 4 KB path document against
// the hand-written cJSON chain, and the XML load and attribute walk on the
// 4 KB tuning document against tinyxml2 called directly. The baselines use
// the copies of the parsers compiled into this build.
#include <cjson/cJSON.h>
#include <tinyxml2.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "arm64/insn_case.h"
#include "hux/hux_debug.h"
#include "hux/hux_json.h"
#include "hux/hux_xml.h"
#include "json/path_document.h"
#include "xml/xml_documents.h"

namespace xamo_insn {
namespace {

// Builds seven cases that compare reads through JsonReader and XmlReader with direct calls to
// cJSON and tinyxml2. The JSON cases share two templates, jsonOurs and jsonBaseline, which take a
// document builder and a read that returns whether it found the expected value; the XML cases
// write out their set-ups themselves. Documents for the readers are written to work files first,
// and these stay on disk until the process exits, as XmlLoad opens its file again on each call.
// Parsed trees are held in shared_ptrs captured by the Body.
constexpr int kArrayLength = 16;

// Files of this process, removed at exit.
struct WorkFiles {
  std::vector<std::string> paths;
  ~WorkFiles() {
    for (const std::string& path : paths) unlink(path.c_str());
  }
};

std::string workFile(const char* name, const std::string& text) {
  // Built on the first call and destroyed at normal process exit, which is when the files are
  // unlinked; the counted loops run before that and may still read them.
  static WorkFiles files;
  const std::string path = xamo_insn::workPath(name);
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before a reader opens the returned path.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  files.paths.push_back(path);
  return path;
}

// The path document with an array of 16 ints in the parameters of its
// sixth list element ("cfg.list[5].param.lut").
std::string arrayDocument() {
  std::string text = xamo_bench::pathDocument();
  size_t at = 0;
  // Each search starts one past the previous match, so six rounds end on the sixth "param" object,
  // index 5. The document must hold at least six of them.
  for (int i = 0; i <= 5; ++i) at = text.find("\"param\": {", at) + 1;
  std::string lut = "\"lut\": [";
  // The values run 0, 17, 34 and so on up to 15 * 17 = 255; arrayIsRight tests the same formula,
  // so change both together.
  for (int i = 0; i < kArrayLength; ++i) lut += (i ? ", " : "") + std::to_string(i * 17);
  // at - 1 is the opening quote of the match, and adding the 10 characters of the search text
  // lands just after the brace: a quote at 500 gives position 510. The text ends in a comma, so
  // the object must already have a member to follow it.
  text.insert(at - 1 + strlen("\"param\": {"), lut + "], ");
  return text;
}

bool arrayIsRight(const int* values) {
  // An array left at its zeros passes index 0 but fails at index 1, where 17 is expected, so an
  // unfilled buffer is caught.
  for (int i = 0; i < kArrayLength; ++i) {
    if (values[i] != i * 17) return false;
  }
  return true;
}

struct LoadedJson {
  // Kept beside the root it returned, so that the reader lives for as long as the root is read.
  hux::JsonReader reader;
  const void* root = nullptr;
};

struct ParsedJson {
  cJSON* root = nullptr;
  // cJSON_Delete accepts null, so a failed parse needs no special case.
  ~ParsedJson() { cJSON_Delete(root); }
};

// The node at "cfg.list[5].param", as the hand-written chain reaches it.
const cJSON* paramNode(const cJSON* root) {
  // The cJSON getters return null when given null, so a missing step falls through to a null
  // result and the chain needs no checks between calls.
  const cJSON* node = cJSON_GetObjectItem(root, "cfg");
  node = cJSON_GetObjectItem(node, "list");
  node = cJSON_GetArrayItem(node, 5);
  return cJSON_GetObjectItem(node, "param");
}

// Our side: the document loaded by a reader, and `read` called on its root.
template <typename Read>
Setup jsonOurs(std::string (*document)(), Read read) {
  return [document, read]() -> Body {
    auto loaded = std::make_shared<LoadedJson>();
    loaded->root = loaded->reader.load(workFile("insn_path.json", document()));
    // One read before counting proves the value is right. The loop then repeats the same read,
    // comparison included, and the baseline does likewise, so the comparison is on both sides.
    if (loaded->root == nullptr || !read(loaded->root)) {
      fprintf(stderr, "JsonReader read a wrong value\n");
      return Body();
    }
    return [loaded, read](int calls) {
      for (int i = 0; i < calls; ++i) keep(read(loaded->root));
    };
  };
}

// The baseline: the document parsed by cJSON, and `read` on the param node's
// chain from its root.
template <typename Read>
Setup jsonBaseline(std::string (*document)(), Read read) {
  return [document, read]() -> Body {
    auto parsed = std::make_shared<ParsedJson>();
    // A local is enough here: cJSON copies the names and strings it parses, so the tree does not
    // point into this text.
    const std::string text = document();
    parsed->root = cJSON_ParseWithLength(text.data(), text.size());
    if (parsed->root == nullptr || !read(parsed->root)) {
      fprintf(stderr, "the cJSON chain read a wrong value\n");
      return Body();
    }
    return [parsed, read](int calls) {
      for (int i = 0; i < calls; ++i) keep(read(parsed->root));
    };
  };
}

std::string plainDocument() { return xamo_bench::pathDocument(); }

Case intRead() {
  // Static so that the string is built once, outside the loop, and the lambda can use it without a
  // capture.
  static const std::string path = "cfg.list[5].param.gain";
  return {"JsonIntRead", "call", 1, 100, "getIntSubData of \"cfg.list[5].param.gain\" vs the cJSON chain",
          jsonOurs(plainDocument,
                   [](const void* root) { return hux::JsonReader::getIntSubData(root, path, -1) == 105; }),
          jsonBaseline(plainDocument, [](const cJSON* root) {
            const cJSON* node = cJSON_GetObjectItem(paramNode(root), "gain");
            // A missing node gives -1, which can never pass for 105.
            return (node != nullptr ? node->valueint : -1) == 105;
          })};
}

Case stringRead() {
  static const std::string path = "cfg.list[5].param.name";
  return {"JsonStringRead", "call", 1, 100,
          "getStringSubData of \"cfg.list[5].param.name\" vs the cJSON chain",
          jsonOurs(plainDocument,
                   [](const void* root) {
                     const char* text = hux::JsonReader::getStringSubData(root, path, nullptr);
                     return text != nullptr && strcmp(text, "stage 5") == 0;
                   }),
          jsonBaseline(plainDocument, [](const cJSON* root) {
            const cJSON* node = cJSON_GetObjectItem(paramNode(root), "name");
            // cJSON_IsString is false for null, so this covers both a missing node and one of
            // another type.
            const char* text = cJSON_IsString(node) ? node->valuestring : nullptr;
            return text != nullptr && strcmp(text, "stage 5") == 0;
          })};
}

Case floatRead() {
  static const std::string path = "cfg.list[5].param.gain";
  return {"JsonFloatRead", "call", 1, 100,
          "getFloatSubData of \"cfg.list[5].param.gain\" vs the cJSON chain",
          jsonOurs(plainDocument,
                   [](const void* root) {
                     return hux::JsonReader::getFloatSubData(root, path, -1.0f) == 105.0f;
                   }),
          jsonBaseline(plainDocument, [](const cJSON* root) {
            const cJSON* node = cJSON_GetObjectItem(paramNode(root), "gain");
            // Reads valuedouble and narrows it, where the int case reads valueint. 105 is exact in
            // a float, so comparing with == is sound.
            return (cJSON_IsNumber(node) ? static_cast<float>(node->valuedouble) : -1.0f) == 105.0f;
          })};
}

Case arrayRead() {
  static const std::string path = "cfg.list[5].param.lut";
  return {"JsonArrayRead", "call", 1, 100,
          "getIntSubArray of 16 ints at \"cfg.list[5].param.lut\" vs the cJSON chain and a walk of "
          "the children",
          jsonOurs(arrayDocument,
                   [](const void* root) {
                     int values[kArrayLength] = {};
                     return hux::JsonReader::getIntSubArray(root, path, values, kArrayLength) ==
                                hux::HUX_OK &&
                            arrayIsRight(values);
                   }),
          jsonBaseline(arrayDocument, [](const cJSON* root) {
            const cJSON* array = cJSON_GetObjectItem(paramNode(root), "lut");
            // The length must be checked before the walk, because values[n++] has no bound of its
            // own. cJSON_GetArraySize counts by following the children, so the baseline goes
            // through the list twice.
            if (!cJSON_IsArray(array) || cJSON_GetArraySize(array) != kArrayLength) return false;
            int values[kArrayLength] = {};
            int n = 0;
            for (const cJSON* e = array->child; e != nullptr; e = e->next) values[n++] = e->valueint;
            return arrayIsRight(values);
          })};
}

// XML: a reader that loads again and again (a module reloading its tuning
// keeps its reader) against tinyxml2's LoadFile into a document made for
// the load, as a caller of tinyxml2 alone writes it.
Case xmlLoad() {
  Setup ours = []() -> Body {
    auto reader = std::make_shared<hux::XmlReader>();
    const std::string path = workFile("insn_tuning.xml", xamo_bench::tuningText());
    if (reader->load(path) == nullptr) {
      fprintf(stderr, "XmlReader::load failed\n");
      return Body();
    }
    return [reader, path](int calls) {
      for (int i = 0; i < calls; ++i) keep(reader->load(path));
    };
  };
  Setup baseline = []() -> Body {
    const std::string path = workFile("insn_tuning.xml", xamo_bench::tuningText());
    auto load = [path] {
      // Made inside the lambda, so building and destroying the document are part of every counted
      // load.
      tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
      return document.LoadFile(path.c_str()) == tinyxml2::XML_SUCCESS;
    };
    if (!load()) {
      fprintf(stderr, "tinyxml2 LoadFile failed\n");
      return Body();
    }
    return repeat([load] { keep(load()); });
  };
  return {"XmlLoad", "call", 1, 100, "XmlReader::load of the 4 KB tuning file vs tinyxml2 LoadFile",
          ours, baseline};
}

// The walk: the first of 16 items by path, the others as siblings, a float
// attribute of each.
Case xmlWalk() {
  Setup ours = []() -> Body {
    auto reader = std::make_shared<hux::XmlReader>();
    const void* root = reader->load(workFile("insn_tuning.xml", xamo_bench::tuningText()));
    auto walk = [reader, root] {
      // These strings are built during the first walk, which is the check below, and so not in the
      // counted region.
      static const std::string first = "camera.items.item", item = "item", gain = "gain";
      float sum = 0.0f;
      for (const void* node = hux::XmlReader::getNode(root, first); node != nullptr;
           node = hux::XmlReader::getNextSiblingNode(node, item)) {
        sum += hux::XmlReader::getFloatAttribute(node, gain, 0.0f);
      }
      return sum;
    };
    // The root is tested before walk() uses it. The sum is compared exactly, with no tolerance, so
    // changing the order of the additions could make the check fail.
    if (root == nullptr || walk() != xamo_bench::expectedWalkSum()) {
      fprintf(stderr, "XmlReader walk went wrong\n");
      return Body();
    }
    return repeat([walk] { keep(walk()); });
  };
  Setup baseline = []() -> Body {
    auto document = std::make_shared<tinyxml2::XMLDocument>(true, tinyxml2::PRESERVE_WHITESPACE);
    const std::string text = xamo_bench::tuningText();
    // Captures the shared_ptr while the document is still empty. RootElement() is used without a
    // null check, so walk() may run only after Parse succeeds, which the order of the || below
    // ensures.
    auto walk = [document] {
      float sum = 0.0f;
      const tinyxml2::XMLElement* node = document->RootElement()->FirstChildElement("camera");
      if (node != nullptr) node = node->FirstChildElement("items");
      // If camera or items is missing, node starts as null, the loop does not run and the sum
      // stays 0.
      for (node = node != nullptr ? node->FirstChildElement("item") : nullptr; node != nullptr;
           node = node->NextSiblingElement("item")) {
        sum += node->FloatAttribute("gain", 0.0f);
      }
      return sum;
    };
    if (document->Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS ||
        walk() != xamo_bench::expectedWalkSum()) {
      fprintf(stderr, "tinyxml2 walk went wrong\n");
      return Body();
    }
    return repeat([walk] { keep(walk()); });
  };
  return {"XmlAttributeWalk", "call", 1, 100,
          "getNode, getNextSiblingNode and getFloatAttribute over 16 items vs the same tinyxml2 calls",
          ours, baseline};
}

// A 4-element path by getNode against the chain of FirstChildElement calls
// that reaches the same element.
Case xmlGetNode() {
  struct Loaded {
    hux::XmlReader reader;
    const void* root = nullptr;
  };
  // Both sides load through XmlReader, so they differ only in how they descend from the root.
  auto load = [] {
    auto loaded = std::make_shared<Loaded>();
    loaded->root = loaded->reader.load(workFile("insn_levels.xml", xamo_bench::nestedLevelsText()));
    return loaded;
  };
  Setup ours = [load]() -> Body {
    auto loaded = load();
    static const std::string path = "camera.lens.focus.range";
    // Reading 42 at the end of the path shows that it resolves; the loop itself only fetches the
    // node.
    if (loaded->root == nullptr || hux::XmlReader::getIntSubData(loaded->root, path, -1) != 42) {
      fprintf(stderr, "the path did not resolve\n");
      return Body();
    }
    return repeat([loaded] { keep(hux::XmlReader::getNode(loaded->root, path)); });
  };
  Setup baseline = [load]() -> Body {
    auto loaded = load();
    if (loaded->root == nullptr) return Body();
    return repeat([loaded] {
      // A static_cast from void* is valid only if the pointer really is an XMLElement, so this
      // side depends on what XmlReader::load returns as its root.
      const auto* node = static_cast<const tinyxml2::XMLElement*>(loaded->root)->FirstChildElement("camera");
      if (node != nullptr) node = node->FirstChildElement("lens");
      if (node != nullptr) node = node->FirstChildElement("focus");
      if (node != nullptr) node = node->FirstChildElement("range");
      keep(node);
    });
  };
  return {"XmlGetNode", "call", 1, 100,
          "XmlReader::getNode of a 4-element path vs the chain of FirstChildElement calls", ours,
          baseline};
}

}  // namespace

// Only closures are made here; no document is written or parsed until main calls the chosen Setup.
std::vector<Case> configCases() {
  return {intRead(), stringRead(), floatRead(), arrayRead(), xmlLoad(), xmlWalk(), xmlGetNode()};
}

}  // namespace xamo_insn
