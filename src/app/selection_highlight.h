#pragma once
// The game list draws its selected rows in the program's own colours, white on
// orange, whether or not it has the keyboard focus, and draws no focus
// rectangle. The set-up is general: `HighlightTargets` holds any number of
// registered lists with their colours, and the window toolkit that draws the
// lists asks the table, cell by cell, how to paint a row.
//
// The table knows no toolkit. A toolkit that can draw the colours attaches
// itself with SetInstaller (the Qt window puts its own item painter on the
// list there); InstallSelectionHighlight files the entry and then calls it.
// Without an installer the table is all there is, as for the in-memory window.
#include "window/toolkit.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qlm {

// The colours the program installs: white text on RGB(235,106,56).
inline constexpr Rgb kHighlightTextColour{255, 255, 255};
inline constexpr Rgb kHighlightBackgroundColour{235, 106, 56};

struct HighlightTarget {
  std::string window;   // layout name of the window that holds the list
  std::string control;  // layout name of the list
  Rgb textColour;
  Rgb backgroundColour;
  friend bool operator==(const HighlightTarget&, const HighlightTarget&) = default;
};

// Appended to, never emptied; entries keep their order. Thread-safe: painting
// reads it while start-up may still write it.
class HighlightTargets {
 public:
  // Puts the drawing of `target` in place on the toolkit's list and, when
  // `postUpdate` is set, asks the list to repaint. Called after every
  // installation, on the installing thread, with the entry as it now stands.
  using Installer = std::function<void(const HighlightTarget& target, bool postUpdate)>;

  void SetInstaller(Installer installer);

  // Sets the colours of the entry whose list is `control`, or appends a new
  // entry. Returns the entry as it now stands.
  HighlightTarget Register(std::string_view window, std::string_view control, Rgb textColour, Rgb backgroundColour);

  // The first entry whose list is `control`.
  std::optional<HighlightTarget> Find(std::string_view control) const;
  std::vector<HighlightTarget> Entries() const;
  // How many installations have been made; each one reaches the toolkit again.
  int Installations() const;

 private:
  friend void InstallSelectionHighlight(HighlightTargets&, std::string_view, std::string_view, Rgb, Rgb, bool);
  Installer InstallerForNewInstallation();

  mutable std::mutex mutex_;
  std::vector<HighlightTarget> entries_;
  Installer installer_;
  int installations_ = 0;
};

// Registers the list `listControl` of `listWindow` with its highlight colours
// (an entry for the same list gets the new colours) and has the toolkit draw
// them on the list. `postUpdate` asks the list to repaint at once.
void InstallSelectionHighlight(HighlightTargets& targets, std::string_view listWindow, std::string_view listControl,
                               Rgb textColour, Rgb backgroundColour, bool postUpdate);

}  // namespace qlm
