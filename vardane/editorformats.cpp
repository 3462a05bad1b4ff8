/*
 * Builds what stands beside an editor's input: rich-text help for the rule, stake and strategy
 * formats, a panel to display it, and a splitter that sets editor and panel side by side. The
 * three text functions return HTML in the form MakeFormatPanel takes, and the panel it makes is
 * meant for the right side of MakeEditorSplitter. The texts describe rules that other code carries
 * out, so a change of format or of a button caption has to be repeated here.
 */
#include "editorformats.h"

#include <QSplitter>
#include <QTextBrowser>

namespace vardane {

namespace {
// Compact: the pages are short, so headings are bold words, not titles.
QString Page(const QString& body) {
    return QStringLiteral("<div style='line-height:120%'>") + body + QStringLiteral("</div>");
}
}  // namespace

QString RuleFormatHtml() {
    return Page(QStringLiteral(
        "<b>格式</b>：每行一条 <code>形态=投注</code>，以 # 开头的行是备注。<br>"
        "<b>形态</b>（等号前）：最多 10 个结果（庄、闲、和），最早的在前；"
        "路单最新的几手与它相同时，这一行生效。<br>"
        "<b>投注</b>（等号后）：最多 10 个（庄、闲、和、停），生效后每手依次下一个；"
        "<b>停</b>＝这一手不下注。<br>"
        "<b>例</b>：<code>庄庄=闲停闲</code>：出现两个庄后，下一手押闲，再下一手不押，"
        "第三手押闲，然后重新找形态。<br>"
        "<b>不回揽</b>：一行生效后，把它的投注走完再重新找形态。<br>"
        "<b>中回揽</b>：押中一注就放下这一行，重新找形态。<br>"
        "<b>错回揽</b>：输一注就放下这一行，重新找形态（和局退回本金，不算输）。<br>"
        "<b>遇和不计</b>：找形态时跳过路单里的和；出和的一手不推进投注，也不移动注码。<br>"
        "改完按“修改”应用，按“保存”写入文件。"));
}

// The worked example uses the same three lines as kStakeTemplate, so the stakes 10, 20 and 40
// should change together with the template.
QString StakeFormatHtml() {
    return Page(QStringLiteral(
        "<b>格式</b>：每行一个注码 <code>序号=金额=赢跳到序号=输跳到序号</code>"
        "（也可用 + 分隔），以 # 开头的行是备注。<br>"
        "<b>序号</b>：这一行的编号，跳转靠它找行。<br>"
        "<b>金额</b>：在这一行时每注押多少。<br>"
        "<b>赢跳到序号</b>：赢了之后改用哪一行。<br>"
        "<b>输跳到序号</b>：输了之后改用哪一行。跳到的序号必须有一行。<br>"
        "第一行是起始注码。<br>"
        "<b>例</b>：<code>1=10=1=2</code>、<code>2=20=1=3</code>、<code>3=40=1=1</code>："
        "先押 10，赢了留在第 1 行，输了到第 2 行押 20；再输押 40，再输回到 10；"
        "任何时候赢了都回到 10。<br>"
        "<b>分层</b>（勾选“分层注码”）：每行再加两项 <code>=分层赢次数=分层输次数</code>："
        "在这一行赢满这么多次才按“赢跳到序号”跳，输满这么多次才按“输跳到序号”跳"
        "（0 或 1：一次就跳；跳到新的一行后重新计数）。"
        "例 <code>1=10=1=2=1=2</code>：输两次才加到第 2 行。<br>"
        "改完按“修改”应用，按“保存”写入文件。"));
}

QString StrategyFormatHtml() {
    return Page(QStringLiteral(
        "<b>每个步骤</b>把一个投注公式和一个注码公式配在一起；第一个步骤是起点。<br>"
        "<b>序号</b>：步骤的编号（1 至 10），跳转靠它找步骤。<br>"
        "<b>路单</b>：这一步用的投注公式。<b>注码</b>：这一步用的注码公式。<br>"
        "<b>赢</b>：这一步的盈利达到这个数，就跳到<b>赢跳转序号</b>。<br>"
        "<b>输</b>：这一步的亏损达到这个数，就跳到<b>输跳转序号</b>。<br>"
        "跳转后，这一步的盈亏从 0 算起，注码回到注码公式的第一行；"
        "跳到的序号没有步骤时留在原步骤。<br>"
        "<b>例</b>：<code>1 跟庄 平注 赢 100→2 输 100→1</code>、"
        "<code>2 跟闲 加倍 赢 50→1 输 200→1</code>：先跟庄，赚到 100 改跟闲并加倍，"
        "再赚 50 或亏 200 回到第一步。<br>"
        "步骤用“增加”“编辑”“删除”修改，按“保存”写入文件。"));
}

QTextBrowser* MakeFormatPanel(const QString& html, QWidget* parent) {
    auto* panel = new QTextBrowser(parent);
    panel->setObjectName(QStringLiteral("formatPanel"));
    // Without this a clicked link would make the browser navigate and replace the help text.
    panel->setOpenLinks(false);
    panel->setHtml(html);
    // Keeps Tab and mouse clicks from taking the focus out of the editor.
    panel->setFocusPolicy(Qt::NoFocus);
    panel->setMinimumWidth(120);
    return panel;
}

QSplitter* MakeEditorSplitter(QWidget* editor, QWidget* panel, QWidget* parent) {
    auto* splitter = new QSplitter(Qt::Horizontal, parent);
    splitter->setObjectName(QStringLiteral("editorSplitter"));
    // The divider stops at each side's minimum width, so neither side can be dragged away to
    // nothing; for a panel from MakeFormatPanel that minimum is 120.
    splitter->setChildrenCollapsible(false);
    splitter->addWidget(editor);
    splitter->addWidget(panel);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    return splitter;
}

}  // namespace vardane
