// "Check for Updates…" in the real window offscreen, against a feed served
// over loopback HTTP: what the feed answers is said in the console and the
// status line, a found version with its page, a failure with its reason.
#include <QAction>
#include <QLabel>
#include <QPlainTextEdit>

#include "app/AppComposition.h"
#include "app/qt/ActionTable.h"
#include "app/qt/MainWindow.h"
#include "core/selfupdate/FeedAddress.h"
#include "core/selfupdate/UpdateSettings.h"
#include "platform/base/StringTable.h"
#include "tests/app/WindowFixture.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/QtEventLoop.h"

using namespace korvane;
using app::Command;

namespace {

// The window's own version is 0.1.0.
const char* kNewer = R"(<?xml version="1.0"?>
<rss version="2.0" xmlns:u="http://example.org/ns/update"><channel>
  <item><title>Korvane 0.2</title><link>https://example.org/korvane/0.2</link>
    <u:version>0.2.0</u:version><u:shortVersionString>0.2</u:shortVersionString></item>
</channel></rss>)";
// Carries the same version as the window, 0.1.0, so there is nothing newer to offer.
const char* kSame = R"(<?xml version="1.0"?>
<rss version="2.0" xmlns:u="http://example.org/ns/update"><channel>
  <item><title>Korvane 0.1</title><u:version>0.1.0</u:version></item>
</channel></rss>)";

// Adds a folder of feed files and a helper that makes one complete check, so that a test can run
// several checks in a row against the same window.
class CheckForUpdatesTest : public test::WindowFixture {
 protected:
  // Runs the menu command and waits until the console has grown.
  std::string checkFrom(app::AppComposition& app, const std::string& feed) {
    // The address is stored before the command is triggered, and each call replaces the one
    // before, so a single window can be pointed at different feeds.
    app.controller().utils().setPreference(plist::Value(feed), selfupdate::kFeedAddressKey);
    // Without clearing, text left by the previous check would satisfy the first wait at once and
    // be returned along with the new answer.
    app.window().console()->clear();
    app.actions().action(Command::CheckForUpdates)->trigger();
    EXPECT_TRUE(test::spinUntil([&] { return !app.window().console()->toPlainText().isEmpty(); }));
    // Text in the console does not prove that the check is over. Waiting for checking() to turn
    // false keeps the next call from starting while this one still runs.
    EXPECT_TRUE(test::spinUntil([&] { return !app.controller().applicationUpdates().checking(); }));
    return app.window().console()->toPlainText().toStdString();
  }
  std::string statusOf(app::AppComposition& app) { return app.window().statusLine()->text().toStdString(); }

  test::TempDir site_;
};

}  // namespace

// Looks at the command twice: disabled in a window that is still starting, then enabled in a
// running one. The running window then makes four checks in turn, and the server's request list
// shows which of them went out.
TEST_F(CheckForUpdatesTest, TheHelpMenuCommandWaitsForStartUpThenSaysTheFeedsAnswer) {
  test::writeFile(site_ / "newer.xml", kNewer);
  test::writeFile(site_ / "same.xml", kSame);
  // Serves what lies in site_; "missing.xml" is deliberately never written there, which gives the
  // failing answer further down.
  test::LoopbackHttpServer server(site_.path());

  auto starting = compose();
  QAction* command = starting->actions().action(Command::CheckForUpdates);
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->text(), QString::fromStdString(strings::text("MENU_CHECK_FOR_UPDATES")));
  EXPECT_TRUE(starting->commandContext().startingUp);
  EXPECT_FALSE(command->isEnabled()) << "not while starting up";
  // The first composition is released before the second is made, so the two never exist together.
  // command belonged to the first and must be fetched again before use.
  starting.reset();

  auto app = composeRunning();
  command = app->actions().action(Command::CheckForUpdates);
  // Enabling may take some turns of the event loop after start-up, so the state is waited for
  // instead of read once.
  EXPECT_TRUE(test::spinUntil([&] { return command->isEnabled(); }));

  EXPECT_EQ(checkFrom(*app, server.url("newer.xml")), "Korvane 0.2 is available: https://example.org/korvane/0.2\n");
  // The status line shows the same sentence as the console, but without the closing line feed.
  EXPECT_EQ(statusOf(*app), "Korvane 0.2 is available: https://example.org/korvane/0.2");

  EXPECT_EQ(checkFrom(*app, server.url("same.xml")), strings::text("APP_UP_TO_DATE"));

  const std::string missing = checkFrom(*app, server.url("missing.xml"));
  // rfind() with position 0 can match only at the start, so this tests the prefix and leaves the
  // reason after it free. The next line then asks for the HTTP status within that reason.
  EXPECT_EQ(missing.rfind("Could not check for a new version of Korvane: ", 0), 0u) << missing;
  EXPECT_NE(missing.find("404"), std::string::npos) << missing;

  const std::string noFeed = checkFrom(*app, "");
  EXPECT_EQ(noFeed, strings::text("APP_UPDATE_NO_FEED"));
  // The comparison above would also hold if both texts were empty, so this makes sure the user is
  // told something.
  EXPECT_FALSE(noFeed.empty());
  EXPECT_EQ(noFeed.find("SelfUpdateFeedURL"), std::string::npos) << "a setting's key is no text for the user";
  // The comparison is exact in number and order: the three named feeds were fetched once each, and
  // the fourth check sent no request to the server.
  EXPECT_EQ(server.requests(), (std::vector<std::string>{"GET /newer.xml", "GET /same.xml", "GET /missing.xml"}));
  // Nobody switched automatic checks on: only the user's checks reached the feed.
  EXPECT_FALSE(app->controller().utils().preferences().boolForKey(selfupdate::kAutomaticChecksKey));
}
