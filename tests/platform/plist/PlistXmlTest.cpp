/*
 * Tests the XML form of property lists in both directions, writeXml and readXml, without touching
 * a file. Values go through roundTrip and must compare equal, a document in the standard layout
 * must yield exact types, and looser spellings of the same values are accepted. The rest is
 * refusal: malformed documents, too much nesting, truncation and values XML cannot express must
 * end in an error result, not in a crash or a partial document.
 */
#include "platform/plist/PlistXml.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "tests/platform/plist/PlistPrinting.h"

using namespace korvane::plist;

namespace {

// Uses expectations because ASSERT macros need a function returning void. After a failed read the
// default Value lets the caller's loop go on with the next case.
Value roundTrip(const Value& v) {
  auto written = writeXml(v);
  EXPECT_FALSE(written.error) << *written.error;
  auto read = readXml(written.document);
  EXPECT_TRUE(read.ok()) << (read.ok() ? "" : read.error().message) << "\n" << written.document;
  return read.ok() ? read.value() : Value();
}

Data bytes(std::size_t n) {
  Data d(n);
  // A fixed pattern, so a failure repeats: 11, 48, 85 and so on. The factor 37 is odd, so the
  // first 256 bytes all differ.
  for (std::size_t i = 0; i < n; ++i) d[i] = static_cast<std::uint8_t>(i * 37 + 11);
  return d;
}

TEST(PlistXml, EveryKindOfValueRoundTripsExactly) {
  // Data of 1, 2 and 3 bytes needs two, one and no base64 padding characters. 5e-324 and
  // 1.7976931348623157e308 are the smallest and largest positive doubles. Dates count seconds from
  // 2001-01-01 UTC, so -978307201 falls one second before 1970. An XML parser turns a raw CR LF
  // into LF, so the text with both survives only if the writer escapes the CR.
  const std::vector<Value> cases = {
      Value(true),
      Value(false),
      Value(std::int64_t{0}),
      Value(std::int64_t{-1}),
      Value(std::numeric_limits<std::int64_t>::min()),
      Value(std::numeric_limits<std::int64_t>::max()),
      Value(Unsigned{std::numeric_limits<std::uint64_t>::max()}),
      Value(0.1),
      Value(-0.0),
      Value(1.0),
      Value(5e-324),
      Value(1.7976931348623157e308),
      Value(-123456.789e-20),
      Value(std::numeric_limits<double>::infinity()),
      Value(-std::numeric_limits<double>::infinity()),
      Value(""),
      Value("plain"),
      Value("  leading and trailing  "),
      Value("<&>]]>\"'"),
      Value("line\nbreak\r\nand\rcr\t"),
      Value("caf\xC3\xA9 \xF0\x9F\x98\x80"),
      Value("5120"),
      Value(Date{0}),
      Value(Date{7141500}),
      Value(Date{-978307201}),
      Value(Date{693612345}),
      Value(Date{-63113904000.0}) /* 0001-01-01 */,
      Value(Date{252423993599.0}) /* 9999-12-31 */,
      Value(Data{}),
      Value(bytes(1)),
      Value(bytes(2)),
      Value(bytes(3)),
      Value(bytes(1000)),
      Value(Array{}),
      Value(Dictionary{}),
      Value(Array{Value(1), Value("two"), Value(Array{Value(Dictionary{})}), Value(Data{1, 2})}),
      Value(Dictionary{
          {"", Value(1)}, {"a&b<c>", Value(Array{})}, {"nested", Value(Dictionary{{"path", Value("~/Q")}})}}),
  };
  for (const Value& v : cases) EXPECT_EQ(roundTrip(v), v) << writeXml(v).document;
}

// NaN compares unequal to itself, so it cannot sit in the table above and is checked by kind and
// isnan.
TEST(PlistXml, NanRoundTrips) {
  const Value read = roundTrip(Value(std::numeric_limits<double>::quiet_NaN()));
  ASSERT_TRUE(read.is<double>());
  EXPECT_TRUE(std::isnan(*read.get<double>()));
}

TEST(PlistXml, DatesAreWrittenInTheStandardWholeSecondForm) {
  // 7141500 seconds are 82 days, 15 hours and 45 minutes. Fractions are rounded down, not towards
  // zero: -0.5 becomes second -1, the last one of 2000, where cutting the fraction off would give
  // 2001-01-01T00:00:00Z.
  EXPECT_NE(writeXml(Value(Date{7141500})).document.find("<date>2001-03-24T15:45:00Z</date>"), std::string::npos);
  EXPECT_NE(writeXml(Value(Date{7141500.75})).document.find("<date>2001-03-24T15:45:00Z</date>"), std::string::npos);
  EXPECT_NE(writeXml(Value(Date{-0.5})).document.find("<date>2000-12-31T23:59:59Z</date>"), std::string::npos);
}

// As a standard writer lays it out (tabs, <dict/>, base64 lines, sorted keys).
constexpr const char* kStandardDocument = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>data</key>
	<data>
	AAH+/w==
	</data>
	<key>date</key>
	<date>2001-03-24T15:45:00Z</date>
	<key>digits</key>
	<string>5120</string>
	<key>empty</key>
	<dict/>
	<key>list</key>
	<array>
		<dict>
			<key>path</key>
			<string>~/Q</string>
		</dict>
	</array>
	<key>neg</key>
	<integer>-7</integer>
	<key>on</key>
	<true/>
	<key>real</key>
	<real>2.5</real>
	<key>size</key>
	<integer>100</integer>
</dict>
</plist>
)";

