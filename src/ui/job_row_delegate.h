#pragma once

#include "control/job_rows_model.h"

#include <QStyledItemDelegate>

namespace morvane {

// The colour of a result's tone on `background`: the tone's hue, as light or dark as it has to be to
// keep a contrast of at least 4.5:1 there, so it reads on light and dark themes and on the selection.
// The normal tone is `normal`.
QColor ResultToneColour(TResultTone tone, const QColor& background, const QColor& normal);
// The contrast ratio of two colours, from 1 (the same) to 21 (black on white).
double ContrastRatio(const QColor& a, const QColor& b);

// Draws the cells of the job list: the selected row in the palette's highlight colours, the result in
// its tone's colour (also when selected), and a progress bar beside a running job's percentage. Rows
// are 30 logical pixels high at 96 dots per inch, scaled for the screen.
class TJobRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int DesignedRowHeight = 30;
    // The row height for a screen's logical dots per inch.
    static int RowHeight(double dotsPerInch);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace morvane
