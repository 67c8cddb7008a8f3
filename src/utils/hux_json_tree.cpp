// SPDX-License-Identifier: Apache-2.0
// Releasing cJSON trees without recursion. cJSON_Delete recurses once per
// level, and a writer's tree may be nested as deeply as its caller likes.
#include <cjson/cJSON.h>

#include "utils/hux_json_child_index.h"
#include "utils/hux_json_text.h"

namespace hux {
namespace internal {

void deleteJsonTree(cJSON* root) {
  if (root == nullptr) return;
  // The nodes still to release form one list through `next`. A node's
  // children are spliced in right behind it before it goes, so every node is
  // released as a leaf; each child list is walked once, when it is spliced.
  root->next = nullptr;
  cJSON* node = root;
  while (node != nullptr) {
    // A reference does not own its children (cJSON_Delete leaves them too).
    if (node->child != nullptr && (node->type & cJSON_IsReference) == 0) {
      cJSON* last = node->child;
      while (last->next != nullptr) last = last->next;
      last->next = node->next;
      node->next = node->child;
    }
    node->child = nullptr;
    cJSON* next = node->next;
    node->next = nullptr;
    releaseJsonIndex(node);
    cJSON_Delete(node);  // a leaf now: frees its texts and itself only
    node = next;
  }
}

}  // namespace internal
}  // namespace hux
