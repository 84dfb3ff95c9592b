/*
 * Turns a sheet's tag into a Sheet ready to show. sheetFor searches the fixed rows of sheetTable
 * for the tag, then looks up the row's keys in the string table. A null key marks a special case:
 * the fixed disclaimer stands in for a null message key, and a null alternate or other key leaves
 * that button unset.
 */
#include "app/logic/startup/SheetTable.h"

#include <stdexcept>

#include "platform/base/StringTable.h"

namespace korvane::app {

const char* const kDisclaimerText =
    "Please back up your important data before you use this software.\n\n"
    "NO WARRANTY. THIS SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, "
    "INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY AND FITNESS FOR A PARTICULAR PURPOSE. "
    "THE ENTIRE RISK AS TO THE QUALITY AND PERFORMANCE OF THE SOFTWARE IS WITH YOU. IN NO EVENT SHALL THE "
    "AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER IN AN ACTION "
    "OF CONTRACT, TORT OR OTHERWISE, ARISING FROM, OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR "
    "OTHER DEALINGS IN THE SOFTWARE.";

// Built on the first call and shared by reference afterwards. The array's size has to match the
// rows: one row short would leave a null tag at the end, which sheetFor's comparison cannot take.
const std::array<SheetRow, 7>& sheetTable() {
  static const std::array<SheetRow, 7> table{{
      {sheet_tags::kLicence, nullptr, "OK_BUTTON", "QUIT_BUTTON", nullptr},
      {sheet_tags::kMissingEngine, "MISSING_ENGINE", "INSTALL_BUTTON", "QUIT_BUTTON", "INSTRUCTIONS_BUTTON"},
      // No quitting here: Escape (the alternate) goes on without definitions.
      {sheet_tags::kMissingDefs, "MISSING_DEFS", "UPDATENOW_BUTTON", "CONTINUE_WITHOUT_DEFS_BUTTON",
       "OFFLINE_DEFS_BUTTON"},
      {sheet_tags::kOldEngine, "OLD_ENGINE", "INSTALL_BUTTON", nullptr, "NOTNOW_BUTTON"},
      {sheet_tags::kBeggingWindow, "DONATE_MESSAGE", "DONATE_NOW_BUTTON", "DONATE_LATER_BUTTON", nullptr},
      {sheet_tags::kInstallPackages, "INSTALL_PACKAGES", "INSTALL_PACKAGES_BUTTON", "QUIT_BUTTON", nullptr},
      {sheet_tags::kRelaunch, "RELAUNCH_MESSAGE", "RELAUNCH_BUTTON", nullptr, "NOTNOW_BUTTON"},
  }};
  return table;
}

Sheet sheetFor(std::string_view tag, std::string informativeText) {
  for (const SheetRow& row : sheetTable()) {
    if (tag != row.tag) continue;
    Sheet sheet;
    sheet.tag = row.tag;
    sheet.message = row.messageKey ? strings::text(row.messageKey) : std::string(kDisclaimerText);
    sheet.informativeText = std::move(informativeText);
    // Looked up without a null check, so a row must always name a default button.
    sheet.defaultButton = strings::text(row.defaultKey);
    // For OldEngine the alternate stays unset and NOTNOW_BUTTON becomes the other button, so its
    // answers are 1 and -1.
    if (row.alternateKey) sheet.alternateButton = strings::text(row.alternateKey);
    if (row.otherKey) sheet.otherButton = strings::text(row.otherKey);
    return sheet;
  }
  throw std::invalid_argument("no sheet is tagged " + std::string(tag));
}

}  // namespace korvane::app
