/*
 * Builds the About text from the program's identity constants and the run's AppState, and handles
 * the About button: ShowAbout opens the configured home page when there is one and only otherwise
 * shows the assembled text in a message box.
 */
#include "app/about.h"

#include <string_view>

namespace qlm {
namespace {

void AppendLine(std::string& text, std::string_view label, std::string_view value) {
  text += "\r\n";
  text += label;
  text += ": ";
  // An empty value still gets its labelled line, shown as "(无)", so every endpoint appears whether
  // set or not.
  text += value.empty() ? std::string_view("(无)") : value;
}

}  // namespace

std::string AboutText(const AppState& state) {
  std::string text(kProgramName);
  if (!state.versionText.empty()) {
    text += ' ';
    text += state.versionText;
  }
  text += "\r\n";
  text += kCopyright;
  AppendLine(text, "许可证", kLicence);
  AppendLine(text, "主页", kHomeAddress);
  AppendLine(text, "问题反馈", kBugAddress);
  text += "\r\n";
  AppendLine(text, "数据文件夹", state.dataFolder.string());
  const EndpointSettings& endpoints = state.endpoints;
  AppendLine(text, "StoreApi", endpoints.storeApi);
  AppendLine(text, "StoreWeb", endpoints.storeWeb);
  AppendLine(text, "RateProvider1", endpoints.rateProvider1);
  AppendLine(text, "RateProvider2", endpoints.rateProvider2);
  AppendLine(text, "Maker", endpoints.maker);
  AppendLine(text, "HomePage", endpoints.homePage);
  AppendLine(text, "CaFile", endpoints.caFile);
  return text;
}

void ShowAbout(const AppState& state, Toolkit& toolkit) {
  // A set home page wins outright; the text box is only the fallback.
  if (!state.endpoints.homePage.empty()) {
    toolkit.OpenAddress(state.endpoints.homePage);
    return;
  }
  toolkit.ShowMessage(AboutText(state), kAboutTitle);
}

}  // namespace qlm
