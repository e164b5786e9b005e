#pragma once
// The window events of the list tools, handed to their handlers:
//   EditKeyPressed  "编辑框1"  -> SearchGames(cache, toolkit, event.key)
//   EditFocusGained "编辑框1"  -> SearchBoxFocusGained(toolkit)
//   EditFocusLost   "编辑框1"  -> SearchBoxFocusLost(toolkit)
//   DropDownClosed  "组合框1"  -> SortGames(cache, toolkit)
// A window may wire the handlers one by one or pass its events through
// HandleListToolsEvent. Runs on the user-interface thread.
#include <string_view>

#include "listtools/list_tools_cache.h"
#include "listtools/search.h"
#include "listtools/sorting.h"
#include "window/toolkit.h"

namespace qlm {

// Calls the handler of `event` when it is one of the list tools' events and
// answers true; answers false, doing nothing, for every other event.
bool HandleListToolsEvent(ListToolsCache& cache, Toolkit& toolkit, const UiEvent& event);

}  // namespace qlm
