// A unit hook that waits a random while, so that the work units of a
// threaded run finish in another order on every run.
#pragma once

#include <chrono>
#include <random>
#include <thread>

namespace pelmoran::test {

template <int MaxMicroseconds>
void random_delay(int) {
  thread_local std::mt19937 rng(std::random_device{}());
  std::this_thread::sleep_for(std::chrono::microseconds(rng() % MaxMicroseconds));
}

}  // namespace pelmoran::test
