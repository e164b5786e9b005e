#pragma once
// Qt's own texts (the buttons of its dialogs, the whole file dialog) in the
// window's language. The program's own texts are Chinese already; without
// this, Qt's would be English beside them.
class QCoreApplication;

namespace qlm {

// Installs Qt's translations for zh_CN ("qtbase_zh_CN.qm" and the rest of
// "qt_zh_CN.qm" from Qt's translations folder; Debian's qt6-translations-l10n)
// into `app`, whatever the user's locale: the window is Chinese. False when
// they are missing; Qt's texts then stay English.
bool InstallQtTranslations(QCoreApplication& app);

}  // namespace qlm
