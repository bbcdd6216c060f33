/*
 * Stands between a library call and the heap. The linker's --wrap option sends malloc and its
 * relatives, and the mangled FFT functions, to the __wrap_ functions here, which reach the
 * originals through the __real_ names. Between probe_begin and probe_end the calling thread's
 * allocation requests are numbered, one of them can be refused, and the blocks handed out are kept
 * in a set so that those still live at the end can be reported. The transform wrappers only raise
 * a depth around the real call, which marks a request as made inside or outside a transform.
 * Independently, bytes_begin to bytes_end keep one locked table of block sizes for all threads,
 * with live and peak totals.
 */
#include "allocation_probe.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

extern "C" {
// The probe takes memory for its own tables through these names too: plain malloc would lead back
// into the wrapper and be counted as a request of the call under test.
void *__real_malloc(std::size_t size);
void *__real_calloc(std::size_t count, std::size_t size);
void *__real_realloc(void *block, std::size_t size);
void __real_free(void *block);
void *__real_aligned_alloc(std::size_t alignment, std::size_t size);
int __real_posix_memalign(void **block, std::size_t alignment, std::size_t size);
}

namespace pq {
// The plan types stay incomplete, because the wrappers only pass pointers to them along.
struct cfft_plan_s;
struct rfft_plan_s;
struct cfft_lanes_plan_s;
struct rfft_lanes_plan_s;
struct rfft_pruned_plan_s;
struct rfft_pruned_lanes_plan_s;
struct cfft_pruned_plan_s;
using fft_lanes_fill = void (*)(const void *context, double *points);
}  // namespace pq

// The library's transforms, reached through --wrap of their mangled names.
int real_cfft_forward(pq::cfft_plan_s *, double *,
                      double) __asm__("__real__ZN2pq12cfft_forwardEPNS_11cfft_plan_sEPdd");
// The label is __real_ followed by the mangled name: 13 is the length of cfft_backward, and the
// ending Pdd stands for the double pointer and the double. The compiler does not compare the label
// with the parameter list, so a changed signature in the library means editing the label, the
// parameters and the matching __wrap_ label together.
int real_cfft_backward(pq::cfft_plan_s *, double *,
                       double) __asm__("__real__ZN2pq13cfft_backwardEPNS_11cfft_plan_sEPdd");
int real_rfft_forward(pq::rfft_plan_s *, double *,
                      double) __asm__("__real__ZN2pq12rfft_forwardEPNS_11rfft_plan_sEPdd");
int real_rfft_backward(pq::rfft_plan_s *, double *,
                       double) __asm__("__real__ZN2pq13rfft_backwardEPNS_11rfft_plan_sEPdd");
int real_cfft_forward_lanes(pq::cfft_lanes_plan_s *, double *, double) __asm__(
    "__real__ZN2pq18cfft_forward_lanesEPNS_17cfft_lanes_plan_sEPdd");
int real_cfft_backward_lanes(pq::cfft_lanes_plan_s *, double *, double) __asm__(
    "__real__ZN2pq19cfft_backward_lanesEPNS_17cfft_lanes_plan_sEPdd");
int real_rfft_forward_lanes(pq::rfft_lanes_plan_s *, double *, double) __asm__(
    "__real__ZN2pq18rfft_forward_lanesEPNS_17rfft_lanes_plan_sEPdd");
int real_rfft_backward_lanes(pq::rfft_lanes_plan_s *, double *, double) __asm__(
    "__real__ZN2pq19rfft_backward_lanesEPNS_17rfft_lanes_plan_sEPdd");
// The m in Pdmd is unsigned long, the type behind std::size_t on 64-bit Linux; where size_t is
// another type the mangled name differs.
int real_rfft_forward_pruned(pq::rfft_pruned_plan_s *, double *, std::size_t, double) __asm__(
    "__real__ZN2pq19rfft_forward_prunedEPNS_18rfft_pruned_plan_sEPdmd");
int real_rfft_forward_pruned_lanes(
    pq::rfft_pruned_lanes_plan_s *, double *, std::size_t,
    double) __asm__("__real__ZN2pq25rfft_forward_pruned_lanesEPNS_24rfft_pruned_lanes_plan_sEPdmd");
