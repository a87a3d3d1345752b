// The look every window of the tool shares: the Fusion style with a few sizes of our own, one
// font list, and the system's light or dark palette where the platform tells us which it is.
#pragma once

#include <QPalette>
#include <QProxyStyle>
#include <QStringList>

namespace corvane {

// The least height of buttons, text boxes and combo boxes, in the style and the window's layout.
inline constexpr int kControlMinHeight = 32;
inline constexpr int kButtonPaddingX = 12;
inline constexpr int kButtonPaddingY = 6;

// "Segoe UI" where it exists (Windows), then look-alikes, then fonts that carry the Chinese
// texts, so no glyph shows as an empty box.
QStringList UiFontFamilies();

// True when the palette's window background is darker than its text.
bool IsDarkPalette(const QPalette& palette);

// Fusion with the tool's sizes: buttons, text boxes and combo boxes at least 32 high, buttons
// with 12/6 padding around their label.
class CorvaneStyle : public QProxyStyle {
  public:
    CorvaneStyle();
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                           const QWidget* widget) const override;
};

}  // namespace corvane
