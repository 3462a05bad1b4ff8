/*
 * Turns decisions that could lose or break a record into questions, and the pressed button into an
 * enum or a yes/no for the caller. The asking functions fill a Question and call Ask, whose result
 * is the index of the chosen button, so the order of the button list and the case numbers must
 * agree. SettleUnsavedPage goes further and also saves or discards through the page. The two
 * Confirm functions ask nothing when there is nothing to warn about.
 */
#include "editorquestions.h"

#include "config/ruletext.h"
#include "dialogresize.h"
#include "config/strategymanager.h"
#include "edittext.h"
#include "userprompt.h"
#include "util/textconv.h"

namespace vardane {

namespace {
std::string Quoted(const std::string& s) {
    return "“" + s + "”";
}
}  // namespace

UnappliedChoice AskUnapplied(const AppContext& services, const std::string& name) {
    Question q;
    q.text =
        Quoted(name) +
        " 的文本已改动，还没有按“修改”应用。\n\n应用：先应用这些改动再继续；\n放弃：丢掉这些改动；"
        "\n取消：留在这里继续编辑。";
    q.buttons = {"应用", "放弃", "取消"};
    switch (Ask(services, q)) {
        case 0:
            return UnappliedChoice::Apply;
        case 1:
            return UnappliedChoice::Discard;
        // Any other answer counts as 取消, so an unexpected index leaves the typed text alone.
        default:
            return UnappliedChoice::Stay;
    }
}

std::string QuotedNames(const std::vector<std::string>& names) {
    constexpr size_t kShown = 5;
    std::string list;
    for (size_t i = 0; i < names.size() && i < kShown; ++i)
        list += (i ? "、" : "") + Quoted(names[i].empty() ? "（无名）" : names[i]);
    // The number is the total, not the remainder: seven names give the first five followed by 等 7
    // 个.
    if (names.size() > kShown) list += " 等 " + std::to_string(names.size()) + " 个";
    return list;
}

QString SavedText(const QString& what, const std::string& path,
                  const std::vector<std::string>& changed) {
    // The three values go in with one arg call, so a %1 or %2 inside a path or a record name stays
    // as text instead of being filled in.
    return QStringLiteral("已保存%1到 %2（%3）")
        .arg(what, QString::fromStdString(path),
             changed.empty() ? QStringLiteral("没有改动")
                             : QStringLiteral("改动：") + QString::fromStdString(QuotedNames(changed)));
}

namespace {
// Shared by the page question and the closing question, so both must list 保存, 放弃, 取消 in this
// order.
UnsavedChoice UnsavedAnswer(size_t button) {
    switch (button) {
        case 0:
            return UnsavedChoice::Save;
        case 1:
            return UnsavedChoice::Discard;
        default:
            return UnsavedChoice::Stay;
    }
}

std::string PageLine(const std::string& title, const std::vector<std::string>& names) {
    return names.empty() ? title : title + "：" + QuotedNames(names);
}
}  // namespace

UnsavedChoice AskUnsaved(const AppContext& services, const std::string& title,
                         const std::vector<std::string>& names, const std::string& file) {
    Question q;
    q.text = PageLine(title, names) + "\n这些改动已经应用，但还没有保存。离开后它们会丢失。\n\n保存：写入 " +
             file + "；\n放弃：丢掉这些改动；\n取消：留在这里。";
    q.buttons = {"保存", "放弃", "取消"};
    return UnsavedAnswer(Ask(services, q));
}

// A failed save returns false, so the caller keeps the page open with its changes. A page without
// changes returns true before any question is put.
bool SettleUnsavedPage(const AppContext& services, CDialogResize& page, const std::string& file) {
    if (!page.HasUnsavedChanges()) return true;
    switch (AskUnsaved(services, page.PageTitle().toStdString(), page.UnsavedNames(), file)) {
        case UnsavedChoice::Save:
            return page.SaveChanges();
        case UnsavedChoice::Discard:
            page.DiscardChanges();
            return true;
        case UnsavedChoice::Stay:
            break;
    }
    return false;
}

UnsavedChoice AskUnsavedOnClose(const AppContext& services, const std::vector<UnsavedPage>& pages) {
    Question q;
    q.text = "关闭之前，这些改动还没有保存：\n";
    for (const UnsavedPage& page : pages) q.text += PageLine(page.title, page.names) + "\n";
    q.text += "\n保存：全部保存后关闭；\n放弃：不保存，直接关闭；\n取消：回到程序。";
    q.buttons = {"保存", "放弃", "取消"};
    return UnsavedAnswer(Ask(services, q));
}

std::vector<std::string> StrategiesUsing(const AppContext& services, const std::string& name,
                                         bool stake) {
    std::vector<std::string> names;
    std::vector<CStrategy> strategies;
    services.ws.Strategies().GetAll(strategies);
    for (const CStrategy& s : strategies) {
        for (const CStrategyDirectory& step : s.Directorys) {
            if (EqualsNoCase(stake ? step.Monery : step.Rule, name)) {
                names.push_back(s.Name);
                // One matching step is enough: leaving the inner loop here lists a strategy once
                // even when several of its steps use the rule.
                break;
            }
        }
    }
    return names;
}

bool ConfirmDeleteRule(const AppContext& services, const std::string& name, bool stake) {
    const std::vector<std::string> users = StrategiesUsing(services, name, stake);
    if (users.empty()) return true;
    std::string list;
    for (const std::string& u : users) list += (list.empty() ? "" : "、") + Quoted(u);
    Question q;
    q.text = std::string(stake ? "注码规则" : "路单规则") + Quoted(name) + " 被这些策略使用：" +
             list + "。\n删除后，这些策略回放时会找不到它。仍然删除吗？";
    q.buttons = {"删除", "取消"};
    // Index 1 is 取消, so the default answer keeps the rule.
    q.defaultButton = 1;
    return Ask(services, q) == 0;
}

bool ConfirmStakeZeros(const AppContext& services, const std::string& text, bool layer,
                       QTextEdit* editor) {
    const std::vector<StakeFieldAsZero> zeros = StakeFieldsTakenAsZero(text, layer);
    if (zeros.empty()) return true;
    constexpr size_t kShown = 5;
    Question q;
    for (size_t i = 0; i < zeros.size() && i < kShown; ++i) {
        const StakeFieldAsZero& z = zeros[i];
        q.text += "第 " + std::to_string(z.line) + " 行 " + Quoted(z.lineText) + " 的第 " +
                  std::to_string(z.field) + " 项（" + z.name + "）" + Quoted(z.text) +
                  " 不是数字，会按 0 计算。\n";
    }
    // With 7 such fields, five are listed above and this line reports the other 2.
    if (zeros.size() > kShown)
        q.text += "……另有 " + std::to_string(zeros.size() - kShown) + " 处。\n";
    q.text += "\n按 0 应用：照这样应用；\n返回修改：回到编辑框（光标在第 " +
              std::to_string(zeros.front().line) + " 行）。";
    q.buttons = {"按 0 应用", "返回修改"};
    // Here too the default is the answer that changes nothing: going back to the text.
    q.defaultButton = 1;
    if (Ask(services, q) == 0) return true;
    // The editor may be null; the caller then just gets false.
    if (editor) SelectLine(editor, zeros.front().line);
    return false;
}

}  // namespace vardane
