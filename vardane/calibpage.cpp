/*
 * Lets the user mark points on a screenshot of a game window, sample their colours and save them
 * as a platform's point data. Edits go to a working copy, m_work, which the table and the picture
 * view both show; the shared store gets it only on saving. A platform has to be opened and a
 * picture taken before points can be added, and a click either adds a point or finishes an armed
 * move or background pick. Detection copies the working points into a private engine, so unsaved
 * edits can be tried, once or every second.
 */
#include "calibpage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QTableWidget>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <utility>

#include "engine/harlowserver.h"
#include "livecommon.h"
#include "userprompt.h"

namespace vardane {

namespace {

constexpr const char* kGameWindowClass = "NativeWindowClass";
constexpr int kLivePeriodMs = 1000;

// Ids that tie each control to its entry in GetResizeMap. They count up from 1301, so kWindow is
// 1302 and kStatus is 1321; inserting one shifts those after it.
enum Id {
    kWindowLabel = 1301,
    kWindow,
    kRefresh,
    kShoot,
    kPlatformLabel,
    kPlatform,
    kOpen,
    kSave,
    kPicture,
    kKind,
    kEvent,
    kWord,
    kTable,
    kMove,
    kDelete,
    kBack,
    kResample,
    kDetect,
    kLive,
    kReferences,
    kStatus,
};

// Any kind other than Read or Reference gets the action text, the same fallback ListOf uses.
const char* KindText(int kind) {
    return kind == Read ? "读取" : kind == Reference ? "参考" : "动作";
}

const char* WordText(int word) {
    return word == 0 ? "无" : CodeToText(word);
}

// A platform name becomes a file name in platforms/: nothing that could
// reach outside that folder or hide the file.
bool UsableName(const QString& name) {
    // The length counts UTF-16 units, and refusing a leading dot also rules out "." and "..".
    if (name.isEmpty() || name.size() > 64 || name.startsWith('.')) return false;
    for (const QChar c : name)
        if (c == '/' || c == '\\' || c == ':' || c.category() == QChar::Other_Control) return false;
    return true;
}

QColor QtColor(const RgbColor& c) {
    return QColor(c.R, c.G, c.B);
}

}  // namespace

// ------------------------------------------------------------- picture view

CPictureView::CPictureView(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::CrossCursor);
}

// Copies the pixels into a QImage, so the picture need not outlive the call. A null picture, or
// one with fewer pixels than width times height, leaves the image null and the widget 1 x 1.
// Otherwise the widget takes the picture's size, which lets mousePressEvent hand on widget
// coordinates as picture coordinates without scaling.
void CPictureView::SetPicture(const WindowPicture* picture) {
    m_image = QImage();
    if (picture && picture->Width > 0 && picture->Height > 0 &&
        picture->Pixels.size() >= size_t(picture->Width) * size_t(picture->Height)) {
        m_image = QImage(picture->Width, picture->Height, QImage::Format_RGB32);
        for (int y = 0; y < picture->Height; ++y) {
            auto* line = reinterpret_cast<QRgb*>(m_image.scanLine(y));
            for (int x = 0; x < picture->Width; ++x) {
                const RgbColor c =
                    ColorOf(picture->Pixels[size_t(y) * size_t(picture->Width) + size_t(x)]);
                line[x] = qRgb(c.R, c.G, c.B);
            }
        }
    }
    resize(m_image.isNull() ? QSize(1, 1) : m_image.size());
    update();
}

// Keeps the pointer and does not copy the points, so they must stay alive while the view can
// paint. The selection is a kind and an index into that kind's list, and goes stale when the list
// changes; the page therefore calls this again after each rebuild of the table.
void CPictureView::SetPoints(const CMsgData* points,
                             std::optional<std::pair<int, size_t>> selected) {
    m_points = points;
    m_selected = selected;
    update();
}

