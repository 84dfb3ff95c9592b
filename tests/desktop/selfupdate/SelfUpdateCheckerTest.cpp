/*
 * Runs the update checker against real HTTP servers on the loopback address and looks at the kind
 * of result and its error text. Plain files come from LoopbackHttpServer, which also records
 * requests; slow, endless and redirecting answers come from ScriptedHttpServer, whose scripts run
 * on the server's own thread. Every check goes through the fixture's check(), which pumps the Qt
 * loop until the callback has fired. The version given to the checker is the installed one,
 * against which the feed's entries are compared.
 */
#include "desktop/selfupdate/SelfUpdateChecker.h"

#include "tests/desktop/selfupdate/ScriptedHttpServer.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/QtEventLoop.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace korvane;
using namespace std::chrono_literals;
using desktop::SelfUpdateChecker;
using Kind = selfupdate::UpdateCheckResult::Kind;

namespace {

// Two releases, so that the beta switch changes the answer: 140 is open to everyone, 150 belongs
// to the beta channel.
const char* kAppcast = R"(<?xml version="1.0"?>
<rss version="2.0" xmlns:u="http://example.org/ns/update"><channel>
  <item><title>1.4</title><link>https://example.org/1.4</link><u:version>140</u:version></item>
  <item><title>1.5b1</title><u:channel>beta</u:channel><u:version>150</u:version></item>
</channel></rss>)";

// The page a redirect carries for browsers; never part of the feed.
const std::string kMoved = "<html><body>Moved</body></html>";

class SelfUpdateCheckerTest : public ::testing::Test {
 protected:
  void SetUp() override { test::qtApp(); }

  // The first expectation holds because the loop is not pumped between check() and that line: a
  // set answer would mean the callback ran inside the call. The 20 s wait is far above the 1.5 s
  // deadline used below, so a deadline error arrives well before the wait gives up.
  selfupdate::UpdateCheckResult check(SelfUpdateChecker& checker, const std::string& setting, bool beta) {
    std::optional<selfupdate::UpdateCheckResult> answer;
    checker.check(setting, beta, [&](const selfupdate::UpdateCheckResult& result) { answer = result; });
    EXPECT_FALSE(answer) << "the answer comes later, never inside check()";
    EXPECT_TRUE(test::spinUntil([&] { return answer.has_value(); }, 20s));
    return answer.value_or(selfupdate::UpdateCheckResult::failed("no answer"));
  }

  test::TempDir site;
};

}  // namespace

TEST_F(SelfUpdateCheckerTest, FindsANewerReleaseOverLoopbackHttpWithTheBetaParameter) {
  test::writeFile(site / "appcast.xml", kAppcast);
  test::writeFile(site / "feed.json", R"({"versions": [{"version": "141", "displayVersion": "1.4.1"}]})");
  test::LoopbackHttpServer server(site.path());
  SelfUpdateChecker checker("130");

  auto result = check(checker, server.url("appcast.xml"), false);
  ASSERT_EQ(result.kind, Kind::Found) << result.error;
  EXPECT_EQ(result.update->version, "140");
  EXPECT_EQ(result.update->infoUrl, "https://example.org/1.4");

  // With beta on, both entries count and 150 beats 140; with it off, 150 was passed over although
  // it is the higher number.
  result = check(checker, server.url("appcast.xml"), true);
  ASSERT_EQ(result.kind, Kind::Found) << result.error;
  EXPECT_EQ(result.update->version, "150");

  result = check(checker, server.url("feed.json"), false);
  ASSERT_EQ(result.kind, Kind::Found) << result.error;
  EXPECT_EQ(result.update->displayVersion, "1.4.1");

  // The installed version equals the highest in the feed, and equal is not newer.
  SelfUpdateChecker current("150");
  EXPECT_EQ(check(current, server.url("appcast.xml"), true).kind, Kind::NotFound);
  // The parameter is sent only for the two checks with beta on; the others ask for the bare path.
  EXPECT_EQ(server.requests(), (std::vector<std::string>{"GET /appcast.xml", "GET /appcast.xml?beta=true",
                                                         "GET /feed.json", "GET /appcast.xml?beta=true"}));
}

TEST_F(SelfUpdateCheckerTest, NoAddressFindsNoUpdateAndARefusedOneSaysWhy) {
  SelfUpdateChecker checker("130");
  // An empty setting is a normal state and gives NotFound, not Error. Plain http to another host
  // is refused, while the loopback addresses in the other tests are accepted over http.
  EXPECT_EQ(check(checker, "", true).kind, Kind::NotFound);
  const auto refused = check(checker, "http://updates.example.org/appcast.xml", false);
  EXPECT_EQ(refused.kind, Kind::Error);
  EXPECT_NE(refused.error.find("only https"), std::string::npos) << refused.error;
}

