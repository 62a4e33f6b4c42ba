/*
 * Checks the message boxes, questions and file dialogs that the widget prompt puts up, and the
 * application icon. The prompt's calls block until the dialog is answered, so a test queues the
 * answer with OnNextModal first and then makes the call, whose return value carries the answer
 * back. Captions and button texts are compared as shown, either untranslated or after UseGerman
 * has filled the global catalogue.
 */
#include "ui/application_icon.h"
#include "ui/widget_prompt.h"

#include "fixtures/temp_home.h"
#include "i18n/catalogue_loader.h"
#include "ui_test_support.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

using namespace Qt::Literals::StringLiterals;

namespace morvane {
namespace {

class WidgetPromptTest : public testing::TempHomeTest {
protected:
    // Loads the shipped translation table from the source tree and selects column 1. The texts are
    // looked up when a dialog is made, so this has to run before the prompt is called.
    static void UseGerman() {
        QFile file(QStringLiteral(MORVANE_SOURCE_DIR "/data/transl.dt"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        Catalogue().Table = ParseTranslationFile(file.readAll()).value();
        Catalogue().CurrentLanguageIndex = 1;
    }
    // Sorted, because the order in which a box returns its buttons is no part of what is tested.
    // Expected lists must therefore be in sorted order too, such as "Ja" before "Nein".
    static QStringList ButtonTexts(QMessageBox* box) {
        QStringList texts;
        for (QAbstractButton* button : box->buttons())
            texts << button->text();
        texts.sort();
        return texts;
    }
    TWidgetPrompt prompt;
};

TEST_F(WidgetPromptTest, ConfirmShowsTranslatedCaptionAndButtons) {
    UseGerman();
    test::OnNextModal<QMessageBox>([](QMessageBox* box) {
        EXPECT_EQ(box->windowTitle(), u"Bestätigen");
        EXPECT_EQ(box->text(), u"Remove?");
        EXPECT_EQ(ButtonTexts(box), QStringList({u"Ja"_s, u"Nein"_s}));
        // Yes is found by its standard role, not by its text, so it works under the translated
        // caption; it must come back as true, and No below as false.
        box->button(QMessageBox::Yes)->click();
    });
    EXPECT_TRUE(prompt.Confirm(u"Remove?"_s));
    test::OnNextModal<QMessageBox>([](QMessageBox* box) {
        EXPECT_EQ(box->text(), u"Some jobs are running.\nQuit?") << "a CR LF shows as a line break";
        box->button(QMessageBox::No)->click();
    });
    EXPECT_FALSE(prompt.Confirm(u"Some jobs are running.\r\nQuit?"_s));
}

// A question with named answers: the harmless answer is what Enter and Escape choose.
TEST_F(WidgetPromptTest, ConfirmActionNamesItsButtonsAndDefaultsToTheSafeOne) {
    // Each case answers the same question in its own way; chosen is what ConfirmAction must
    // return, true only for a click on the action itself.
    const struct {
        const char* what;
        std::function<void(QMessageBox*)> answer;
        bool chosen;
    } cases[] = {
        {"enter", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); }, false},
        {"escape", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }, false},
        {"action clicked",
         [](QMessageBox* box) {
             // The two answers carry custom texts, so the button is picked by what the user would
             // read on it.
             for (QAbstractButton* button : box->buttons())
                 if (button->text() == u"Delete Backups")
                     button->click();
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::OnNextModal<QMessageBox>([&c](QMessageBox* box) {
            EXPECT_EQ(box->text(), u"Remove them?");
            EXPECT_EQ(ButtonTexts(box), QStringList({u"Delete Backups"_s, u"Keep Backups"_s}));
            EXPECT_EQ(box->defaultButton()->text(), u"Keep Backups");
            c.answer(box);
        });
        EXPECT_EQ(prompt.ConfirmAction(u"Remove them?"_s, u"Delete Backups"_s, u"Keep Backups"_s), c.chosen);
    }
}

// One kind of message with the caption and icon it must show. The show call returns only after the
// queued steps have closed the box.
struct BoxCase {
    std::function<void(TWidgetPrompt&)> show;
    QString caption;
    QMessageBox::Icon icon;
};

TEST_F(WidgetPromptTest, MessageKindsGiveCaptionAndIcon) {
    const BoxCase cases[] = {
        {[](TWidgetPrompt& p) { p.ShowError(u"m"_s); }, u"Error"_s, QMessageBox::Critical},
        {[](TWidgetPrompt& p) { p.ShowInformation(u"m"_s); }, u"Information"_s, QMessageBox::Information},
        {[](TWidgetPrompt& p) { p.ShowMessage(u"m"_s); }, u"Morvane Backup"_s, QMessageBox::NoIcon},
    };
    for (const BoxCase& c : cases) {
        test::OnNextModal<QMessageBox>([&c](QMessageBox* box) {
            EXPECT_EQ(box->windowTitle(), c.caption);
            EXPECT_EQ(box->icon(), c.icon);
            // A plain message has a single button, so there is nothing for the caller to get back.
            EXPECT_EQ(ButtonTexts(box), QStringList{u"OK"_s});
            box->button(QMessageBox::Ok)->click();
        });
        c.show(prompt);
    }
}

// A window manager draws the caption in a bold font beside the frame's icon and three buttons, which
// with their gaps take about six lines' height; a box sized to a short text alone left "Mor...kup" of
// "Morvane Backup".
TEST_F(WidgetPromptTest, AShortMessageLeavesRoomForTheWholeCaption) {
    // The three kinds of box are covered because their buttons and icons differ, and with them the
    // width a box takes by itself.
    const struct {
        const char* what;
        std::function<void(TWidgetPrompt&)> show;
    } cases[] = {
        {"plain",
         [](TWidgetPrompt& p) {
             p.ShowMessage(u"Please choose a disk"_s);
         }},
        {"error",
         [](TWidgetPrompt& p) {
             p.ShowError(u"m"_s);
         }},
        {"named answers",
         [](TWidgetPrompt& p) {
             p.ConfirmAction(u"Go?"_s, u"Go"_s, u"Stay"_s);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::OnNextModal<QMessageBox>([](QMessageBox* box) {
            QFont captionFont = box->font();
            captionFont.setBold(true);
            const QFontMetrics metrics(captionFont);
            // With a font 20 pixels high this adds 120 pixels, so a caption 130 pixels wide needs
            // a box at least 250 wide. Counting in line heights lets the limit grow with the font.
            const int frameControls = 6 * metrics.height();
            EXPECT_GE(box->width(), metrics.horizontalAdvance(box->windowTitle()) + frameControls);
            // Escape closes the boxes with a lone OK as well as the one with named answers, so the
            // same steps serve the three cases.
            QTest::keyClick(box, Qt::Key_Escape);
        });
        c.show(prompt);
    }
}

TEST_F(WidgetPromptTest, TextAndItemQuestions) {
    test::OnNextModal<QInputDialog>([](QInputDialog* dialog) {
        EXPECT_EQ(dialog->textEchoMode(), QLineEdit::Password);
        EXPECT_EQ(dialog->okButtonText(), u"OK");
        // The spaces around the text must come back as typed: the prompt does not trim, which
        // matters for a password.
        dialog->setTextValue(u" typed "_s);
        dialog->accept();
    });
    EXPECT_EQ(prompt.AskText(u"Enter the Password"_s, u"Password:"_s, QString(), true), u" typed ");

    test::OnNextModal<QInputDialog>([](QInputDialog* dialog) { dialog->reject(); });
    // Cancel gives no value at all, which the caller can tell from an empty text or from the
    // proposed "old".
    EXPECT_EQ(prompt.AskText(u"Rename Job"_s, u"New job name:"_s, u"old"_s, false), std::nullopt);

    test::OnNextModal<QInputDialog>([](QInputDialog* dialog) {
        dialog->setTextValue(u"b"_s);
        dialog->accept();
    });
    // The answer is the position in the list, counted from 0, so "b" gives 1.
    EXPECT_EQ(prompt.ChooseItem(u"t"_s, u"p"_s, {u"a"_s, u"b"_s}), 1);
}

TEST_F(WidgetPromptTest, SaveDialogProposesTheNameWithTranslatedButtons) {
    UseGerman();
    const QString folder = HomePath(u"logs"_s);
    // The folder has to exist for the dialog to open in it and propose the name there.
    ASSERT_TRUE(QDir().mkpath(folder));
    test::OnNextModal<QFileDialog>([&](QFileDialog* dialog) {
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(dialog->labelText(QFileDialog::Accept), u"Speichern");
        EXPECT_EQ(dialog->labelText(QFileDialog::Reject), u"Abbrechen");
        EXPECT_EQ(dialog->nameFilters(), QStringList{u"Textdateien (*.txt)"_s});
        ASSERT_EQ(dialog->selectedFiles().size(), 1);
        EXPECT_EQ(QFileInfo(dialog->selectedFiles().first()).fileName(), u"2024-03-05 14;30;00.txt");
        // The call is virtual, so going through the base class still runs the file dialog's own
        // accept with its checks.
        static_cast<QDialog*>(dialog)->accept(); // the file dialog hides its own accept
    });
    const std::optional<QString> chosen = prompt.ChooseSaveFile(
        u"Speichern unter"_s, u"Textdateien (*.txt)"_s, folder + u"/2024-03-05 14;30;00.txt"_s);
    EXPECT_EQ(chosen, folder + u"/2024-03-05 14;30;00.txt"_s);

    // A rejected dialog gives no path, even though a name had been proposed.
    test::OnNextModal<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
    EXPECT_EQ(prompt.ChooseSaveFile(u"x"_s, u"Textdateien (*.txt)"_s, u"a.txt"_s), std::nullopt);
}

TEST_F(WidgetPromptTest, ApplicationIconHasEveryUsualSize) {
    const QIcon icon = ApplicationIcon();
    ASSERT_FALSE(icon.isNull());
    for (int size : {16, 32, 48, 256}) {
        // An icon does not scale a smaller picture up, so getting the full size back shows that a
        // picture at least that large is there.
        const QPixmap pixmap = icon.pixmap(size, size);
        EXPECT_EQ(pixmap.size(), QSize(size, size)) << size;
    }
}

} // namespace
} // namespace morvane