void CPictureView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::darkGray);
    if (!m_image.isNull()) p.drawImage(0, 0, m_image);
    if (!m_points) return;
    // Draws one list of points; the selected one is yellow with a thicker pen. The kind is
    // compared as well as the index, since index 0 exists in both lists.
    const auto mark = [&](const std::vector<MsgPoint>& list, int kind, const QColor& pen) {
        for (size_t i = 0; i < list.size(); ++i) {
            const MsgPoint& pt = list[i];
            const bool selected =
                m_selected && m_selected->first == kind && m_selected->second == i;
            p.setPen(QPen(selected ? Qt::yellow : pen, selected ? 3 : 1));
            p.setBrush(Qt::NoBrush);
            p.drawRect(pt.X - 4, pt.Y - 4, 8, 8);  // the 9 x 9 pixels the engine samples
            p.drawText(pt.X + 7, pt.Y + 4, QString::number(pt.Id));
        }
    };
    mark(m_points->ActionPoints, Action, Qt::magenta);
    mark(m_points->ReadPoints, Read, Qt::cyan);
    // Reference points are colours, not places: nothing to mark.
}

void CPictureView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && clicked) {
        const QPoint at = event->position().toPoint();
        clicked(at.x(), at.y());
    }
    QWidget::mousePressEvent(event);
}

// -------------------------------------------------------------------- page