int real_cfft_pruned_forward(pq::cfft_pruned_plan_s *, double *, double) __asm__(
    "__real__ZN2pq19cfft_pruned_forwardEPNS_18cfft_pruned_plan_sEPdd");
int real_cfft_pruned_backward(pq::cfft_pruned_plan_s *, double *, double) __asm__(
    "__real__ZN2pq20cfft_pruned_backwardEPNS_18cfft_pruned_plan_sEPdd");
int real_cfft_pruned_forward_lanes(pq::cfft_pruned_plan_s *, double *, double) __asm__(
    "__real__ZN2pq25cfft_pruned_forward_lanesEPNS_18cfft_pruned_plan_sEPdd");
int real_cfft_pruned_backward_lanes(pq::cfft_pruned_plan_s *, double *, double) __asm__(
    "__real__ZN2pq26cfft_pruned_backward_lanesEPNS_18cfft_pruned_plan_sEPdd");
int real_rfft_backward_pruned(pq::rfft_pruned_plan_s *, double *, double) __asm__(
    "__real__ZN2pq20rfft_backward_prunedEPNS_18rfft_pruned_plan_sEPdd");
int real_rfft_backward_pruned_lanes(pq::rfft_pruned_lanes_plan_s *, double *, double) __asm__(
    "__real__ZN2pq26rfft_backward_pruned_lanesEPNS_24rfft_pruned_lanes_plan_sEPdd");
// S3_ and S4_ in the label refer back to const void * and double *, which already occur in the
// type of the fill function pointer.
int real_cfft_pruned_forward_lanes_filled(pq::cfft_pruned_plan_s *, pq::fft_lanes_fill, const void *, double *, double) __asm__(
    "__real__ZN2pq32cfft_pruned_forward_lanes_filledEPNS_18cfft_pruned_plan_sEPFvPKvPdES3_S4_d");

