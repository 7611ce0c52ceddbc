#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qmrk::capture {

// A few threads kept waiting for work, so that work split into pieces runs on several cores
// without starting threads each time. The thread that asks takes pieces too.
class WorkPool {
 public:
  // `threads`: how many run the pieces at once, the asking thread included (at least 1).
  explicit WorkPool(unsigned threads);
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;
  ~WorkPool();

  unsigned threads() const { return static_cast<unsigned>(workers_.size()) + 1; }

  // Runs piece(index, lane) for every index in [0, count), each once, and returns when all
  // have run. `lane` in [0, threads()) tells which thread runs it (0: the asking one), for
  // what each thread keeps of its own. When pieces throw, the others still run and the first
  // failure is rethrown. One run at a time.
  void run(std::size_t count, const std::function<void(std::size_t index, unsigned lane)>& piece);

 private:
  void work(unsigned lane);
  void take_pieces(unsigned lane);

  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  const std::function<void(std::size_t, unsigned)>* piece_ = nullptr;
  std::size_t count_ = 0;
  std::size_t next_ = 0;
  std::size_t unfinished_ = 0;
  std::size_t generation_ = 0;
  std::exception_ptr failure_;
  bool stopping_ = false;
};

}  // namespace qmrk::capture
