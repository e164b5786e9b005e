#pragma once
// The button "按钮3" ("关于"): the program's home page in the user's browser,
// or, when no home page is set, a plain-text About box.
#include <string>

#include "app/identity.h"
#include "state/app_state.h"
#include "window/toolkit.h"

namespace qlm {

inline constexpr std::string_view kAboutButton = "按钮3";
inline constexpr std::string_view kAboutTitle = "关于";

// The About box's text: name and version, copyright, licence, home page and
// bug tracker, then the data folder and every endpoint in use (an empty one
// shown as "(无)"), lines separated by "\r\n".
std::string AboutText(const AppState& state);

// Click handler of "按钮3": opens state.endpoints.homePage with
// Toolkit::OpenAddress when it is set; otherwise shows AboutText titled
// kAboutTitle. Runs on the user-interface thread.
void ShowAbout(const AppState& state, Toolkit& toolkit);

}  // namespace qlm
