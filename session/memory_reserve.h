// MemoryReserve: a block of memory held back so that, when a search has run
// out, the error box and the rows found so far can still be built. Owned by
// the search session; one thread at a time (the UI thread). The block is
// never written: it only keeps its share of the address space (and of the
// system's commit charge) taken until it is given back.
#pragma once

#include <cstddef>
#include <new>

namespace treeclip::session {

class MemoryReserve {
 public:
  explicit MemoryReserve(std::size_t bytes) : bytes_(bytes) { retake(); }
  MemoryReserve(const MemoryReserve&) = delete;
  MemoryReserve& operator=(const MemoryReserve&) = delete;
  ~MemoryReserve() { release(); }

  bool held() const { return block_ != nullptr; }
  void release() {
    ::operator delete(block_);
    block_ = nullptr;
  }
  // Takes the block again when it is not held; quietly none while memory is
  // still short. A call of the allocation function, not a new-expression:
  // the compiler may not leave it out although the block is never read.
  void retake() {
    if (block_ == nullptr) block_ = ::operator new(bytes_, std::nothrow);
  }

 private:
  std::size_t bytes_;
  void* block_ = nullptr;
};

}  // namespace treeclip::session
