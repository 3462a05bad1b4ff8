// The main window at the sizes people use: every page fits its area with
// nothing cut off, the page list needs no scroll bar, growing the window gives
// the pages room too, and F8 brings the scoreboard back wherever the handle is.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QRadioButton>
#include <QScrollBar>
#include <QSizeGrip>
#include <QSplitter>
#include <QSplitterHandle>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTableWidget>
#include <QTextDocument>
#include <QTreeWidget>
#include <QtTest>

#include "apptestutil.h"
#include "chartpainter.h"
#include "chartrow.h"
#include "dialogresize.h"
#include "labpage.h"
#include "ruledlg.h"
#include "mainfrm.h"
#include "scoreboardview.h"
#include "tradview.h"
#include "vardaneview.h"

using namespace vardane;

Q_DECLARE_METATYPE(QSize)

namespace {

struct Fixture {
    test::Stores stores;
    std::unique_ptr<CMainFrame> frame;

    // A main window of `size` (clamped to the window's minimum).
    explicit Fixture(QSize size) {
        stores.LoadExamples();
        frame = std::make_unique<CMainFrame>(stores.services);
        frame->resize(size);
        frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
        QTRY_VERIFY(frame->Splitter()->sizes().value(1) > 0);
    }
    CTradView* Nav() const { return frame->NavigationView(); }
    CChartRow* Row() const { return frame->ChartRow(); }
    void Show(int page) {
        Nav()->ShowPage(page);
        QCoreApplication::processEvents();
    }
};

QString PlainText(const QLabel* label) {
    if (label->textFormat() == Qt::PlainText || !Qt::mightBeRichText(label->text()))
        return label->text();
    QTextDocument doc;
    doc.setHtml(label->text());
    return doc.toPlainText();
}

// What of `w`'s text would not fit: empty when all of it shows.
QString Clipped(const QWidget* w) {
    const QFontMetrics fm(w->font());
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
        const QString text = PlainText(label);
        if (text.isEmpty() || !label->pixmap().isNull()) return {};
        const QRect box = label->contentsRect();
        if (label->wordWrap()) {
            return label->heightForWidth(label->width()) > label->height() ? text : QString();
        }
        const bool fits = fm.horizontalAdvance(text) <= box.width() && fm.height() <= box.height();
        return fits ? QString() : text;
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
        const QString text = button->text().remove(QLatin1Char('&'));
        if (text.isEmpty()) return {};
        int needed = fm.horizontalAdvance(text);
        if (qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w))
            needed += w->style()->pixelMetric(QStyle::PM_IndicatorWidth) +
                      w->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
        else
            needed += 2 * w->style()->pixelMetric(QStyle::PM_ButtonMargin);
        return needed <= w->width() ? QString() : text;
    }
    if (const auto* combo = qobject_cast<const QComboBox*>(w)) {
        // The shown item in the field beside the drop-down arrow.
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        option.frame = combo->hasFrame();
        const QRect field = w->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                       QStyle::SC_ComboBoxEditField, combo);
        const QString text = combo->currentText();
        return fm.horizontalAdvance(text) <= field.width() ? QString() : text;
    }
    return {};
}

QString Describe(const QWidget* w) {
    return QStringLiteral("%1 id %2 at %3,%4 %5x%6")
        .arg(QString::fromLatin1(w->metaObject()->className()))
        .arg(w->property("ctrlId").toInt())
        .arg(w->x())
        .arg(w->y())
        .arg(w->width())
        .arg(w->height());
}

// The page's own controls that are on screen.
QList<QWidget*> Controls(const QWidget* page) {
    QList<QWidget*> out;
    for (QWidget* w : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->isVisibleTo(page) && w->property("ctrlId").isValid()) out << w;
    return out;
}

const QList<QSize>& OrdinarySizes() {
    static const QList<QSize> sizes = {{1280, 800}, {1024, 768}};
    return sizes;
}

