#include "platform/plist/PlistBinary.h"

#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "tests/platform/plist/PlistPrinting.h"

#include "platform/plist/PlistFile.h"
#include "tests/support/TempDir.h"

using namespace korvane;
using namespace korvane::plist;

namespace {

std::string fromHex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

// Written by a standard binary writer (sorted keys): every scalar kind, a
// UTF-16 text, a 16-byte unsigned integer, nested collections.
const std::string kStandardBinary = fromHex(
    "62706c6973743030df10110102030405060708090a0b0c0d0e0f101112131415161718191e1f202122252627285561736369695362"
    "696754626f6f6c546461746154646174655664696769747353693332546c697374536d6178536d6964536d696e536e6567566e6573"
    "746564526e6f547265616c55736d616c6c547465787455706c61696e140000000000000000ffffffffffffffff09440001feff3341"
    "5b3e1f0000000054353132301200011170a41a1b1c1d10015374776fa0d0137fffffffffffffff11012c138000000000000000"
    "13fffffffffffffffbd1232454706174685c7e2f51756172616e74696e6508233fb999999999999a1007670063006100660"
    "0e90020d83dde000008002d00330037003c00410046004d00510056005a005e00620066006d00700075007b0080008600970098"
    "009d00a600ab00b000b500b700bb00bc00bd00c600c900d200db00de00e300f000f100fa00fc000000000000020100000000000000"
    "290000000000000000000000000000010b");

TEST(PlistBinary, ReadsAStandardDocumentWithItsTypes) {
  auto read = readBinary(kStandardBinary);
  ASSERT_TRUE(read.ok()) << read.error().message;
  const Dictionary expected = {
      {"ascii", Value("plain")},
      {"big", Value(Unsigned{std::numeric_limits<std::uint64_t>::max()})},
      {"bool", Value(true)},
      {"data", Value(Data{0x00, 0x01, 0xfe, 0xff})},
      {"date", Value(Date{7141500})},
      {"digits", Value("5120")},
      {"i32", Value(std::int64_t{70000})},
      {"list", Value(Array{Value(1), Value("two"), Value(Array{}), Value(Dictionary{})})},
      {"max", Value(std::numeric_limits<std::int64_t>::max())},
      {"mid", Value(std::int64_t{300})},
      {"min", Value(std::numeric_limits<std::int64_t>::min())},
      {"neg", Value(std::int64_t{-5})},
      {"nested", Value(Dictionary{{"path", Value("~/Quarantine")}})},
      {"no", Value(false)},
      {"real", Value(0.1)},
      {"small", Value(std::int64_t{7})},
      {"text", Value("caf\xC3\xA9 \xF0\x9F\x98\x80")},
  };
  EXPECT_EQ(read.value(), Value(expected));
}

// A minimal document: header, objects, offset table, trailer.
std::string document(const std::string& objects, std::vector<std::uint8_t> offsets, std::uint8_t refSize = 1,
                     std::uint64_t top = 0) {
  std::string out = "bplist00" + objects;
  const std::uint64_t tableOffset = out.size();
  for (auto o : offsets) out += static_cast<char>(o);
  std::string trailer(32, '\0');
  trailer[6] = 1;
  trailer[7] = static_cast<char>(refSize);
  trailer[15] = static_cast<char>(offsets.size());
  trailer[23] = static_cast<char>(top);
  trailer[31] = static_cast<char>(tableOffset);
  return out + trailer;
}

TEST(PlistBinary, MinimalDocumentsOfEachKind) {
  EXPECT_EQ(readBinary(document("\x09", {8})).value(), Value(true));
  EXPECT_EQ(readBinary(document(fromHex("10ff"), {8})).value(), Value(std::int64_t{255}));
  EXPECT_EQ(readBinary(document(fromHex("2240200000"), {8})).value(), Value(2.5));
  EXPECT_EQ(readBinary(document(fromHex("a10109"), {8, 10})).value(), Value(Array{Value(true)}));
}

TEST(PlistBinary, BrokenDocumentsAreErrorsNotCrashes) {
  const std::string cases[] = {
      "",
      "bplist00",
      "bplist01" + std::string(40, '\0'),
      document("\x09", {200}),                                     // offset past the table
      document("\x09", {2}),                                       // offset inside the header
      document("\x00", {8}),                                       // null is no value
      document(fromHex("a10009"), {8, 10}),                        // array containing itself
      document(fromHex("a10209"), {8, 10}),                        // reference out of range
      document(fromHex("d1010109"), {8, 12}),                      // key that is not a string
      document(fromHex("5f10ff41"), {8}),                          // length past the end
      document(fromHex("5f13ffffffffffffffff41"), {8}),            // huge length
      document(fromHex("6f10ff0041"), {8}),                        // UTF-16 length past the end
      document(fromHex("61d800"), {8}),                            // lone surrogate
      document(fromHex("5180"), {8}),                              // non-ASCII in an ASCII string
      document(fromHex("1500"), {8}),                              // integer of 32 bytes
      document(fromHex("14000000000000000100000000000000"), {8}),  // beyond 64 bits
      document(fromHex("2100"), {8}),                              // real of 2 bytes
      document(fromHex("8000"), {8}),                              // UID
      document("\x09", {8}, 0),                                    // reference size 0
      document("\x09", {8}, 1, 5),                                 // top object out of range
  };
  for (const std::string& c : cases) EXPECT_FALSE(readBinary(c).ok());
}

TEST(PlistBinary, SharedObjectsCannotExpandWithoutBound) {
  // Object n is an array holding object n+1 twice: 2^40 values if expanded naively.
  std::string objects;
  std::vector<std::uint8_t> offsets;
  for (int n = 0; n < 40; ++n) {
    offsets.push_back(static_cast<std::uint8_t>(8 + objects.size()));
    objects += fromHex("a2");
    objects += static_cast<char>(n + 1);
    objects += static_cast<char>(n + 1);
  }
  offsets.push_back(static_cast<std::uint8_t>(8 + objects.size()));
  objects += "\x09";
  EXPECT_FALSE(readBinary(document(objects, offsets)).ok());
}

// A document whose offsets take two bytes, for objects of a few kilobytes.
std::string documentWithWideOffsets(const std::vector<std::string>& objects, std::uint64_t top) {
  std::string out = "bplist00";
  std::vector<std::uint64_t> offsets;
  for (const auto& object : objects) {
    offsets.push_back(out.size());
    out += object;
  }
  const std::uint64_t table = out.size();
  for (auto o : offsets) out += {static_cast<char>(o >> 8), static_cast<char>(o & 0xFF)};
  std::string trailer(32, '\0');
  trailer[6] = 2;
  trailer[7] = 1;
  for (int i = 0; i < 8; ++i) {
    trailer[8 + i] = static_cast<char>(objects.size() >> (56 - 8 * i));
    trailer[16 + i] = static_cast<char>(top >> (56 - 8 * i));
    trailer[24 + i] = static_cast<char>(table >> (56 - 8 * i));
  }
  return out + trailer;
}

// Object 0 is a text of `length` bytes; each further object an array that
// refers `fanOut` times to the one before it.
std::string sharedTextDocument(std::size_t length, int levels, int fanOut) {
  std::vector<std::string> objects;
  objects.push_back(fromHex("5f11") + static_cast<char>(length >> 8) + static_cast<char>(length & 0xFF) +
                    std::string(length, 'x'));
  for (int level = 1; level <= levels; ++level)
    objects.push_back(fromHex("af10") + static_cast<char>(fanOut) + std::string(fanOut, static_cast<char>(level - 1)));
  return documentWithWideOffsets(objects, objects.size() - 1);
}

TEST(PlistBinary, ALongTextReferredToManyTimesIsRefusedBeforeItFillsMemory) {
  // About 4.4 KB that would expand to a million copies of a 4,000-byte text, 4 GB.
  const std::string crafted = sharedTextDocument(4000, 3, 100);
  ASSERT_LT(crafted.size(), 5000u);
  const auto read = readBinary(crafted);
  ASSERT_FALSE(read.ok());
  EXPECT_NE(read.error().message.find("expands to more than 64 MiB"), std::string::npos) << read.error().message;

  // The same sharing on a smaller scale (400 KB) is an ordinary document.
  const auto modest = readBinary(sharedTextDocument(4000, 1, 100));
  ASSERT_TRUE(modest.ok()) << modest.error().message;
  EXPECT_EQ(modest.value(), Value(Array(100, Value(std::string(4000, 'x')))));
}

TEST(PlistBinary, EveryTruncationAndByteFlipIsHandled) {
  for (std::size_t n = 0; n < kStandardBinary.size(); ++n) EXPECT_FALSE(readBinary(kStandardBinary.substr(0, n)).ok());
  for (std::size_t i = 0; i < kStandardBinary.size(); ++i) {
    for (unsigned char flip : {0x01, 0x80, 0xff}) {
      std::string damaged = kStandardBinary;
      damaged[i] = static_cast<char>(damaged[i] ^ flip);
      (void)readBinary(damaged);  // either answer is fine; it must not crash or hang
    }
  }
  std::mt19937 random(20261220);  // fixed: a failure reproduces
  for (int round = 0; round < 20000; ++round) {
    std::string damaged = kStandardBinary;
    const int changes = 1 + static_cast<int>(random() % 4);
    for (int c = 0; c < changes; ++c) damaged[random() % damaged.size()] = static_cast<char>(random());
    (void)readBinary(damaged);
  }
}

TEST(PlistFile, ReadsEitherFormAndTellsMissingFromMalformed) {
  test::TempDir dir;
  test::writeFile(dir / "binary.plist", kStandardBinary);
  test::writeFile(dir / "xml.plist", "<plist><string>x</string></plist>");
  test::writeFile(dir / "broken.plist", "<plist><string>x</plist>");
  EXPECT_TRUE(readPlistFile(dir / "binary.plist").value().find("neg"));
  EXPECT_EQ(readPlistFile(dir / "xml.plist").value(), Value("x"));
  EXPECT_EQ(readPlistFile(dir / "broken.plist").error().kind, ReadError::Kind::Malformed);
  EXPECT_EQ(readPlistFile(dir / "none.plist").error().kind, ReadError::Kind::Missing);
  EXPECT_EQ(readPlistFile(dir.path()).error().kind, ReadError::Kind::Unreadable);  // a folder
}

}  // namespace
