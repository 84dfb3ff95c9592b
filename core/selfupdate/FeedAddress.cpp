/*
 * Turns the text of the feed setting into either an address ready to fetch or a one-line reason
 * why it cannot be used, and tests the page addresses that feeds carry. Both checks insist on
 * printable ASCII and read the host through hostOf, so they judge hosts and user names alike. The
 * setting's checks run in a fixed order and the first to fail supplies the error; only an accepted
 * setting gets query parameters.
 */
#include "core/selfupdate/FeedAddress.h"

#include <algorithm>
#include <cctype>

namespace korvane::selfupdate {
namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

bool printableWithoutSpaces(const std::string& text) {
  // Bytes from 0x80 up fail whether char is signed or not. Empty text passes, so callers need
  // their own test for it.
  return std::all_of(text.begin(), text.end(), [](char c) { return c > 0x20 && c < 0x7f; });
}

// The host of "scheme://authority/..." (without a port), lower-cased; the
// authority itself through hasUserInfo.
std::string hostOf(const std::string& url, std::size_t afterScheme, bool& hasUserInfo) {
  // An '@' or ':' in the path or query must not be read as part of the authority, so that is cut
  // off first.
  const auto end = url.find_first_of("/?#", afterScheme);
  const std::string authority = url.substr(afterScheme,
                                           end == std::string::npos ? std::string::npos : end - afterScheme);
  hasUserInfo = authority.find('@') != std::string::npos;
  // An IPv6 host has colons of its own, so it is taken up to its bracket: "[::1]:8080" gives
  // "[::1]". An unclosed bracket gives an empty host, which both callers refuse.
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    return close == std::string::npos ? std::string() : lower(authority.substr(0, close + 1));
  }
  // With a user name present this is the text before the first colon, not the host, so the result
  // counts only while hasUserInfo is false.
  return lower(authority.substr(0, authority.find(':')));
}

bool isLoopback(const std::string& host) {
  if (host == "localhost" || host == "[::1]") return true;
  // The prefix alone would also accept a name such as "127.example"; digits and exactly three dots
  // are required as well.
  if (!host.starts_with("127.")) return false;
  int dots = 0;
  for (char c : host) {
    if (c == '.')
      ++dots;
    else if (!std::isdigit(static_cast<unsigned char>(c)))
      return false;
  }
  return dots == 3;
}

// RFC 3986: everything but the unreserved characters as %XX.
std::string percentEncoded(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string encoded;
  // Unsigned, so that bytes above 0x7f index the hex table correctly. Text is encoded byte by
  // byte: a space (0x20) becomes "%20".
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      encoded.push_back(static_cast<char>(c));
    } else {
      encoded.push_back('%');
      encoded.push_back(hex[c >> 4]);
      encoded.push_back(hex[c & 15]);
    }
  }
  return encoded;
}

}  // namespace

FeedAddress FeedAddress::fromSetting(const std::string& setting, bool includeBeta) {
  return fromSetting(setting, includeBeta, {});
}

FeedAddress FeedAddress::fromSetting(const std::string& setting, bool includeBeta, const QueryParameters& query) {
  auto refuse = [&](const std::string& why) {
    return FeedAddress{{}, "the update feed address \"" + setting + "\" " + why};
  };
  if (setting.empty()) return {{}, "no update feed address is set"};
  if (!printableWithoutSpaces(setting)) return refuse("holds spaces or characters an address cannot hold");
  // Without "://" the whole setting becomes the scheme, so a bare "https" would pass by name; the
  // next condition therefore tests the separator too.
  const std::string scheme = lower(setting.substr(0, setting.find("://")));
  if (setting.find("://") == std::string::npos || (scheme != "https" && scheme != "http"))
    return refuse("is not an https address");
  bool hasUserInfo = false;
  const std::string host = hostOf(setting, scheme.size() + 3, hasUserInfo);
  if (host.empty()) return refuse("names no host");
  // Must come before the loopback test, which would otherwise judge a user name as if it were the
  // host.
  if (hasUserInfo) return refuse("holds a user name; the feed must be public");
  if (scheme == "http" && !isLoopback(host)) return refuse("is plain http; only https is fetched");

  QueryParameters parameters;
  if (includeBeta) parameters.emplace_back("beta", "true");
  parameters.insert(parameters.end(), query.begin(), query.end());
  std::string url = setting;
  if (!parameters.empty()) {
    // Parameters go in front of the fragment, because nothing after '#' is sent to a server.
    const auto fragment = url.find('#');
    std::string tail = fragment == std::string::npos ? std::string() : url.substr(fragment);
    url = url.substr(0, fragment);
    // With beta, "/feed" becomes "/feed?beta=true", "/feed?a=1#top" becomes
    // "/feed?a=1&beta=true#top", and "/feed?" needs no separator.
    url += (url.find('?') == std::string::npos ? "?" : url.back() == '?' || url.back() == '&' ? "" : "&");
    for (std::size_t i = 0; i < parameters.size(); ++i) {
      if (i > 0) url += "&";
      url += percentEncoded(parameters[i].first) + "=" + percentEncoded(parameters[i].second);
    }
    url += tail;
  }
  return {url, {}};
}

bool isOpenableInfoUrl(const std::string& url) {
  if (!printableWithoutSpaces(url) || lower(url.substr(0, 8)) != "https://") return false;
  bool hasUserInfo = false;
  return !hostOf(url, 8, hasUserInfo).empty() && !hasUserInfo;
}

}  // namespace korvane::selfupdate
