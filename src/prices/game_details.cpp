#include "prices/game_details.h"

namespace qlm {

// Placeholder until the details view lands; the price query calls it at the
// end of every run.
void ShowSelectedGameDetails(Toolkit& /*toolkit*/) {}

}  // namespace qlm
