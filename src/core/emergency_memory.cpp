/*
 * Replaces the global operator new and delete so that a failed malloc can fall back on a static
 * reserve of kEmergencyReserveBytes, managed as an address-ordered first-fit free list. allocate
 * and allocate_aligned try the system allocator first, store the failure time, then borrow through
 * lend, then call the new_handler as the standard loop does. release sends a pointer back to the
 * reserve or to free by checking whether it lies inside the reserve area. The free list is guarded
 * by reserve_mutex, while the failure time and the lent byte count are atomics that
 * short_of_memory and emergency_bytes_lent read without the lock.
 */
#include "core/emergency_memory.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <new>

namespace talvek {
namespace {

// After a failure, short_of_memory stays true for this many milliseconds.
constexpr std::int64_t kShortForMs = 500;
// Every reserve block size is a multiple of this grain. The area is 64-byte aligned and each
// pointer handed out lies one 16-byte header past a block start, so every such pointer is itself
// 16-aligned.
constexpr std::size_t kGrain = 16;

// Starts a thousand seconds before the steady clock's zero, so no failure counts as recent until
// one is stored.
std::atomic<std::int64_t> last_failure_ms{-1'000'000};
// Counts whole blocks, headers and any unsplit tail included.
std::atomic<std::size_t> lent_bytes{0};

std::int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The reserve: a first-fit list of free blocks kept in address order inside one static area, so
// that nothing here needs memory of its own. Each block starts with its size.
struct Block {
  std::size_t size;  // the whole block, this header included
  Block* next;       // free blocks only
};
// The header is exactly one grain, which keeps each payload aligned like its block.
static_assert(sizeof(Block) == kGrain);

alignas(64) unsigned char reserve_area[kEmergencyReserveBytes];
std::mutex reserve_mutex;
// Stays empty until prepare_reserve runs. It is kept sorted by address so that give_back can find
// a block's neighbours.
Block* free_list = nullptr;
bool reserve_ready = false;

// Runs lazily from lend under reserve_mutex and turns the whole area into one free block; later
// calls do nothing.
void prepare_reserve() {
  if (reserve_ready) return;
  free_list = reinterpret_cast<Block*>(reserve_area);
  free_list->size = kEmergencyReserveBytes;
  free_list->next = nullptr;
  reserve_ready = true;
}

bool in_reserve(const void* pointer) {
  const auto* byte = static_cast<const unsigned char*>(pointer);
  return byte >= reserve_area && byte < reserve_area + kEmergencyReserveBytes;
}

void* lend(std::size_t bytes) {
  // Small blocks only, unless the stack is being unwound: then the destructors run, and they
  // must find what they ask for.
  if (bytes > kEmergencyBlockBytes && std::uncaught_exceptions() == 0) return nullptr;
  // Payload plus header, rounded up to a grain: 100 bytes give (100 + 16 + 15) / 16 * 16 = 128.
  const std::size_t wanted = (bytes + sizeof(Block) + kGrain - 1) / kGrain * kGrain;
  std::lock_guard lock(reserve_mutex);
  prepare_reserve();
  // link holds the address of the pointer that leads to the current block, so rewriting *link
  // unlinks that block.
  for (Block** link = &free_list; *link != nullptr; link = &(*link)->next) {
    Block* block = *link;
    if (block->size < wanted) continue;
    // A remainder of four grains or more is split off and takes the block's place in the list. A
    // smaller remainder stays attached, so the borrower gets up to 48 extra bytes and the list
    // keeps no tiny fragments.
    if (block->size - wanted >= 4 * kGrain) {
      auto* rest = reinterpret_cast<Block*>(reinterpret_cast<unsigned char*>(block) + wanted);
      rest->size = block->size - wanted;
      rest->next = block->next;
      *link = rest;
      block->size = wanted;
    } else {
      *link = block->next;
    }
    lent_bytes += block->size;
    return reinterpret_cast<unsigned char*>(block) + sizeof(Block);
  }
  // No free block is large enough; the caller goes on to the new_handler.
  return nullptr;
}

void give_back(void* pointer) {
  // The header sits one grain before the pointer that lend handed out.
  auto* block = reinterpret_cast<Block*>(static_cast<unsigned char*>(pointer) - sizeof(Block));
  std::lock_guard lock(reserve_mutex);
  lent_bytes -= block->size;
  // The walk stops at the first free block above this one. That leaves link at the next field of
  // the free block below, or at free_list.
  Block** link = &free_list;
  while (*link != nullptr && *link < block) link = &(*link)->next;
  block->next = *link;
  *link = block;
  // Merged with the next free block, then with the previous one, when they touch.
  const auto end_of = [](Block* b) { return reinterpret_cast<unsigned char*>(b) + b->size; };
  // Merging with the following block first lets a block that touches both neighbours end up in the
  // previous one. Freeing 128 bytes at offset 256, between free blocks at 0 (256 bytes) and at
  // 384, leaves one block starting at 0.
  if (block->next != nullptr && end_of(block) == reinterpret_cast<unsigned char*>(block->next)) {
    block->size += block->next->size;
    block->next = block->next->next;
  }
  if (link != &free_list) {
    // link is the address of the previous block's next field, so subtracting that field's offset
    // recovers the block itself.
    auto* previous = reinterpret_cast<Block*>(reinterpret_cast<unsigned char*>(link) - offsetof(Block, next));
    if (end_of(previous) == reinterpret_cast<unsigned char*>(block)) {
      previous->size += block->size;
      previous->next = block->next;
    }
  }
}

void* allocate(std::size_t bytes) {
  // A zero-byte request still gets a distinct pointer.
  if (bytes == 0) bytes = 1;
  for (;;) {
    if (void* pointer = std::malloc(bytes)) return pointer;
    last_failure_ms.store(steady_ms());
    // A small request, or any request while the stack unwinds, is served from the reserve before
    // the handler is tried.
    if (void* pointer = lend(bytes)) return pointer;
    // This is the standard loop: a handler that frees memory lets the next pass retry malloc, and
    // without a handler the request fails.
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void* allocate_aligned(std::size_t bytes, std::align_val_t alignment) {
  // The alignment is raised to at least pointer size and the size is rounded up to a multiple of
  // it, as aligned_alloc takes. For example, 10 bytes at alignment 32 become 32, and zero bytes
  // still ask for one alignment unit.
  const std::size_t align = std::max(static_cast<std::size_t>(alignment), sizeof(void*));
  const std::size_t rounded = std::max((bytes + align - 1) / align * align, align);
  for (;;) {
    if (void* pointer = std::aligned_alloc(align, rounded)) return pointer;
    last_failure_ms.store(steady_ms());
    // Reserve blocks are only 16-aligned, so a stricter alignment skips the reserve and goes
    // straight to the handler.
    if (align <= kGrain) {
      if (void* pointer = lend(rounded)) return pointer;
    }
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

// Every delete form lands here and ignores size and alignment. A reserve block carries its own
// size, and memory from malloc or aligned_alloc goes to free.
void release(void* pointer) noexcept {
  if (pointer == nullptr) return;
  if (in_reserve(pointer)) {
    give_back(pointer);
  } else {
    std::free(pointer);
  }
}

}  // namespace

// Compares the clock with the last stored failure, without taking a lock.
bool short_of_memory() { return steady_ms() - last_failure_ms.load() < kShortForMs; }

std::size_t emergency_bytes_lent() { return lent_bytes.load(); }

}  // namespace talvek

// The program's global allocation functions: those of the standard library, with the reserve.
void* operator new(std::size_t bytes) { return talvek::allocate(bytes); }
void* operator new[](std::size_t bytes) { return talvek::allocate(bytes); }
// The nothrow forms run the same loop and turn its bad_alloc, or anything a new_handler throws,
// into a null pointer.
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  try {
    return talvek::allocate(bytes);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
  try {
    return talvek::allocate(bytes);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(std::size_t bytes, std::align_val_t alignment) { return talvek::allocate_aligned(bytes, alignment); }
void* operator new[](std::size_t bytes, std::align_val_t alignment) { return talvek::allocate_aligned(bytes, alignment); }
void* operator new(std::size_t bytes, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  try {
    return talvek::allocate_aligned(bytes, alignment);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t bytes, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  try {
    return talvek::allocate_aligned(bytes, alignment);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* pointer) noexcept { talvek::release(pointer); }
void operator delete[](void* pointer) noexcept { talvek::release(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { talvek::release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { talvek::release(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { talvek::release(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { talvek::release(pointer); }
void operator delete(void* pointer, std::align_val_t) noexcept { talvek::release(pointer); }
void operator delete[](void* pointer, std::align_val_t) noexcept { talvek::release(pointer); }
void operator delete(void* pointer, std::size_t, std::align_val_t) noexcept { talvek::release(pointer); }
void operator delete[](void* pointer, std::size_t, std::align_val_t) noexcept { talvek::release(pointer); }
void operator delete(void* pointer, std::align_val_t, const std::nothrow_t&) noexcept { talvek::release(pointer); }
void operator delete[](void* pointer, std::align_val_t, const std::nothrow_t&) noexcept { talvek::release(pointer); }
