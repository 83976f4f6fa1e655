// Records of one fixed size carved out of slabs, so that records allocated one after another lie
// next to each other (the particles born in one frame share a few pages, and a walk over them in
// birth order streams through memory instead of jumping between scattered allocations). A slab
// goes back to the system once every record in it is freed, in whatever order they die.
// Not thread-safe: its user serialises every call (the particles make theirs under the
// interpreter lock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class RecordPool {
 public:
  static constexpr size_t kSlabBytes = 32768;
  static constexpr size_t kAlignment = 8;  // of every record

  explicit RecordPool(size_t record_size);
  ~RecordPool();
  RecordPool(const RecordPool&) = delete;
  RecordPool& operator=(const RecordPool&) = delete;

  // A zeroed record, or null when the system has no memory for a new slab.
  void* allocate();
  // Gives back a record that allocate() returned.
  void release(void* record);

  size_t records_per_slab() const { return capacity_; }
  size_t slabs() const { return slab_count_; }

 private:
  struct Slab;

  Slab* slab_of(void* record) const;
  char* record_at(Slab* slab, uint32_t index) const;
  Slab* new_slab();
  void free_slab(Slab* slab);
  // The slab to fill next: the emptiest one that has a quarter of its records free, else new.
  Slab* next_slab();
  void unlist(Slab* slab);

  size_t record_size_;
  size_t capacity_;      // records per slab
  size_t first_offset_;  // of record 0 from the slab's start
  Slab* head_ = nullptr;     // every slab, linked through their headers
  Slab* current_ = nullptr;  // the slab being filled
  std::vector<Slab*> partial_;  // slabs other than current_ with free records
  size_t slab_count_ = 0;
};
