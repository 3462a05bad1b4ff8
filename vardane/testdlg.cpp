/*
 * Edits a list of named roads, generates random ones and replays the text box's road on the chart.
 * Every row's data is an index into m_tests, the working copy; m_saved is the copy the store last
 * had, and the difference between the two is what counts as unsaved. Typed text stays in the box
 * until OnModify moves it into the selected record, and SaveList then hands the whole list to the
 * store. ShowSelected goes the other way, loading the selected record into the box, and has to
 * follow a change of selection.
 */
#include "testdlg.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextEdit>
#include <QTreeWidget>
#include <mutex>
#include <random>

#include "appmessages.h"
#include "config/roadtext.h"
#include "config/strategymanager.h"
#include "editorquestions.h"
#include "listutil.h"
#include "namelist.h"
#include "sim/dealer.h"
#include "storemessages.h"
#include "vardanedoc.h"
#include "vardaneview.h"

namespace vardane {

namespace {

QString FromRoad(const std::string& road) {
    QString text = QString::fromStdString(road);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

// Existing "\r\n" pairs are first reduced to "\n"; replacing directly would turn them into
// "\r\r\n". For example "B\r\nP\n" becomes "B\nP\n" and then "B\r\nP\r\n".
std::string ToRoad(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return text.toStdString();
}

}  // namespace

CTestDlg::CTestDlg(AppContext& services, QWidget* parent)
    : CDialogResize(parent), m_services(services) {
    setObjectName(QStringLiteral("CTestDlg"));
    resize(560, 190);
    AddControl(kListGroup, new QGroupBox(QStringLiteral("历史路单"), this), 4, 2, 160, 186);
    m_list = AddControl(kList, MakeNameList(new QTreeWidget(this), true), 12, 20, 144, 128);
    auto* add = AddControl(kAdd, new QPushButton(QStringLiteral("增加"), this), 12, 154, 46, 26);
    auto* rename =
        AddControl(kRename, new QPushButton(QStringLiteral("编辑"), this), 60, 154, 46, 26);
    auto* remove =
        AddControl(kDelete, new QPushButton(QStringLiteral("删除"), this), 108, 154, 46, 26);
    AddControl(kInfoGroup, new QGroupBox(QStringLiteral("路单信息"), this), 170, 2, 386, 186);
    m_text = AddControl(kText, new QTextEdit(this), 178, 20, 370, 110);
    m_text->setAcceptRichText(false);
    m_text->setPlaceholderText(QStringLiteral("庄闲和…  每行一段路单，换行不分隔结果"));
    m_shoeInfo = AddControl(kShoeInfo, new QLabel(this), 178, 132, 370, 18);
    m_shoeInfo->setToolTip(
        QStringLiteral("庄、闲、和、停（或 B、P、T）是结果，换行不算；"
                       "其他任何字符（空格、字母、| 等）都会在那里开始新的一靴：注码和路单重新开始"));
    // Connected before the first road is loaded at the end of the constructor, so that load
    // updates the label too. The count is taken from the text in its "\r\n" form, as it would be
    // stored.
    connect(m_text, &QTextEdit::textChanged, this,
            [this] { m_shoeInfo->setText(ShoeInfoText(RoadText())); });
    auto* random =
        AddControl(kRandom, new QPushButton(QStringLiteral("随机生成"), this), 178, 154, 72, 26);
    m_strategy = AddControl(kStrategy, new QComboBox(this), 254, 155, 120, 24);
    m_strategy->setEditable(true);
    m_strategy->setInsertPolicy(QComboBox::NoInsert);
    auto* modify =
        AddControl(kApply, new QPushButton(QStringLiteral("修改"), this), 380, 154, 52, 26);
    auto* ok =
        AddControl(kConfirm, new QPushButton(QStringLiteral("确定"), this), 436, 154, 52, 26);
    // Enter in the dialog presses 确定, which both saves and replays.
    ok->setDefault(true);
    auto* cancel =
        AddControl(kCancel, new QPushButton(QStringLiteral("取消"), this), 492, 154, 52, 26);

    connect(add, &QPushButton::clicked, this, &CTestDlg::OnAdd);
    connect(rename, &QPushButton::clicked, this, &CTestDlg::OnRename);
    connect(remove, &QPushButton::clicked, this, &CTestDlg::OnDelete);
    connect(modify, &QPushButton::clicked, this, &CTestDlg::OnModify);
    connect(random, &QPushButton::clicked, this, &CTestDlg::OnRandom);
    connect(ok, &QPushButton::clicked, this, &CTestDlg::OnOK);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_list, &QTreeWidget::itemClicked, this, [this] { ShowSelected(); });
    // The page sees the list's key presses before the list does, which eventFilter needs to move
    // the selection itself.
    m_list->installEventFilter(this);

    InitResize(false, true);