CCalibPage::CCalibPage(AppContext& services, QWidget* parent)
    : CDialogResize(parent), m_services(services) {
    setObjectName(QStringLiteral("CCalibPage"));
    resize(566, 194);
    AddControl(kWindowLabel, new QLabel(QStringLiteral("窗口"), this), 8, 4, 30, 22);
    m_window = AddControl(kWindow, new QComboBox(this), 40, 4, 120, 22);
    m_window->setToolTip(QStringLiteral("打开的游戏窗口（窗口类 NativeWindowClass）"));
    auto* refresh =
        AddControl(kRefresh, new QPushButton(QStringLiteral("刷新"), this), 162, 4, 40, 22);
    auto* shoot = AddControl(kShoot, new QPushButton(QStringLiteral("截图"), this), 204, 4, 40, 22);
    AddControl(kPlatformLabel, new QLabel(QStringLiteral("平台"), this), 252, 4, 30, 22);
    m_platform = AddControl(kPlatform, new QComboBox(this), 284, 4, 140, 22);
    m_platform->setEditable(true);
    m_platform->setToolTip(QStringLiteral("选一个已有平台，或输入新平台名后按“打开”"));
    auto* open = AddControl(kOpen, new QPushButton(QStringLiteral("打开"), this), 426, 4, 40, 22);
    auto* save = AddControl(kSave, new QPushButton(QStringLiteral("保存"), this), 468, 4, 40, 22);

    m_scroll = AddControl(kPicture, new QScrollArea(this), 8, 30, 270, 134);
    m_view = new CPictureView;
    // The scroll area takes ownership of the view and scrolls it when the picture is larger than
    // the space for it.
    m_scroll->setWidget(m_view);
    m_view->clicked = [this](int x, int y) { OnPictureClick(x, y); };

    m_kind = AddControl(kKind, new QComboBox(this), 286, 30, 60, 22);
    // The item order is a code: OnPictureClick and the selection handler read 0 as Action, 1 as
    // Read and 2 as Reference. Reordering the items means changing both.
    for (int kind : {Action, Read, Reference}) m_kind->addItem(QString::fromUtf8(KindText(kind)));
    m_kind->setToolTip(QStringLiteral("点击截图新加的点的类型"));
    m_event = AddControl(kEvent, new QComboBox(this), 348, 30, 110, 22);
    // The item index is itself the event code stored in the point, so the items must run from 0
    // without gaps. The word box below works the same way for 0 to 3.
    for (int e = 0; e <= 10; ++e) m_event->addItem(QString::fromUtf8(EventText(e)));
    m_event->setToolTip(QStringLiteral("动作点的事件"));
    m_word = AddControl(kWord, new QComboBox(this), 460, 30, 56, 22);
    for (int w = 0; w <= 3; ++w) m_word->addItem(QString::fromUtf8(WordText(w)));
    m_word->setToolTip(QStringLiteral("读取点所标的结果，参考点代表的结果"));

    m_table = AddControl(kTable, new QTableWidget(0, 7, this), 286, 54, 272, 80);
    m_table->setHorizontalHeaderLabels(
        {QStringLiteral("类型"), QStringLiteral("编号"), QStringLiteral("事件/结果"),
         QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("颜色"), QStringLiteral("背景")});
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);

    auto* move = AddControl(kMove, new QPushButton(QStringLiteral("移动"), this), 286, 138, 52, 22);
    move->setToolTip(QStringLiteral("再点截图上的新位置"));
    auto* remove =
        AddControl(kDelete, new QPushButton(QStringLiteral("删除"), this), 340, 138, 52, 22);
    auto* back =
        AddControl(kBack, new QPushButton(QStringLiteral("取背景"), this), 394, 138, 52, 22);
    back->setToolTip(QStringLiteral("再点截图上的背景处：采样时忽略接近此颜色的像素"));
    auto* resample =
        AddControl(kResample, new QPushButton(QStringLiteral("取色"), this), 448, 138, 52, 22);
    resample->setToolTip(QStringLiteral("在当前截图上重新采样选中点的颜色"));
    auto* detect =
        AddControl(kDetect, new QPushButton(QStringLiteral("检测"), this), 286, 164, 52, 22);
    detect->setToolTip(QStringLiteral("重新截图，检测下注时段并读取路单"));
    m_live = AddControl(kLive, new QCheckBox(QStringLiteral("实时"), this), 342, 164, 50, 22);
    m_live->setToolTip(QStringLiteral("每秒检测一次"));
    auto* references = AddControl(kReferences, new QPushButton(QStringLiteral("生成参考色"), this),
                                  394, 164, 106, 22);
    references->setToolTip(QStringLiteral("按已标结果的读取点重新生成参考色，并保存"));
    m_status = AddControl(kStatus, new QLabel(this), 8, 168, 270, 22);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);

    connect(refresh, &QPushButton::clicked, this, &CCalibPage::RefreshPage);
    connect(shoot, &QPushButton::clicked, this, [this] { (void)OnTakePicture(); });
    connect(open, &QPushButton::clicked, this, [this] { (void)OnOpenPlatform(); });
    connect(m_platform, &QComboBox::activated, this, [this] { (void)OnOpenPlatform(); });
    connect(save, &QPushButton::clicked, this, [this] { (void)OnSave(); });
    connect(move, &QPushButton::clicked, this, [this] { Arm(Pending::Move); });
    connect(back, &QPushButton::clicked, this, [this] { Arm(Pending::Back); });
    connect(remove, &QPushButton::clicked, this, &CCalibPage::OnDelete);
    connect(resample, &QPushButton::clicked, this, &CCalibPage::OnResample);
    connect(detect, &QPushButton::clicked, this, [this] { (void)OnDetect(); });
    connect(references, &QPushButton::clicked, this, &CCalibPage::OnMakeReferences);
    // Shows the selected point's values in the boxes. It does nothing while FillTable rebuilds the
    // rows, because the selection then changes for reasons other than the user's choice.
    connect(m_table, &QTableWidget::itemSelectionChanged, this, [this] {
        if (m_bFilling) return;
        if (const auto sel = Selected()) {
            const MsgPoint& p = ListOf(sel->first)[sel->second];
            // Without the blockers, setting one box would run OnFieldChanged while the other still
            // shows the previous point. Selecting a read point with word 2 while the word box
            // shows 1 could then write 1 into the point as soon as the event box changed.
            const QSignalBlocker b1(m_kind), b2(m_event), b3(m_word);
            m_kind->setCurrentIndex(sel->first == Read ? 1 : sel->first == Reference ? 2 : 0);
            // A stored code outside the box's items is shown as the nearest one; the point itself
            // is not changed here.
            m_event->setCurrentIndex(std::clamp(p.Event, 0, 10));
            m_word->setCurrentIndex(std::clamp(p.Word, 0, 3));
        }
        m_view->SetPoints(&m_work, Selected());
    });
    // The kind box is left out: it only sets the kind of the next point, and an existing point
    // stays in its list.
    for (QComboBox* box : {m_event, m_word})
        connect(box, &QComboBox::currentIndexChanged, this, &CCalibPage::OnFieldChanged);
    m_liveTimer.setInterval(kLivePeriodMs);
    connect(&m_liveTimer, &QTimer::timeout, this, [this] {
        // Unticking the box emits toggled, which stops the timer, so a closed window or an
        // unopened platform ends live mode at the first failure and does not fail again every
        // second.
        if (!OnDetect()) m_live->setChecked(false);
    });
    connect(m_live, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            m_liveTimer.start();
        else
            m_liveTimer.stop();
    });

    m_probe = std::make_unique<CHarlowServer>();  // it only samples: no rule is read
    // A platform still being calibrated lacks points: the page says so itself.
    m_probe->SetMessages(MessageSink([](const std::string&, const std::string&) {}));
    // Fills the combo boxes and may write to the status label, so it has to come after those
    // controls are created.
    RefreshPage();
    InitResize(false, false);
}

