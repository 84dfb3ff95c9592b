// Saves a picture of the Quarantine window holding a few items, quarantined
// from a temporary folder by the real file actions:
//
//   QT_QPA_PLATFORM=offscreen desktop_quarantine_screenshot OUT.png
#include <QApplication>
#include <QTableView>

#include <cstdio>

#include "core/infected/InfectedFileActions.h"
#include "desktop/QuarantineWindow.h"
#include "tests/support/TempDir.h"

using namespace korvane;

namespace {

// Satisfies the window's need for a workspace without starting or opening anything; the picture is
// taken without using it.
class NoWorkspace : public desktop::Workspace {
 public:
  void openFile(const std::string&, Done) override {}
  void openUrl(const std::string&, Done) override {}
  void reveal(const std::vector<std::string>&) override {}
  bool launchSuiteProgram(const std::string&, const std::vector<std::string>&) override { return false; }
};

}  // namespace

int main(int argc, char** argv) {
  // Exit codes: 2 for wrong usage, 1 when the picture cannot be saved, 0 on success.
  if (argc != 2) {
    std::fputs("usage: desktop_quarantine_screenshot OUT.png\n", stderr);
    return 2;
  }
  QApplication application(argc, argv);
  test::TempDir temp;
  const std::string quarantine = temp / "Quarantine";
  test::makeFolder(quarantine);
  test::makeFolder(temp / "Downloads");
  core::InfectedList list;
  core::InfectedActionsEnvironment environment;
  // Refers to the local string, which therefore has to outlive the actions and the window.
  environment.quarantineLocation = [&] { return quarantine; };
  core::InfectedFileActions actions(list, std::move(environment));
  const struct {
    const char* name;
    const char* detection;
    std::size_t size;
  } items[] = {{"Downloads/invoice.pdf", "Pdf.Exploit.CVE_2018_4993-6857013-0", 48213},
               {"Downloads/setup.exe", "Win.Trojan.Agent-1234567", 1843200},
               {"Downloads/macro.docm", "Doc.Downloader.Emotet-7582361-0", 96512}};
  for (const auto& item : items) {
    // Only the size matters for the picture, so the contents are filler.
    test::writeFile(temp / item.name, std::string(item.size, 'x'));
    // An item that yields no row is skipped, leaving the picture one entry short instead of
    // stopping the program.
    if (const auto row = actions.recordDetection(temp / item.name, item.detection)) actions.quarantineFileAtIndex(*row);
  }
  // Written straight into the folder, bypassing the actions, so it has no detection recorded with
  // it.
  test::writeFile(quarantine + "/old-sample.bin", std::string(2048, 'y'));  // from before records

  core::QuarantineEnvironment window;
  window.folder = [&] { return quarantine; };
  NoWorkspace workspace;
  desktop::QuarantineWindow shown(window, &workspace);
  shown.showAndActivate();
  shown.table()->selectRow(0);
  // Lets pending layout and selection updates run before the window is grabbed.
  QCoreApplication::processEvents();
  return shown.grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
