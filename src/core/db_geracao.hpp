// The generation of a pool's database: a number that moves once each write transaction committed on the
// pool's connections is visible to the others (counted after the commit has released its lock). A value read
// before a read that is still the same afterwards means no commit of this pool came in between, so a cache of
// rows may keep them for that value. Commits of other processes on the same file are not counted.
//
// Thread-safe: the value is read atomically from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

namespace vormali {

class Pool;

class GeracaoPool {
  public:
    explicit GeracaoPool(const Pool& pool);
    // None when the pool's commits are not all counted (a connection not in WAL mode, whose commits the
    // counting hook does not see).
    std::optional<uint64_t> valor() const;
    const Pool* pool() const { return pool_; }

  private:
    const Pool* pool_;
    std::shared_ptr<const void> vigia_;  // keeps the counters alive
    const std::atomic<uint64_t>* contador_ = nullptr;
    const std::atomic<bool>* incerta_ = nullptr;
};

}  // namespace vormali
