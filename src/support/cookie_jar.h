#pragma once
// Cookies kept in memory by host, for the automatic cookie exchange of
// HttpRequest. The program makes one jar at start-up and hands it to whoever
// needs it; there is no global instance.
//
// Hosts and names are compared exactly (byte for byte, case-sensitive). A
// "blank" host or name is empty or made of spaces only and is refused.
//
// Thread safety: every operation locks the jar, so one jar may be shared by
// the worker threads that each own an HttpRequest. Answers are copies.
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qlm {

struct CookieRecord {
  std::string host;  // as HttpRequest gives it: lower case, no port
  std::string name;
  std::string value;
};

class CookieJar {
 public:
  CookieJar() = default;
  ~CookieJar() = default;
  // Copies are deep: both lists are duplicated, nothing is shared.
  CookieJar(const CookieJar& other);
  CookieJar& operator=(const CookieJar& other);

  // Stores the cookie, replacing the value of an existing (host, name) pair.
  // False, and nothing stored, when the host or the name is blank.
  bool PutCookie(std::string_view host, std::string_view name, std::string_view value);

  // The value of the first record with that host and name; "" when there is
  // none or when host or name is blank.
  std::string CookieValue(std::string_view host, std::string_view name) const;

  // by_name: removes the host's cookies of that name (the host stays listed).
  // Otherwise removes every cookie of the host and the host itself.
  // False only when the host is blank.
  bool RemoveCookies(std::string_view host, std::string_view name, bool by_name);

  // Forgets every cookie; the list of hosts is kept.
  void ClearCookies();

  int HostCount() const;
  // per_host: the cookies of `host`; otherwise all cookies.
  int CookieCount(std::string_view host, bool per_host) const;

  // Replaces `hosts` with the jar's hosts in the order each got its first
  // cookie; answers their number.
  int CopyHosts(std::vector<std::string>& hosts) const;
  // Replaces `names` with the names of the host's cookies in the order they
  // were first stored; answers their number.
  int CookieNames(std::string_view host, std::vector<std::string>& names) const;

  // Reads the cookie text format (below) from a file. False, and the jar
  // unchanged, when the file cannot be opened.
  bool LoadCookieFile(const std::filesystem::path& file);

  // Writes every cookie as key name=value in the section named after its
  // host, keeping everything else the file holds. False when the path is
  // blank or the file could not be written (the old file then stays whole).
  bool SaveCookieFile(const std::filesystem::path& file) const;

  // Cookie text format, one item per line (a text is split at "\r\n"): blank
  // lines are skipped, others trimmed of spaces; "[host]" names the current
  // host; "name=value" (split at the first "=") is stored with PutCookie under
  // the current host; other lines are skipped. True when the text is not empty.
  bool LoadCookieText(std::string_view text);

 private:
  // Both expect mutex_ held.
  bool PutLocked(std::string_view host, std::string_view name, std::string_view value);
  void LoadLinesLocked(const std::vector<std::string_view>& lines);

  mutable std::mutex mutex_;
  std::vector<CookieRecord> records_;  // in the order first stored
  std::vector<std::string> hosts_;     // in the order each got its first cookie
};

}  // namespace qlm
