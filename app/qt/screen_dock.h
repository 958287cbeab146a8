// The Screen dock: a whole background (tileset, map and palette banks) composed as one
// picture, with zoom and the tile grid, the entry under the pointer, Save as, Import and
// Write to Rom. The screen's state is a ScreenSession (app/document); the dock asks the
// user through the main window's dialog host, as the window's own commands do.
#pragma once

#include <QDockWidget>
#include <QImage>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "app/dialog_host.h"
#include "app/document/screen_session.h"

class QCheckBox;
class QLabel;
class QScrollArea;
class QToolButton;

namespace tovane::qt {

class ScreenView : public QWidget {
    Q_OBJECT

public:
    explicit ScreenView(QWidget* parent = nullptr);
    void SetPicture(const CIndexedBitmap& picture);
    void SetZoom(int zoom);  // 1 to 16
    int Zoom() const { return m_zoom; }
    void SetGrid(bool on);
    bool Grid() const { return m_grid; }
    const QImage& Image() const { return m_image; }
    QSize sizeHint() const override;

signals:
    // The picture's pixel under the pointer; (-1, -1) when it left the picture.
    void hovered(int x, int y);
    void zoomStep(int step);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QImage m_image;
    int m_zoom = 2;
    bool m_grid = true;
};

class ScreenDock : public QDockWidget {
    Q_OBJECT

public:
    ScreenDock(IDialogHost& host, std::string appTitle, QWidget* parent = nullptr);

    // View > Screen… and the Blocks dock's Screen action: the dialog prefilled for the
    // map at mapOffset (the trace's screen, else the listing's guess, else the screen shown
    // last), then the screen it names. False when cancelled or refused.
    // With mapsOnly, a block that is not a map prefills nothing (the screen shown last).
    bool AskAndOpen(const std::string& romPath, std::optional<uint32_t> mapOffset, bool mapsOnly = false);
    // Shows the screen the settings name; a refusal is shown and false returned.
    bool Open(const std::string& romPath, const ScreenSettings& settings);
    void SaveAs();
    void Import();
    void WriteToRom();
    void SetZoom(int zoom);
    // The window's ROM now: a screen of another ROM is closed, with an import not written.
    void FollowRom(const std::string& romPath);
    // Before the window opens another ROM or quits: with an import not written, asks
    // "Discard the imported picture?"; false (Cancel) keeps it.
    bool MayDiscardImport();

    ScreenSession& Session() { return m_session; }
    ScreenView* View() const { return m_view; }
    QLabel* DescriptionLabel() const { return m_description; }
    QLabel* HoverLabel() const { return m_hover; }
    QCheckBox* WritePaletteBox() const { return m_writePalette; }
    QCheckBox* GridBox() const { return m_grid; }
    QToolButton* ZoomInButton() const { return m_zoomIn; }
    QToolButton* ZoomOutButton() const { return m_zoomOut; }
    QToolButton* SaveButton() const { return m_save; }
    QToolButton* ImportButton() const { return m_import; }
    QToolButton* WriteButton() const { return m_write; }

    // Where a write that moved blocks and changed pointers is summed up in one box (the
    // workspace, whose log takes the report); without it the report is the only box.
    void SetSummaryBox(std::function<void(const std::string&)> box) { m_summaryBox = std::move(box); }

signals:
    // The ROM file was changed by Write to Rom.
    void romWritten();

private:
    void Refresh();
    void Say(const std::string& text, MessageKind kind);
    bool Ask(const std::string& text);
    template <typename F>
    bool Guarded(F&& step);

    IDialogHost& m_host;
    std::function<void(const std::string&)> m_summaryBox;
    std::string m_appTitle;
    ScreenSession m_session;
    std::optional<ScreenSettings> m_last;
    ScreenView* m_view;
    QScrollArea* m_scroller;
    QLabel* m_description;
    QLabel* m_hover;
    QLabel* m_zoomText;
    QCheckBox* m_grid;
    QCheckBox* m_writePalette;
    QToolButton* m_zoomIn;
    QToolButton* m_zoomOut;
    QToolButton* m_save;
    QToolButton* m_import;
    QToolButton* m_write;
};

}  // namespace tovane::qt
