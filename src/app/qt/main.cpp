// quillmarsh: the program. Reads the command line, creates the process-wide
// objects, loads the main window (whose "created" handler asks for the
// language and region) and runs the event loop until the process is ended.
#include "app/command_line.h"
#include "app/identity.h"
#include "app/qt/main_window.h"
#include "app/qt/qt_translations.h"
#include "app/startup.h"
#include "listtools/list_tools_cache.h"

#include <QApplication>

#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr char kProgramName[] = "quillmarsh";
// Exit code of a command line that cannot be used.
constexpr int kUsageError = 2;

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
  const qlm::CommandLine line = qlm::ParseCommandLine(arguments);
  // --help and --version answer before any window exists, so they work
  // without a display.
  switch (line.action) {
    case qlm::CommandLine::Action::Help:
      // Names the folder a run would use, without creating it.
      std::cout << qlm::UsageText(kProgramName,
                                  qlm::DescribeDataFolder(qlm::ChooseDataFolder(qlm::SystemDataFolderInputs())));
      return 0;
    case qlm::CommandLine::Action::Version:
      std::cout << qlm::VersionNotice(kProgramName);
      return 0;
    case qlm::CommandLine::Action::Error:
      std::cerr << kProgramName << ": " << line.error << "\nTry '" << kProgramName << " --help'.\n";
      return kUsageError;
    case qlm::CommandLine::Action::Run:
      break;
  }
  std::string error;
  const std::filesystem::path dataFolder = qlm::ResolveDataFolder(line.dataDir, &error).folder;
  if (dataFolder.empty()) {
    std::cerr << kProgramName << ": " << error << "\n";
    return line.dataDir.empty() ? 1 : kUsageError;
  }

  // Qt gets only the program's name: none of its own options (-platform,
  // -style, ...) may change what the program does from the command line.
  int qtArgc = 1;
  char* qtArgv[] = {argc > 0 ? argv[0] : const_cast<char*>(kProgramName), nullptr};
  QApplication app(qtArgc, qtArgv);
  // Lower case: QStandardPaths::AppDataLocation is then the user's data
  // folder that ChooseDataFolder names ($XDG_DATA_HOME/quillmarsh). No
  // display name: Qt would add it to every window's title.
  QApplication::setApplicationName(QString::fromUtf8(qlm::kUserDataFolderName.data(),
                                                     static_cast<qsizetype>(qlm::kUserDataFolderName.size())));
  // The desktop entry's name: on Wayland it is the window's app id, which
  // finds the entry's icon and name for the running window.
  QApplication::setDesktopFileName(QString::fromUtf8(qlm::kAppId.data(), static_cast<qsizetype>(qlm::kAppId.size())));
  QApplication::setApplicationVersion(QString::fromUtf8(qlm::kVersionText.data(),
                                                        static_cast<qsizetype>(qlm::kVersionText.size())));
  if (!qlm::InstallQtTranslations(app)) {
    std::cerr << kProgramName << ": Qt's Chinese translations are missing (qt6-translations-l10n); "
              << "its dialogs' buttons stay English\n";
  }

  std::vector<std::string> warnings;
  // A history that cannot be kept says so in the window and why here.
  qlm::PriceHistoryOptions historyOptions;
  historyOptions.offLog = qlm::LineLog(std::cerr, kProgramName);
  std::unique_ptr<qlm::ProcessObjects> objects = qlm::CreateProcessObjects(dataFolder, &warnings, std::move(historyOptions));
  for (const std::string& warning : warnings) std::cerr << kProgramName << ": " << warning << "\n";
  // The window shows its own messages; why a request got no answer goes to
  // standard error for whoever looks.
  objects->state.network.failureLog = qlm::LineLog(std::cerr, kProgramName);
  objects->log = qlm::LineLog(std::cerr, kProgramName);

  // The first pinyin look-up builds ICU's Han-Latin rules (about 200 ms);
  // build them and the per-character tables while the chooser is up, so
  // the first sort by name does not freeze the window. Stopped and joined
  // before the objects go.
  std::jthread chineseWarmUp([](std::stop_token stop) { qlm::WarmUpChineseText(stop); });

  qlm::MainWindow window(*objects);
  window.Start();
  return QApplication::exec();
}
