/*
 * Runs one GET at a time and ends it through finish, whichever comes first: the deadline, a
 * refused redirect, too many bytes, a network error or a complete body. fetch drops the old
 * exchange, stores url_, body_ and done_, then connects the new reply's signals. Chunks gather in
 * body_ until the finished signal hands it over. finish takes done_ out and cancels before it
 * calls, so one fetch is answered at most once.
 */
#include "desktop/selfupdate/FeedFetcher.h"

#include "core/selfupdate/FeedAddress.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <cstdio>

namespace korvane::desktop {

FeedFetcher::FeedFetcher(Limits limits, QObject* parent)
    : QObject(parent), limits_(limits), network_(new QNetworkAccessManager(this)), deadline_(new QTimer(this)) {
  deadline_->setSingleShot(true);
  connect(deadline_, &QTimer::timeout, this, [this] {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", static_cast<double>(limits_.deadline.count()) / 1000.0);
    finish(std::nullopt, "the update feed at " + url_ + " did not answer within " + seconds + " s");
  });
}

FeedFetcher::~FeedFetcher() { cancel(); }

void FeedFetcher::cancel() {
  deadline_->stop();
  done_ = {};
  if (reply_) {
    // Disconnecting comes first because abort() emits finished, and that handler would report an
    // error for a fetch that was cancelled. deleteLater is needed since cancel can run inside one
    // of the reply's own signals.
    reply_->disconnect(this);
    reply_->abort();
    reply_->deleteLater();
  }
  reply_ = nullptr;
}

void FeedFetcher::finish(std::optional<std::string> body, std::string error) {
  // Moved out before cancel() clears done_, and called last, when no reply or timer is left, so
  // the callback may start another fetch.
  Done done = std::move(done_);
  cancel();
  if (done) done(std::move(body), std::move(error));
}

void FeedFetcher::fetch(const std::string& url, Done done) {
  cancel();
  url_ = url;
  body_.clear();
  done_ = std::move(done);
  QNetworkRequest request(QUrl(QString::fromStdString(url), QUrl::StrictMode));
  // Under this policy Qt holds each redirect until redirectAllowed is emitted, which the
  // redirected handler does only for an accepted address.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
  request.setMaximumRedirectsAllowed(limits_.maxRedirects);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setRawHeader("Accept", "application/rss+xml, application/xml;q=0.9, application/json;q=0.9, */*;q=0.1");
  request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Korvane/" KORVANE_VERSION));
  // Qt's timeout counts time without progress, so a server that trickles bytes could outlast it;
  // deadline_ bounds the exchange as a whole.
  request.setTransferTimeout(static_cast<int>(limits_.deadline.count()));
  reply_ = network_->get(request);
  deadline_->start(limits_.deadline);

  auto tooLarge = [this] {
    finish(std::nullopt, "the update feed at " + url_ + " is larger than " + std::to_string(limits_.maxBytes / 1024) +
                             " KiB; it is not read");
  };
  connect(reply_, &QNetworkReply::redirected, this, [this](const QUrl& target) {
    const std::string next = target.toString(QUrl::FullyEncoded).toStdString();
    const auto address = selfupdate::FeedAddress::fromSetting(next, false);
    if (!address.error.empty())
      return finish(std::nullopt, "the update feed redirected to a refused address: " + address.error);
    reply_->redirectAllowed();
  });
  connect(reply_, &QNetworkReply::metaDataChanged, this, [this, tooLarge] {
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    // Refuses early, before the body arrives. A reply without a Content-Length passes here and is
    // stopped by the byte count in readyRead.
    if (length.isValid() && length.toULongLong() > limits_.maxBytes) tooLarge();
  });
  connect(reply_, &QNetworkReply::readyRead, this, [this, tooLarge] {
    const QByteArray chunk = reply_->readAll();
    // Tested before appending, so body_ never grows past maxBytes; a body of exactly maxBytes is
    // accepted.
    if (body_.size() + static_cast<std::size_t>(chunk.size()) > limits_.maxBytes) return tooLarge();
    body_.append(chunk.constData(), static_cast<std::size_t>(chunk.size()));
  });
  connect(reply_, &QNetworkReply::finished, this, [this] {
    const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply_->error() != QNetworkReply::NoError) {
      std::string why = reply_->errorString().toStdString();
      // With an HTTP status the server's own words replace Qt's text, as in "it answered 404 Not
      // Found"; status 0 means no HTTP answer came.
      if (status != 0)
        why = "it answered " + std::to_string(status) + " " +
              reply_->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().toStdString();
      return finish(std::nullopt, "the update feed at " + url_ + " could not be fetched: " + why);
    }
    const QByteArray rest = reply_->readAll();
    if (body_.size() + static_cast<std::size_t>(rest.size()) > limits_.maxBytes)
      return finish(std::nullopt, "the update feed at " + url_ + " is too large; it is not read");
    body_.append(rest.constData(), static_cast<std::size_t>(rest.size()));
    finish(std::move(body_), {});
  });
}

}  // namespace korvane::desktop
