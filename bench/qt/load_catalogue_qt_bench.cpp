// The whole start-up load as a person waits for it, in the real Qt window and
// in the in-memory one: the on-sale feed, the catalogue download, gunzip,
// parse, the 24 rates, the fill of the list, the on-sale sort and the final
// caption, against the in-process store simulator with the 20,000-offer
// catalogue. The fixed waits are left out; the clock stops when the
// free-offer box opens (from there on the program waits for a person) or when
// the worker ends.
//
// Budget: BM_LoadCatalogueQt at most 1.2 times BM_LoadCatalogueMemory (1.5
// with the second core kept busy).
#include "app/qt/layout_builder.h"
#include "app/qt/qt_toolkit.h"
#include "app/startup.h"
#include "state/endpoint_settings.h"
#include "store_server.h"
#include "window/memory_toolkit.h"
#include "window/window_layout.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kOffers = 20000;

// One simulator and one data folder for the whole run; the catalogue is
// compressed once, on the first request.
struct LoadFixture {
  LoadFixture() {
    qlm::sim::StoreServerOptions options;
    options.offers = kOffers;
    server = std::make_unique<qlm::sim::StoreServer>(options);
    std::string error;
    started = server->Start(&error);
    dataFolder = std::filesystem::temp_directory_path() / ("qlm-load-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dataFolder);
    std::ofstream ini(dataFolder / "QLM.ini", std::ios::binary);
    ini << "[Endpoints]\r\nStoreApi=" << server->BaseUrl() << "\r\n[EX]\r\n";
    for (const char* code : {"TWD", "HKD", "KRW", "SGD", "JPY", "RUB", "THB", "USD", "EUR", "GBP", "AUD", "PLN",
                             "SEK", "NOK", "BRL", "INR", "ZAR", "CAD", "PHP", "MYR", "ARS", "TRY", "VND", "UYU"}) {
      ini << code << "=1.5\r\n";
    }
    ini << "Time=2026/12/1\r\n";
    ini.close();
    // The simulator compresses a catalogue on its first request; that is not
    // part of any load measured here.
    if (started) {
      auto objects = Objects();
      qlm::MemoryToolkit ui;
      ui.SetWaitsSkipped(true);
      qlm::StartupServices services;
      services.firstActivationWaitMs = 0;
      qlm::OnMainWindowFirstActivated(objects->state, ui, services).thread.join();
    }
  }
  ~LoadFixture() {
    std::error_code ignored;
    std::filesystem::remove_all(dataFolder, ignored);
  }

  // Fresh process objects, as after the region chooser: Taiwan, English names.
  std::unique_ptr<qlm::ProcessObjects> Objects() const {
    auto objects = qlm::CreateProcessObjects(dataFolder);
    objects->state.chosenLanguage = "英文";
    objects->state.regionCode = "TW";
    objects->state.versionText = QLM_VERSION_TEXT;
    objects->state.captionBase = "Quillmarsh Ver." QLM_VERSION_TEXT;
    return objects;
  }

  std::unique_ptr<qlm::sim::StoreServer> server;
  bool started = false;
  std::filesystem::path dataFolder;
};

LoadFixture& Fixture() {
  static LoadFixture fixture;
  return fixture;
}

qlm::StartupServices NoWaits() {
  qlm::StartupServices services;
  services.firstActivationWaitMs = 0;
  return services;
}

void BM_LoadCatalogueQt(benchmark::State& state) {
  if (!Fixture().started) {
    state.SkipWithError("the store simulator did not start");
    return;
  }
  std::int64_t rows = 0;
  for (auto _ : state) {
    auto objects = Fixture().Objects();
    auto window = std::make_unique<QWidget>();
    qlm::BuildLayout(*window, qlm::MainWindowLayout());
    qlm::QtToolkit ui(*window);
    ui.SetWaitsSkipped(true);
    std::atomic<bool> boxSeen = false;
    Clock::time_point boxAt;
    ui.SetModalHook([&](const qlm::ModalRequest& request) {
      if (!boxSeen.exchange(true)) boxAt = Clock::now();
      QPointer<QWidget> box = request.widget;
      QTimer::singleShot(0, box, [box] {
        if (box) box->close();
      });
    });
    window->show();
    QApplication::processEvents();

    const auto start = Clock::now();
    qlm::CatalogueWorkerThread worker = qlm::OnMainWindowFirstActivated(objects->state, ui, NoWaits());
    // The user-interface thread sleeps in its event loop between events, as
    // in the program; a busy wait here would take the worker's processor.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (worker.Finished()) loop.quit();
    });
    poll.start(2);
    loop.exec();
    const auto end = boxSeen ? boxAt : Clock::now();
    worker.thread.join();
    QApplication::processEvents();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    rows = ui.List().RowCount();
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_LoadCatalogueQt)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

void BM_LoadCatalogueMemory(benchmark::State& state) {
  if (!Fixture().started) {
    state.SkipWithError("the store simulator did not start");
    return;
  }
  std::int64_t rows = 0;
  for (auto _ : state) {
    auto objects = Fixture().Objects();
    qlm::MemoryToolkit ui;
    ui.SetWaitsSkipped(true);
    ui.SetTextHistoryEnabled(false);

    const auto start = Clock::now();
    qlm::CatalogueWorkerThread worker = qlm::OnMainWindowFirstActivated(objects->state, ui, NoWaits());
    worker.thread.join();
    const auto end = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    rows = ui.List().RowCount();
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_LoadCatalogueMemory)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

}  // namespace
