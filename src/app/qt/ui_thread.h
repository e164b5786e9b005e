#pragma once
// Running a piece of work on the user-interface thread. Widgets may only be
// touched there; workers call the toolkit directly, so every toolkit call goes
// through OnUiThread: on the user-interface thread it runs at once, from any
// other thread it is queued to that thread and the caller waits for its end.
// The user-interface thread itself never waits on a worker.
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <type_traits>
#include <utility>

namespace qlm {

// `context` lives on the user-interface thread. Should it be destroyed before
// queued work runs, Qt drops the work and releases the caller, who then gets
// the work's default result.
template <typename Work>
auto OnUiThread(QObject* context, Work&& work) -> std::invoke_result_t<Work&> {
  using Result = std::invoke_result_t<Work&>;
  if (context == nullptr || QThread::currentThread() == context->thread()) return work();
  if constexpr (std::is_void_v<Result>) {
    QMetaObject::invokeMethod(context, [&work] { work(); }, Qt::BlockingQueuedConnection);
  } else {
    Result result{};
    QMetaObject::invokeMethod(context, [&work, &result] { result = work(); }, Qt::BlockingQueuedConnection);
    return result;
  }
}

}  // namespace qlm
