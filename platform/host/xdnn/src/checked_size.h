// SPDX-License-Identifier: Apache-2.0
// Products of sizes that say when they overflow instead of wrapping. Four
// dimensions of up to 65535 multiply past what int64_t holds, so a shape
// read from a file or a caller's arguments is sized only through these.
#ifndef XDNN_HOST_CHECKED_SIZE_H
#define XDNN_HOST_CHECKED_SIZE_H

#include <cstdint>
#include <initializer_list>

namespace xdnn_host {

// The product of `factors` in `product`; false, with `product` untouched,
// when it does not fit in int64_t.
inline bool checkedProduct(std::initializer_list<int64_t> factors, int64_t& product) {
  int64_t value = 1;
  for (int64_t factor : factors) {
    if (__builtin_mul_overflow(value, factor, &value)) return false;
  }
  product = value;
  return true;
}

}  // namespace xdnn_host

#endif  // XDNN_HOST_CHECKED_SIZE_H
