// Windows: the processors the process may run on, in the shape of sched_getaffinity.
#pragma once

#include_next <sched.h>

#include "posix_calls.h"

struct cpu_set_t {
  int count;
};

#define CPU_ZERO(set) ((set)->count = 0)
#define CPU_COUNT(set) ((set)->count)

inline int sched_getaffinity(int, std::size_t, cpu_set_t* set) {
  set->count = zentrova::compat::Count_Processors();
  return set->count > 0 ? 0 : -1;
}
