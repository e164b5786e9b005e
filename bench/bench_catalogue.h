#pragma once
// The generated 20,000-offer catalogue that the catalogue benchmarks share,
// with the on-sale paths as the on-sale feed leaves them, made once per run.
#include <cstdint>
#include <memory>
#include <string>

#include "catalogue_generator.h"
#include "store_pages.h"
#include "window/memory_toolkit.h"
#include "window/window_layout.h"

namespace qlm::bench {

inline constexpr std::uint64_t kCatalogueSeed = 20240611;
inline constexpr int kCatalogueOffers = 20000;

struct CatalogueInputs {
  std::string catalogue;
  std::string onSalePaths;  // "\r\n"-separated, as the on-sale feed leaves them
};

inline const CatalogueInputs& TheCatalogueInputs() {
  static const CatalogueInputs inputs = [] {
    CatalogueInputs made;
    made.catalogue = sim::GenerateCatalogueJson(kCatalogueSeed, kCatalogueOffers);
    for (const std::string& path : sim::OnSalePaths(sim::GenerateStoreData(kCatalogueSeed, kCatalogueOffers))) {
      made.onSalePaths += path + "\r\n";
    }
    return made;
  }();
  return inputs;
}

// The in-memory window as a load finds it: the main window disabled, waits
// skipped, and no caption history kept (it would measure the history).
inline std::unique_ptr<MemoryToolkit> MakeLoadingToolkit() {
  auto ui = std::make_unique<MemoryToolkit>();
  ui->SetWaitsSkipped(true);
  ui->SetTextHistoryEnabled(false);
  ui->SetEnabled(kMainWindow, false);
  return ui;
}

}  // namespace qlm::bench