    m_list->setColumnWidth(0, m_list->viewport()->width() - 5);
    FillList();
    if (m_list->topLevelItemCount() > 0) SelectRow(m_list, m_list->topLevelItem(0));
    ShowSelected();
}

// Both copies are set from the same read, so nothing counts as unsaved afterwards. The index
// stored with each row is the record's place in m_tests, whatever position the row takes in the
// list. The selection and the text box are left to the caller.
void CTestDlg::FillList() {
    m_list->clear();
    m_services.ws.Tests().GetAll(m_tests);
    m_saved = m_tests;
    for (size_t i = 0; i < m_tests.size(); ++i)
        InsertNameRow(m_list, m_tests[i].m_strName, static_cast<int>(i));
}

// Builds the label from the counts. With 60 results and no other characters it reads "共 60
// 手，没有开始新靴的字符"; with two spaces and one "|" it reads "共 60 手；3 个字符开始了新靴：空格 2 个、“|” 1 个". Space and
// tab are spelled out because they would be invisible between quotes.
QString CTestDlg::ShoeInfoText(const std::string& road) {
    const RoadTextCounts counts = CountRoadText(road);
    QString text = QStringLiteral("共 %1 手").arg(counts.results);
    if (counts.newShoes == 0) return text + QStringLiteral("，没有开始新靴的字符");
    text += QStringLiteral("；%1 个字符开始了新靴：").arg(counts.newShoes);
    for (size_t i = 0; i < counts.newShoeCharacters.size(); ++i) {
        const auto& [character, n] = counts.newShoeCharacters[i];
        const QString shown = character == " "    ? QStringLiteral("空格")
                              : character == "\t" ? QStringLiteral("制表符")
                                                   : QStringLiteral("“%1”").arg(
                                                         QString::fromStdString(character));
        text += (i ? QStringLiteral("、") : QString()) + QStringLiteral("%1 %2 个").arg(shown).arg(n);
    }
    return text;
}

QString CTestDlg::StoreFile() const {
    return QFileInfo(QString::fromStdString(m_services.ws.Tests().Path())).fileName();
}

std::vector<std::string> CTestDlg::UnsavedNames() const {
    return ChangedNames(m_saved, m_tests, &CTest::m_strName);
}

// m_saved moves forward only once the store has taken the list, so after a failed save the edits
// still count as unsaved and can be saved again.
bool CTestDlg::SaveList() {
    if (!SaveStoreList(m_services, m_services.ws.Tests(), m_tests)) return false;
    m_saved = m_tests;
    return true;
}

bool CTestDlg::SaveChanges() {
    // Collected before SaveList, which makes both copies equal and would leave no names to report.
    const std::vector<std::string> changed = UnsavedNames();
    if (!SaveList()) return false;
    emit StatusText(SavedText(QStringLiteral("历史路单"), m_services.ws.Tests().Path(), changed));
    return true;
}

// Reads the store again and drops the selection, so ShowSelected also empties the text box and
// with it any typed road.
void CTestDlg::DiscardChanges() {
    FillList();
    SelectRow(m_list, nullptr);
    ShowSelected();
}

std::vector<ResizeMapEntry> CTestDlg::GetResizeMap() const {
    // One entry per control: 修改 follows the bottom-right corner.
    return {{kApply, RESIZE_MOVE_X | RESIZE_MOVE_Y},
            {kCancel, RESIZE_MOVE_X | RESIZE_MOVE_Y},
            {kConfirm, RESIZE_MOVE_X | RESIZE_MOVE_Y},
            {kList, RESIZE_SIZE_Y},
            {kAdd, RESIZE_MOVE_Y},
            {kRename, RESIZE_MOVE_Y},
            {kDelete, RESIZE_MOVE_Y},
            {kListGroup, RESIZE_SIZE_Y},
            {kInfoGroup, RESIZE_SIZE_X | RESIZE_SIZE_Y},
            {kText, RESIZE_SIZE_X | RESIZE_SIZE_Y},
            {kRandom, RESIZE_MOVE_Y},
            {kStrategy, RESIZE_MOVE_Y},
            {kShoeInfo, RESIZE_SIZE_X | RESIZE_MOVE_Y},
            {-1, 0}};
}

void CTestDlg::RefreshPage() {
    RefillStrategyBox(m_strategy, &m_services.ws.Strategies());
}

std::string CTestDlg::RoadText() const {
    return ToRoad(m_text->toPlainText());
}

void CTestDlg::SetRoadText(const std::string& road) {
    m_text->setPlainText(FromRoad(road));
}

// Replaces whatever is in the text box, including typed text that 修改 has not yet put into a
// record. Without a selected row the box becomes empty.
void CTestDlg::ShowSelected() {
    QTreeWidgetItem* row = SelectedRow(m_list);
    SetRoadText(row ? m_tests.at(RowData(row)).m_strRoad : std::string());
    m_shownRow = row;
    AutoSizeColumns(m_list);
}

void CTestDlg::OnAdd() {
    if (AddNamedRecord(this, m_list, m_tests, &CTest::m_strName)) ShowSelected();
}

void CTestDlg::OnRename() {
    if (RenameNamedRecord(this, m_list, m_tests, &CTest::m_strName, QStringLiteral("编辑")))
        ShowSelected();
}

void CTestDlg::OnDelete() {
    if (!DeleteNamedRecord(m_list, m_tests)) return;
    m_shownRow = nullptr;
    m_text->clear();
}

// The one place where typed text enters the working copy. The store is not touched here, so the
// status text names the file that 确定 will write.
void CTestDlg::OnModify() {
    QTreeWidgetItem* row = SelectedRow(m_list);
    if (!row) {
        ShowMessage(kNoRuleSelected);
        return;
    }
    CTest& test = m_tests.at(RowData(row));
    test.m_strRoad = RoadText();
    emit StatusText(QStringLiteral("已修改路单“%1”，尚未保存：按“确定”写入 %2")
                        .arg(QString::fromStdString(test.m_strName), StoreFile()));
}

// The break is added only when there is text before it: an empty road gets just the shoe, with no
// leading line or break character. The same seed gives the same shoe.
void CTestDlg::AppendShoe(std::string& road, uint64_t seed) {
    if (!road.empty()) {
        road += "\r\n";
        road += kShoeBreak;
    }
    road += sim::ShoeRoadText(sim::CDealer(seed).Deal(0));
}

namespace {
// The roads 随机生成 names: 随机牌靴, 随机牌靴 2, 随机牌靴 3, ...
bool IsRandomRoadName(const std::string& name) {
    // Matches 随机牌靴 and 随机牌靴 2, but not 随机牌靴2 or 随机牌靴 a. The name alone decides, so a road the user
    // gave such a name is also treated as generated and may be overwritten by OnRandom.
    static const QRegularExpression pattern(QStringLiteral("^%1( [0-9]+)?$")
                                                .arg(QString::fromUtf8(CTestDlg::kRandomRoadName)));
    return pattern.match(QString::fromStdString(name)).hasMatch();
}
}  // namespace

void CTestDlg::OnRandom() {
    std::string road;
    std::random_device entropy;
    // Two draws fill the upper and lower 32 bits of the seed. The cast comes before the shift,
    // since shifting a 32-bit value by 32 is undefined.
    AppendShoe(road, (uint64_t(entropy()) << 32) | entropy());
    // A generated road on show is replaced; any other road stays as it is
    // and the shoe becomes a road of its own.
    QTreeWidgetItem* row = SelectedRow(m_list);
    if (row && IsRandomRoadName(m_tests.at(RowData(row)).m_strName)) {
        m_tests.at(RowData(row)).m_strRoad = road;
    } else {
        std::string name = kRandomRoadName;
        // Tries the plain name first, then the numbers from 2 upwards, and takes the first free
        // one. With 随机牌靴 and 随机牌靴 3 in the list, the new road becomes 随机牌靴 2.
        for (int n = 2; NameTaken(m_list, name); ++n)
            name = std::string(kRandomRoadName) + " " + std::to_string(n);
        m_tests.push_back(CTest{name, road});
        // The record has just been appended, so its index is the new size less one: the thirteenth
        // road gets 12.
        row = InsertNameRow(m_list, name, static_cast<int>(m_tests.size()) - 1);
    }
    SelectRow(m_list, row);
    ShowSelected();
    emit StatusText(QStringLiteral("已生成一靴随机路单（%1 手），放在“%2”里：按“确定”回放并写入 %3")
                        .arg(CountRoadText(road).results)
                        .arg(row->text(0), StoreFile()));
}

// Saves the working copy and replays the text box's road. These can differ: typed text not yet
// applied with 修改 is replayed but not saved. A failed save does not stop the replay, and without a
// chart view the save still takes place.
void CTestDlg::OnOK() {
    const std::string road = RoadText();
    const std::string strategy = m_strategy->currentText().toStdString();
    // Taken before SaveList, after which the two copies no longer differ.
    const std::vector<std::string> changed = UnsavedNames();
    const bool saved = SaveList();
    CVardaneView* view = m_services.doc ? m_services.doc->FirstView() : nullptr;
    if (view) view->Replay(CVardaneView::kTestTableId, strategy, road, true);
    // After the replay, which clears the status bar.
    if (saved && !changed.empty())
        emit StatusText(
            SavedText(QStringLiteral("历史路单"), m_services.ws.Tests().Path(), changed));
}

bool CTestDlg::eventFilter(QObject* watched, QEvent* event) {
    // Like the editor pages: with a row selected the four movement keys move
    // the selection and show the road, and every key stops here.
    if (watched == m_list && event->type() == QEvent::KeyPress &&
        HandleListKey(m_list, static_cast<QKeyEvent*>(event))) {
        ShowSelected();
        return true;
    }
    return CDialogResize::eventFilter(watched, event);
}

}  // namespace vardane