CCalibPage::~CCalibPage() = default;

// Extra width goes to the picture and the status line while the right-hand column moves along.
// Extra height goes to the picture and the table, and the rows below them move down.
std::vector<ResizeMapEntry> CCalibPage::GetResizeMap() const {
    const uint32_t right = RESIZE_MOVE_X;
    return {{kPicture, RESIZE_SIZE_X | RESIZE_SIZE_Y},
            {kStatus, RESIZE_SIZE_X | RESIZE_MOVE_Y},
            {kKind, right},
            {kEvent, right},
            {kWord, right},
            {kTable, right | RESIZE_SIZE_Y},
            {kMove, right | RESIZE_MOVE_Y},
            {kDelete, right | RESIZE_MOVE_Y},
            {kBack, right | RESIZE_MOVE_Y},
            {kResample, right | RESIZE_MOVE_Y},
            {kDetect, right | RESIZE_MOVE_Y},
            {kLive, right | RESIZE_MOVE_Y},
            {kReferences, right | RESIZE_MOVE_Y}};
}

// The tooltip repeats the text because the label can be too narrow for a long message or road.
void CCalibPage::Say(const QString& text) {
    m_status->setText(text);
    m_status->setToolTip(text);
}

// Reloads the stored points and lists the game windows again. The working copy is not touched, so
// unsaved edits survive a refresh.
void CCalibPage::RefreshPage() {
    (void)m_services.ws.Points().LoadAll("platforms", m_services.ws.DataDir());
    const QString editing = QString::fromStdString(m_name);
    FillCombo(m_platform, PlatformNames(m_services), editing);
    // A platform that was never saved may not be among the listed names, so its name is put back
    // into the edit field.
    if (!editing.isEmpty()) m_platform->setCurrentText(editing);

    const QString chosen = m_window->currentText();
    // The titles below are built in the order of this list, because OnTakePicture uses the combo
    // box index to look up the window. With no usable desktop the list stays empty.
    m_windows.clear();
    if (m_services.desktop && m_services.desktop->Unavailable().empty())
        m_windows = m_services.desktop->ListWindows(kGameWindowClass);
    QStringList titles;
    for (const DesktopWindow& w : m_windows)
        titles << QStringLiteral("%1 (%2×%3)")
                      .arg(w.Title.empty() ? QStringLiteral("无标题")
                                           : QString::fromStdString(w.Title))
                      .arg(w.Width)
                      .arg(w.Height);
    FillCombo(m_window, titles, chosen);
    // Reports the first obstacle found: no desktop, a desktop that cannot be used, or no open
    // window. When windows were found, the status keeps its earlier text.
    if (!m_services.desktop)
        Say(QStringLiteral("无法标定：") + QString::fromStdString(m_services.desktopMissing));
    else if (const std::string why = m_services.desktop->Unavailable(); !why.empty())
        Say(QStringLiteral("无法标定：") + QString::fromStdString(why));
    else if (m_windows.empty())
        Say(QStringLiteral("没有打开的游戏窗口（窗口类 NativeWindowClass）"));
}

