// SPDX-License-Identifier: Apache-2.0
// Counts the calls of every form of operator new in the process, for tests
// that show an operation allocates nothing. Linking counted_new.cpp replaces
// the whole family of allocation functions of the test program.
#ifndef XAMO_TESTS_COMMON_COUNTED_NEW_H
#define XAMO_TESTS_COMMON_COUNTED_NEW_H

namespace xamo_test {

// Calls of any operator new (plain, array, nothrow, aligned) so far.
long newCalls();

}  // namespace xamo_test

#endif  // XAMO_TESTS_COMMON_COUNTED_NEW_H
