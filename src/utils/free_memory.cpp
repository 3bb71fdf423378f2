#include "utils/free_memory.hpp"

#include <malloc.h>

namespace tessaline::utils {

void tune_allocator() {
  ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 8 << 20);
}

void release_free_memory() { ::malloc_trim(0); }

}  // namespace tessaline::utils
