#include "estimation/work_units.h"

#include <atomic>
#include <memory>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>
#include <oneapi/tbb/task_arena.h>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace pelmoran {

namespace {

std::atomic<UnitHook> unit_hook{nullptr};

// The distribution's oneTBB is not built with ThreadSanitizer, so the
// sanitizer cannot see that a parallel_for orders the caller's writes
// before every unit and every unit before the caller's next step; these
// say so, on addresses of their own that no unit has to read
// first. The units are not ordered among themselves, so a race between two
// units is still reported. Nothing in other builds.
#if defined(__SANITIZE_THREAD__)
char fork_point, join_point;
void before_units() { __tsan_release(&fork_point); }
void unit_starts() { __tsan_acquire(&fork_point); }
void unit_ends() { __tsan_release(&join_point); }
void after_units() { __tsan_acquire(&join_point); }
#else
void before_units() {}
void unit_starts() {}
void unit_ends() {}
void after_units() {}
#endif

void run_one(int u, void (*unit)(const void*, int), const void* body, UnitHook hook) {
  if (hook != nullptr) hook(u);
  unit(body, u);
}

// An arena holds the worker slots; it is kept while the thread count stays.
tbb::task_arena& arena_for(int threads) {
  thread_local std::unique_ptr<tbb::task_arena> arena;
  if (!arena || arena->max_concurrency() != threads) {
    arena = std::make_unique<tbb::task_arena>(threads);
  }
  return *arena;
}

}  // namespace

void set_unit_hook(UnitHook hook) { unit_hook.store(hook); }

int unit_thread_slot() {
  const int slot = tbb::this_task_arena::current_thread_index();
  return slot == tbb::task_arena::not_initialized ? 0 : slot;
}

int default_threads() {
  return static_cast<int>(
      tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism));
}

namespace detail {

// One unit per task: a thread that finishes takes the next unit; idle
// workers go to sleep instead of spinning on.
void run_units(int threads, int count, void (*unit)(const void*, int), const void* body) {
  const UnitHook hook = unit_hook.load(std::memory_order_relaxed);
  if (threads <= 1 || count <= 1) {
    for (int u = 0; u < count; ++u) run_one(u, unit, body, hook);
    return;
  }
  before_units();
  arena_for(threads).execute([&] {
    tbb::parallel_for(
        tbb::blocked_range<int>(0, count, 1),
        [&](const tbb::blocked_range<int>& r) {
          unit_starts();
          for (int u = r.begin(); u < r.end(); ++u) run_one(u, unit, body, hook);
          unit_ends();
        },
        tbb::simple_partitioner());
  });
  after_units();
}

}  // namespace detail

}  // namespace pelmoran
