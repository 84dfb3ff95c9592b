/*
 * Checks that file paths, which may hold bytes that are not valid text, come back unchanged from a
 * property list. pathValue picks the stored form, a string or data, and pathInRecord and
 * pathFromValue must undo either one. The tests go from the value through the XML writer and
 * reader, then to input the readers must refuse, and last through a UserDefaults commit to a file
 * that a second instance opens.
 */
#include "platform/plist/PathValue.h"

#include <gtest/gtest.h>

#include "platform/plist/PlistFile.h"
#include "platform/plist/PlistXml.h"
#include "platform/prefs/UserDefaults.h"
#include "tests/platform/plist/PlistPrinting.h"
#include "tests/support/TempDir.h"

using namespace korvane;
using namespace korvane::plist;

namespace {

struct PathCase {
  std::string path;
  bool asText;  // stored as text, so other tools read it as before
};

// Newline, tab and carriage return are control characters XML 1.0 can carry, so that path stays
// text, while \x07 and \x1B push a path into data although both are valid UTF-8.
const PathCase kPaths[] = {
    {"~/Documents", true},
    {"/home/u/caf\xC3\xA9 \xF0\x9F\x98\x80", true},
    {"/home/u/line\nbreak\tand\rreturn", true},
    {"/home/u/\xFF\xFE latin-1", false},  // not UTF-8
    {"/home/u/caf\xE9", false},           // Latin-1 "é"
    {"/home/u/\xC0\xAF", false},          // overlong "/"
    {"/home/u/\xED\xA0\x80", false},      // a surrogate
    {"/home/u/bell\x07", false},          // a control character XML cannot carry
    {"~/\x1B[31mred", false},
};

TEST(PathValue, EveryPathRoundTripsThroughTheFileExactly) {
  for (const PathCase& c : kPaths) {
    const Value stored = pathValue(c.path);
    EXPECT_EQ(stored.is<std::string>(), c.asText) << c.path;
    EXPECT_EQ(stored.is<Data>(), !c.asText) << c.path;
    const Value record(Dictionary{{"list", Value(Array{Value(Dictionary{{"name", stored}})})}});
    const auto written = writeXml(record);
    ASSERT_FALSE(written.error) << *written.error;
    const auto read = readXml(written.document);
    ASSERT_TRUE(read.ok()) << read.error().message;
    const Value& item = (*read.value().find("list")->array())[0];
    EXPECT_EQ(pathInRecord(&item, "name"), c.path);
  }
}

TEST(PathValue, ReadersTakeTextOrDataAndNothingElse) {
  const Value nul(Data{'/', 'a', 0, 'b'});
  EXPECT_EQ(pathFromValue(&nul), std::nullopt);  // no path holds a NUL byte
  for (const Value& other :
       {Value(3), Value(true), Value(Array{Value("/a")}), Value(Dictionary{{"path", Value("/a")}})})
    EXPECT_EQ(pathFromValue(&other), std::nullopt);
  EXPECT_EQ(pathFromValue(nullptr), std::nullopt);
  // The lone 0xFF comes back as it is, since data is not checked as UTF-8 on the way out.
  EXPECT_EQ(pathFromValue(std::optional<Value>(Value(Data{'/', 0xFF}))), std::string("/\xFF"));
  const Value notARecord("/a");
  EXPECT_EQ(pathInRecord(&notARecord, "path"), std::nullopt);
  // Data written by another tool, as <data> in the file, is a path too.
  const auto read = readXml("<plist><dict><key>p</key><data>L2hvbWUv/w==</data></dict></plist>");
  ASSERT_TRUE(read.ok());
  // The base64 groups give "/ho", "me/" and the byte 0xFF.
  EXPECT_EQ(pathFromValue(read.value().find("p")), std::string("/home/\xFF"));
}

TEST(PathValue, AStoreCommitKeepsAPathThatIsNotUtf8) {
  test::TempDir dir;
  const std::string path = "/media/usb/\xC4\xE9t\xE9 2009";  // a Latin-1 name from an old drive
  {
    // The block ends this instance before the file is examined, so what follows depends on what
    // the commit wrote.
    prefs::UserDefaults defaults("org.example.Paths", prefs::DomainStore::atFolder(dir.path()));
    defaults.set("QuarantineFolder", Value(Dictionary{{"path", pathValue(path)}}));
    defaults.set("PathToClamav", pathValue("/opt/clam"));
    ASSERT_EQ(defaults.synchronize(), std::nullopt);  // before, refused: "not valid UTF-8"
  }
  const std::string file = test::readFile(dir / "org.example.Paths.plist");
  // One file holds both forms: 0xC4 needs a continuation byte after it and 0xE9 is none, so that
  // path becomes data, while the plain one stays text.
  EXPECT_NE(file.find("<data>"), std::string::npos) << file;
  EXPECT_NE(file.find("<string>/opt/clam</string>"), std::string::npos) << file;
  prefs::UserDefaults another("org.example.Paths", prefs::DomainStore::atFolder(dir.path()));
  const auto quarantine = another.object("QuarantineFolder");
  ASSERT_TRUE(quarantine);
  EXPECT_EQ(pathInRecord(&*quarantine, "path"), path);
}

}  // namespace
