/*
 * Builds small folder trees in a temporary folder and checks which paths KVFilePackage takes for
 * packages, and which package a detected file is reported under.
 */
#include "core/controller/KVFilePackage.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <unistd.h>

using namespace korvane;
using core::KVFilePackage;

TEST(KVFilePackage, FoldersWithAPackageExtension) {
  test::TempDir dir;
  test::makeFolder(dir / "X.app/Contents/MacOS");
  test::makeFolder(dir / "Notes.RTFD");
  test::makeFolder(dir / "plain folder");
  // The name is nothing but the extension, which does not make a package.
  test::makeFolder(dir / ".app");
  test::writeFile(dir / "file.app", "not a folder");
  // The relative target resolves beside the link, to the real X.app, so the refusal below is due
  // to the link itself and not to a missing target.
  ASSERT_EQ(symlink("X.app", (dir / "link.app").c_str()), 0);
  EXPECT_TRUE(KVFilePackage::isFilePackage(dir / "X.app"));
  EXPECT_TRUE(KVFilePackage::isFilePackage(dir / "X.app/"));
  EXPECT_TRUE(KVFilePackage::isFilePackage(dir / "Notes.RTFD"));
  EXPECT_FALSE(KVFilePackage::isFilePackage(dir / "plain folder"));
  EXPECT_FALSE(KVFilePackage::isFilePackage(dir / ".app"));
  EXPECT_FALSE(KVFilePackage::isFilePackage(dir / "file.app"));
  EXPECT_FALSE(KVFilePackage::isFilePackage(dir / "link.app"));
  EXPECT_FALSE(KVFilePackage::isFilePackage(dir / "missing.app"));
}

TEST(KVFilePackage, DetectionsAreReportedInTheInnermostPackage) {
  test::TempDir dir;
  test::makeFolder(dir / "Outer.app/Contents/PlugIns/Inner.bundle/Contents");
  test::makeFolder(dir / "Outer.app/Contents/MacOS");
  test::makeFolder(dir / "docs");
  test::writeFile(dir / "Outer.app/Contents/MacOS/Outer", "x");
  test::writeFile(dir / "Outer.app/Contents/PlugIns/Inner.bundle/Contents/code", "x");
  test::writeFile(dir / "docs/file.txt", "x");
  struct Case {
    std::string path;
    std::string expected;
  };
  // With nested packages the nearest one wins: code inside Inner.bundle is reported there, not in
  // Outer.app. A package is its own answer, and a path outside any package comes back unchanged,
  // even when nothing exists there, as with gone/away.txt.
  const Case cases[] = {
      {dir / "Outer.app/Contents/MacOS/Outer", dir / "Outer.app"},
      {dir / "Outer.app/Contents/PlugIns/Inner.bundle/Contents/code", dir / "Outer.app/Contents/PlugIns/Inner.bundle"},
      {dir / "Outer.app", dir / "Outer.app"},
      {dir / "docs/file.txt", dir / "docs/file.txt"},
      {dir / "gone/away.txt", dir / "gone/away.txt"},
      {"/", "/"},
      {"relative/file", "relative/file"},
  };
  for (const auto& c : cases) EXPECT_EQ(KVFilePackage::innermostEnclosingPackage(c.path), c.expected) << c.path;
}
