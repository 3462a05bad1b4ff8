#pragma once
// CMainFrame: the main window: no menu bar, a status bar with the message pane
// and the three lock-key indicators, and a two-row splitter with the chart row
// above (three quarters: the chart view, with the scoreboard panel under it)
// and the navigation view below (one quarter). It owns the views, over the
// context's document (which must be set and outlive the frame). GUI thread only.

#include <QMainWindow>
#include <utility>

#include "appcontext.h"

class QLabel;
class QSplitter;
class QStatusBar;

namespace vardane {

class CVardaneDoc;
class CVardaneView;
class CTradView;
class CChartRow;

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    explicit CMainFrame(AppContext& services, QWidget* parent = nullptr);
    ~CMainFrame() override;

    // Row heights of the splitter for a client height h: (h / 4 * 3, h / 4);
    // the window gives the lower row at least what its pages are laid out for.
    static std::pair<int, int> RowHeights(int clientHeight);
    // The application's icon, drawn rather than loaded.
    static QIcon AppIcon();

    CVardaneDoc* GetActiveDocument() const { return m_doc; }
    CVardaneView* ChartView() const { return m_chart; }
    CTradView* NavigationView() const { return m_nav; }
    // The upper row: the chart with the scoreboard panel under it.
    CChartRow* ChartRow() const { return m_chartRow; }
    QSplitter* Splitter() const { return m_wndSplitter; }
    QStatusBar* StatusBar() const { return m_wndStatusBar; }

    // The message pane's text; "就绪" when idle.
    QString StatusText() const;
    void SetStatusText(const QString& text);

public slots:
    void SaveDocument();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Changes applied on the pages and not saved are asked about first.
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateStatusBar();
    void CreateClient();
    void CreateAccelerators();
    void SizeRows(int clientHeight);
    // Moves the rows' handle down by up to `pixels`, keeping the lower row's needs.
    void GiveChartRoom(int pixels);
    void NextPane(bool forward);

    AppContext& m_services;
    QStatusBar* m_wndStatusBar = nullptr;
    QSplitter* m_wndSplitter = nullptr;
    QLabel* m_messagePane = nullptr;
    CVardaneDoc* m_doc = nullptr;
    CVardaneView* m_chart = nullptr;
    CChartRow* m_chartRow = nullptr;
    CTradView* m_nav = nullptr;
    bool m_bRowsSized = false;
};

}  // namespace vardane