// Replaces the current picture only on success; a missing selection or a closed window leaves the
// previous picture in place. The points keep their stored colours, and only a resample or an edit
// by clicking measures them again on the new picture.
bool CCalibPage::OnTakePicture() {
    const int i = m_window->currentIndex();
    // The index is -1 when the combo box is empty.
    if (!m_services.desktop || i < 0 || size_t(i) >= m_windows.size()) {
        Say(QStringLiteral("没有选中的游戏窗口：先打开游戏桌台，再按“刷新”"));
        return false;
    }
    std::optional<WindowPicture> picture = m_services.desktop->Picture(m_windows[size_t(i)].Id);
    if (!picture) {
        Say(QStringLiteral("游戏窗口已关闭，无法截图"));
        return false;
    }
    m_picture = std::move(picture);
    m_view->SetPicture(&*m_picture);
    m_view->SetPoints(&m_work, Selected());
    Say(QStringLiteral("截图 %1×%2：点击截图添加点").arg(m_picture->Width).arg(m_picture->Height));
    return true;
}

// Makes the named platform the one being edited, starting from its stored points or from none when
// the name is new. Returns false, with the open platform unchanged, when the name is unusable or
// the user keeps the unsaved edits.
bool CCalibPage::OnOpenPlatform() {
    const QString name = m_platform->currentText().trimmed();
    if (!UsableName(name)) {
        Say(QStringLiteral(
            "平台名不可用：不能为空、不能以“.”开头、不能含 / \\ : 或控制字符，最长 64 字"));
        return false;
    }
    if (m_bDirty && name.toStdString() != m_name) {
        Question q;
        q.text = "平台(" + m_name + ")的点位还没保存，放弃修改吗？";
        q.buttons = {"放弃", "取消"};
        // The answer is the index of the button, so 0 means discard. With any other answer the box
        // goes back to the platform still open.
        if (Ask(m_services, q) != 0) {
            m_platform->setCurrentText(QString::fromStdString(m_name));
            return false;
        }
    }
    m_name = name.toStdString();
    const CMsgData* stored = m_services.ws.Points().Find(m_name);
    // A copy, so edits stay out of the shared store until OnSave puts them there.
    m_work = stored ? *stored : CMsgData();
    m_bDirty = false;
    // An armed move or background pick was meant for a point of the points just replaced.
    m_pending = Pending::None;
    FillTable();
    Say(stored ? QStringLiteral("平台 %1：%2 个点")
                     .arg(name)
                     .arg(m_work.ActionPoints.size() + m_work.ReadPoints.size() +
                          m_work.ReferencePoints.size())
               : QStringLiteral("新平台 %1：点击截图添加点，完成后保存").arg(name));
    return true;
}

// The reference points into m_work, so adding or erasing points invalidates references to elements
// taken from it earlier.
std::vector<MsgPoint>& CCalibPage::ListOf(int kind) {
    return kind == Read        ? m_work.ReadPoints
           : kind == Reference ? m_work.ReferencePoints
                               : m_work.ActionPoints;
}

// Reads the kind and index kept on the row's first cell, since row numbers run across all three
// lists. With 2 action points and 3 read points, row 3 is read point index 1.
std::optional<std::pair<int, size_t>> CCalibPage::Selected() const {
    const QList<QTableWidgetItem*> items = m_table->selectedItems();
    if (items.isEmpty()) return std::nullopt;
    const QTableWidgetItem* first = m_table->item(items.front()->row(), 0);
    if (!first) return std::nullopt;
    return std::pair<int, size_t>{first->data(Qt::UserRole).toInt(),
                                  first->data(Qt::UserRole + 1).toULongLong()};
}

// Leaves the selection alone when no row matches, as when the list has become shorter.
void CCalibPage::Select(int kind, size_t index) {
    for (int row = 0; row < m_table->rowCount(); ++row) {
        const QTableWidgetItem* item = m_table->item(row, 0);
        if (item->data(Qt::UserRole).toInt() == kind &&
            item->data(Qt::UserRole + 1).toULongLong() == index) {
            m_table->selectRow(row);
            return;
        }
    }
}

