#pragma once
// Runs a fixed number of independent jobs (one request per region or per
// currency) with a bounded number in flight, and hands their results back in
// job order, so what is built from them never depends on which answer came
// first.
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace qlm {

// Runs work(i) for every i in [0, count) and calls deliver(i, result) on the
// calling thread in increasing i, each as soon as its own result and every
// earlier one are in. At most `maxParallel` jobs run at once (values below 1
// count as 1). With one at a time every job runs on the calling thread in
// order, each delivered before the next starts, exactly as a plain loop.
// `work` runs on helper threads otherwise, so it must not touch what the
// caller's thread owns; `deliver` runs on the caller's thread only. Returns
// when every result has been delivered.
template <typename Result, typename Work, typename Deliver>
void RunOrdered(int count, int maxParallel, Work&& work, Deliver&& deliver) {
  if (count <= 0) return;
  if (maxParallel <= 1) {
    for (int i = 0; i < count; ++i) deliver(i, work(i));
    return;
  }
  const int threads = std::min(maxParallel, count);
  std::mutex mutex;
  std::condition_variable ready;
  std::vector<std::optional<Result>> results(static_cast<std::size_t>(count));
  int nextJob = 0;

  std::vector<std::thread> pool;
  pool.reserve(static_cast<std::size_t>(threads));
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (;;) {
        int job = 0;
        {
          std::lock_guard lock(mutex);
          if (nextJob >= count) return;
          job = nextJob++;
        }
        Result result = work(job);
        {
          std::lock_guard lock(mutex);
          results[static_cast<std::size_t>(job)].emplace(std::move(result));
        }
        ready.notify_all();
      }
    });
  }
  for (int i = 0; i < count; ++i) {
    std::optional<Result> result;
    {
      std::unique_lock lock(mutex);
      ready.wait(lock, [&] { return results[static_cast<std::size_t>(i)].has_value(); });
      result = std::move(results[static_cast<std::size_t>(i)]);
    }
    deliver(i, std::move(*result));
  }
  for (std::thread& thread : pool) thread.join();
}

}  // namespace qlm
