/*
 * Checks how typed text and folder paths become the regular expressions handed to clamscan as
 * exclusions. The first tests compare the pattern strings themselves. The last one sends a path
 * through pathPattern and appendEngineArguments to the real clamscan and compares the infected
 * files it still finds with the ones that lie outside the excluded folder.
 */
#include "platform/base/ExclusionPattern.h"

#include <gtest/gtest.h>
#include <set>
#include <sstream>

#include "platform/process/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEngine.h"
#include <optional>
#include <string>
#include <vector>

using korvane::exclusion::literalPattern;

// Tildes are dropped, so \"~~~\" leaves an empty pattern. A closing square bracket and braces stay
// unescaped here, unlike in pathPattern below.
TEST(ExclusionPattern, MakesTypedTextLiteral) {
  struct Case {
    const char* typed;
    const char* expected;
  };
  for (const Case& c :
       {Case{"a.b", "a\\.b"}, Case{"C:\\x", "C:\\\\x"}, Case{"~/Movies/*.avi", "/Movies/\\*\\.avi"},
        Case{"a\\b.(c)", "a\\\\b\\.\\(c\\)"}, Case{"~~~", ""},
        Case{"~/My Files (old).txt", "/My Files \\(old\\)\\.txt"}, Case{"[x]{2}^$|?+", "\\[x]{2}\\^\\$\\|\\?\\+"}}) {
    EXPECT_EQ(literalPattern(c.typed), c.expected) << c.typed;
  }
}

// An empty expression matches every path and would exclude everything, so nullopt is expected
// instead, also for \"~~\", which is empty once made literal. As an expression \"~\" is kept, and
// \"(\" passes through unchecked.
TEST(ExclusionPattern, OnlyPatternsThatExcludeSomethingReachTheEngine) {
  using korvane::exclusion::enginePattern;
  struct Case {
    const char* typed;
    bool regularExpression;
    std::optional<std::string> expected;
  };
  for (const Case& c :
       {Case{"", false, std::nullopt}, Case{"", true, std::nullopt}, Case{"~~", false, std::nullopt},
        Case{"~", true, "~"}, Case{"a.b", false, "a\\.b"}, Case{"a.b", true, "a.b"}, Case{"(", true, "("}}) {
    EXPECT_EQ(enginePattern(c.typed, c.regularExpression), c.expected) << c.typed << " " << c.regularExpression;
  }
  // One pattern becomes two options, for files and for folders; the space needs no quoting because
  // each option is an argument of its own.
  std::vector<std::string> arguments{"-ri"};
  korvane::exclusion::appendEngineArguments(arguments, "x y");
  EXPECT_EQ(arguments, (std::vector<std::string>{"-ri", "--exclude=x y", "--exclude-dir=x y"}));
}

// The tail (/|$) makes the match end at a whole component, so /home/me/Q does not match
// /home/me/Quotes. The root gets no tail, since ^/(/|$) would not match /home.
TEST(ExclusionPattern, PathsBecomeEscapedWholeComponentPatterns) {
  using korvane::exclusion::pathPattern;
  struct Case {
    const char* path;
    const char* expected;
  };
  for (const Case& c :
       {Case{"/home/me/Q", "^/home/me/Q(/|$)"}, Case{"/home/me/Q/", "^/home/me/Q(/|$)"}, Case{"/dev", "^/dev(/|$)"},
        Case{"/a.b(c)+[d]{e}^$|?*\\~", "^/a\\.b\\(c\\)\\+\\[d\\]\\{e\\}\\^\\$\\|\\?\\*\\\\~(/|$)"}, Case{"/", "^/"}}) {
    EXPECT_EQ(pathPattern(c.path), c.expected) << c.path;
  }
}

namespace {

// What the real clamscan finds under root with path excluded as the programs exclude it.
std::set<std::string> foundWith(const korvane::test::TestEngine& engine, const std::string& root,
                                const std::string& path) {
  std::vector<std::string> args{"-ri", "--no-summary"};
  korvane::exclusion::appendEngineArguments(args, korvane::exclusion::pathPattern(path));
  args.push_back(root);
  const auto done = korvane::process::runToEnd(engine.prefix() + "/bin/clamscan", args);
  std::set<std::string> found;
  // A run that could not be made yields an empty set, which fails the caller's comparison because
  // three files are expected there.
  if (!done) return found;
  std::istringstream lines(done->output);
  for (std::string line; std::getline(lines, line);) {
    // Searched from the end, since a path may itself contain a colon and a space.
    const std::size_t end = line.rfind(": ");
    // Keeps the path relative to root: with root /t/home and the line \"/t/home/a.doc: X FOUND\",
    // end is 13, so 5 characters are taken from position 8, giving a.doc.
    if (end != std::string::npos && line.ends_with(" FOUND"))
      found.insert(line.substr(root.size() + 1, end - root.size() - 1));
  }
  return found;
}

}  // namespace

// Folders named with every character an expression gives a meaning, each
// with neighbours that share its name as a prefix: the folder is skipped
// whole, the neighbours are scanned.
TEST(ExclusionPattern, TheRealEngineSkipsExactlyTheExcludedFolder) {
  korvane::test::TempDir dir;
  korvane::test::TestEngine engine(dir / "engine");
  const std::string root = dir / "home";
  korvane::test::makeFolder(root);
  for (const std::string name :
       {"Q", "a(b", "c+d", "e[f", "g]h", "i{2}", "j.k", "l^m", "n$o", "p|q", "r?s", "t*u", "v\\w", "x)y", "~z"}) {
    // Files left from the previous name would be found again and spoil the exact comparison.
    korvane::test::removeTree(root);
    korvane::test::makeFolder(root + "/" + name + "/deep");
    korvane::test::makeFolder(root + "/" + name + "t-projects");
    korvane::test::TestEngine::writeInfectedFile(root + "/" + name + "/in.txt");
    korvane::test::TestEngine::writeInfectedFile(root + "/" + name + "/deep/in.txt");
    korvane::test::TestEngine::writeInfectedFile(root + "/" + name + "t-projects/x.txt");
    korvane::test::TestEngine::writeInfectedFile(root + "/" + name + "uotes.doc");
    korvane::test::TestEngine::writeInfectedFile(root + "/" + name + ".doc");
    // For Q the files Q/in.txt and Q/deep/in.txt must be missing, while Qt-projects/x.txt,
    // Quotes.doc and Q.doc remain. Too wide a pattern loses a neighbour, too narrow a one lets an
    // in.txt through.
    EXPECT_EQ(foundWith(engine, root, root + "/" + name),
              (std::set<std::string>{name + "t-projects/x.txt", name + "uotes.doc", name + ".doc"}))
        << name;
  }
}
