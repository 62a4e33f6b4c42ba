/*
 * Paints the cells of the job list without the base class's painting and picks text colours that
 * stay readable on their background. For a cell, paint takes the background from the palette, gets
 * the pen from ResultToneColour, draws the text and, where there is progress to show, puts a bar
 * in the space left. ResultToneColour tries ever darker or lighter shades of a hue and measures
 * each with ContrastRatio. sizeHint keeps the base class's width but sets the height through
 * RowHeight.
 */
#include "ui/job_row_delegate.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

const QColor ProgressFill(139, 192, 80);
constexpr int CellMargin = 5;
constexpr int TextTop = 8;
constexpr int TextBottomMargin = 3;
constexpr int ProgressBarHeight = 10;
constexpr double MinimumContrast = 4.5;

// From 0 for black to 1 for white. Each sRGB channel is first turned into linear light, because
// the three weights hold only for linear values.
double RelativeLuminance(const QColor& colour) {
    auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
}

// The hue each tone keeps whatever its lightness.
int ToneHue(TResultTone tone) {
    switch (tone) {
    case TResultTone::Red:
        return 0;
    case TResultTone::Amber:
        return 36;
    case TResultTone::Green:
        return 120;
    case TResultTone::Normal:
        break;
    }
    // A negative value stands for "no hue"; 0 could not, as it is red.
    return -1;
}

} // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
    // The 0.05 keeps the divisor above zero for black: white against black gives 1.05 / 0.05 = 21.
    // The order of the two colours does not matter.
    const double first = RelativeLuminance(a) + 0.05;
    const double second = RelativeLuminance(b) + 0.05;
    return std::max(first, second) / std::min(first, second);
}

QColor ResultToneColour(TResultTone tone, const QColor& background, const QColor& normal) {
    const int hue = ToneHue(tone);
    if (hue < 0)
        return normal;
    // From the tone's most vivid lightness towards black on a light background, towards white on a
    // dark one, until the text stands out enough.
    const bool darkBackground = RelativeLuminance(background) < 0.18;
    // Green on white starts at lightness 128 with about 1.4:1; step 23 (lightness 70) reaches
    // about 4.4 and step 24 (lightness 67) about 4.8, which is returned. Step 50 is pure white or
    // black. At the limit of 0.18 white gives 1.05 / 0.23 = 4.57 and black 0.23 / 0.05 = 4.6, so
    // moving that limit far either way would leave some backgrounds where the chosen end falls
    // short of 4.5.
    for (int step = 0; step <= 50; ++step) {
        const int lightness = darkBackground ? 128 + step * 127 / 50 : 128 - step * 128 / 50;
        const QColor candidate = QColor::fromHsl(hue, 255, lightness);
        if (ContrastRatio(candidate, background) >= MinimumContrast)
            return candidate;
    }
    // A background of middle lightness leaves no vivid colour enough contrast: the plain text colour.
    return normal;
}

int TJobRowDelegate::RowHeight(double dotsPerInch) {
    // At 120 dots per inch 30 * 120 / 96 = 37.5, which rounds to 38.
    return static_cast<int>(std::lround(DesignedRowHeight * dotsPerInch / 96.0));
}

QSize TJobRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    const double dpi = option.widget ? option.widget->logicalDpiY() : 96.0;
    size.setHeight(RowHeight(dpi));
    return size;
}

void TJobRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    painter->save();
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& palette = option.palette;
    const QColor background = palette.color(selected ? QPalette::Highlight : QPalette::Base);
    painter->fillRect(option.rect, background);
    const QColor textColour = palette.color(selected ? QPalette::HighlightedText : QPalette::Text);

    QRect cell = option.rect.adjusted(CellMargin, 0, 0, 0);
    cell.setTop(option.rect.top() + TextTop);
    cell.setBottom(option.rect.bottom() - TextBottomMargin);

    const auto tone = static_cast<TResultTone>(index.data(TJobRowsModel::ResultToneRole).toInt());
    painter->setPen(ResultToneColour(tone, background, textColour));
    painter->setFont(option.font);
    const QString text = index.data(Qt::DisplayRole).toString();
    QRect textRect = cell;
    const int progress = index.data(TJobRowsModel::ProgressRole).toInt();
    // A negative progress means no bar; 0 still draws an empty outline.
    const bool drawBar = index.column() == TJobRowsModel::ColumnLastResult && progress >= 0;
    int textWidth = 0;
    if (drawBar) {
        // One spare pixel: the advance is rounded, and a rect exactly that wide elides the text.
        textWidth = option.fontMetrics.horizontalAdvance(text) + 1;
        textRect.setWidth(std::min(textWidth, cell.width()));
    }
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                      option.fontMetrics.elidedText(text, Qt::ElideRight, textRect.width()));

    if (drawBar) {
        // The bar takes what the text leaves of the cell.
        const int left = cell.left() + textWidth + CellMargin;
        const int right = cell.right() - CellMargin;
        // A bar under 10 pixels wide is left out, as it is when the text fills the cell and puts
        // left beyond right.
        if (right - left >= 2 * CellMargin) {
            const int top = cell.top() + (option.fontMetrics.height() - ProgressBarHeight) / 2;
            const QRect outline(left, top, right - left, ProgressBarHeight);
            // drawRect puts its right and bottom lines one pixel outside the rectangle, so the
            // inside is width - 1 pixels wide. With a width of 153, progress 50 fills 152 * 50 /
            // 100 = 76 pixels and 100 fills all 152, just up to the right line.
            const int filled = (outline.width() - 1) * progress / 100;
            if (filled > 0)
                painter->fillRect(QRect(outline.left() + 1, outline.top() + 1, filled, outline.height() - 1),
                                  ProgressFill);
            painter->setPen(textColour);
            painter->drawRect(outline);
        }
    }
    painter->restore();
}

} // namespace morvane
