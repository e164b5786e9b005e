/*
 * Routes the search box's key and focus events and the sort box's close event to their handlers.
 * It answers false for any other kind or control, so the caller can pass the event on.
 */
#include "listtools/list_tools.h"

#include "window/window_layout.h"

namespace qlm {

bool HandleListToolsEvent(ListToolsCache& cache, Toolkit& toolkit, const UiEvent& event) {
  switch (event.kind) {
    case EventKind::EditKeyPressed:
      // The same event kind from another control is not handled here.
      if (event.control != kSearchBox) return false;
      SearchGames(cache, toolkit, event.key);
      return true;
    case EventKind::EditFocusGained:
      if (event.control != kSearchBox) return false;
      SearchBoxFocusGained(toolkit);
      return true;
    case EventKind::EditFocusLost:
      if (event.control != kSearchBox) return false;
      SearchBoxFocusLost(toolkit);
      return true;
    case EventKind::DropDownClosed:
      if (event.control != kSortBox) return false;
      SortGames(cache, toolkit);
      return true;
    default:
      return false;
  }
}

}  // namespace qlm
