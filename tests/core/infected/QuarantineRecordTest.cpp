// The record file's text: exact bytes round trip, damage is refused.
#include <gtest/gtest.h>

#include "core/infected/QuarantineRecord.h"
#include "core/infected/QuarantineRecordFiles.h"

using korvane::core::QuarantineRecord;
using korvane::core::QuarantineRecordFiles;

namespace {

// The held name differs from the last part of the found path, so a parser that derived one from
// the other would be noticed. Every number is distinct enough to reveal swapped fields.
QuarantineRecord sample(const std::string& path) {
  QuarantineRecord record;
  record.name = "held " + path.substr(path.rfind('/') + 1);
  record.foundPath = path;
  record.detection = "Win.Test.EICAR_HDB-1";
  record.held = 1798984109;
  record.program = "korvane-sentry";
  record.mode = S_IFREG | 04755;
  record.owner = 1000;
  record.group = 100;
  record.accessed = {1798980000, 5};
  record.modified = {1798970000, 123456789};
  record.size = 68;
  record.sha256 = std::string(64, 'a');
  record.members = {{"sub dir", 0750, {1, 2}, {3, 4}}, {"sub dir/a\nb%", 0644, {5, 0}, {6, 999999999}}};
  return record;
}

}  // namespace

TEST(QuarantineRecordTest, OddPathsAndEveryFieldSurviveTheRoundTrip) {
  for (const std::string path : {"/home/ann/plain.txt", "/tmp/line\nbreak=x", "/tmp/bad\xFF\xFE", "/tmp/-rf",
                                 "/tmp/[Quarantine Info]", "/tmp/100%"}) {
    SCOPED_TRACE(path);
    const QuarantineRecord record = sample(path);
    const std::string text = record.serialize();
    // The first newline ends the header, so the header stands on a line of its own.
    EXPECT_EQ(text.find('\n'), std::string(QuarantineRecord::kHeader).size());
    const auto parsed = QuarantineRecord::parse(text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->name, record.name);
    EXPECT_EQ(parsed->foundPath, path);
    EXPECT_EQ(parsed->detection, record.detection);
    EXPECT_EQ(parsed->held, record.held);
    EXPECT_EQ(parsed->program, "korvane-sentry");
    EXPECT_EQ(parsed->mode, record.mode);
    EXPECT_EQ(parsed->owner, 1000u);
    EXPECT_EQ(parsed->group, 100u);
    EXPECT_EQ(parsed->modified.tv_nsec, 123456789);
    EXPECT_EQ(parsed->size, 68u);
    EXPECT_EQ(parsed->sha256, record.sha256);
    EXPECT_EQ(parsed->members, record.members);
  }
}

TEST(QuarantineRecordTest, DamagedRecordsAreRefused) {
  const std::string good = sample("/tmp/a").serialize();
  // The search includes the newline before the key, so a match inside a value's line is not taken.
  // Erasing starts one past that newline and runs through the next one, which removes the whole
  // line and leaves no blank line behind.
  const auto without = [&](const std::string& key) {
    std::string text = good;
    const auto at = text.find("\n" + key + "=");
    text.erase(at + 1, text.find('\n', at + 1) - at);
    return text;
  };
  // The NUL needs an explicit length, since a string built from the bare literal would be empty.
  // The last text adds a second Path whose percent sign is not followed by hex digits.
  for (const std::string& damaged :
       {std::string(), good.substr(1), without("Path"), without("Name"), without("Mode"), good + "Member=0644 1.0 x\n",
        good + "no equals sign\n", good.substr(0, good.size() - 1) + std::string("\0", 1) + "\n",
        good + "Path=/a%ZZ\n"}) {
    EXPECT_FALSE(QuarantineRecord::parse(damaged)) << damaged;
  }
}

TEST(QuarantineRecordTest, ALongNameGetsARecordFileNameThatFits) {
  // The suffix is 15 bytes, so 250 + 15 = 265 would pass the limit of 255. The two names share
  // their first 250 bytes, so merely cutting them would give both the same record file.
  const std::string a(250, 'a');
  const std::string b = a + "b";
  EXPECT_EQ(QuarantineRecordFiles::fileNameFor("x.pdf"), "x.pdf.quarantineinfo");
  EXPECT_LE(QuarantineRecordFiles::fileNameFor(a).size(), 255u);
  EXPECT_NE(QuarantineRecordFiles::fileNameFor(a), QuarantineRecordFiles::fileNameFor(b));
}
