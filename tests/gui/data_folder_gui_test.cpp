// The user's data folder that the programs work out without Qt is the one
// Qt's QStandardPaths::AppDataLocation names for the window program (whose
// application name main() sets to "quillmarsh").
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStandardPaths>

#include "app/data_folder.h"

namespace qlm {
namespace {

TEST(DataFolderGuiTest, TheUsersDataFolderIsQtsAppDataLocation) {
  const QString name = QCoreApplication::applicationName();
  const QString organisation = QCoreApplication::organizationName();
  QCoreApplication::setApplicationName(QString::fromUtf8(kUserDataFolderName.data(), kUserDataFolderName.size()));
  QCoreApplication::setOrganizationName(QString());
  const QString qt = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  QCoreApplication::setApplicationName(name);
  QCoreApplication::setOrganizationName(organisation);

  EXPECT_EQ(UserDataFolder(SystemDataFolderInputs()).string(), qt.toStdString());
}

}  // namespace
}  // namespace qlm