namespace pq_reliability {
namespace {

// Open-addressing set of the blocks handed out while armed. Blocks of a
// library call are few at any time; 2^16 slots leave ample room.
constexpr std::size_t kSlots = std::size_t{1} << 16;
// Requests past this number are still counted and can still be refused; only their
// inside-or-outside mark is not recorded.
constexpr std::size_t kMaxRecordedRequests = std::size_t{1} << 22;

// With 8-byte addresses the two arrays take 512 KiB and 4 MiB, so a thread holds only a pointer to
// its state, and a thread that never arms the probe has none.
struct ProbeState {
  bool armed = false;
  // A depth rather than a flag, so that if one wrapped transform calls another, the return of the
  // inner one does not end the marking of the outer one.
  int transform_depth = 0;
  // Counted from 1; 0 refuses nothing, since requests is at least 1 when the two are compared.
  std::size_t fail_at = 0;
  std::size_t requests = 0;
  std::size_t live = 0;
  bool injected = false;
  bool injected_in_transform = false;
  std::uintptr_t slots[kSlots] = {};
  // Request r has its mark at index r - 1. probe_begin need not clear the array, because probe_end
  // reads only the entries written since then.
  unsigned char request_in_transform[kMaxRecordedRequests] = {};
};

// One thread arms the probe at a time; the state is per thread so that a
// library's helper threads (there are none) would not be counted by mistake.
thread_local ProbeState *state = nullptr;

// Creates the state on the thread's first probe_begin or probe_end and keeps it for later runs; it
// is never freed. The allocation hooks read the pointer directly instead, so that an ordinary
// allocation does not create a state.
ProbeState &own_state() {
  if (state == nullptr) {
    void *raw = __real_calloc(1, sizeof(ProbeState));
    if (raw == nullptr) std::abort();
    state = new (raw) ProbeState();
  }
  return *state;
}

std::size_t slot_of(std::uintptr_t key) {
  // The shift drops the low four bits, which are zero for 16-byte aligned blocks, and the mask
  // keeps 16 bits of the product. Addresses 0x10 and 0x20 give 0x7C15 and 0xF82A, slots 31765 and
  // 63530, so neighbouring blocks land far apart.
  return static_cast<std::size_t>((key >> 4) * 0x9E3779B97F4A7C15ULL) & (kSlots - 1);
}

// The open-addressing set of blocks: a slot holds 0 (empty), 1 (deleted)
// or a block's address. A free slot for `key` (there must be one).
std::size_t insert_slot(std::uintptr_t *slots, std::uintptr_t key) {
  // Does not look for an earlier entry of the same key: a block must be removed before its address
  // is recorded again, or it would occupy two slots.
  std::size_t i = slot_of(key);
  for (std::size_t probes = 0; probes < kSlots; ++probes, i = (i + 1) & (kSlots - 1)) {
    if (slots[i] == 0 || slots[i] == 1) return i;
  }
  std::abort();  // more live blocks than slots
}

// The slot that holds `key`, or kSlots when none does.
std::size_t find_slot(const std::uintptr_t *slots, std::uintptr_t key) {
  // Follows the same path as insert_slot. An empty slot ends the search, because an insertion
  // would have used it; a deleted slot does not, because the key may have been placed beyond it.
  std::size_t i = slot_of(key);
  for (std::size_t probes = 0; probes < kSlots; ++probes, i = (i + 1) & (kSlots - 1)) {
    if (slots[i] == 0) return kSlots;
    if (slots[i] == key) return i;
  }
  return kSlots;
}

void remember(ProbeState &s, void *block) {
  const auto key = reinterpret_cast<std::uintptr_t>(block);
  s.slots[insert_slot(s.slots, key)] = key;
  ++s.live;
}

void forget(ProbeState &s, void *block) {
  const std::size_t i = find_slot(s.slots, reinterpret_cast<std::uintptr_t>(block));
  if (i == kSlots) return;  // not one of ours
  // Marked deleted, not empty. If two blocks hash to slot 5 and the second sits in slot 6,
  // emptying slot 5 would end the search for the second one too early, and its release would go
  // unnoticed.
  s.slots[i] = 1;
  --s.live;
}

// Must be true before next_request_fails or track is called, since both dereference the state
// without a test.
bool watching() { return state != nullptr && state->armed; }

// The byte count: one set of blocks, with their sizes, for every thread,
// under a lock.
std::atomic<bool> counting_bytes{false};

// blocks and sizes run in parallel: sizes[i] has a meaning only while blocks[i] holds an address.
// The other members are read and written under the lock.
struct ByteTable {
  std::mutex lock;
  // Repeats counting_bytes under the lock. A thread may pass the atomic test just before bytes_end
  // takes the lock, and this second test keeps it from changing the totals afterwards.
  bool counting = false;
  std::uintptr_t blocks[kSlots] = {};
  std::size_t sizes[kSlots] = {};
  std::size_t live = 0;
  std::size_t peak = 0;
};

// Built once by the first caller, as local statics are initialised thread-safely. It is never
// destroyed, so a block freed during program exit still finds a valid table.
ByteTable &byte_table() {
  static ByteTable *table = [] {
    void *raw = __real_calloc(1, sizeof(ByteTable));
    if (raw == nullptr) std::abort();
    return new (raw) ByteTable();
  }();
  return *table;
}

// Adds the requested size, not what the allocator rounds it up to. Allocating 100 and 50, freeing
// the 100 and allocating 30 gives live totals of 100, 150, 50 and 80 and leaves the peak at 150.
void count_bytes(void *block, std::size_t bytes) {
  // Lets allocations skip the lock while no count is running, and drops failed ones, which come
  // here as null.
  if (block == nullptr || !counting_bytes.load(std::memory_order_acquire)) return;
  ByteTable &t = byte_table();
  const std::lock_guard<std::mutex> hold(t.lock);
  if (!t.counting) return;
  const auto key = reinterpret_cast<std::uintptr_t>(block);
  const std::size_t i = insert_slot(t.blocks, key);
  t.blocks[i] = key;
  t.sizes[i] = bytes;
  t.live += bytes;
  if (t.live > t.peak) t.peak = t.live;
}

void uncount_bytes(void *block) {
  if (block == nullptr || !counting_bytes.load(std::memory_order_acquire)) return;
  ByteTable &t = byte_table();
  const std::lock_guard<std::mutex> hold(t.lock);
  if (!t.counting) return;
  const std::size_t i = find_slot(t.blocks, reinterpret_cast<std::uintptr_t>(block));
  if (i == kSlots) return;  // allocated before the count began
  t.blocks[i] = 1;
  t.live -= t.sizes[i];
}

// Counts one request; true when it is the one to refuse.
bool next_request_fails() {
  // With fail_at 3, requests 1 and 2 pass, 3 is refused, and 4 onwards pass again, so a run tests
  // how the call copes with a single failure.
  ProbeState &s = *state;
  ++s.requests;
  const bool inside = s.transform_depth > 0;
  if (s.requests <= kMaxRecordedRequests) s.request_in_transform[s.requests - 1] = inside;
  if (s.requests != s.fail_at) return false;
  s.injected = true;
  s.injected_in_transform = inside;
  return true;
}

void track(void *block) {
  if (block != nullptr) remember(*state, block);
}

// Does not ask whether the probe is armed: a block recorded during a run and freed after it still
// leaves the set. The test of live skips the search when the set is empty.
void untrack(void *block) {
  if (block != nullptr && state != nullptr && state->live > 0) forget(*state, block);
}

// Hands the transform's own result back unchanged. The depth is kept even while the probe is
// disarmed, and a thread without a state goes straight to the transform.
template <typename Transform, typename Plan, typename... Arguments>
int observed_transform(Transform transform, Plan plan, Arguments... arguments) {
  if (state != nullptr) ++state->transform_depth;
  const int result = transform(plan, arguments...);
  if (state != nullptr) --state->transform_depth;
  return result;
}

// Shared by the four forms of operator new; null means refused or out of memory, and the caller
// decides whether to throw. It calls __real_malloc so that one new counts as one request, not as a
// second one in __wrap_malloc.
void *allocate_for_new(std::size_t size) {
  if (watching() && next_request_fails()) return nullptr;
  // malloc(0) may return null, which would look like a failure, while operator new must return a
  // distinct pointer even for size 0.
  void *block = __real_malloc(size == 0 ? 1 : size);
  if (watching()) track(block);
  count_bytes(block, size);
  return block;
}

}  // namespace

// Starts from an empty table, so blocks allocated earlier are not in the totals and their release
// is ignored. The old sizes may stay, since they are read only through an occupied slot.
void bytes_begin() {
  ByteTable &t = byte_table();
  const std::lock_guard<std::mutex> hold(t.lock);
  for (std::uintptr_t &slot : t.blocks) slot = 0;
  t.live = 0;
  t.peak = 0;
  t.counting = true;
  counting_bytes.store(true, std::memory_order_release);
}

// Reads both totals under one lock, so they belong to the same moment. They stay readable after
// bytes_end, until the next bytes_begin clears them.
ByteCount bytes_now() {
  ByteTable &t = byte_table();
  const std::lock_guard<std::mutex> hold(t.lock);
  ByteCount count;
  count.live = t.live;
  count.peak = t.peak;
  return count;
}

void bytes_restart_peak() {
  ByteTable &t = byte_table();
  const std::lock_guard<std::mutex> hold(t.lock);
  // The new peak starts at what is held now, not at 0: with 80 bytes live and an old peak of 150
  // it becomes 80.
  t.peak = t.live;
}

void bytes_end() {
  ByteTable &t = byte_table();
  const std::lock_guard<std::mutex> hold(t.lock);
  t.counting = false;
  counting_bytes.store(false, std::memory_order_release);
}

// Starts a run with an empty set. Passing 0 only counts; a caller can then repeat the same call
// with each number from 1 up to that count to refuse the requests in turn.
void probe_begin(std::size_t fail_at) {
  ProbeState &s = own_state();
  for (std::uintptr_t &slot : s.slots) slot = 0;
  s.fail_at = fail_at;
  s.requests = 0;
  s.live = 0;
  s.injected = false;
  s.injected_in_transform = false;
  s.transform_depth = 0;
  s.armed = true;
}

ProbeReport probe_end() {
  ProbeState &s = own_state();
  // Disarmed before the report is filled, because growing report.in_transform allocates through
  // operator new and would otherwise be counted, or even refused, as a request of the call.
  s.armed = false;
  ProbeReport report;
  report.allocations = s.requests;
  // Counts blocks obtained during the run and not freed by now, so one that the call keeps for
  // later use shows up here as well.
  report.live_blocks = s.live;
  report.failure_injected = s.injected;
  report.failed_in_transform = s.injected_in_transform;
  const std::size_t recorded =
      s.requests < kMaxRecordedRequests ? s.requests : kMaxRecordedRequests;
  report.in_transform.assign(s.request_in_transform, s.request_in_transform + recorded);
  return report;
}

}  // namespace pq_reliability

