#pragma once
// The generated 20,000-offer catalogue that the catalogue benchmarks share,
// with the on-sale paths as the on-sale feed leaves them, made once per run.
#include <cstdint>
#include <string>

#include "catalogue_generator.h"
#include "store_pages.h"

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

}  // namespace qlm::bench
