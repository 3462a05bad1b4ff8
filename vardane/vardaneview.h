#pragma once
// CVardaneView: the chart view, the upper pane of the main window. It paints
// the document's profit chart with the shared chart painter. GUI thread only;
// the main frame owns it, the document outlives it.

#include <QWidget>
#include <string>

#include "appservices.h"

namespace vardane {

class CVardaneDoc;

class CVardaneView : public QWidget {
    Q_OBJECT
public:
    CVardaneView(AppServices& services, CVardaneDoc& doc, QWidget* parent = nullptr);

    CVardaneDoc& GetDocument() const { return m_doc; }

    int m_nCellHeight = 0;
    int m_nCellWidth = 0;
    int m_nClientRight = 0;
    int m_nClientBottom = 0;
    bool m_bRecalc = false;
    unsigned m_nWindowLen = 240;
    int m_nTableId = 0;
    std::string m_strStrategy;
    std::string m_strRoad;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    AppServices& m_services;
    CVardaneDoc& m_doc;
};

}  // namespace vardane
