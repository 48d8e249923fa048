#include "estimation/work_units.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "estimation/unit_delay.h"

namespace pelmoran::test {
namespace {

// A loop run again and again, as the E-step runs its units chunk after
// chunk: every unit runs exactly once per call, whatever the thread count,
// the unit count (the last chunk is shorter) and the order in which units
// finish; a slot is within the thread count.
TEST(WorkUnits, RepeatedCallsRunEveryUnitOncePerCall) {
  set_unit_hook(random_delay<50>);
  for (int threads : {1, 2, 3, 7}) {
    for (int count : {40, 40, 17, 1, 0, 40}) {
      std::vector<std::atomic<int>> runs(static_cast<std::size_t>(count));
      std::atomic<bool> slot_in_range{true};
      for_each_unit(threads, count, [&](int u) {
        runs[static_cast<std::size_t>(u)].fetch_add(1);
        const int slot = unit_thread_slot();
        if (slot < 0 || slot >= threads) slot_in_range = false;
      });
      for (int u = 0; u < count; ++u)
        EXPECT_EQ(runs[static_cast<std::size_t>(u)].load(), 1)
            << "unit " << u << " of " << count << " on " << threads << " threads";
      EXPECT_TRUE(slot_in_range.load()) << threads << " threads";
    }
  }
  set_unit_hook(nullptr);
}

}  // namespace
}  // namespace pelmoran::test