TEST(PlistXml, ReadsAStandardDocumentWithItsTypes) {
  auto read = readXml(kStandardDocument);
  ASSERT_TRUE(read.ok()) << read.error().message;
  const Dictionary expected = {
      {"data", Value(Data{0x00, 0x01, 0xfe, 0xff})},
      {"date", Value(Date{7141500})},
      {"digits", Value("5120")},  // a number stored as text stays text
      {"empty", Value(Dictionary{})},
      {"list", Value(Array{Value(Dictionary{{"path", Value("~/Q")}})})},
      {"neg", Value(std::int64_t{-7})},
      {"on", Value(true)},
      {"real", Value(2.5)},
      {"size", Value(std::int64_t{100})},
  };
  EXPECT_EQ(read.value(), Value(expected));
}

TEST(PlistXml, ReadsLenientFormsOtherWritersUse) {
  struct Case {
    const char* document;
    Value expected;
  };
  // 0x1F is 16 + 15 = 31, the data lacks its two padding characters, and the Latin-1 byte E9
  // becomes the UTF-8 pair C3 A9. Character reference, entity and CDATA section join into one
  // string. The quarter second is kept on reading although writeXml drops fractions.
  const Case cases[] = {
      {"<plist><integer>0x1F</integer></plist>", Value(std::int64_t{31})},
      {"<plist><integer> +12 </integer></plist>", Value(std::int64_t{12})},
      {"<plist><real>-infinity</real></plist>", Value(-std::numeric_limits<double>::infinity())},
      {"<plist><real>1e3</real></plist>", Value(1000.0)},
      {"<string>bare root</string>", Value("bare root")},
      {"<plist><string>&#x263A;&amp;<![CDATA[<x>]]></string></plist>", Value("\xE2\x98\xBA&<x>")},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><plist><string>caf\xE9</string></plist>", Value("caf\xC3\xA9")},
      {"<plist><!-- note --><array><true/><false></false></array></plist>", Value(Array{Value(true), Value(false)})},
      {"<plist><data>AAH+/w</data></plist>", Value(Data{0x00, 0x01, 0xfe, 0xff})},
      {"<plist><date>2001-03-24T15:45:00.25Z</date></plist>", Value(Date{7141500.25})},
  };
  for (const Case& c : cases) {
    auto read = readXml(c.document);
    ASSERT_TRUE(read.ok()) << c.document << ": " << read.error().message;
    EXPECT_EQ(read.value(), c.expected) << c.document;
  }
}

