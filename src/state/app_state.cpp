#include "state/app_state.h"

namespace qlm {

std::string HostHeaderOf(std::string_view baseUrl) {
  std::string_view rest = baseUrl;
  if (const auto scheme = rest.find("://"); scheme != std::string_view::npos) rest.remove_prefix(scheme + 3);
  // The authority ends at the first "/", "?" or "#".
  rest = rest.substr(0, rest.find_first_of("/?#"));
  // User information is never part of the Host header.
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  return std::string(rest);
}

std::string AppState::OnSaleTotal() const {
  std::lock_guard lock(mutex_);
  return onSaleTotal_;
}

void AppState::SetOnSaleTotal(std::string_view total) {
  std::lock_guard lock(mutex_);
  onSaleTotal_.assign(total);
}

std::string AppState::OnSalePaths() const {
  std::lock_guard lock(mutex_);
  return onSalePaths_;
}

void AppState::AppendOnSalePaths(std::string_view text) {
  std::lock_guard lock(mutex_);
  onSalePaths_.append(text);
}

std::vector<std::string> AppState::OnTheHouseTitles() const {
  std::lock_guard lock(mutex_);
  return onTheHouseTitles_;
}

void AppState::AppendOnTheHouseTitle(std::string_view title) {
  std::lock_guard lock(mutex_);
  onTheHouseTitles_.emplace_back(title);
}

TypeCounts AppState::Counts() const {
  std::lock_guard lock(mutex_);
  return typeCounts_;
}

void AppState::RaiseTypeCount(TypeCounter which, int by) {
  std::lock_guard lock(mutex_);
  typeCounts_.counts[static_cast<int>(which)] += by;
}

}  // namespace qlm
