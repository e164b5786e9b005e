#pragma once
// The process-wide cache of the price service's answers: one record per offer,
// with the price text each region last gave for it. Records are appended in
// the order their offers are first seen and never removed, so a region that
// fails in a later query still shows what it answered before.
//
// Threads: only the price query's worker touches the table while it runs, and
// one worker runs at a time; readers look at it between runs.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "support/region_table.h"

namespace qlm {

struct PriceRecord {
  // The offer identifier exactly as the service returned it (byte for byte,
  // case-sensitive): the key of the record.
  std::string offerId;
  // Per region in index order: the "finalTotalAmount" text as received, "0"
  // when the region listed the offer without a price, "" when no answer of
  // the region has listed it yet.
  std::array<std::string, kRegionCount> prices;
  // Per region: when its price text was last filed, in seconds since 1970
  // UTC; 0 while nothing has been filed (or filed without a time).
  std::array<std::int64_t, kRegionCount> filedUtc{};
};

class PriceTable {
 public:
  // The record of `offerId`; nullptr when the offer has never been filed.
  const PriceRecord* Find(std::string_view offerId) const;

  // Sets the price text of region `regionIndex` (1..24) of the offer's
  // record, appending a record with 24 empty texts when there is none.
  // An index outside 1..24 files nothing. `filedUtc` is the time of the run
  // that asked (one time for all the answers of a run).
  void File(std::string_view offerId, int regionIndex, std::string_view priceText, std::int64_t filedUtc = 0);

  const std::vector<PriceRecord>& Records() const { return records_; }
  std::size_t Size() const { return records_.size(); }

 private:
  std::vector<PriceRecord> records_;
  // offerId -> position in records_; a query of 300 offers files 7200 prices.
  std::unordered_map<std::string, std::size_t> positions_;
};

}  // namespace qlm
