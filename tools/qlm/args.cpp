/*
 * Command-line helpers. ParseArgs sorts the arguments into positionals, allowed flags and a help
 * request. ReadInput reads a whole input from a named file or from standard input. Both report a
 * failure on io.err with a "qlm:" prefix and return false.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>

#include "command.h"

namespace qlm::tool {

// A lone "-" and one-character arguments are positionals, and so is everything after "--". An
// unknown option stops the loop, but what was gathered before it stays in parsed.
bool ParseArgs(std::span<const std::string_view> args, const std::set<std::string_view>& allowed, ParsedArgs& parsed,
               Streams& io) {
  bool options_done = false;
  for (const std::string_view arg : args) {
    if (options_done || arg.size() < 2 || arg.front() != '-') {
      parsed.positionals.push_back(arg);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "--help" || arg == "-h") {
      parsed.help = true;
    } else if (allowed.contains(arg)) {
      parsed.flags.insert(arg);
    } else {
      io.err << "qlm: unknown option " << arg << "\n";
      return false;
    }
  }
  return true;
}

// An empty name or "-" means standard input. bytes is only assigned on success.
bool ReadInput(std::string_view file, Streams& io, std::string& bytes) {
  if (file.empty() || file == "-") {
    std::ostringstream collected;
    collected << io.in.rdbuf();
    if (io.in.bad()) {
      io.err << "qlm: cannot read standard input\n";
      return false;
    }
    bytes = std::move(collected).str();
    return true;
  }
  // C stdio rather than a file stream: reading a folder through a stream
  // throws from inside the library, while fread simply reports the error.
  const std::string name(file);
  std::FILE* in = std::fopen(name.c_str(), "rb");
  if (in == nullptr) {
    io.err << "qlm: cannot open " << name << ": " << std::strerror(errno) << "\n";
    return false;
  }
  std::string collected;
  char buffer[65536];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) collected.append(buffer, got);
  const bool failed = std::ferror(in) != 0;
  // errno is saved before fclose, which may change it.
  const int error = errno;
  std::fclose(in);
  if (failed) {
    io.err << "qlm: cannot read " << name << ": " << std::strerror(error) << "\n";
    return false;
  }
  bytes = std::move(collected);
  return true;
}

}  // namespace qlm::tool
