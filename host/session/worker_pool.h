// A small pool of threads, and strands on it: the tasks posted to one
// strand run one after another, in order, never two at once, while
// different strands' tasks run side by side on the pool's threads. The
// session core gives each plug-in instance a strand, so that an instance
// never has two entry-point calls at once.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace host {

class WorkerPool {
 public:
  explicit WorkerPool(int threads);
  // Runs what is queued, then joins the threads.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void post(std::function<void()> task);
  // Runs every task queued so far and any they post, then joins the
  // threads; later posts run on the caller's thread.
  void shutdown();

  // Runs `wait`, a call that waits for the disk or another thread rather
  // than using the CPU (a commit's sync). Called from a task of a pool,
  // the pool meanwhile lets another thread (an idle one, or one started
  // for it) take its next tasks, so that as many tasks as the pool has
  // threads keep working while some wait; a waiting task that comes back
  // finishes before the pool's threads take more than their number again.
  // Called from any other thread, it just runs `wait`.
  static void whileWaiting(const std::function<void()>& wait);

 private:
  void run();
  void waitHere(const std::function<void()>& wait);

  // At most this many threads beyond the pool's number wait at once with
  // a spare one working in their place; past it, waiting holds a thread.
  static constexpr std::size_t MaxSpareThreads = 64;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::size_t working_ = 0;  // threads running a task, not waiting in it
  std::size_t idle_ = 0;     // threads waiting for a task
  std::size_t size_ = 1;     // how many tasks work at once
  bool stopping_ = false;
  bool joined_ = false;
  std::vector<std::thread> threads_;
};

class Strand : public std::enable_shared_from_this<Strand> {
 public:
  explicit Strand(WorkerPool& pool) : pool_(pool) {}
  // Runs `task` after every task posted before it, on a pool thread.
  void post(std::function<void()> task);

 private:
  void drain();

  WorkerPool& pool_;
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool scheduled_ = false;
};

}  // namespace host
