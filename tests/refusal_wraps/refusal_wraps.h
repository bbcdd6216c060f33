// Link-time wrappers for the tests of refused resources. An executable that
// links psyquant_refusal_wraps with --wrap=pthread_create gets a
// pthread_create that refuses the n-th creation; with --wrap for malloc,
// calloc, aligned_alloc and free as well, it counts the live blocks.
#pragma once

namespace pq_refusal {

// Creations still allowed before one is refused with EAGAIN; -1 refuses none.
extern int creations_left;
// Threads started since the test last set it to 0.
extern int started;
// Blocks allocated and not yet freed (with the allocation wrappers linked).
extern long live_blocks;

}  // namespace pq_refusal
