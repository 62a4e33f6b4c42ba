/*
 * Shows a window that pictures three menu entries of the recovery environment, joined by arrows,
 * and can ask for the restart that leads there. The constructor builds the widgets once and
 * Retranslate fills in their texts, then and again before each showing. ShowRestoreGuidance hands
 * over to the interface thread, where ShowOnUiThread sizes, centres and shows the window without
 * waiting for an answer. The restart button sends its request through the power control, hides the
 * window and then closes the main one.
 */
#include "ui/restore/drive_image_guidance.h"

#include "i18n/translation.h"
#include "ui/ui_thread.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace morvane {

namespace {

// Used twice, as the band's background and, lightened, as the fill of the tiles, so changing it
// keeps the two in tune.
const QColor BandColour(92, 110, 144);
const QColor TipColour(33, 131, 211);

enum class TEntryPicture { Troubleshoot, AdvancedOptions, SystemImageRecovery };

// A picture of one menu entry of the recovery environment: a tile with a simple symbol.
class TEntryPictureWidget final : public QWidget {
public:
    TEntryPictureWidget(TEntryPicture picture, QWidget* parent) : QWidget(parent), picture_(picture) {
        setFixedSize(96, 72);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The widget is 96 by 72, so the tile covers 88 by 64 from (4, 4) and its centre c is (48,
        // 36). The symbols are fixed offsets from c: another widget size would move them but not
        // scale them.
        const QRectF tile = QRectF(rect()).adjusted(4, 4, -4, -4);
        p.setPen(QPen(Qt::white, 1.5));
        p.setBrush(BandColour.lighter(125));
        p.drawRect(tile);
        const QPointF c = tile.center();
        p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // Without this the tile's brush would still be set, and the drive's body and the arrowhead
        // would be filled and not just outlined.
        p.setBrush(Qt::NoBrush);
        switch (picture_) {
        case TEntryPicture::Troubleshoot: {
            // A spanner.
            p.drawLine(c + QPointF(-14, 14), c + QPointF(6, -6));
            // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three
            // o'clock. Starting at 30 and spanning 270 degrees, the arc ends at 300 and leaves a
            // gap of 90 degrees on the right as the spanner's jaw.
            p.drawArc(QRectF(c.x() + 1, c.y() - 19, 18, 18), 30 * 16, 270 * 16);
            break;
        }
        case TEntryPicture::AdvancedOptions: {
            // A list of settings with check marks.
            for (int row = -1; row <= 1; ++row) {
                // The rows lie 12 apart around the centre: with c.y() at 36 they fall on 24, 36
                // and 48.
                const qreal y = c.y() + row * 12;
                p.drawLine(QPointF(c.x() - 20, y), QPointF(c.x() - 14, y));
                p.drawLine(QPointF(c.x() - 6, y), QPointF(c.x() + 22, y));
            }
            break;
        }
        case TEntryPicture::SystemImageRecovery: {
            // A drive with a circular arrow.
            p.drawRoundedRect(QRectF(c.x() - 22, c.y() + 2, 44, 14), 3, 3);
            // The arc starts at the top of its circle and runs counter-clockwise over the left and
            // the bottom to the right, leaving the upper right quarter open. The head below sits
            // at the arc's top end, 22 above c, and points right into that gap.
            p.drawArc(QRectF(c.x() - 10, c.y() - 22, 20, 20), 90 * 16, 270 * 16);
            QPainterPath head;
            head.moveTo(c + QPointF(0, -26));
            head.lineTo(c + QPointF(6, -22));
            head.lineTo(c + QPointF(0, -18));
            p.drawPath(head);
            break;
        }
        }
    }

private:
    TEntryPicture picture_;
};

// The arrow between two boxes.
class TArrowWidget final : public QWidget {
public:
    explicit TArrowWidget(QWidget* parent) : QWidget(parent) { setFixedSize(36, 24); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        // At 36 by 24, m is 12: the shaft runs from x 4 to 24 and the head from 22 to its tip at
        // 34. The overlap of 2 keeps a seam from showing between them.
        const qreal m = height() / 2.0;
        p.drawRect(QRectF(4, m - 3, width() - 16, 6));
        QPolygonF head;
        head << QPointF(width() - 14, m - 9) << QPointF(width() - 2, m) << QPointF(width() - 14, m + 9);
        p.drawPolygon(head);
    }
};

} // namespace

// The power control and the prompt are kept as references and must outlive the window. An empty
// closeMainWindow is allowed.
TDriveImageRestoreWindow::TDriveImageRestoreWindow(IPowerControl& power, IUserPrompt& prompt,
                                                   std::function<void()> closeMainWindow, QWidget* parent)
    : QDialog(parent), power_(power), prompt_(prompt), closeMainWindow_(std::move(closeMainWindow)),
      explanationLabel_(new QLabel(this)), tipLabel_(new QLabel(this)), restartButton_(new QPushButton(this)),
      cancelButton_(new QPushButton(this)) {
    setObjectName(QStringLiteral("driveImageGuidance"));
    restartButton_->setObjectName(QStringLiteral("restartButton"));
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    // CustomizeWindowHint switches off the default title bar hints, so the title, system menu and
    // close button have to be named one by one.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    explanationLabel_->setWordWrap(true);

    auto* band = new QWidget(this);
    band->setObjectName(QStringLiteral("diagram"));
    // A plain child widget does not paint its own background, so the palette colour set below
    // would not show without this.
    band->setAutoFillBackground(true);
    QPalette bandPalette = band->palette();
    bandPalette.setColor(QPalette::Window, BandColour);
    band->setPalette(bandPalette);
    auto* bandLayout = new QHBoxLayout(band);
    bandLayout->setContentsMargins(16, 16, 16, 16);
    // The order is tied to Retranslate, which writes the caption for pictures[i] into
    // stepLabels_[i]; reorder both together.
    const TEntryPicture pictures[] = {TEntryPicture::Troubleshoot, TEntryPicture::AdvancedOptions,
                                      TEntryPicture::SystemImageRecovery};
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            bandLayout->addWidget(new TArrowWidget(band), 0, Qt::AlignVCenter);
        auto* box = new QWidget(band);
        auto* boxLayout = new QVBoxLayout(box);
        boxLayout->setContentsMargins(0, 0, 0, 0);
        stepLabels_[i] = new QLabel(box);
        stepLabels_[i]->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        stepLabels_[i]->setWordWrap(true);
        stepLabels_[i]->setMinimumWidth(150);
        QPalette labelPalette = stepLabels_[i]->palette();
        labelPalette.setColor(QPalette::WindowText, Qt::white);
        stepLabels_[i]->setPalette(labelPalette);
        QFont bold = stepLabels_[i]->font();
        bold.setBold(true);
        stepLabels_[i]->setFont(bold);
        // Room for a caption of two lines in every box keeps the three pictures on one line.
        stepLabels_[i]->setMinimumHeight(QFontMetrics(bold).lineSpacing() * 2);
        boxLayout->addWidget(stepLabels_[i]);
        boxLayout->addWidget(new TEntryPictureWidget(pictures[i], box), 0, Qt::AlignHCenter);
        boxLayout->addStretch();
        // Equal stretch shares spare width among the three boxes, while the arrows, added with
        // stretch 0, keep their size.
        bandLayout->addWidget(box, 1);
    }

