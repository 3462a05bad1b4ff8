#pragma once
// CCalibPage: 平台标定, making a platform's point file from its game window.
// The user picks an open game window and takes its picture; a click on the
// picture adds a point of the chosen kind (action with its event, read or
// reference with its result) with the colour the engine samples there and
// the background around it; points are selected in the list, moved (移动,
// then a click), given another background (取背景, then a click) or deleted.
// 检测 runs the engine's own betting-period test and road reading on a fresh
// picture of the window (实时: every second); 生成参考色 makes the reference
// colours from the labelled read points; 保存 writes the point file through
// the point store (atomically), where the live page finds it.
//
// Ownership: the desktop and the stores are the application's and outlive
// the page. GUI thread only.

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "appcontext.h"
#include "config/msgmgr.h"
#include "config/rule.h"
#include "dialogresize.h"
#include "engine/desktop.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QTableWidget;

namespace vardane {

class CHarlowServer;

// The window's picture at its own size with the points marked on it; a left
// click reports the pixel clicked.
class CPictureView : public QWidget {
public:
    explicit CPictureView(QWidget* parent = nullptr);
    void SetPicture(const WindowPicture* picture);
    // The points drawn, and which one is selected (kind, index), if any.
    void SetPoints(const CMsgData* points, std::optional<std::pair<int, size_t>> selected);
    std::function<void(int x, int y)> clicked;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QImage m_image;
    const CMsgData* m_points = nullptr;
    std::optional<std::pair<int, size_t>> m_selected;
};

class CCalibPage : public CDialogResize {
    Q_OBJECT
public:
    enum class Pending { None, Move, Back };

    CCalibPage(AppContext& services, QWidget* parent);
    ~CCalibPage() override;

    std::vector<ResizeMapEntry> GetResizeMap() const override;
    // Lists the open game windows and the stored platforms again.
    void RefreshPage() override;
    void ShownFromTree() override { RefreshPage(); }

    // Takes a picture of the chosen window; false (said on the page) when
    // there is none.
    bool OnTakePicture();
    // Starts editing the platform named in the platform box: a stored one as
    // stored, a new name empty. False (said on the page) for a name that
    // cannot be a file name.
    bool OnOpenPlatform();
    // A left click on the picture at (x, y): adds a point, or moves or gives
    // a background to the selected one after 移动 / 取背景.
    void OnPictureClick(int x, int y);
    void OnDelete();
    void Arm(Pending pending);
    // Samples the selected point's colour again on the current picture.
    void OnResample();
    // The engine's betting-period test and road reading on a fresh picture.
    bool OnDetect();
    void OnMakeReferences();
    bool OnSave();

    // The points being edited (saved or not) and the platform's name.
    const CMsgData& Points() const { return m_work; }
    const std::string& PlatformName() const { return m_name; }
    bool Dirty() const { return m_bDirty; }
    // The selected point (kind and index in its list), if one is.
    std::optional<std::pair<int, size_t>> Selected() const;
    void Select(int kind, size_t index);
    // The last detection: whether bets were open and the road read.
    bool LastOpen() const { return m_bLastOpen; }
    const Road& LastRoad() const { return m_lastRoad; }
    const std::optional<WindowPicture>& Picture() const { return m_picture; }

    QComboBox* Windows() const { return m_window; }
    QComboBox* Platforms() const { return m_platform; }
    QComboBox* KindBox() const { return m_kind; }
    QComboBox* EventBox() const { return m_event; }
    QComboBox* WordBox() const { return m_word; }
    QTableWidget* Table() const { return m_table; }
    QCheckBox* LiveCheck() const { return m_live; }
    QLabel* Status() const { return m_status; }
    CPictureView* PictureView() const { return m_view; }

private:
    std::vector<MsgPoint>& ListOf(int kind);
    void FillTable();
    void SyncProbe();
    void Say(const QString& text);
    void OnFieldChanged();
    // The background around (x, y): the colour seen most often in the ring
    // between the sampled 9 x 9 square and a 25 x 25 one.
    RgbColor BackgroundAround(int x, int y) const;
    RgbColor Sample(int x, int y, const RgbColor& back) const;
    std::string TargetPath() const;

    AppContext& m_services;
    QComboBox* m_window;
    QComboBox* m_platform;
    QComboBox* m_kind;
    QComboBox* m_event;
    QComboBox* m_word;
    QScrollArea* m_scroll;
    CPictureView* m_view;
    QTableWidget* m_table;
    QCheckBox* m_live;
    QLabel* m_status;
    QTimer m_liveTimer;

    std::vector<DesktopWindow> m_windows;
    std::optional<WindowPicture> m_picture;
    std::string m_name;
    CMsgData m_work;
    bool m_bDirty = false;
    bool m_bFilling = false;
    Pending m_pending = Pending::None;
    // The engine that samples and reads for the page, over a point store of
    // its own holding the points being edited.
    CMsgMgr m_probePoints;
    std::unique_ptr<CHarlowServer> m_probe;
    bool m_bLastOpen = false;
    Road m_lastRoad;
};

}  // namespace vardane
