/*
 * Lists the tags of the recorded sheets and answers the waiting ones, oldest first.
 */
#include "tests/app/ScriptedViews.h"

#include <stdexcept>

namespace korvane::test {

std::vector<std::string> ScriptedViews::sheetTags() const {
  std::vector<std::string> tags;
  for (const app::Sheet& sheet : sheets) tags.push_back(sheet.tag);
  return tags;
}

void ScriptedViews::answer(int result) {
  if (answers.empty()) throw std::logic_error("no sheet is shown");
  // Taken off before it runs, so that a sheet begun by the callback is already the one shown.
  Answer next = std::move(answers.front());
  answers.pop_front();
  next(result);
}

}  // namespace korvane::test
