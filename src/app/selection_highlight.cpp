/*
 * A mutex-guarded table maps each list's layout name to its highlight colours. A toolkit installer
 * is set once and called after each registration. InstallSelectionHighlight first registers or
 * updates the entry. It then fetches the installer and counts the installation, and calls the
 * installer with the lock released.
 */
#include "app/selection_highlight.h"

#include <algorithm>

namespace qlm {

// A later call replaces the installer set earlier.
void HighlightTargets::SetInstaller(Installer installer) {
  std::lock_guard lock(mutex_);
  installer_ = std::move(installer);
}

HighlightTarget HighlightTargets::Register(std::string_view window, std::string_view control, Rgb textColour,
                                           Rgb backgroundColour) {
  std::lock_guard lock(mutex_);
  // Entries match on the list name alone. For an existing entry only the colours change, and its
  // window name stays as first registered.
  auto found = std::find_if(entries_.begin(), entries_.end(),
                            [&](const HighlightTarget& entry) { return entry.control == control; });
  if (found != entries_.end()) {
    found->textColour = textColour;
    found->backgroundColour = backgroundColour;
    return *found;
  }
  entries_.push_back({std::string(window), std::string(control), textColour, backgroundColour});
  return entries_.back();
}

// The search is linear. Register never adds a second entry for the same list, so at most one entry
// can match.
std::optional<HighlightTarget> HighlightTargets::Find(std::string_view control) const {
  std::lock_guard lock(mutex_);
  for (const HighlightTarget& entry : entries_) {
    if (entry.control == control) return entry;
  }
  return std::nullopt;
}

std::vector<HighlightTarget> HighlightTargets::Entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

int HighlightTargets::Installations() const {
  std::lock_guard lock(mutex_);
  return installations_;
}

// The installation is counted even when no installer is set. The installer is returned as a copy
// so it can be called after the lock is released.
HighlightTargets::Installer HighlightTargets::InstallerForNewInstallation() {
  std::lock_guard lock(mutex_);
  ++installations_;
  return installer_;
}

void InstallSelectionHighlight(HighlightTargets& targets, std::string_view listWindow, std::string_view listControl,
                               Rgb textColour, Rgb backgroundColour, bool postUpdate) {
  const HighlightTarget entry = targets.Register(listWindow, listControl, textColour, backgroundColour);
  // Called outside the table's lock: the installer may paint, and painting reads the table.
  if (const HighlightTargets::Installer installer = targets.InstallerForNewInstallation()) installer(entry, postUpdate);
}

}  // namespace qlm
