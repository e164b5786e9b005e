#pragma once
// A worker thread that tells when its work has ended. The user-interface
// thread must keep carrying out a worker's toolkit calls until the worker is
// done, so a window that waits for one (when it is destroyed in a test) asks
// finished() while it handles events, then joins without blocking.
// The members that std::thread has keep their names, so callers use it as one.
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

namespace qlm {

class WorkerThread {
 public:
  WorkerThread() = default;
  explicit WorkerThread(std::function<void()> work)
      : finished_(std::make_shared<std::atomic<bool>>(false)),
        thread_([work = std::move(work), finished = finished_] {
          work();
          finished->store(true);
        }) {}

  bool joinable() const { return thread_.joinable(); }
  void join() { thread_.join(); }
  void detach() { thread_.detach(); }
  // True once the work has returned (also after join or detach); false for a
  // thread that was never started.
  bool finished() const { return finished_ && finished_->load(); }

 private:
  std::shared_ptr<std::atomic<bool>> finished_;
  std::thread thread_;
};

}  // namespace qlm
