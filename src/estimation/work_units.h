// Work shared out in small numbered units: each free thread takes the next
// unit, so a slow or busy core simply takes fewer. Callers arrange that no
// two units write the same element, and that what a unit computes does not
// depend on which thread runs it, so results never depend on the number of
// threads or on the order in which units finish.
#pragma once

#include <type_traits>

namespace pelmoran {

// The thread count the threading library uses by default: the processors
// this process may use (taskset, cgroups, a batch system's allocation), or
// the limit a tbb::global_control sets.
int default_threads();

namespace detail {
void run_units(int threads, int count, void (*unit)(const void*, int), const void* body);
}  // namespace detail

// Calls body(u) for u = 0..count-1 on up to `threads` threads and returns
// when every unit is done. A unit must not throw.
template <typename Body>
void for_each_unit(int threads, int count, const Body& body) {
  detail::run_units(
      threads, count, [](const void* b, int u) { (*static_cast<const Body*>(b))(u); }, &body);
}

// Inside a unit: the slot of the thread that runs it, 0..threads-1, so that
// a unit can use its thread's work arrays.
int unit_thread_slot();

// Called before every unit when set: tests delay units at random so that
// the order in which they finish varies. Off (null) in the program.
using UnitHook = void (*)(int unit);
void set_unit_hook(UnitHook hook);

}  // namespace pelmoran
