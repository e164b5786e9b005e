#include "app/qt/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace qlm {

bool InstallQtTranslations(QCoreApplication& app) {
  // Owned by the application, which keeps using it until it goes.
  auto* translator = new QTranslator(&app);
  // "qt_zh_CN.qm" is Qt's catalogue of catalogues: it loads qtbase_zh_CN.qm
  // and the translations of the other modules beside it.
  if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qt"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  return QCoreApplication::installTranslator(translator);
}

}  // namespace qlm
