// Throwaway: makes a version-3 history file with the program as it is at
// 8c4cec5, and dumps what that program reads of it.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>

#include "history/history_database.h"
#include "history/price_history.h"
#include "support/record_text.h"
#include "window/memory_toolkit.h"
#include "support/region_table.h"

using namespace qlm;

int main(int, char** argv) {
  // The program's only argument, argv[1], names the folder that receives QLM.sqlite and
  // history_v3.expected.
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  std::int64_t now = 1796126400;  // 2026-12-01 12:00 UTC
  PriceHistoryOptions options;
  // The history reads time through this clock, so each stored timestamp is whatever `now` holds at
  // that call; the steps below move it by hand.
  options.clock = [&now] { return now; };
  MemoryToolkit ui;
  ui.SetTextHistoryEnabled(false);
  // The last id holds an apostrophe, double quotes and a backslash, so the expected file shows how
  // such text is escaped as a JSON string.
  const std::vector<std::string> offers = {"Origin.OFR.50.0000001", "DR:225064100", "OFB-EAST:109552444",
                                           "Origin.OFR.50.0002694", "O'Brien \"quoted\" \\ id"};
  std::vector<int> rows;
  for (const auto& id : offers) rows.push_back(ui.List().AppendRow(id));
  auto run = [&](int variant, std::array<std::string, kRegionCount> rates, std::vector<std::size_t> which) {
    PriceRun r;
    r.rateTexts = rates;
    for (const RegionInfo& region : RegionTable()) {
      for (std::size_t o : which) {
        const int k = region.index;
        // For example, region 0 with offer 0 in variant 0 gives 0 % 11 == 0, so nothing is filed
        // for that pair.
        if ((k + static_cast<int>(o) + variant) % 11 == 0) continue;  // a region that did not list the offer
        std::string price;
        // For example, region 1 with offer 2 in variant 0 gives (7 + 6 + 0) % 9 == 4, so that pair
        // is filed at "59.90".
        switch ((k * 7 + static_cast<int>(o) * 3 + variant) % 9) {
          case 0: price = "0"; break;                      // listed without a price
          case 1: price = "1,234.50"; break;
          case 2: price = "９９.００"; break;              // full-width
          case 3: price = std::to_string(10 + k + variant) + ".99"; break;
          case 4: price = "59.90"; break;
          case 5: price = ""; break;
          case 6: price = "免费"; break;
          default: price = std::to_string(k * 100 + static_cast<int>(o)) + "." + std::to_string(variant % 10) + "9"; break;
        }
        r.filed.push_back({offers[o], k, price});
      }
    }
    // rows and rowOfferIds are filled in the order of `which`, so their entries pair by index.
    for (std::size_t o : which) {
      r.rows.push_back(rows[o]);
      r.rowOfferIds.push_back(offers[o]);
    }
    return r;
  };
  std::array<std::string, kRegionCount> rates;
  // Each rate is 0.05 + 0.1k printed with six decimals and cut to six characters: k = 2 gives
  // "0.250000", which becomes "0.2500".
  for (std::size_t k = 0; k < rates.size(); ++k) rates[k] = std::to_string(0.05 + 0.1 * static_cast<double>(k)).substr(0, 6);
  rates[3] = "0";        // no rate: 无汇率
  rates[5] = "";         // an empty box
  rates[7] = "４.４３";  // full-width
  rates[9] = "abc";      // no number
  {
    // The block scope destroys the history object before HistoryDatabase opens the folder's file
    // below.
    PriceHistory history(folder, options);
    history.RatesSaved("汇率接口:IP138", rates, ui);
    now += 60;
    history.RecordRun(run(0, rates, {0, 1, 2, 3, 4}), ui);
    // Each day's step keeps the runs' timestamps apart, unlike the two runs that follow in the
    // same second.
    now += 86400;
    auto later = rates;
    later[0] = "0.2301";
    later[3] = "0.0052";
    history.RatesSaved("汇率接口:123CHA", later, ui);
    now += 30;
    history.RecordRun(run(1, later, {0, 1, 2}), ui);
    now += 86400;
    history.RecordRun(run(2, later, {3, 4, 0}), ui);
    // Two runs in one second, the same offers in both.
    history.RecordRun(run(3, later, {0, 1}), ui);
    // The clock set back a day.
    now -= 86400;
    history.RecordRun(run(4, later, {1, 2}), ui);
    history.RatesSaved("汇率接口:IP138", later, ui);
    now += 2 * 86400;
    history.RecordRun(run(5, rates, {0, 1, 2, 3, 4}), ui);
    // IsOff is checked only after every call, so a failure at any step ends with status 1 before
    // anything is written to the expected file.
    if (history.IsOff()) {
      std::cerr << "history off\n";
      return 1;
    }
  }
  // What this program reads of it: every offer's observations, each offer's
  // latest per region, the rate saves; one JSON array of strings per line.
  HistoryDatabase db(folder / "QLM.sqlite");
  // Binary mode keeps the line ends as "\n" on every platform.
  std::ofstream out(folder / "history_v3.expected", std::ios::binary);
  // Each field goes through AppendJsonString, joined by commas inside brackets, giving one JSON
  // array per output line.
  auto line = [&](std::vector<std::string> fields) {
    std::string text = "[";
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i) text += ',';
      AppendJsonString(text, fields[i]);
    }
    out << text << "]\n";
  };
  for (const auto& id : offers) {
    const auto all = db.Observations(id);
    for (const PriceObservation& o : *all) {
      line({"observation", std::to_string(o.timeUtc), o.offerId, o.countryCode, o.currency, o.priceText, o.rateText, o.cnyText});
    }
  }
  for (const auto& id : offers) {
    std::vector<std::string_view> countries;
    // One country code per region, so LatestObservations returns one slot per region; a region
    // without an observation comes back empty and is skipped at the check below.
    for (const RegionInfo& region : RegionTable()) countries.push_back(region.countryCode);
    const auto latest = *db.LatestObservations(id, countries);
    for (const auto& o : latest) {
      if (o) line({"latest", std::to_string(o->timeUtc), o->offerId, o->countryCode, o->currency, o->priceText, o->rateText, o->cnyText});
    }
  }
  // At most 50 saves are asked for, well above the three RatesSaved calls made above.
  const auto saves = db.LatestRateSaves(50);
  for (const RateSave& save : *saves) {
    std::vector<std::string> fields = {"rate_save", std::to_string(save.timeUtc), save.provider};
    for (const auto& r : save.rates) fields.push_back(r);
    line(fields);
  }
  // The schema version goes to standard output, not into the expected file.
  std::cout << "version " << db.SchemaVersion() << "\n";
  return 0;
}
