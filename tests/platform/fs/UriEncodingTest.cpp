/*
 * Checks percent encoding of paths and the file URIs built on it, in both directions. Paths are
 * treated as plain bytes, so text that is not UTF-8 must survive too, while broken escapes, NUL
 * bytes and foreign hosts are refused.
 */
#include "platform/fs/UriEncoding.h"

#include <gtest/gtest.h>

using namespace korvane::fs;

TEST(UriEncoding, EncodesEveryByteOutsideTheUnreservedSet) {
  struct Case {
    std::string path, encoded;
  };
  // The percent sign is encoded as well (%25), or a name containing "%" would decode to something
  // else.
  const Case cases[] = {
      {"/home/a/plain-name_1.~txt", "/home/a/plain-name_1.~txt"},
      {"/a b/%c", "/a%20b/%25c"},
      {"/\xC3\xBC", "/%C3%BC"},        // UTF-8
      {"/bad\xFF\xFE", "/bad%FF%FE"},  // not UTF-8
      {"/line\nbreak:colon#?", "/line%0Abreak%3Acolon%23%3F"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(percentEncodePath(c.path), c.encoded);
    EXPECT_EQ(percentDecode(c.encoded), c.path);
  }
}

TEST(UriEncoding, DecodingRejectsBrokenEscapes) {
  // A decoded NUL would end the path early in a system call: "/a%00/b" would open /a.
  for (const char* bad : {"%", "%4", "a%zz", "%G0", "/a%00/b"}) EXPECT_FALSE(percentDecode(bad).has_value()) << bad;
  EXPECT_EQ(percentDecode("%2f%2F"), "//");
}

TEST(UriEncoding, RawNulIsRefusedLikeTheEncodedOne) {
  using namespace std::string_literals;
  for (const std::string& bad : {"/a\0/b"s, "\0"s, "/a/b\0"s}) {
    EXPECT_FALSE(percentDecode(bad).has_value()) << bad.size();
    EXPECT_FALSE(pathOfFileUri("file://" + bad).has_value()) << bad.size();
  }
}

TEST(UriEncoding, FileUrisRoundTrip) {
  EXPECT_EQ(fileUri("/tmp/x y\xFF"), "file:///tmp/x%20y%FF");
  EXPECT_EQ(pathOfFileUri("file:///tmp/x%20y%FF"), "/tmp/x y\xFF");
  // The scheme is matched in any letter case, and localhost means the same as no host.
  EXPECT_EQ(pathOfFileUri("FILE://localhost/etc/hosts"), "/etc/hosts");
  EXPECT_FALSE(pathOfFileUri("file://otherhost/etc/hosts").has_value());
  EXPECT_FALSE(pathOfFileUri("korvane://update").has_value());
  EXPECT_FALSE(pathOfFileUri("file:///home/u/Documents%00/../x").has_value());
}
