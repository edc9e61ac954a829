// The generation of a pool's database: a number that moves with each write transaction committed on the file
// once it is visible to other connections: the pool's own (counted by a commit hook after the commit has
// released its lock) and any other connection's, another process's on the same file included (seen by a
// connection of its own that asks SQLite's data version, at most once a millisecond). A value read before a
// read that is still the same afterwards means no commit came in between (another program's: none more than a
// millisecond before), so a cache of rows may keep them for that value.
//
// Thread-safe: the pool's count is read atomically and the file's under a lock of its own, from any thread.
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
    // None when the commits are not all counted (a connection not in WAL mode, whose commits the counting
    // hook does not see) or the file's data version could not be read.
    std::optional<uint64_t> valor() const;
    const Pool* pool() const { return pool_; }

  private:
    const Pool* pool_;
    std::shared_ptr<const void> vigia_;  // keeps the counters alive
    std::shared_ptr<void> observador_;   // the connection that asks the file's data version
    const std::atomic<uint64_t>* contador_ = nullptr;
    const std::atomic<bool>* incerta_ = nullptr;
};

}  // namespace vormali