// Rebuilds the rows from m_work. It has to follow an edit of the lists, because each row stores an
// index that an insertion or removal can make wrong.
void CCalibPage::FillTable() {
    // Taken before the rows are dropped, which also clears the selection.
    const auto selected = Selected();
    {
        const QScopedValueRollback filling(m_bFilling, true);
        m_table->setRowCount(0);
        for (int kind : {Action, Read, Reference}) {
            const std::vector<MsgPoint>& list = ListOf(kind);
            for (size_t i = 0; i < list.size(); ++i) {
                const MsgPoint& p = list[i];
                const int row = m_table->rowCount();
                m_table->insertRow(row);
                auto* first = new QTableWidgetItem(QString::fromUtf8(KindText(kind)));
                first->setData(Qt::UserRole, kind);
                first->setData(Qt::UserRole + 1, qulonglong(i));
                m_table->setItem(row, 0, first);
                m_table->setItem(row, 1, new QTableWidgetItem(QString::number(p.Id)));
                m_table->setItem(row, 2,
                                 new QTableWidgetItem(QString::fromUtf8(
                                     kind == Action ? EventText(p.Event) : WordText(p.Word))));
                m_table->setItem(row, 3, new QTableWidgetItem(QString::number(p.X)));
                m_table->setItem(row, 4, new QTableWidgetItem(QString::number(p.Y)));
                auto* color = new QTableWidgetItem(ColorText(p.Color));
                color->setBackground(QtColor(p.Color));
                // 382 is about half of the largest sum, 3 x 255 = 765. A grey of 128 sums to 384
                // and gets black text; 127 sums to 381 and gets white.
                color->setForeground(p.Color.R + p.Color.G + p.Color.B > 382 ? Qt::black
                                                                             : Qt::white);
                m_table->setItem(row, 5, color);
                m_table->setItem(row, 6, new QTableWidgetItem(ColorText(p.Back)));
            }
        }
        // Still inside the guard, so selecting the row again does not reset the boxes.
        if (selected) Select(selected->first, selected->second);
    }
    // The selection handler was silent during the rebuild, so the view is told about the new lists
    // and selection here.
    m_view->SetPoints(&m_work, Selected());
}

// Guesses the background as the most frequent exact colour in the 25 x 25 square around the point,
// leaving out the inner 9 x 9: 625 - 81 = 544 pixels at most. Needs m_picture to be set. On a tie
// the smallest value wins, since the map is ordered and only a larger count replaces the best;
// with no readable pixel the value is 0.
RgbColor CCalibPage::BackgroundAround(int x, int y) const {
    CPictureWindow window(*m_picture);
    std::map<uint32_t, int> seen;
    for (int dy = -12; dy <= 12; ++dy)
        for (int dx = -12; dx <= 12; ++dx) {
            if (std::abs(dx) <= 4 && std::abs(dy) <= 4) continue;
            const uint32_t v = window.GetPixel(x + dx, y + dy);
            // The unreadable marker has to be compared before the mask, which could turn it into
            // an ordinary colour.
            if (v != kPixelUnreadable) ++seen[v & 0xFFFFFF];
        }
    uint32_t best = 0;
    int count = 0;
    for (const auto& [value, n] : seen)
        if (n > count) best = value, count = n;
    return ColorOf(best);
}

// Measures with the engine's own sampler, so a stored colour is obtained the way the engine
// obtains it. Returns a default colour when there is no picture.
RgbColor CCalibPage::Sample(int x, int y, const RgbColor& back) const {
    if (!m_probe || !m_picture) return {};
    return m_probe->SampleColor(CPictureWindow(*m_picture), x, y, &back);
}

