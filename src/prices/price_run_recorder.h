#pragma once
// What a price query run hands to whoever keeps a record of it (the price
// history). prices/ knows only this interface; the program and qlm plug in
// the recorder.
#include <string>
#include <vector>

#include "prices/price_query.h"

namespace qlm {

class Toolkit;

// One price as the run filed it (the last one for its offer and region when
// an answer listed the offer twice), with the rate text and the yuan the run
// converted it into.
struct FiledPrice {
  std::string offerId;
  int regionIndex = 0;    // 1..24
  std::string priceText;  // as received; "0" for an entry without a price
  std::string rateText;   // the rate it was converted with
  std::string cnyText;    // the yuan (kNoRateText when the rate reads as 0)
};

struct PriceRun {
  std::vector<FiledPrice> filed;  // each offer and region once, in the order first filed
  // The rows whose cells the run wrote, with the offer each held then.
  std::vector<int> rows;
  std::vector<std::string> rowOfferIds;
};

// What `result` filed, in its order, with its values.
std::vector<FiledPrice> FiledPrices(const PriceQueryResult& result);

// Where a run went.
enum class RunKept {
  Written,  // into the history file
  Waiting,  // into a file of its own beside it, for the next writer to add
  NotKept,  // nowhere lasting: at most in this process's memory
};

class PriceRunRecorder {
 public:
  virtual ~PriceRunRecorder() = default;
  // Called on the query's worker at the very end of a run, after the cells,
  // the details and the list's enabling: a slow recorder delays nothing the
  // user waits for. It may mark the written cells (GameList::SetCellHints).
  virtual RunKept RecordRun(const PriceRun& run, Toolkit& toolkit) = 0;
  // A run that wrote no rows (qlm, the watch list's checks): nothing to mark,
  // so no window is needed.
  virtual RunKept RecordRun(const PriceRun& run) = 0;
};

}  // namespace qlm
