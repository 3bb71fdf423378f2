#pragma once
// The C allocator keeps freed memory of large answers resident: its mmap threshold rises to the
// size of each large block freed, so the next answer's buffers come from the heap arenas, and
// free pages of the arenas are only returned on request. These two calls bound both.
#include <cstddef>

namespace tessaline::utils {

//! Fixes the allocator's mmap threshold so blocks from 1 MiB up are always mapped (and unmapped
//! when freed), and gives every thread the one heap that release_free_memory hands back whole.
//! Called once at start-up, before other threads run.
void tune_allocator();

//! The same for the processes started after it (the window's web and network processes), which
//! take it from the environment: the first large block they free would otherwise raise their mmap
//! threshold, and the web process kept its start-up's freed blocks in its heap. A setting of the
//! user's own is kept. Called once at start-up, before other threads run.
void tune_child_allocator();

//! Blocks at least this large are a large answer, after which free memory is handed back.
inline constexpr std::size_t LARGE_ANSWER_BYTES = std::size_t{8} << 20;

//! Hands the arenas' free pages back to the system; costs a few milliseconds on a large heap.
void release_free_memory();

//! The same, once no request for it has come for half a second: large answers that follow one
//! another reuse the pages of the one before instead of faulting fresh ones in. Requested after
//! every command, so that what any call left is handed back once the program is idle.
void release_free_memory_soon();

}  // namespace tessaline::utils
