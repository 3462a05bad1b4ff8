#pragma once
// CVardaneDoc: the document of the main window. It holds the chart data (the
// sampled profit series, scales, pixel points and the table shown) and has no
// file format: saving writes an empty file. GUI thread only; owned by the
// application (or a test), it outlives the views that point to it.

#include <QObject>
#include <QString>
#include <vector>

#include "chartdata.h"

namespace vardane {

class CVardaneView;

class CVardaneDoc : public QObject {
    Q_OBJECT
public:
    explicit CVardaneDoc(QObject* parent = nullptr);

    CChartData& Chart() { return m_chart; }
    const CChartData& Chart() const { return m_chart; }

    // Views in creation order; the chart view is the first.
    void AddView(CVardaneView* view) { m_views.push_back(view); }
    CVardaneView* FirstView() const { return m_views.empty() ? nullptr : m_views.front(); }

    // The document's "save": an empty file. False with `error` when it cannot be written.
    [[nodiscard]] static bool SaveEmptyDocument(const QString& path, QString* error = nullptr);

private:
    CChartData m_chart;
    std::vector<CVardaneView*> m_views;
};

}  // namespace vardane
