#include "tabletestutil.h"

#include <QJsonDocument>

namespace vardane::table::test {

CPracticeTable::RecordSink Records::Sink() {
    return [this](const std::string& line) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
        // A line that is not one JSON object shows up as an empty object.
        lines.push_back(doc.isObject() ? doc.object() : QJsonObject());
    };
}

QJsonObject Json(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

uint32_t ImageWindow::GetPixel(int x, int y) const {
    if (!m_image.valid(x, y)) return kPixelUnreadable;
    const QRgb c = m_image.pixel(x, y);
    return uint32_t(qRed(c)) | uint32_t(qGreen(c)) << 8 | uint32_t(qBlue(c)) << 16;
}

}  // namespace vardane::table::test
