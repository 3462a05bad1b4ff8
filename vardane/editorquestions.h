#pragma once
// The questions of the rule and stake pages, put to the user through the
// context's prompt (userprompt.h). GUI thread only.

#include <QString>
#include <string>
#include <vector>

#include "appcontext.h"

class QTextEdit;

namespace vardane {

class CDialogResize;

// Text typed into the editor of rule `name` and not applied with 修改, when
// 保存, leaving the page or choosing another rule would drop it.
enum class UnappliedChoice { Apply, Discard, Stay };
UnappliedChoice AskUnapplied(const AppContext& services, const std::string& name);

// Changes applied to a page's working copy and not yet saved, when leaving the
// page (which reads its store again when shown) would drop them. `title` is
// the page's, `names` the records concerned (may be empty), `file` the file
// 保存 writes.
enum class UnsavedChoice { Save, Discard, Stay };
UnsavedChoice AskUnsaved(const AppContext& services, const std::string& title,
                         const std::vector<std::string>& names, const std::string& file);
// Asks about `page`'s unsaved changes, if it has any, and does what the user
// chose: true when the page may be left (saved, discarded, or none).
bool SettleUnsavedPage(const AppContext& services, CDialogResize& page, const std::string& file);
// The same before the main window closes, for every page with such changes:
// one line per page (its title and names).
struct UnsavedPage {
    std::string title;
    std::vector<std::string> names;
};
UnsavedChoice AskUnsavedOnClose(const AppContext& services, const std::vector<UnsavedPage>& pages);
// The names joined for a question or the status bar: “a”、“b” (at most five,
// then how many more); a record without a name is “（无名）”.
std::string QuotedNames(const std::vector<std::string>& names);

// The status bar's text after a page saved `what` to `path`, naming the
// records that changed.
QString SavedText(const QString& what, const std::string& path,
                  const std::vector<std::string>& changed);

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
