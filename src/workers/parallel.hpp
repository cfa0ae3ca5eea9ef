// Work spread over the processors, its results taken in order.
//
// A section is cut into chunks 0 .. count - 1 by the caller, a cut that does
// not depend on the number of threads.  Worker threads do the work of chunk
// after chunk (pure computation on records that nobody changes meanwhile,
// each chunk on its own part of a record or into its own slot); the calling
// thread alone delivers the chunks, in chunk order.  Every result, every
// floating-point flag and every end of the run (a trap, a fatal stop, an
// orderly end, met in a worker) reaches the calling thread as it would in a
// run in one thread: the first chunk that ends the run ends it, after the
// chunks before it.  Sections run one at a time, from the thread that runs
// the program; workers start with the first, on small stacks, and one that
// cannot start leaves its share to those that did.
#pragma once

#include <cstdint>

namespace vorn {

inline constexpr int max_workers = 16;

// Slots of the chunks in flight: two per worker.
inline constexpr int max_chunk_slots = 2 * max_workers;

// The number of worker threads of a section: the processors of the process's
// affinity mask (taskset, a batch system's CPU set), 1 to max_workers.  With
// 1 the calling thread works on and delivers every chunk itself.
int worker_count();

// One step of a chunk: its work, or its delivery; `slot` (0 to
// max_chunk_slots - 1) is the chunk's for both, from the start of its work
// to the end of its delivery.
using ChunkStep = void (*)(const void* context, std::int32_t chunk, int slot);

void run_chunks_in_order(std::int32_t count, ChunkStep work, const void* work_context, ChunkStep deliver,
                         const void* deliver_context);

// work(chunk, slot) on the workers and deliver(chunk, slot) on the calling
// thread, in chunk order, for chunks 0 .. count - 1.
template <class Work, class Deliver>
void chunks_in_order(std::int32_t count, const Work& work, const Deliver& deliver) {
    run_chunks_in_order(
        count, [](const void* w, std::int32_t chunk, int slot) { (*static_cast<const Work*>(w))(chunk, slot); },
        &work,
        [](const void* d, std::int32_t chunk, int slot) { (*static_cast<const Deliver*>(d))(chunk, slot); },
        &deliver);
}

// body(i) on the workers for i = 0 .. count - 1, for work that writes
// disjoint parts of a record and leaves nothing to deliver.  A body that ends
// the run (a trapped exception at a node, a fatal stop) ends it as the body
// of the lowest such i would in a loop in one thread.
template <class Body>
void parallel_for(std::int32_t count, const Body& body) {
    chunks_in_order(count, [&](std::int32_t i, int) { body(i); }, [](std::int32_t, int) {});
}

}  // namespace vorn