// Finishes an armed move or background pick on the selected point, or else adds a new point of the
// kind chosen in the box.
void CCalibPage::OnPictureClick(int x, int y) {
    if (!m_picture) {
        Say(QStringLiteral("先截图"));
        return;
    }
    // With no platform open yet, the name in the box is opened first; if that fails, the click
    // adds nothing.
    if (m_name.empty() && !OnOpenPlatform()) return;
    // Cleared before anything else is decided, so arming lasts for one click even when the
    // selection has gone in the meantime.
    const Pending pending = std::exchange(m_pending, Pending::None);
    const auto sel = Selected();
    if (pending != Pending::None && sel) {
        MsgPoint& p = ListOf(sel->first)[sel->second];
        if (pending == Pending::Move) {
            p.X = x;
            p.Y = y;
        } else {
            p.Back = ColorOf(CPictureWindow(*m_picture).GetPixel(x, y));
        }
        // The colour depends on both the place and the background, so either change calls for a
        // new sample.
        p.Color = Sample(p.X, p.Y, p.Back);
        m_bDirty = true;
        FillTable();
        Say(QStringLiteral("%1号点：(%2, %3) 颜色 %4 背景 %5")
                .arg(p.Id)
                .arg(p.X)
                .arg(p.Y)
                .arg(ColorText(p.Color), ColorText(p.Back)));
        return;
    }
    MsgPoint p;
    p.Kind = m_kind->currentIndex() == 1 ? Read : m_kind->currentIndex() == 2 ? Reference : Action;
    p.X = x;
    p.Y = y;
    // Only an action point carries an event and only the other kinds a word; the unused field is 0
    // whatever its box shows.
    p.Event = p.Kind == Action ? m_event->currentIndex() : 0;
    p.Word = p.Kind == Action ? 0 : m_word->currentIndex();
    // Has to come before the sampling, which takes this background as input.
    p.Back = BackgroundAround(x, y);
    p.Color = Sample(x, y, p.Back);
    // Numbered as the store numbers a new point: after the highest of its kind.
    int& last = m_work.LastId[p.Kind == Read ? 1 : p.Kind == Reference ? 2 : 0];
    // Deleting a point does not lower the counter, so in one working copy a number is not given
    // out twice: after 1, 2 and 3, deleting 3 makes the next point 4.
    p.Id = ++last;
    std::vector<MsgPoint>& list = ListOf(p.Kind);
    list.push_back(p);
    m_bDirty = true;
    // Not selected: the boxes keep describing the next point to add.
    m_table->clearSelection();
    FillTable();
    Say(QStringLiteral("加了%1点 %2号 (%3, %4)：颜色 %5 背景 %6")
            .arg(QString::fromUtf8(KindText(p.Kind)))
            .arg(p.Id)
            .arg(x)
            .arg(y)
            .arg(ColorText(p.Color), ColorText(p.Back)));
}

// Only records what the next click on the picture means. Arming again replaces the earlier choice.
void CCalibPage::Arm(Pending pending) {
    if (!Selected()) {
        Say(QStringLiteral("先在列表里选一个点"));
        return;
    }
    m_pending = pending;
    Say(pending == Pending::Move ? QStringLiteral("点截图上的新位置")
                                 : QStringLiteral("点截图上的背景处"));
}

void CCalibPage::OnDelete() {
    const auto sel = Selected();
    if (!sel) {
        Say(QStringLiteral("先在列表里选一个点"));
        return;
    }
    std::vector<MsgPoint>& list = ListOf(sel->first);
    // Kept for the message, since the point is gone after the erase.
    const int id = list[sel->second].Id;
    list.erase(list.begin() + std::ptrdiff_t(sel->second));
    m_bDirty = true;
    // Otherwise FillTable would select the same index again, which now holds the next point: after
    // erasing index 1 of three, the former index 2 is at 1.
    m_table->clearSelection();
    FillTable();
    Say(QStringLiteral("删除了%1点 %2号").arg(QString::fromUtf8(KindText(sel->first))).arg(id));
}

// Writes a changed event or word into the selected point. With nothing selected the boxes describe
// the next point to add, and m_work stays as it is.
void CCalibPage::OnFieldChanged() {
    if (m_bFilling) return;
    const auto sel = Selected();
    if (!sel) return;
    MsgPoint& p = ListOf(sel->first)[sel->second];
    // The box that does not apply to the point's kind is ignored, so turning the event box while a
    // read point is selected leaves the point as it was and does not mark the page dirty.
    const int event = sel->first == Action ? m_event->currentIndex() : p.Event;
    const int word = sel->first == Action ? p.Word : m_word->currentIndex();
    if (event == p.Event && word == p.Word) return;
    p.Event = event;
    p.Word = word;
    m_bDirty = true;
    FillTable();
}

void CCalibPage::OnResample() {
    const auto sel = Selected();
    if (!sel || !m_picture) {
        Say(QStringLiteral("先截图，并在列表里选一个点"));
        return;
    }
    MsgPoint& p = ListOf(sel->first)[sel->second];
    // Uses the stored place and background; the background is not estimated again.
    p.Color = Sample(p.X, p.Y, p.Back);
    m_bDirty = true;
    FillTable();
}

