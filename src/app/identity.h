#pragma once
// Who the program is: what --version and the About box say, and what the
// package's files (LICENSE, packaging/) say too; tests/package/check_identity.sh
// checks that they agree.
#include <string_view>

namespace qlm {

inline constexpr std::string_view kProgramName = "Quillmarsh";
// The AppStream id. The desktop entry and the icon carry it as their name,
// so that a desktop matches a running window to its menu entry.
inline constexpr std::string_view kAppId = "io.github.quillmarsh.Quillmarsh";
inline constexpr std::string_view kCopyright = "Copyright (c) 2026 the Quillmarsh authors";
// SPDX name of the licence in LICENSE.
inline constexpr std::string_view kLicence = "MIT";
inline constexpr std::string_view kHomeAddress = "https://github.com/quillmarsh/quillmarsh";
inline constexpr std::string_view kBugAddress = "https://github.com/quillmarsh/quillmarsh/issues";

}  // namespace qlm
