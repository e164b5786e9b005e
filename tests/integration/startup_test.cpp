// The whole start-up against the store simulator with the in-memory window:
// the settings file pointing at the simulator, the chooser's answer, the
// notice, the on-sale feed and the catalogue worker, up to the final caption.
#include "app/startup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "window/memory_toolkit.h"
#include "window/window_layout.h"
#include "store_server.h"
#include "test_support.h"

namespace qlm {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class StartupAgainstSimulatorTest : public ::testing::Test {
 protected:
  // Builds a simulator with 120 offers and the given notice, then writes QLM.ini with StoreApi and
  // Maker both set to the simulator's base URL. The file has to exist before CreateProcessObjects
  // reads the data directory, so the objects see the simulator.
  void StartServer(std::optional<std::string> notice) {
    sim::StoreServerOptions options;
    options.offers = 120;
    options.notice = std::move(notice);
    server = std::make_unique<sim::StoreServer>(options);
    std::string error;
    ASSERT_TRUE(server->Start(&error)) << error;
    // The base URL is read from the running server, so this comes after Start.
    test::WriteFileBytes(data / "QLM.ini", "[Endpoints]\r\nStoreApi=" + server->BaseUrl() +
                                               "\r\nMaker=" + server->BaseUrl() + "\r\n");
    objects = CreateProcessObjects(data.path());
    ui.SetWaitsSkipped(true);
  }

  // Created, then first activated; returns when the catalogue worker is done.
  void RunStartUp() {
    // The created handler runs before the first-activated one, as in a real start. The second
    // handler hands back the catalogue worker, whose thread is then joined.
    OnMainWindowCreated(objects->state, ui, objects->highlightTargets);
    CatalogueWorkerThread worker = OnMainWindowFirstActivated(objects->state, ui);
    // Joining first means Finished and every later look at ui or the server's requests see all of
    // the worker's work.
    worker.thread.join();
    ASSERT_TRUE(worker.Finished());
  }

  // Paths in arrival order, without their queries, since a recorded request keeps the query apart
  // from the path.
  std::vector<std::string> RequestedPaths() const {
    std::vector<std::string> paths;
    for (const sim::RecordedRequest& request : server->Requests()) paths.push_back(request.path);
    return paths;
  }

  // Temporary data directory that holds the QLM.ini written by StartServer.
  test::TempDir data;
  std::unique_ptr<sim::StoreServer> server;
  std::unique_ptr<ProcessObjects> objects;
  // In-memory window shared by the created and first-activated handlers, and read back by the
  // checks.
  MemoryToolkit ui;
};

TEST_F(StartupAgainstSimulatorTest, TraditionalChineseHongKongLoadsThatCatalogue) {
  StartServer(std::nullopt);
  // The chooser's answer is queued before start-up and leads to the HK zh_TW catalogue path
  // checked below.
  ui.SetNextChooserOutcome({"繁中", "香港"});
  RunStartUp();

  const std::vector<std::string> paths = RequestedPaths();
  // Checked as an assertion so front() and back() are never called on an empty list.
  ASSERT_FALSE(paths.empty());
  EXPECT_EQ(paths.front(), "/Tarnwick/QLMPatch.cfg");
  EXPECT_EQ(paths.back(), "/supercat/HK/zh_TW/supercat-PCWIN_MAC-HK-zh_TW.json.gz");
  // The feed's pages all come before the catalogue.
  for (std::size_t i = 1; i + 1 < paths.size(); ++i) EXPECT_EQ(paths[i], "/xsearch/store/zh_tw/usa/products") << i;

  EXPECT_GT(ui.List().RowCount(), 0);
  // The caption is only checked at its start and for the on-sale total taken from the state.
  EXPECT_THAT(ui.Text(kMainWindow), StartsWith("Quillmarsh Ver.1.3.9  -  游戏本体:"));
  EXPECT_THAT(ui.Text(kMainWindow), HasSubstr(" 正在打折:" + objects->state.OnSaleTotal()));
  EXPECT_TRUE(ui.IsEnabled(kMainWindow));
  EXPECT_TRUE(ui.EndRequests().empty());
  // No notice is published: the 404 shows nothing.
  for (const ShownMessage& message : ui.Messages()) EXPECT_NE(message.title, "Announcement");
}

// No chooser outcome is queued, so start-up falls back to TW with en_TW.
TEST_F(StartupAgainstSimulatorTest, ClosedChooserLoadsTheEnglishTaiwanCatalogue) {
  StartServer(std::nullopt);
  RunStartUp();
  EXPECT_EQ(RequestedPaths().back(), "/supercat/TW/en_TW/supercat-PCWIN_MAC-TW-en_TW.json.gz");
  EXPECT_GT(ui.List().RowCount(), 0);
}

// The message shows a current-version line and a blank line before the notice text, exactly as
// served.
TEST_F(StartupAgainstSimulatorTest, PublishedNoticeIsShownFirst) {
  StartServer("Quillmarsh 新版本 1.4.0\r\nhttps://example.invalid/");
  ui.SetNextChooserOutcome({"英文", "美国"});
  RunStartUp();

  const std::vector<ShownMessage> messages = ui.Messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.front(),
            (ShownMessage{"Announcement", "当前版本: 1.3.9\r\n\r\nQuillmarsh 新版本 1.4.0\r\nhttps://example.invalid/"}));
  EXPECT_EQ(RequestedPaths().back(), "/supercat/US/en_US/supercat-PCWIN_MAC-US-en_US.json.gz");
}

// The first half serves a notice without the version marker. The second half puts that marker in
// the text, but a 500 on the notice path keeps any body from counting.
TEST_F(StartupAgainstSimulatorTest, NoticeWithoutVersionOrFromAFailingServerShowsNothing) {
  StartServer("Nothing to say");
  OnMainWindowCreated(objects->state, ui, objects->highlightTargets);
  EXPECT_TRUE(ui.Messages().empty());

  sim::Fault fault;
  fault.status = 500;
  server->SetNotice("版本 error page");
  server->InjectFault("/Tarnwick/QLMPatch.cfg", fault);
  // A fresh window, so messages left by the first call can't hide or fake a result.
  MemoryToolkit again;
  OnMainWindowCreated(objects->state, again, objects->highlightTargets);
  EXPECT_TRUE(again.Messages().empty());
}

}  // namespace
}  // namespace qlm
