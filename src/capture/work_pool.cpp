/*
 * Shares out the indices of one run between the asking thread and the waiting workers, each
 * drawing the next from a counter under the mutex. A changed generation number tells workers that
 * there is a new run, and whoever completes the last piece wakes the asker.
 */
#include "capture/work_pool.h"

#include <algorithm>
#include <utility>

namespace qmrk::capture {

WorkPool::WorkPool(unsigned threads) {
  // For 4 threads this starts three workers with lanes 1 to 3; 0 counts as 1 and starts none.
  const unsigned extra = std::max(threads, 1U) - 1;
  workers_.reserve(extra);
  for (unsigned lane = 1; lane <= extra; ++lane) {
    workers_.emplace_back([this, lane] { work(lane); });
  }
}

WorkPool::~WorkPool() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void WorkPool::run(std::size_t count,
                   const std::function<void(std::size_t index, unsigned lane)>& piece) {
  if (count == 0) return;
  {
    const std::lock_guard lock(mutex_);
    // Only the address is kept, so run may not return while a piece is unfinished.
    piece_ = &piece;
    count_ = count;
    next_ = 0;
    unfinished_ = count;
    failure_ = nullptr;
    ++generation_;
  }
  if (count > 1) wake_.notify_all();
  take_pieces(0);
  std::unique_lock lock(mutex_);
  done_.wait(lock, [this] { return unfinished_ == 0; });
  piece_ = nullptr;
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void WorkPool::work(unsigned lane) {
  std::size_t seen = 0;
  while (true) {
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) return;
      seen = generation_;
    }
    take_pieces(lane);
  }
}

void WorkPool::take_pieces(unsigned lane) {
  while (true) {
    std::size_t index = 0;
    const std::function<void(std::size_t, unsigned)>* piece = nullptr;
    {
      const std::lock_guard lock(mutex_);
      // A worker that wakes late finds no index left and goes back to waiting. Index and function
      // are read under one lock, so they belong to the same run.
      if (next_ >= count_) return;
      index = next_++;
      piece = piece_;
    }
    std::exception_ptr failure;
    try {
      (*piece)(index, lane);
    } catch (...) {
      failure = std::current_exception();
    }
    bool last = false;
    {
      const std::lock_guard lock(mutex_);
      if (failure && !failure_) failure_ = failure;
      last = --unfinished_ == 0;
    }
    if (last) done_.notify_all();
  }
}

}  // namespace qmrk::capture
