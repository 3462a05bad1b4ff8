#pragma once
// Shared pieces of the practice table's tests: the table's record as parsed
// JSON objects, and a game window over a picture of the table.

#include <QImage>
#include <QJsonObject>
#include <QList>
#include <string>

#include "engine/gamewindow.h"
#include "practicetable.h"

namespace vardane::table::test {

// Collects the table's record lines, parsed.
struct Records {
    QList<QJsonObject> lines;
    CPracticeTable::RecordSink Sink();
    const QJsonObject& last() const { return lines.back(); }
};

// A JSON object from its text (a test's expected record line).
QJsonObject Json(const char* text);

// The engine's view of a picture: pixels outside it cannot be read.
class ImageWindow : public IGameWindow {
public:
    explicit ImageWindow(QImage image) : m_image(image.convertToFormat(QImage::Format_RGB32)) {}
    uint32_t GetPixel(int x, int y) const override;

private:
    QImage m_image;
};

}  // namespace vardane::table::test
