// Fixed-size records carved out of slabs, each slab freed with its last record.
#include "support/recordpool.h"

#include <sanitizer/asan_interface.h>

#include <cstdlib>
#include <cstring>
#include <new>

// A slab is kSlabBytes aligned to kSlabBytes: this header, then the records. A record finds its
// slab by masking its address. The lowest free record is handed out first, so that records
// allocated one after another lie in ascending order even where they fill the holes of a slab.
struct RecordPool::Slab {
  static constexpr size_t kWords = kSlabBytes / kAlignment / 64;

  Slab* prev;
  Slab* next;      // every slab of the pool, in one list
  uint32_t live;   // records handed out
  int32_t listed;  // the index in partial_, or -1
  uint64_t free_bits[kWords];  // bit i of word w: record 64 w + i is free
};

namespace {

size_t round_up(size_t n, size_t to) { return (n + to - 1) / to * to; }

}  // namespace

RecordPool::RecordPool(size_t record_size)
    : record_size_(round_up(record_size == 0 ? 1 : record_size, kAlignment)),
      first_offset_(round_up(sizeof(Slab), 64)) {
  capacity_ = (kSlabBytes - first_offset_) / record_size_;
}

RecordPool::~RecordPool() {
  for (Slab* slab = head_; slab != nullptr;) {
    Slab* next = slab->next;
    free_slab(slab);
    slab = next;
  }
}

RecordPool::Slab* RecordPool::slab_of(void* record) const {
  return reinterpret_cast<Slab*>(reinterpret_cast<uintptr_t>(record) & ~(kSlabBytes - 1));
}

char* RecordPool::record_at(Slab* slab, uint32_t index) const {
  return reinterpret_cast<char*>(slab) + first_offset_ + index * record_size_;
}

void* RecordPool::allocate() {
  if (current_ == nullptr || current_->live == capacity_) {
    Slab* next = next_slab();
    if (next == nullptr) {
      return nullptr;
    }
    current_ = next;
  }
  Slab* s = current_;
  size_t w = 0;
  while (s->free_bits[w] == 0) {
    ++w;  // a slab that is not full has a free bit
  }
  const auto index = static_cast<uint32_t>(64 * w + __builtin_ctzll(s->free_bits[w]));
  s->free_bits[w] &= s->free_bits[w] - 1;
  ++s->live;
  char* record = record_at(s, index);
  ASAN_UNPOISON_MEMORY_REGION(record, record_size_);
  std::memset(record, 0, record_size_);
  return record;
}

void RecordPool::release(void* record) {
  Slab* s = slab_of(record);
  const auto index = static_cast<uint32_t>(
      (static_cast<char*>(record) - reinterpret_cast<char*>(s) - first_offset_) / record_size_);
  s->free_bits[index / 64] |= uint64_t{1} << (index % 64);
  --s->live;
  ASAN_POISON_MEMORY_REGION(record, record_size_);
  if (s == current_) {
    return;
  }
  if (s->live == 0) {
    unlist(s);
    free_slab(s);
  } else if (s->listed < 0) {
    s->listed = static_cast<int32_t>(partial_.size());
    partial_.push_back(s);  // within the capacity reserved for every slab
  }
}

RecordPool::Slab* RecordPool::next_slab() {
  Slab* best = nullptr;
  for (Slab* s : partial_) {
    if (best == nullptr || s->live < best->live) {
      best = s;
    }
  }
  // A slab with only a few holes would spread the next records over many slabs.
  if (best != nullptr && (capacity_ - best->live) * 4 >= capacity_) {
    unlist(best);
    return best;
  }
  return new_slab();
}

void RecordPool::unlist(Slab* slab) {
  if (slab->listed < 0) {
    return;
  }
  Slab* last = partial_.back();
  last->listed = slab->listed;
  partial_[static_cast<size_t>(slab->listed)] = last;
  partial_.pop_back();
  slab->listed = -1;
}

RecordPool::Slab* RecordPool::new_slab() {
  try {
    partial_.reserve(slab_count_ + 1);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  void* memory = std::aligned_alloc(kSlabBytes, kSlabBytes);
  if (memory == nullptr) {
    return nullptr;
  }
  auto* slab = new (memory) Slab{nullptr, head_, 0, -1, {}};
  for (size_t i = 0; i < capacity_; ++i) {
    slab->free_bits[i / 64] |= uint64_t{1} << (i % 64);
  }
  if (head_ != nullptr) {
    head_->prev = slab;
  }
  head_ = slab;
  ASAN_POISON_MEMORY_REGION(record_at(slab, 0), capacity_ * record_size_);
  ++slab_count_;
  return slab;
}

void RecordPool::free_slab(Slab* slab) {
  if (slab->prev != nullptr) {
    slab->prev->next = slab->next;
  } else {
    head_ = slab->next;
  }
  if (slab->next != nullptr) {
    slab->next->prev = slab->prev;
  }
  ASAN_UNPOISON_MEMORY_REGION(slab, kSlabBytes);
  std::free(slab);
  --slab_count_;
}