using pq_reliability::count_bytes;
using pq_reliability::next_request_fails;
using pq_reliability::track;
using pq_reliability::uncount_bytes;
using pq_reliability::untrack;
using pq_reliability::watching;

extern "C" {

// The request is numbered before the real call, so a refused one takes nothing from the heap. The
// other allocation wrappers keep the same order.
void *__wrap_malloc(std::size_t size) {
  if (watching() && next_request_fails()) return nullptr;
  void *block = __real_malloc(size);
  if (watching()) track(block);
  count_bytes(block, size);
  return block;
}

void *__wrap_calloc(std::size_t count, std::size_t size) {
  if (watching() && next_request_fails()) return nullptr;
  void *block = __real_calloc(count, size);
  if (watching()) track(block);
  // If the product overflows, calloc itself fails and returns null, and count_bytes ignores a null
  // block, so the wrapped-around size is not recorded.
  count_bytes(block, count * size);
  return block;
}

void *__wrap_realloc(void *block, std::size_t size) {
  // A refusal leaves the old block valid and still recorded, as a failed realloc does, so the
  // caller remains responsible for freeing it.
  if (watching() && next_request_fails()) return nullptr;
  void *moved = __real_realloc(block, size);
  // A null result for a nonzero size means the old block still exists and must stay recorded. For
  // size 0, null is taken to mean that the block was freed, as glibc does.
  if (moved != nullptr || size == 0) {
    untrack(block);
    uncount_bytes(block);
  }
  // Recorded anew even when the block did not move; its old entry is gone by now, so the address
  // is not held twice. Growing 100 bytes to 160 in place takes 100 off the live total and adds
  // 160.
  if (watching()) track(moved);
  count_bytes(moved, size);
  return moved;
}

void __wrap_free(void *block) {
  // Both records go before the memory does. Once the block is released, another thread may be
  // given the same address and count it, and a later removal could then hit the newer entry.
  untrack(block);
  uncount_bytes(block);
  __real_free(block);
}

void *__wrap_aligned_alloc(std::size_t alignment, std::size_t size) {
  if (watching() && next_request_fails()) return nullptr;
  void *block = __real_aligned_alloc(alignment, size);
  if (watching()) track(block);
  count_bytes(block, size);
  return block;
}

int __wrap_posix_memalign(void **block, std::size_t alignment, std::size_t size) {
  // posix_memalign reports failure through its result and not through a null pointer, so a refusal
  // returns ENOMEM and leaves *block as it was.
  if (watching() && next_request_fails()) return ENOMEM;
  const int result = __real_posix_memalign(block, alignment, size);
  if (result == 0) {
    // *block is read only after success, as it need not hold a valid pointer otherwise.
    if (watching()) track(*block);
    count_bytes(*block, size);
  }
  return result;
}

}  // extern "C"

