// The message of the exception of type E that `f` throws, so that a test
// checks type and text in one expectation. Any other exception escapes and
// fails the test; no exception gives a message that matches nothing.
#pragma once

#include <string>

namespace pelmoran::test {

template <class E, class F>
std::string thrown(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  }
  return "(nothing thrown)";
}

}  // namespace pelmoran::test
