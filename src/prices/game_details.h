#pragma once
// The details of the list's current row: its name, its ranking of regional
// prices and its languages.
namespace qlm {

class Toolkit;

void ShowSelectedGameDetails(Toolkit& toolkit);

}  // namespace qlm
