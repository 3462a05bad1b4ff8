/*
 * Turns the platform and strategy stores into name lists, refills combo boxes without losing the
 * user's choice, and reads engine colours and captured window pictures.
 */
#include "livecommon.h"

#include <QComboBox>

#include "config/strategymanager.h"

namespace vardane {

QStringList PlatformNames(const AppContext& services) {
    QStringList names;
    for (const auto& [name, data] : services.ws.Points().Platforms())
        names << QString::fromStdString(name);
    return names;
}

QStringList StrategyNames(const AppContext& services) {
    QStringList names;
    std::vector<CStrategy> all;
    services.ws.Strategies().GetAll(all);
    for (const CStrategy& s : all) names << QString::fromStdString(s.Name);
    return names;
}

void FillCombo(QComboBox* combo, const QStringList& items, const QString& preferred) {
    const QString current = combo->currentText();
    // Covers the rest of the function, so neither the passing selections of clear() and addItems()
    // nor the final choice is signalled to listeners.
    const QSignalBlocker block(combo);
    combo->clear();
    combo->addItems(items);
    if (items.contains(current))
        combo->setCurrentText(current);
    else if (items.contains(preferred))
        combo->setCurrentText(preferred);
}

QString ColorText(const RgbColor& color) {
    return QStringLiteral("%1,%2,%3").arg(color.R).arg(color.G).arg(color.B);
}

// For example 0x102030 gives R 48, G 32, B 16; bits 24 and up are ignored.
RgbColor ColorOf(uint32_t value) {
    return {int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF)};
}

uint32_t CPictureWindow::GetPixel(int x, int y) const {
    // A pixel buffer shorter than Width x Height makes every point unreadable, which keeps the
    // row-by-row index below inside it.
    if (x < 0 || y < 0 || x >= m_picture.Width || y >= m_picture.Height ||
        m_picture.Pixels.size() < size_t(m_picture.Width) * size_t(m_picture.Height))
        return kPixelUnreadable;
    return m_picture.Pixels[size_t(y) * size_t(m_picture.Width) + size_t(x)];
}

}  // namespace vardane
