// Volumes mounted inside a watched folder stay out of batches unless the
// volume rules queued them or they are watched folders themselves.
#include "monitor/logic/volumes/VolumeItems.h"

#include "platform/base/SystemLog.h"

#include <gtest/gtest.h>

using namespace korvane;
using namespace korvane::monitor;

namespace {

fs::MountEntry mountAt(std::string point) {
  fs::MountEntry entry;
  entry.mountPoint = std::move(point);
  return entry;
}

}  // namespace

TEST(VolumeItems, AMountPointIsScannedOnlyWhenAskedForOrWatched) {
  std::vector<std::string> lines;
  const auto previous = systemlog::setSink([&](std::string_view line) { lines.emplace_back(line); });
  const std::vector<fs::MountEntry> table = {mountAt("/"), mountAt("/media/u/STICK"), mountAt("/media/u/AGREED"),
                                             mountAt("/media/u/WATCHED")};
  VolumeItems items;
  items.admit("/media/u/AGREED");
  const auto kept = items.withoutUnaskedVolumes(
      {"/media/u/file.txt", "/media/u/STICK", "/media/u/STICK/inside.txt", "/media/u/AGREED", "/media/u/WATCHED"},
      {"/media/u", "/media/u/WATCHED"}, table);
  systemlog::setSink(previous);
  EXPECT_EQ(kept, (std::vector<std::string>{"/media/u/file.txt", "/media/u/STICK/inside.txt", "/media/u/AGREED",
                                            "/media/u/WATCHED"}));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("/media/u/STICK"), std::string::npos) << lines[0];

  // Agreed once: the next time it is mounted inside a watched folder, it is asked again.
  EXPECT_TRUE(items.withoutUnaskedVolumes({"/media/u/AGREED"}, {"/media/u"}, table).empty());
}