TEST_F(SelfUpdateCheckerTest, MissingHugeOrNonFeedAnswersAreErrors) {
  test::writeFile(site / "page.html", "<!DOCTYPE html><html><body>Welcome</body></html>");
  // 3 MiB is 3072 KiB, three times the limit that the error names.
  test::writeFile(site / "huge.xml", std::string(3 * 1024 * 1024, ' '));
  test::LoopbackHttpServer server(site.path());
  SelfUpdateChecker checker("130");
  // Pairs of a path and the words its error must contain, so that a failure for some other reason
  // does not pass.
  const std::pair<const char*, const char*> cases[] = {
      {"missing.xml", "404"}, {"page.html", "document type"}, {"huge.xml", "larger than 1024 KiB"}};
  for (const auto& [name, says] : cases) {
    const auto result = check(checker, server.url(name), false);
    EXPECT_EQ(result.kind, Kind::Error) << name;
    EXPECT_NE(result.error.find(says), std::string::npos) << name << ": " << result.error;
  }
}

TEST_F(SelfUpdateCheckerTest, ASlowOrEndlessServerIsCutOff) {
  // One byte every 100 ms: never silent long enough for an idle timeout.
  test::ScriptedHttpServer slow([](int connection, const std::string&, const std::function<bool()>& stopping) {
    if (!test::ScriptedHttpServer::send(connection, "HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\n\r\n<rss>"))
      return;
    while (!stopping() && test::ScriptedHttpServer::send(connection, " ")) std::this_thread::sleep_for(100ms);
  });
  // No length, and more bytes than any feed.
  test::ScriptedHttpServer endless([](int connection, const std::string&, const std::function<bool()>& stopping) {
    // With no Content-Length the size shows only by counting what arrives. At 64 KiB a block, the
    // 1024 KiB of the previous test are passed with the 17th block.
    if (!test::ScriptedHttpServer::send(connection, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n")) return;
    const std::string block(64 * 1024, ' ');
    while (!stopping() && test::ScriptedHttpServer::send(connection, block)) {
    }
  });
  desktop::FeedFetcher::Limits limits;
  // The deadline has to cover the whole fetch: at a byte every 100 ms, about 15 bytes arrive
  // before it strikes, and each one would restart an idle timer.
  limits.deadline = 1500ms;
  SelfUpdateChecker checker("130", limits);
  const auto start = std::chrono::steady_clock::now();
  auto result = check(checker, slow.url("/appcast.xml"), false);
  EXPECT_EQ(result.kind, Kind::Error);
  EXPECT_NE(result.error.find("did not answer within 1.5 s"), std::string::npos) << result.error;
  // The bound lies between the 1.5 s deadline and the 20 s wait in check(), leaving room for a
  // busy machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);

  result = check(checker, endless.url("/appcast.xml"), false);
  EXPECT_EQ(result.kind, Kind::Error);
  EXPECT_NE(result.error.find("larger than"), std::string::npos) << result.error;
}

TEST_F(SelfUpdateCheckerTest, ARedirectMustLeadToAnAcceptedAddress) {
  test::writeFile(site / "appcast.xml", kAppcast);
  test::LoopbackHttpServer files(site.path());
  const std::string moved = files.url("appcast.xml");
  // The script reads moved on the server's thread. Being declared after files and moved, this
  // server is destroyed first, and its thread is joined while both still exist.
  test::ScriptedHttpServer redirects([&](int connection, const std::string& head, const std::function<bool()>&) {
    // "/here" leads to the loopback file server and is followed; "/away" leads to plain http on
    // another host, which is refused just as if it had been the setting itself.
    const std::string target = head.starts_with("GET /away") ? "http://updates.example.invalid/appcast.xml" : moved;
    test::ScriptedHttpServer::send(connection, "HTTP/1.1 302 Found\r\nLocation: " + target +
                                                   "\r\nContent-Length: " + std::to_string(kMoved.size()) +
                                                   "\r\nConnection: close\r\n\r\n" + kMoved);
  });
  SelfUpdateChecker checker("130");
  auto result = check(checker, redirects.url("/here"), false);
  EXPECT_EQ(result.kind, Kind::Found) << result.error;

  result = check(checker, redirects.url("/away"), false);
  EXPECT_EQ(result.kind, Kind::Error);
  EXPECT_NE(result.error.find("redirected to a refused address"), std::string::npos) << result.error;
}
