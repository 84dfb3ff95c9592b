// The stored form of the source list, damaged and hostile values included,
// and the names and paths the window shows and takes from drops.
#include "app/logic/sources/SourceItems.h"

#include "core/prefs/KVPreferenceKeys.h"
#include "platform/base/Paths.h"

#include <gtest/gtest.h>

using namespace korvane;
using app::SourceItem;
namespace items = app::source_items;

namespace {

// One list element as the preferences hold it. The argument is a plist::Value rather than a
// string, so a test can also give the name a wrong type.
plist::Value record(plist::Value name) { return plist::Value(plist::Dictionary{{"name", std::move(name)}}); }

}  // namespace

TEST(SourceItems, DamagedElementsAreKeptButNotReadable) {
  // The byte E9 with nothing after it is not valid UTF-8, so the array below carries this path as
  // data, not as text.
  const std::string latin1 = "/srv/caf\xE9";
  const plist::Value stored(plist::Array{
      record("~/Documents"),
      plist::Value(42),                                               // not a record
      record(plist::Value(3.5)),                                      // a name of the wrong type
      plist::Value(plist::Dictionary{{"other", plist::Value("x")}}),  // no name
      record(""),                                                     // empty
      record(std::string("/a\0b", 4)),                                // a NUL would shorten the path
      record(plist::Value(plist::Data(latin1.begin(), latin1.end()))),
      record("-rf"),
      record("/tmp/line\nbreak"),
  });
  const auto decoded = items::decode(stored);
  ASSERT_EQ(decoded.size(), 9u);
  // In the order of the array above. A wrong type, a missing or empty name and a NUL make an
  // element unreadable; raw bytes, a leading dash and a line break do not.
  const std::vector<bool> readable = {true, false, false, false, false, false, true, true, true};
  for (std::size_t i = 0; i < decoded.size(); ++i) EXPECT_EQ(decoded[i].readable(), readable[i]) << i;
  EXPECT_EQ(*decoded[6].name, latin1);
  EXPECT_EQ(*decoded[7].name, "-rf");
  // Written back, nothing is lost or changed.
  EXPECT_EQ(items::encode(decoded), stored);
}

TEST(SourceItems, AValueThatIsNoListSurvivesUntilChanged) {
  // A stored value that is not an array becomes one unreadable item. Encoding that item gives back
  // the bare value, not an array around it, so 7 stays 7.
  for (const plist::Value& value : {plist::Value("just text"), plist::Value(7), plist::Value(plist::Dictionary{})}) {
    const auto decoded = items::decode(value);
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_FALSE(decoded[0].readable());
    EXPECT_EQ(items::encode(decoded), value);
  }
  // Nothing stored is different from something unreadable: it gives no items at all.
  EXPECT_TRUE(items::decode(std::nullopt).empty());
}

TEST(SourceItems, NamesThePreferencesCannotHoldAsTextAreStoredAsData) {
  const std::string home = paths::homeFolder();
  // The home folder is shortened to a tilde before the name is stored.
  EXPECT_EQ(SourceItem::forPath(home + "/Music").stored, record("~/Music"));
  EXPECT_EQ(SourceItem::forPath("/tmp/line\nbreak").stored, record("/tmp/line\nbreak"));
  // A lone E9 and the pair C0 AF (an overlong slash) are not UTF-8. The bell character is valid
  // UTF-8 but a control character, and goes the same way, unlike the line break above.
  for (const std::string& path :
       {std::string("/tmp/caf\xE9"), std::string("/tmp/bell\x07"), std::string("/tmp/\xC0\xAF")}) {
    const SourceItem item = SourceItem::forPath(path);
    const plist::Data* data = item.stored.find("name")->get<plist::Data>();
    // An assertion, not an expectation, because the next line reads through the pointer.
    ASSERT_NE(data, nullptr) << path;
    EXPECT_EQ(std::string(data->begin(), data->end()), path);
    EXPECT_EQ(items::decode(plist::Value(plist::Array{item.stored}))[0].name, path);
  }
}

TEST(SourceItems, NamesAreShownReadablyAndTheRootByItsLabel) {
  EXPECT_EQ(items::displayName("/", "Root FS"), "Root FS");
  EXPECT_EQ(items::displayName("/srv/data/", "R"), "data");
  // The tilde is expanded before the last component is taken, so both spellings of the home folder
  // show the same name.
  EXPECT_EQ(items::displayName("~", "R"), items::displayName(paths::homeFolder(), "R"));
  EXPECT_EQ(items::displayName("/tmp/a\nb", "R"), "a\\nb");
  EXPECT_EQ(items::displayName("/tmp/caf\xE9", "R"), "caf\\xE9");
  // Other control bytes appear as a backslash, an x and two capital hex digits, so 1b is shown as
  // 1B and no escape sequence reaches the window.
  EXPECT_EQ(items::displayName("/tmp/x\x1b[31mred", "R"), "x\\x1B[31mred");
  // Valid UTF-8 beyond ASCII passes through unescaped; only bytes that do not form characters,
  // like the E9 above, are spelt out.
  EXPECT_EQ(items::displayName("/tmp/\xC3\xA9t\xC3\xA9", "R"), "\xC3\xA9t\xC3\xA9");
}

TEST(SourceItems, UriListsGiveLocalPathsAsBytes) {
  const std::string list =
      "# a comment\r\nfile:///home/u/caf%E9\r\nfile://localhost/tmp/a%0Ab\r\nhttps://example.org/x\r\n"
      "file://otherhost/etc/passwd\r\nfile:///bad%zz\r\n\r\nfile:///tmp/-rf";
  // An empty host and localhost both mean this machine. The comment, the https address, the other
  // host, the bad escape and the blank line each drop out without stopping the rest, and the last
  // line counts although no line break ends it.
  EXPECT_EQ(items::pathsOfUriList(list), (std::vector<std::string>{"/home/u/caf\xE9", "/tmp/a\nb", "/tmp/-rf"}));
  EXPECT_TRUE(items::pathsOfUriList("text that is no uri list").empty());
}