TEST(PlistXml, BrokenDocumentsAreErrorsNotCrashes) {
  // The two long integers lie just outside the range: 2^64 above and -2^63 - 1 below. A single
  // base64 character carries six bits, less than a byte. In the last document a is 10 characters
  // and each further entity repeats the one before it ten times, so &h; would stand for 10^8
  // characters.
  const char* cases[] = {
      "",
      "   ",
      "not xml at all",
      "<plist>",
      "<plist></plist>",
      "<plist><string>a</string><string>b</string></plist>",
      "<plist><dict><key>a</key></dict></plist>",
      "<plist><dict><string>no key</string></dict></plist>",
      "<plist><dict><key>a</key><key>b</key><true/></dict></plist>",
      "<plist><array><key>a</key></array></plist>",
      "<plist><key>a</key></plist>",
      "<plist><integer></integer></plist>",
      "<plist><integer>12abc</integer></plist>",
      "<plist><integer>abc</integer></plist>",
      "<plist><integer>18446744073709551616</integer></plist>",
      "<plist><integer>-9223372036854775809</integer></plist>",
      "<plist><integer>--1</integer></plist>",
      "<plist><real>1.5.5</real></plist>",
      "<plist><real></real></plist>",
      "<plist><real>1e999</real></plist>",
      "<plist><date>2001-02-30T00:00:00Z</date></plist>",
      "<plist><date>2001-03-24 15:45:00</date></plist>",
      "<plist><date>2001-03-24T15:45:00.Z</date></plist>",
      "<plist><data>A===</data></plist>",
      "<plist><data>AA*A</data></plist>",
      "<plist><true>yes</true></plist>",
      "<plist><string><string/></string></plist>",
      "<plist><unknown/></plist>",
      "<plist><array>stray text</array></plist>",
      "<plist><plist/></plist>",
      "<plist><string>\xFF\xFE</string></plist>",
      "<!DOCTYPE lol [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
      "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
      "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\"><!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">]>"
      "<plist><string>&h;</string></plist>",
  };
  for (const char* c : cases) EXPECT_FALSE(readXml(c).ok()) << c;
}

TEST(PlistXml, DeepNestingIsRefusedNotOverflowed) {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<array>";
  EXPECT_FALSE(readXml("<plist>" + deep).ok());
  Value v = Value(Array{});
  // One array wrapped kMaxNestingDepth + 5 times is kMaxNestingDepth + 6 arrays deep, which the
  // writer must refuse.
  for (std::size_t i = 0; i < kMaxNestingDepth + 5; ++i) v = Value(Array{v});
  EXPECT_TRUE(writeXml(v).error);
}

TEST(PlistXml, EveryTruncationOfADocumentIsHandled) {
  const std::string document = kStandardDocument;
  // The longest prefix tried ends in "</dict". Going on to the end would include the document
  // without its final newline, which is complete and no error.
  for (std::size_t n = 0; n + 10 < document.size(); ++n) EXPECT_FALSE(readXml(document.substr(0, n)).ok()) << n;
}

TEST(PlistXml, TextXmlCannotCarryIsAWriteErrorNotABrokenFile) {
  // The explicit length 5 keeps the NUL, which a plain literal would lose. A date of 1e15 seconds
  // is over 30 million years away, beyond a four-digit year.
  const Value cases[] = {
      Value("bad \xFF byte"), Value("overlong \xC0\xAF"),      Value("surrogate \xED\xA0\x80"),
      Value("control \x01"),  Value(std::string("nul \0", 5)), Value(Dictionary{{"key\x02", Value(1)}}),
      Value(Date{1e15}),      Value(Date{std::nan("")}),
  };
  for (const Value& v : cases) {
    const auto written = writeXml(v);
    EXPECT_TRUE(written.error) << written.document;
    // With nothing in the document, a caller cannot save half of one by mistake.
    EXPECT_TRUE(written.document.empty());
  }
}

}  // namespace