    tipLabel_->setAlignment(Qt::AlignRight);
    QFont tipFont = tipLabel_->font();
    tipFont.setBold(true);
    tipFont.setItalic(true);
    tipLabel_->setFont(tipFont);
    QPalette tipPalette = tipLabel_->palette();
    tipPalette.setColor(QPalette::WindowText, TipColour);
    tipLabel_->setPalette(tipPalette);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(restartButton_);
    buttons->addWidget(cancelButton_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(explanationLabel_);
    layout->addWidget(band);
    layout->addWidget(tipLabel_);
    layout->addLayout(buttons);
    // The window follows the layout's size hint and cannot be resized by hand, so it grows when a
    // translation is longer.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(restartButton_, &QPushButton::clicked, this, [this] {
        RestartIntoRecoveryAndClose(power_);
        hide();
        // Calling an empty std::function throws, hence the test.
        if (closeMainWindow_)
            closeMainWindow_();
    });
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
    // Comes last because it writes to the labels and buttons, stepLabels_ included, which must all
    // exist by then.
    Retranslate();
}

void TDriveImageRestoreWindow::Retranslate() {
    setWindowTitle(Translate(QStringLiteral("Restore Drive Image")));
    explanationLabel_->setText(
        Translate(QStringLiteral(
            "To restore drive image you have to start your computer in the Advanced startup mode.")) +
        u'\n' + Translate(QStringLiteral("Then you must go through the following steps:")));
    stepLabels_[0]->setText(Translate(QStringLiteral("Troubleshoot")));
    stepLabels_[1]->setText(Translate(QStringLiteral("Advanced Options")));
    stepLabels_[2]->setText(Translate(QStringLiteral("System Image Recovery")));
    tipLabel_->setText(Translate(QStringLiteral("Tip: make a photo of this diagram")));
    restartButton_->setText(Translate(QStringLiteral("Restart the computer and continue...")));
    cancelButton_->setText(Translate(QStringLiteral("Cancel")));
}

void TDriveImageRestoreWindow::ShowRestoreGuidance() {
    // The restore that calls may run on a worker.
    RunOnUiThread([this] { ShowOnUiThread(); });
}

void TDriveImageRestoreWindow::ShowOnUiThread() {
    // The order matters: new texts can change the size, and centring reads rect() after
    // adjustSize. On an available area of 1920 by 1040 at the origin, a window of 600 by 400 goes
    // to (959 - 299, 519 - 199), which is (660, 320). Moving before show() avoids a visible jump;
    // with no primary screen the position is left alone.
    Retranslate();
    adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();
    // show() does nothing for a window that is already visible, so a repeated request needs these
    // two calls to bring it forward.
    raise();
    activateWindow();
}

void TDriveImageRestoreWindow::ShowErrorMessage(const QString& text) {
    prompt_.ShowError(text);
}

} // namespace morvane