// Declared apart from the definition because GCC does not accept an assembler label on a function
// definition. The label is what makes the linker find the function as the replacement for the
// library's symbol.
int wrap_cfft_forward(pq::cfft_plan_s *plan, double *data,
                      double scale) __asm__("__wrap__ZN2pq12cfft_forwardEPNS_11cfft_plan_sEPdd");
int wrap_cfft_backward(pq::cfft_plan_s *plan, double *data,
                       double scale) __asm__("__wrap__ZN2pq13cfft_backwardEPNS_11cfft_plan_sEPdd");
int wrap_rfft_forward(pq::rfft_plan_s *plan, double *data,
                      double scale) __asm__("__wrap__ZN2pq12rfft_forwardEPNS_11rfft_plan_sEPdd");
int wrap_rfft_backward(pq::rfft_plan_s *plan, double *data,
                       double scale) __asm__("__wrap__ZN2pq13rfft_backwardEPNS_11rfft_plan_sEPdd");

int wrap_cfft_forward(pq::cfft_plan_s *plan, double *data, double scale) {
  return pq_reliability::observed_transform(real_cfft_forward, plan, data, scale);
}
int wrap_cfft_backward(pq::cfft_plan_s *plan, double *data, double scale) {
  return pq_reliability::observed_transform(real_cfft_backward, plan, data, scale);
}
int wrap_rfft_forward(pq::rfft_plan_s *plan, double *data, double scale) {
  return pq_reliability::observed_transform(real_rfft_forward, plan, data, scale);
}
int wrap_rfft_backward(pq::rfft_plan_s *plan, double *data, double scale) {
  return pq_reliability::observed_transform(real_rfft_backward, plan, data, scale);
}

