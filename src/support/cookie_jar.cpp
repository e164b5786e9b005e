/*
 * Keeps cookies as a flat list of host, name and value records plus a separate list of hosts in
 * first-seen order, both guarded by one mutex. Public methods take the lock themselves; PutLocked
 * and LoadLinesLocked expect it held, so the loaders split their lines first and then lock once
 * for the whole batch. Hosts leave the host list only when a whole host is removed or the jar is
 * assigned over. Saving copies the records under the lock and does all file work outside it.
 */
#include "support/cookie_jar.h"

#include <algorithm>
#include <optional>

#include "support/ascii_text.h"
#include "support/file_system.h"
#include "support/ini_file.h"

namespace qlm {
namespace {

// Empty text also counts as blank; only the space character is looked for, so a tab makes a name
// non-blank.
bool IsBlank(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

}  // namespace

// Only the source is locked: the new jar cannot be seen by another thread yet.
CookieJar::CookieJar(const CookieJar& other) {
  std::lock_guard lock(other.mutex_);
  records_ = other.records_;
  hosts_ = other.hosts_;
}

CookieJar& CookieJar::operator=(const CookieJar& other) {
  if (this == &other) return *this;
  // scoped_lock takes both mutexes without deadlock even when two threads assign two jars to each
  // other; the self check above keeps it from locking one mutex twice.
  std::scoped_lock lock(mutex_, other.mutex_);
  records_ = other.records_;
  hosts_ = other.hosts_;
  return *this;
}

// A replaced value keeps its record's place, so CookieNames order still follows first storage.
bool CookieJar::PutLocked(std::string_view host, std::string_view name, std::string_view value) {
  if (IsBlank(host) || IsBlank(name)) return false;
  for (auto& record : records_) {
    if (record.host == host && record.name == name) {
      record.value.assign(value);
      return true;
    }
  }
  records_.push_back({std::string(host), std::string(name), std::string(value)});
  // A host stays listed after its cookies were removed by name or cleared;
  // listing it again would count it twice.
  if (std::find(hosts_.begin(), hosts_.end(), host) == hosts_.end()) hosts_.emplace_back(host);
  return true;
}

bool CookieJar::PutCookie(std::string_view host, std::string_view name, std::string_view value) {
  std::lock_guard lock(mutex_);
  return PutLocked(host, name, value);
}

std::string CookieJar::CookieValue(std::string_view host, std::string_view name) const {
  if (IsBlank(host) || IsBlank(name)) return {};
  std::lock_guard lock(mutex_);
  for (const auto& record : records_) {
    if (record.host == host && record.name == name) return record.value;
  }
  return {};
}

// True even when nothing matched.
bool CookieJar::RemoveCookies(std::string_view host, std::string_view name, bool by_name) {
  if (IsBlank(host)) return false;
  std::lock_guard lock(mutex_);
  if (by_name) {
    std::erase_if(records_, [&](const CookieRecord& r) { return r.host == host && r.name == name; });
  } else {
    std::erase_if(records_, [&](const CookieRecord& r) { return r.host == host; });
    std::erase_if(hosts_, [&](const std::string& h) { return h == host; });
  }
  return true;
}

// The hosts stay, so HostCount and CopyHosts still report them with no cookies.
void CookieJar::ClearCookies() {
  std::lock_guard lock(mutex_);
  records_.clear();
}

int CookieJar::HostCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(hosts_.size());
}

// `host` is ignored when per_host is false.
int CookieJar::CookieCount(std::string_view host, bool per_host) const {
  std::lock_guard lock(mutex_);
  if (!per_host) return static_cast<int>(records_.size());
  return static_cast<int>(
      std::count_if(records_.begin(), records_.end(), [&](const CookieRecord& r) { return r.host == host; }));
}

int CookieJar::CopyHosts(std::vector<std::string>& hosts) const {
  std::lock_guard lock(mutex_);
  hosts = hosts_;
  return static_cast<int>(hosts.size());
}

// Cleared before the lock, so an unknown host yields an empty list and 0.
int CookieJar::CookieNames(std::string_view host, std::vector<std::string>& names) const {
  names.clear();
  std::lock_guard lock(mutex_);
  for (const auto& record : records_) {
    if (record.host == host) names.push_back(record.name);
  }
  return static_cast<int>(names.size());
}

void CookieJar::LoadLinesLocked(const std::vector<std::string_view>& lines) {
  // A view into the caller's lines, valid only during this call; PutLocked copies what it stores.
  std::string_view host;
  for (const std::string_view raw : lines) {
    const std::string_view line = TrimAscii(raw, " ");
    if (line.empty()) continue;
    if (line.front() == '[') {
      // The first and last characters are dropped whatever the last one is: "[a.com]" gives
      // "a.com", while "[" gives an empty host, so the cookies after it are refused.
      host = line.size() >= 2 ? line.substr(1, line.size() - 2) : std::string_view();
      continue;
    }
    // Only the whole line was trimmed: "a = b" stores name "a " with value " b", and a value may
    // itself hold "=".
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    PutLocked(host, line.substr(0, equals), line.substr(equals + 1));  // refused before the first host
  }
}

// Unlike LoadCookieText, an empty file still answers true.
bool CookieJar::LoadCookieFile(const std::filesystem::path& file) {
  const std::optional<std::string> bytes = ReadWholeFile(file);
  if (!bytes) return false;
  std::string_view text = TextBeforeZeroByte(*bytes);
  // A UTF-8 byte order mark would otherwise become part of the first line.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // A last line without a newline is taken whole.
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
  }
  std::lock_guard lock(mutex_);
  LoadLinesLocked(lines);
  return true;
}

bool CookieJar::SaveCookieFile(const std::filesystem::path& file) const {
  if (IsBlank(file.native())) return false;
  std::vector<CookieRecord> records;
  {
    std::lock_guard lock(mutex_);
    records = records_;
  }
  IniFile ini;
  if (!ini.Load(file)) return false;
  // One load and one save for all cookies; a cookie the file could not hold
  // (a line break in it, "=" in its name, ...) is left out and reported.
  bool all_written = true;
  for (const auto& record : records) {
    // Write comes first in the expression, so every cookie is still written after one fails.
    all_written = ini.Write(record.host, record.name, record.value) && all_written;
  }
  // The file is saved even when some cookies were left out.
  return ini.Save(file) && all_written;
}

bool CookieJar::LoadCookieText(std::string_view text) {
  text = TextBeforeZeroByte(text);
  if (text.empty()) return false;
  std::vector<std::string_view> lines;
  for (;;) {
    // Only "\r\n" separates: a lone "\n" stays inside its line, and a trailing "\r\n" leaves an
    // empty last line that is skipped.
    const auto split = text.find("\r\n");
    lines.push_back(text.substr(0, split));
    if (split == std::string_view::npos) break;
    text.remove_prefix(split + 2);
  }
  std::lock_guard lock(mutex_);
  LoadLinesLocked(lines);
  return true;
}

}  // namespace qlm
