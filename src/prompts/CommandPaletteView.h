#pragma once

#include "prompts/CommandPaletteState.h"
#include "ui/GlyphPixmapCache.h"

#include <QList>
#include <QPainterPath>
#include <QPixmap>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include <functional>

class QLineEdit;
class QPainter;
class Theme;

// The command palette panel: a search field at the top, the rows below it, a hint line at the
// bottom, the prompt-mode capsule and the processing spinner, all painted in the theme of the
// appearance in effect. Typing filters the rows; Up, Down, Tab and Shift+Tab move the
// selection, Return hands the selected row (or, in prompt mode, the typed text) to its owner
// through commandSelected(), and Escape asks the owner to dismiss the palette. A click on a row
// selects it. The spinner's frame timer runs only while the view is visible and processing.
class CommandPaletteView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int paletteWidth = 347;
    static constexpr int paletteHeight = 320;
    static constexpr int rowHeight = 34;

    // isDark decides the theme at every redraw; empty: the application's palette decides.
    explicit CommandPaletteView(std::function<bool()> isDark = {}, QWidget* parent = nullptr);
    ~CommandPaletteView() override;

    // Replaces the rows; the typed text still applies and the first row is selected.
    void setCommandOptions(QList<CommandOption> options);
    // Back to a fresh palette: no text, every row, the first selected, list mode.
    void resetSearch();
    // Puts the keyboard focus in the search field and selects its text.
    void focusSearchField();

    // With a compositing manager the panel's rounded corners and soft colours are blended with
    // what lies beneath; without one the window is cut to the panel's outline and painted
    // opaque. Takes effect for a window not yet shown.
    void setTranslucent(bool translucent);
    bool isTranslucent() const { return translucent_; }

    QLineEdit* searchField() const { return searchField_; }
    const CommandPaletteState& state() const { return state_; }

    void moveSelection(int step);
    // Return: emits commandSelected with the selected row or the free-form row; nothing when
    // there is neither.
    void executeSelectedCommand();

    void setProcessing(bool processing);
    bool isProcessing() const { return processing_; }
    bool isSpinnerAnimating() const { return spinnerTimer_.isActive(); }
    double spinnerAngle() const { return spinnerAngle_; }

    // Where a row of the filtered list is drawn (view coordinates, scrolled); empty when it is
    // scrolled out of sight.
    QRect rowRect(int filteredIndex) const;
    QRect listRect() const;

signals:
    void commandSelected(const CommandOption& option);
    // Escape, or a click outside the panel's rounded outline.
    void dismissRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // True when the key was one of the palette's own (and has been handled).
    bool handlePaletteKey(const QKeyEvent* event);
    void searchTextChanged(const QString& text);
    void stateChanged();
    void ensureSelectionVisible();
    int maxScroll() const;
    void updateSpinnerTimer();
    void spinnerTick();
    void applyTheme();
    bool darkAppearance() const;

    QRect searchContainerRect() const;
    QRect hintRect() const;
    QRect spinnerRect() const;
    QPainterPath panelPath() const;

    void paintPanel(QPainter& painter, const Theme& theme, bool dark) const;
    void paintSearchContainer(QPainter& painter, const Theme& theme, bool dark) const;
    void paintRows(QPainter& painter, const Theme& theme) const;
    void paintCapsule(QPainter& painter, const Theme& theme) const;
    void paintSpinner(QPainter& painter, const Theme& theme) const;
    QPixmap iconPixmap(const QString& icon, const QFont& font, const QColor& color) const;

    std::function<bool()> isDark_;
    CommandPaletteState state_;
    QLineEdit* searchField_ = nullptr;
    int scroll_ = 0;
    bool translucent_ = false;
    bool processing_ = false;
    double spinnerAngle_ = 0;
    QTimer spinnerTimer_;
    // Row icons as drawn, by text, colour, scale and font.
    mutable GlyphPixmapCache iconCache_;
};