// The lane transforms (four signals per call) likewise.
int wrap_cfft_forward_lanes(pq::cfft_lanes_plan_s *plan, double *data, double scale) __asm__(
    "__wrap__ZN2pq18cfft_forward_lanesEPNS_17cfft_lanes_plan_sEPdd");
int wrap_cfft_backward_lanes(pq::cfft_lanes_plan_s *plan, double *data, double scale) __asm__(
    "__wrap__ZN2pq19cfft_backward_lanesEPNS_17cfft_lanes_plan_sEPdd");
int wrap_rfft_forward_lanes(pq::rfft_lanes_plan_s *plan, double *data, double scale) __asm__(
    "__wrap__ZN2pq18rfft_forward_lanesEPNS_17rfft_lanes_plan_sEPdd");
int wrap_rfft_backward_lanes(pq::rfft_lanes_plan_s *plan, double *data, double scale) __asm__(
    "__wrap__ZN2pq19rfft_backward_lanesEPNS_17rfft_lanes_plan_sEPdd");

// The plan type is deduced by observed_transform, so a wrapper for a further transform needs only
// its two labelled declarations and one such forwarding line.
int wrap_cfft_forward_lanes(pq::cfft_lanes_plan_s *plan, double *data, double scale) {
  return pq_reliability::observed_transform(real_cfft_forward_lanes, plan, data, scale);
}
int wrap_cfft_backward_lanes(pq::cfft_lanes_plan_s *plan, double *data, double scale) {
  return pq_reliability::observed_transform(real_cfft_backward_lanes, plan, data, scale);
}
int wrap_rfft_forward_lanes(pq::rfft_lanes_plan_s *plan, double *data, double scale) {
  return pq_reliability::observed_transform(real_rfft_forward_lanes, plan, data, scale);
}
int wrap_rfft_backward_lanes(pq::rfft_lanes_plan_s *plan, double *data, double scale) {
  return pq_reliability::observed_transform(real_rfft_backward_lanes, plan, data, scale);
}

// The pruned real transforms (core/fft_pruned_real.h) likewise.
int wrap_rfft_forward_pruned(
    pq::rfft_pruned_plan_s *plan, double *data, std::size_t nonzero,
    double scale) __asm__("__wrap__ZN2pq19rfft_forward_prunedEPNS_18rfft_pruned_plan_sEPdmd");
int wrap_rfft_forward_pruned_lanes(pq::rfft_pruned_lanes_plan_s *plan, double *data, std::size_t nonzero, double scale) __asm__(
    "__wrap__ZN2pq25rfft_forward_pruned_lanesEPNS_24rfft_pruned_lanes_plan_sEPdmd");

int wrap_rfft_backward_pruned(pq::rfft_pruned_plan_s *plan, double *data, double scale) __asm__(
    "__wrap__ZN2pq20rfft_backward_prunedEPNS_18rfft_pruned_plan_sEPdd");
int wrap_rfft_backward_pruned_lanes(pq::rfft_pruned_lanes_plan_s *plan, double *data, double scale) __asm__(
    "__wrap__ZN2pq26rfft_backward_pruned_lanesEPNS_24rfft_pruned_lanes_plan_sEPdd");

int wrap_rfft_forward_pruned(pq::rfft_pruned_plan_s *plan, double *data, std::size_t nonzero,
                             double scale) {
  return pq_reliability::observed_transform(real_rfft_forward_pruned, plan, data, nonzero, scale);
}
int wrap_rfft_forward_pruned_lanes(pq::rfft_pruned_lanes_plan_s *plan, double *data,
                                   std::size_t nonzero, double scale) {
  return pq_reliability::observed_transform(real_rfft_forward_pruned_lanes, plan, data, nonzero,
                                            scale);
}
int wrap_rfft_backward_pruned(pq::rfft_pruned_plan_s *plan, double *data, double scale) {
  return pq_reliability::observed_transform(real_rfft_backward_pruned, plan, data, scale);
}
int wrap_rfft_backward_pruned_lanes(pq::rfft_pruned_lanes_plan_s *plan, double *data,
                                    double scale) {
  return pq_reliability::observed_transform(real_rfft_backward_pruned_lanes, plan, data, scale);
}

