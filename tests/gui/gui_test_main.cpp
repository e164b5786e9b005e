// The GUI tests run GoogleTest inside a QApplication on the offscreen
// platform, so they need no display and never show a window to a person.
// Qt's own texts are translated into Chinese as in the program.
#include <gtest/gtest.h>

#include "app/qt/qt_translations.h"

#include <QApplication>
#include <QByteArray>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
  QApplication app(argc, argv);
  // As the program does, so dialogs show what a person sees.
  qlm::InstallQtTranslations(app);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