// Copies the working points into a store private to the page and loads the probe from it, so
// detection sees unsaved edits while the shared store keeps its saved ones.
void CCalibPage::SyncProbe() {
    if (!m_probePoints.Find(m_name)) (void)m_probePoints.AddPlatform(m_name, std::string(), false);
    *m_probePoints.Find(m_name) = m_work;
    EngineSettings settings;
    settings.PlatformName = m_name;
    // The points are loaded even when some are missing (false).
    (void)m_probe->SelectPlatform(settings, m_probePoints);
}

// Takes a new picture and reads it with the current working points. A false result means no
// platform is open or no picture could be taken, and it also ends live mode.
bool CCalibPage::OnDetect() {
    if (!m_probe || m_name.empty()) {
        Say(QStringLiteral("先打开一个平台"));
        return false;
    }
    if (!OnTakePicture()) return false;
    // Repeated on each detection, so edits made between two live ticks take effect at the next
    // one.
    SyncProbe();
    // Both readings use this one picture, so the betting state and the road belong to the same
    // moment.
    const CPictureWindow window(*m_picture);
    m_bLastOpen = m_probe->BettingOpen(window);
    m_lastRoad = m_probe->ReadRoad(window);
    QString road;
    for (const CRoadInfo& r : m_lastRoad) road += QString::fromUtf8(CodeToText(r.Result));
    Say(QStringLiteral("下注时段：%1；路单 %2 手：%3")
            .arg(m_bLastOpen ? QStringLiteral("开放") : QStringLiteral("关闭"))
            .arg(m_lastRoad.size())
            .arg(road.isEmpty() ? QStringLiteral("（空）") : road));
    return true;
}

// Prefers the working copy's own path, then the stored platform's, and builds a default only when
// both are empty. The default relies on DataDir ending with '/': "/data/" and a platform "A" give
// "/data/platforms/A.dat".
std::string CCalibPage::TargetPath() const {
    if (!m_work.Path.empty()) return m_work.Path;
    if (const CMsgData* stored = m_services.ws.Points().Find(m_name);
        stored && !stored->Path.empty())
        return stored->Path;
    return m_services.ws.DataDir() + "platforms/" + m_name + ".dat";
}

void CCalibPage::OnMakeReferences() {
    if (m_name.empty()) {
        Say(QStringLiteral("先打开一个平台"));
        return;
    }
    // Once set, this path is what TargetPath returns inside OnSave, so both steps use the same
    // file.
    m_work.Path = TargetPath();
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(m_work.Path).parent_path(), ec);
    m_work.Color2Text();
    // On success this message replaces the one from OnSave; on failure the error OnSave wrote
    // stays visible.
    if (OnSave())
        Say(QStringLiteral("已按读取点生成 %1 个参考色并保存").arg(m_work.ReferencePoints.size()));
}

// Puts the working copy into the shared store and writes it to its file. If writing fails, the
// store entry is rolled back, while m_work and the dirty flag stay as they were, so the user can
// try again.
bool CCalibPage::OnSave() {
    if (m_name.empty()) {
        Say(QStringLiteral("先打开一个平台"));
        return false;
    }
    const std::string path = TargetPath();
    std::error_code ec;
    // A failure to create the folder is not reported here; the result of ArchiveFile decides
    // whether the save succeeded.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    CMsgMgr& points = m_services.ws.Points();
    if (!points.Find(m_name)) (void)points.AddPlatform(m_name, path, false);
    CMsgData& stored = *points.Find(m_name);
    const CMsgData before = stored;
    stored = m_work;
    if (!stored.ArchiveFile(path, true)) {
        // Read before the rollback, which overwrites the object that reports the error.
        const QString error = QString::fromStdString(stored.LastError());
        stored = before;
        Say(QStringLiteral("保存失败：") + error);
        return false;
    }
    // Takes over whatever ArchiveFile may have changed in the entry, so the working copy and the
    // store match again.
    m_work = stored;
    m_bDirty = false;
    Say(QStringLiteral("已保存 ") + QString::fromStdString(path));
    return true;
}

}  // namespace vardane
