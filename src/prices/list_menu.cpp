/*
 * Passes the list's right click on to the toolkit's popup menu.
 */
#include "prices/list_menu.h"

#include "window/window_layout.h"

namespace qlm {

std::string ShowListMenu(Toolkit& toolkit) { return toolkit.ShowPopupMenu(kQueryMenu); }

}  // namespace qlm