// A row per window size and page; the size {0, 0} is the smallest window
// the application allows.
void SizesAndPages(const QList<int>& pages) {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("page");
    for (const QSize& size : OrdinarySizes() + QList<QSize>{{0, 0}})
        for (int page : pages)
            QTest::addRow("%dx%d %s", size.width(), size.height(),
                          qPrintable(CTradView::PageTitles()[size_t(page)]))
                << size << page;
}

}  // namespace

class LayoutTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { test::InitAppEnvironment(); }

    void everyPageFitsItsArea_data() {
        QList<int> pages;
        for (int page = 0; page < CTradView::kPageCount; ++page) pages << page;
        SizesAndPages(pages);
    }

    void everyPageFitsItsArea() {
        QFETCH(QSize, size);
        QFETCH(int, page);
        Fixture f(size);
        if (size.isEmpty()) QCOMPARE(f.frame->size(), f.frame->minimumSize());
        f.Show(page);
        QCOMPARE(f.Nav()->VisiblePage(), page);

        // Every entry of the page list shows, with no scroll bar.
        QTreeWidget* tree = f.Nav()->Tree();
        QVERIFY(!tree->verticalScrollBar()->isVisible());
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            QVERIFY(tree->viewport()->rect().contains(tree->visualItemRect(tree->topLevelItem(i))));

        // The page has at least the room it is laid out for.
        const CDialogResize* shown = f.Nav()->Page(page);
        QVERIFY(f.Nav()->rect().contains(shown->geometry()));
        QVERIFY(shown->width() >= shown->InitialClientSize().width());
        QVERIFY(shown->height() >= shown->InitialClientSize().height());

        const QList<QWidget*> controls = Controls(shown);
        QVERIFY(!controls.isEmpty());
        for (const QWidget* c : controls) {
            QVERIFY2(shown->rect().contains(c->geometry()), qPrintable(Describe(c)));
            const QString clipped = Clipped(c);
            QVERIFY2(clipped.isEmpty(), qPrintable(Describe(c) + " cuts off " + clipped));
        }
        // No control rides over another.
        for (int i = 0; i < controls.size(); ++i)
            for (int j = i + 1; j < controls.size(); ++j) {
                const QWidget* a = controls[i];
                const QWidget* b = controls[j];
                // A group box frames the controls in it; the size grip is drawn in
                // the page's corner margin.
                if (qobject_cast<const QGroupBox*>(a) || qobject_cast<const QGroupBox*>(b) ||
                    qobject_cast<const QSizeGrip*>(a) || qobject_cast<const QSizeGrip*>(b))
                    continue;
                QVERIFY2(!a->geometry().intersects(b->geometry()),
                         qPrintable(Describe(a) + " overlaps " + Describe(b)));
            }

        // The chart keeps the height its axis labels need.
        QVERIFY(f.frame->ChartView()->height() >= CChartRow::kChartHeightNeeded);
    }

    void theLabsFiguresTableShowsAllItsRows() {
        for (const QSize& size : OrdinarySizes() + QList<QSize>{{0, 0}}) {
            Fixture f(size);
            f.Show(7);
            QTableWidget* table = f.Nav()->m_pageLab->Table();
            QVERIFY(table->rowCount() >= 12);
            const int last = table->rowCount() - 1;
            QVERIFY2(table->rowViewportPosition(last) + table->rowHeight(last) <=
                         table->viewport()->height(),
                     qPrintable(QStringLiteral("at %1x%2").arg(size.width()).arg(size.height())));
        }
    }

    void theSmallestWindowKeepsTheChartAndThePagesWhole() {
        Fixture f({0, 0});
        const QSize min = f.frame->minimumSize();
        // Room for a page list and page beside each other under a readable chart.
        QVERIFY(min.width() >= f.Nav()->minimumSizeHint().width());
        QVERIFY(min.height() <= 768);
        QVERIFY(min.width() <= 1024);
        f.frame->resize(min - QSize(100, 100));
        QCOMPARE(f.frame->size(), min);
        QVERIFY(f.Nav()->height() >= f.Nav()->minimumSizeHint().height());
        QVERIFY(f.frame->ChartView()->height() >= CChartRow::kChartHeightNeeded);
    }

    void growingTheWindowGivesThePagesRoomToo() {
        Fixture f({1024, 768});
        f.Show(1);
        const int nav = f.Nav()->height();
        const int row = f.Row()->height();
        const QWidget* text = f.Nav()->Page(1)->GetDlgItem(CRuleDlg::kText);
        const QWidget* format = f.Nav()->Page(1)->GetDlgItem(CRecordPage::kFormat);
        QVERIFY(text && format);
        const QSize textBefore = text->size();
        const int formatBefore = format->width();
        f.frame->resize(1400, 1050);
        QTRY_VERIFY(f.Row()->height() > row);
        QVERIFY(f.Nav()->height() > nav + 50);
        QVERIFY(text->height() > textBefore.height() + 50);
        // The text box and its format panel share the extra width.
        QVERIFY(text->width() > textBefore.width() + 150);
        QVERIFY(format->width() > formatBefore);
        QVERIFY(text->width() + format->width() > textBefore.width() + formatBefore + 300);
        // A quarter of the client, as long as that is more than the pages need.
        Fixture tall({1280, 1300});
        const int client = tall.frame->Splitter()->height();
        QCOMPARE(tall.Row()->height(), CMainFrame::RowHeights(client).first);
    }

    void f8BringsTheScoreboardBackAfterTheHandleWasDragged_data() { SizesAndPages({0, 9, 7}); }

    void f8BringsTheScoreboardBackAfterTheHandleWasDragged() {
        QFETCH(QSize, size);
        QFETCH(int, page);
        Fixture f(size);
        f.Show(page);
        f.frame->ChartView()->Replay(600001, "稳健跟龙", "庄闲庄庄闲闲庄和闲庄庄庄闲闲", true);
        // The handle dragged as far up as it goes: the chart row at its least.
        QSplitterHandle* handle = f.frame->Splitter()->handle(1);
        QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(20, 1));
        QTest::mouseMove(handle, QPoint(20, -600));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(20, -600));
        QTRY_COMPARE(f.Row()->height(), f.Row()->minimumSizeHint().height());
        CScoreboardView* board = f.Row()->Scoreboard();
        QVERIFY(board->isHidden());

        f.frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.frame.get()));
        QWidget* focus = f.frame->focusWidget() ? f.frame->focusWidget() : f.frame.get();
        QTest::keyClick(focus, Qt::Key_F8);
        QTRY_VERIFY(board->isVisible());
        QVERIFY(board->height() >= CScoreboardView::HeightFor(CScoreboardView::kMinCell));
        // The pages keep their room; the chart's labels stay apart.
        QVERIFY(f.Nav()->height() >= f.Nav()->minimumSizeHint().height());
        const int cell = ChartCellsFor(0, f.frame->ChartView()->height()).cellHeight;
        const int text = QFontMetrics(f.frame->ChartView()->font()).height();
        QVERIFY(cell > 0);
        QVERIFY(LabelRowStep(cell, text) * cell >= text);
        const QByteArray dir = qgetenv("VARDANE_SCREENSHOT_DIR");
        if (!dir.isEmpty())
            f.frame->grab().save(QStringLiteral("%1/f8_%2x%3_page%4.png")
                                     .arg(QString::fromUtf8(dir))
                                     .arg(f.frame->width())
                                     .arg(f.frame->height())
                                     .arg(page));

        QTest::keyClick(focus, Qt::Key_F8);
        QTRY_VERIFY(board->isHidden());
        QTest::keyClick(focus, Qt::Key_F8);
        QTRY_VERIFY(board->isVisible());
    }
};

QTEST_MAIN(LayoutTest)
#include "layout_test.moc"
