/*
 * Supplies the shared font list, a dark-palette test, and a proxy over Fusion that only ever
 * enlarges the sizes Fusion reports.
 */
#include "app/theme.h"

#include <QStyleFactory>
#include <algorithm>

namespace corvane {

QStringList UiFontFamilies() {
    return {
        QStringLiteral("Segoe UI"),         QStringLiteral("Noto Sans"),
        QStringLiteral("DejaVu Sans"),      QStringLiteral("Microsoft YaHei UI"),
        QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei"),
    };
}

// For example, a background lightness of 30 against text at 220 counts as dark; equal lightness
// does not.
bool IsDarkPalette(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() <
           palette.color(QPalette::WindowText).lightness();
}

CorvaneStyle::CorvaneStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

QSize CorvaneStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
                                     const QSize& contents, const QWidget* widget) const {
    QSize size = QProxyStyle::sizeFromContents(type, option, contents, widget);
    switch (type) {
        case CT_PushButton: {
            const int frame = pixelMetric(PM_DefaultFrameWidth, option, widget);
            // Label plus padding and frame on each side. For example, a 60×16 label with a frame
            // of 2 needs 60+2*(12+2)=88 by 16+2*(6+2)=32; expandedTo keeps Fusion's size where it
            // is larger.
            size = size.expandedTo(QSize(contents.width() + 2 * (kButtonPaddingX + frame),
                                         contents.height() + 2 * (kButtonPaddingY + frame)));
            size.setHeight(std::max(size.height(), kControlMinHeight));
            break;
        }
        case CT_LineEdit:
        case CT_ComboBox:
            size.setHeight(std::max(size.height(), kControlMinHeight));
            break;
        default:
            break;
    }
    return size;
}

}  // namespace corvane
