#pragma once
// What the live page and the calibration page share: the lists they offer,
// colours as text, and a window picture the engine can sample. GUI thread only.

#include <QString>
#include <QStringList>

#include "appcontext.h"
#include "config/msgmgr.h"
#include "engine/desktop.h"
#include "engine/gamewindow.h"

class QComboBox;

namespace vardane {

// The platforms of the point store, after loading the data folder's platforms/.
QStringList PlatformNames(const AppContext& services);
// The strategies of the store, in its order.
QStringList StrategyNames(const AppContext& services);
// Refills `combo` with `items`, keeping its current text when still there,
// else `preferred` when there, else the first item.
void FillCombo(QComboBox* combo, const QStringList& items, const QString& preferred);

// "R,G,B".
QString ColorText(const RgbColor& color);
// The colour of an engine colour value (R in bits 0-7).
RgbColor ColorOf(uint32_t value);

// A window picture as the engine samples a game window; pixels outside it
// are unreadable. Holds a reference: `picture` must outlive it.
class CPictureWindow : public IGameWindow {
public:
    explicit CPictureWindow(const WindowPicture& picture) : m_picture(picture) {}
    uint32_t GetPixel(int x, int y) const override;

private:
    const WindowPicture& m_picture;
};

}  // namespace vardane
