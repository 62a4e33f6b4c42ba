/*
 * Drives the new-version window through its buttons and its close box, over a real controller with
 * a scripted prompt and a recording opener behind it. A test builds the controller first, then the
 * window on top of it, and acts as the user would. The outcome is read from the controller's
 * Closed signal, the prompt's record and the opened URLs, which all live in the fixture and so
 * start empty for each test.
 */
#include "ui/new_version_window.h"

#include "i18n/translation.h"
#include "scripted_prompt.h"
#include "ui_test_support.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace morvane {
namespace {

// Keeps the URLs in the order they were asked for and starts no browser. Returning true tells the
// controller that the site was opened.
class RecordingOpener final : public IDesktopOpener {
public:
    bool Open(const QUrl& url) override {
        opened << url;
        return true;
    }
    QList<QUrl> opened;
};

class NewVersionWindowTest : public ::testing::Test {
protected:
    // The fixture owns the controller, and another call destroys it and puts a new one in its
    // place. A window over the earlier controller must be gone by then.
    TNewVersionController& Controller(bool mustUpdate, bool withPackage) {
        TUpdateOffer offer;
        offer.MustUpdate = mustUpdate;
        offer.Message = u"The new version 2.4 is available\r\n\r\nWhat's new:\r\nFaster copies\r\n"_s;
        if (withPackage)
            offer.Package = TUpdatePackage{u"morvane-backup_2.4_amd64.deb"_s, QByteArray(32, 'x')};
        TUpdateSettings settings;
        // Nothing listens here: a started download stays pending while the test looks.
        settings.server = QUrl(u"https://127.0.0.1:9"_s);
        settings.webSite = QUrl(u"https://www.example.org/"_s);
        controller = std::make_unique<TNewVersionController>(offer, settings, temp.path(), prompt, opener);
        QObject::connect(controller.get(), &TNewVersionController::Closed,
                         [this](bool goOn) { closed = goOn; });
        return *controller;
    }

    QTemporaryDir temp;
    test::ScriptedPrompt prompt;
    RecordingOpener opener;
    std::unique_ptr<TNewVersionController> controller;
    // Empty until Closed is emitted, so a window that has not closed differs from one that closed
    // with false.
    std::optional<bool> closed;
};

TEST_F(NewVersionWindowTest, ShowsTheOfferAndItsButtons) {
    TNewVersionWindow window(Controller(false, true));
    window.show();
    EXPECT_EQ(window.windowTitle(), u"Morvane Backup"_s);
    // CR LF pairs are shown as plain line feeds, and the line break that ends the message is
    // dropped.
    EXPECT_EQ(test::Child<QLabel>(window, u"messageLabel"_s)->text(),
              u"The new version 2.4 is available\n\nWhat's new:\nFaster copies"_s);
    EXPECT_EQ(test::Child<QPushButton>(window, u"updateNowButton"_s)->text(), u"Update Now"_s);
    EXPECT_EQ(test::Child<QPushButton>(window, u"cancelButton"_s)->text(), u"Cancel"_s);
    EXPECT_FALSE(test::Child<QProgressBar>(window, u"progressBar"_s)->isVisible());

    test::Child<QPushButton>(window, u"updateNowButton"_s)->click();
    EXPECT_EQ(test::Child<QPushButton>(window, u"cancelButton"_s)->text(), u"Abort"_s);
    EXPECT_FALSE(test::Child<QPushButton>(window, u"updateNowButton"_s)->isEnabled());
    EXPECT_TRUE(test::Child<QProgressBar>(window, u"progressBar"_s)->isVisible());
    EXPECT_EQ(test::Child<QProgressBar>(window, u"progressBar"_s)->value(), 0);

    // "Abort" ends the download: the error, the web site, and the window closes for good.
    test::Child<QPushButton>(window, u"cancelButton"_s)->click();
    ASSERT_TRUE(closed);
    EXPECT_FALSE(*closed);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(
        prompt.asked,
        QStringList{
            u"Error: Failed to download update.\r\n\r\nDownload is cancelled. Please download manually."_s});
    EXPECT_EQ(opener.opened, QList<QUrl>{QUrl(u"https://www.example.org/"_s)});
}

TEST_F(NewVersionWindowTest, CloseBoxIsCancel) {
    // Closing an optional offer reports true, closing a forced one reports false.
    for (const bool forced : {false, true}) {
        // Without the reset, the first round's value would pass for a signal in the second.
        closed.reset();
        TNewVersionWindow window(Controller(forced, true));
        window.show();
        window.close();
        ASSERT_TRUE(closed);
        EXPECT_EQ(*closed, !forced);
        EXPECT_FALSE(window.isVisible());
    }
    EXPECT_TRUE(opener.opened.isEmpty());
}

} // namespace
} // namespace morvane
