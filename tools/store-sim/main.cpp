// store-sim: runs the store simulator until SIGINT or SIGTERM.
//
//   store-sim [--seed N] [--offers N] [--port P] [--tls CERT KEY] [--notice TEXT] [--write-ini DIR]
//   store-sim --help | --version
//
// The first line of standard output is the base address ("http://127.0.0.1:PORT"),
// so a script can start it and read where it listens. --write-ini points the
// [Endpoints] of DIR/QLM.ini at the simulator (other lines of the file stay).
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <charconv>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "app/command_line.h"
#include "store_server.h"
#include "support/ini_file.h"

namespace {

constexpr int kUsageError = 2;
constexpr int kDefaultOffers = 2000;

void PrintUsage(std::ostream& out) {
  out << "usage: store-sim [--seed N] [--offers N] [--port P] [--tls CERT KEY] [--notice TEXT] [--write-ini DIR]\n"
         "A local store simulator for Quillmarsh's tests and demos: the catalogue, the\n"
         "on-sale search, the price service, both exchange-rate pages and the notice,\n"
         "generated from a seed, on 127.0.0.1.\n"
         "\n"
         "  --seed N        seed of the generated store data (default 1)\n"
         "  --offers N      number of generated offers (default "
      << kDefaultOffers
      << ")\n"
         "  --port P        port on 127.0.0.1 (default 0: any free port)\n"
         "  --tls CERT KEY  serve HTTPS with this PEM certificate (chain) and key\n"
         "  --notice TEXT   the maker's notice (default: none, answered with 404)\n"
         "  --write-ini DIR point the [Endpoints] of DIR/QLM.ini at the simulator\n"
         "  -h, --help      show this help and exit\n"
         "      --version   show the version and exit\n"
         "Prints the base address on the first line, then runs until SIGINT or SIGTERM.\n";
}

template <typename Number>
std::optional<Number> ParseNumber(std::string_view text) {
  Number value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool WriteEndpoints(const std::filesystem::path& folder, const qlm::sim::StoreServer& server,
                    const std::optional<std::filesystem::path>& caFile) {
  const std::filesystem::path file = folder / "QLM.ini";
  qlm::IniFile ini;
  if (!ini.Load(file)) return false;
  const std::string base = server.BaseUrl();
  // StoreWeb too: the demo's About box and store pages name the simulator,
  // not the default host.
  for (const char* key : {"StoreApi", "StoreWeb", "RateProvider1", "RateProvider2", "Maker"}) {
    if (!ini.Write("Endpoints", key, base)) return false;
  }
  if (caFile && !ini.Write("Endpoints", "CaFile", std::filesystem::absolute(*caFile).string())) return false;
  return ini.Save(file);
}

}  // namespace

int main(int argc, char** argv) {
  qlm::sim::StoreServerOptions options;
  options.offers = kDefaultOffers;
  std::optional<std::filesystem::path> iniFolder;

  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&](int count) -> bool {
      if (i + count >= argc) {
        std::cerr << "store-sim: " << arg << " needs " << count << (count == 1 ? " value\n" : " values\n");
        return false;
      }
      return true;
    };
    if (arg == "--help" || arg == "-h") {
      PrintUsage(std::cout);
      return 0;
    } else if (arg == "--version") {
      std::cout << qlm::VersionNotice("store-sim");
      return 0;
    } else if (arg == "--seed" && value(1)) {
      const auto seed = ParseNumber<std::uint64_t>(argv[++i]);
      if (!seed) return std::cerr << "store-sim: bad --seed\n", kUsageError;
      options.seed = *seed;
    } else if (arg == "--offers" && value(1)) {
      const auto offers = ParseNumber<int>(argv[++i]);
      if (!offers || *offers < 0) return std::cerr << "store-sim: bad --offers\n", kUsageError;
      options.offers = *offers;
    } else if (arg == "--port" && value(1)) {
      const auto port = ParseNumber<std::uint16_t>(argv[++i]);
      if (!port) return std::cerr << "store-sim: bad --port\n", kUsageError;
      options.port = *port;
    } else if (arg == "--tls" && value(2)) {
      options.tls = true;
      options.certificateFile = argv[++i];
      options.privateKeyFile = argv[++i];
    } else if (arg == "--notice" && value(1)) {
      options.notice = std::string(argv[++i]);
    } else if (arg == "--write-ini" && value(1)) {
      iniFolder = std::filesystem::path(argv[++i]);
    } else {
      // A known option lands here only when value() found its values missing and said so.
      const bool known = arg == "--seed" || arg == "--offers" || arg == "--port" || arg == "--tls" ||
                         arg == "--notice" || arg == "--write-ini";
      if (!known) {
        std::cerr << "store-sim: unknown argument " << arg << "\n";
        PrintUsage(std::cerr);
      }
      return kUsageError;
    }
  }

  // Block the stop signals before any thread starts, so that only the
  // sigwait below receives them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  qlm::sim::StoreServer server(options);
  std::string error;
  if (!server.Start(&error)) {
    std::cerr << "store-sim: " << error << "\n";
    return 1;
  }
  // The settings file is written before the address is printed: a script
  // that waits for the address may start the program at once.
  if (iniFolder) {
    const std::optional<std::filesystem::path> caFile =
        options.tls ? std::optional<std::filesystem::path>(options.certificateFile) : std::nullopt;
    if (!WriteEndpoints(*iniFolder, server, caFile)) {
      std::cerr << "store-sim: cannot write " << (*iniFolder / "QLM.ini").string() << "\n";
      server.Stop();
      return 1;
    }
  }
  std::cout << server.BaseUrl() << std::endl;  // endl: the reader waits for this line
  std::cerr << "store-sim: " << server.Data().offers.size() << " offers (seed " << options.seed << ") at "
            << server.BaseUrl() << "\n";

  int received = 0;
  sigwait(&stopSignals, &received);
  server.Stop();
  return 0;
}
