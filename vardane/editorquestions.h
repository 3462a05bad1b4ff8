#pragma once
// The questions of the rule and stake pages, put to the user through the
// context's prompt (userprompt.h). GUI thread only.

#include <string>
#include <vector>

#include "appcontext.h"

class QTextEdit;

namespace vardane {

// Text typed into the editor of rule `name` and not applied with 修改, when
// 保存, leaving the page or choosing another rule would drop it.
enum class UnappliedChoice { Apply, Discard, Stay };
UnappliedChoice AskUnapplied(const AppContext& services, const std::string& name);

// The saved strategies with a step that names road rule `name` (stake rule
// with `stake`), ignoring case, in store order.
std::vector<std::string> StrategiesUsing(const AppContext& services, const std::string& name,
                                         bool stake);
// Before a road or stake rule is deleted: true when no strategy uses it or the
// user, told which do, still wants it deleted.
bool ConfirmDeleteRule(const AppContext& services, const std::string& name, bool stake);

// Before a stake text is applied: true when every field is a number or the
// user accepts that the others count as 0; otherwise `editor`'s cursor is put
// on the line of the first one.
bool ConfirmStakeZeros(const AppContext& services, const std::string& text, bool layer,
                       QTextEdit* editor);

}  // namespace vardane