// The pruned complex transforms (core/fft_pruned_complex.h) likewise.
int wrap_cfft_pruned_forward(pq::cfft_pruned_plan_s *plan, double *data, double scale) __asm__(
    "__wrap__ZN2pq19cfft_pruned_forwardEPNS_18cfft_pruned_plan_sEPdd");
int wrap_cfft_pruned_backward(pq::cfft_pruned_plan_s *plan, double *data, double scale) __asm__(
    "__wrap__ZN2pq20cfft_pruned_backwardEPNS_18cfft_pruned_plan_sEPdd");
int wrap_cfft_pruned_forward_lanes(
    pq::cfft_pruned_plan_s *plan, double *data,
    double scale) __asm__("__wrap__ZN2pq25cfft_pruned_forward_lanesEPNS_18cfft_pruned_plan_sEPdd");
int wrap_cfft_pruned_backward_lanes(
    pq::cfft_pruned_plan_s *plan, double *data,
    double scale) __asm__("__wrap__ZN2pq26cfft_pruned_backward_lanesEPNS_18cfft_pruned_plan_sEPdd");

int wrap_cfft_pruned_forward_lanes_filled(pq::cfft_pruned_plan_s *plan, pq::fft_lanes_fill fill, const void *context, double *data, double scale) __asm__(
    "__wrap__ZN2pq32cfft_pruned_forward_lanes_filledEPNS_18cfft_pruned_plan_sEPFvPKvPdES3_S4_d");

int wrap_cfft_pruned_forward(pq::cfft_pruned_plan_s *plan, double *data, double scale) {
  return pq_reliability::observed_transform(real_cfft_pruned_forward, plan, data, scale);
}
int wrap_cfft_pruned_backward(pq::cfft_pruned_plan_s *plan, double *data, double scale) {
  return pq_reliability::observed_transform(real_cfft_pruned_backward, plan, data, scale);
}
int wrap_cfft_pruned_forward_lanes(pq::cfft_pruned_plan_s *plan, double *data, double scale) {
  return pq_reliability::observed_transform(real_cfft_pruned_forward_lanes, plan, data, scale);
}
int wrap_cfft_pruned_backward_lanes(pq::cfft_pruned_plan_s *plan, double *data, double scale) {
  return pq_reliability::observed_transform(real_cfft_pruned_backward_lanes, plan, data, scale);
}
// The depth covers the whole real call, so a request made by fill while the transform runs is
// marked as inside it.
int wrap_cfft_pruned_forward_lanes_filled(pq::cfft_pruned_plan_s *plan, pq::fft_lanes_fill fill,
                                          const void *context, double *data, double scale) {
  return pq_reliability::observed_transform(real_cfft_pruned_forward_lanes_filled, plan, fill,
                                            context, data, scale);
}

// Global operator new and delete go through the probe too: pocketfft builds
// its plans with new, and any std::vector in the library would as well.
void *operator new(std::size_t size) {
  void *block = pq_reliability::allocate_for_new(size);
  // Turns a refusal into the exception that code using new expects, so its bad_alloc handling is
  // exercised as in a real shortage.
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
void *operator new[](std::size_t size) {
  void *block = pq_reliability::allocate_for_new(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
  // The nothrow forms pass the null on, so the caller has to test for it.
  return pq_reliability::allocate_for_new(size);
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
  return pq_reliability::allocate_for_new(size);
}
// Blocks from the operators above come from __real_malloc, so __wrap_free, which ends in
// __real_free, is their matching release and also takes them out of both tables.
void operator delete(void *block) noexcept { __wrap_free(block); }
void operator delete[](void *block) noexcept { __wrap_free(block); }
// The size argument is not needed, because the byte table holds the size recorded at allocation.
void operator delete(void *block, std::size_t) noexcept { __wrap_free(block); }
void operator delete[](void *block, std::size_t) noexcept { __wrap_free(block); }
// The language calls this form when a constructor throws after a nothrow new; without the removal
// here such a block would be reported as live.
void operator delete(void *block, const std::nothrow_t &) noexcept { __wrap_free(block); }
void operator delete[](void *block, const std::nothrow_t &) noexcept { __wrap_free(block); }
