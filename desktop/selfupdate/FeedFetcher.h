#pragma once
// Fetches an update feed over HTTPS with Qt Network, bounded in size and time
// so that a huge, slow or silent server gives an answer, never a hang. Each
// redirect must lead to an address FeedAddress accepts (https, or http on
// this machine). The answer comes on the main thread.
//
//   FeedFetcher fetcher;
//   fetcher.fetch(address.url, [](std::optional<std::string> body, std::string error) { ... });
#include <QObject>
#include <QPointer>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace korvane::desktop {

class FeedFetcher final : public QObject {
  Q_OBJECT
 public:
  struct Limits {
    std::size_t maxBytes = 1024 * 1024;
    std::chrono::milliseconds deadline = std::chrono::seconds(20);  // for the whole exchange
    int maxRedirects = 5;
  };
  // body when the server answered 2xx within the limits; else error says why.
  using Done = std::function<void(std::optional<std::string> body, std::string error)>;

  explicit FeedFetcher(Limits limits, QObject* parent = nullptr);
  explicit FeedFetcher(QObject* parent = nullptr) : FeedFetcher(Limits(), parent) {}
  ~FeedFetcher() override;

  // One fetch at a time: a new one cancels the one running (whose done is not called).
  void fetch(const std::string& url, Done done);
  void cancel();

 private:
  void finish(std::optional<std::string> body, std::string error);

  Limits limits_;
  QNetworkAccessManager* network_;
  QTimer* deadline_;
  QPointer<QNetworkReply> reply_;
  std::string body_;
  std::string url_;
  Done done_;
};

}  // namespace korvane::desktop
