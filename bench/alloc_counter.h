// The heap blocks the benchmark process has taken so far (bench_alloc_counter.cpp).
#pragma once

namespace zub::bench {

long allocations_so_far();

}  // namespace zub::bench
