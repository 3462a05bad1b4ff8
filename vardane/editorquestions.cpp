#include "editorquestions.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include "config/ruletext.h"
#include "config/strategymanager.h"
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
        default:
            return UnappliedChoice::Stay;
    }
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
    if (zeros.size() > kShown)
        q.text += "……另有 " + std::to_string(zeros.size() - kShown) + " 处。\n";
    q.text += "\n按 0 应用：照这样应用；\n返回修改：回到编辑框（光标在第 " +
              std::to_string(zeros.front().line) + " 行）。";
    q.buttons = {"按 0 应用", "返回修改"};
    q.defaultButton = 1;
    if (Ask(services, q) == 0) return true;
    if (editor) {
        const QTextBlock block = editor->document()->findBlockByNumber(zeros.front().line - 1);
        if (block.isValid()) {
            QTextCursor cursor(block);
            cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
            editor->setTextCursor(cursor);
        }
        editor->setFocus();
    }
    return false;
}

}  // namespace vardane
