#pragma once

#include "control/job_wizard.h"

#include <QDialog>
#include <QTime>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTimeEdit;
class QToolButton;

namespace morvane {

class IUserPrompt;
class TConnectionTest;

// The window that asks for one time of day for the timetable.
class TAddTimeDialog final : public QDialog {
    Q_OBJECT
public:
    explicit TAddTimeDialog(QWidget* parent = nullptr);
    void Translate();
    QTime Time() const;
    void SetTime(const QTime& time);
    // The time field follows the timetable's enabling even while the window is closed.
    void SetTimeEnabled(bool enabled);

private:
    QTimeEdit* timeEdit_ = nullptr;
};

// The chosen sources as plain paths.
class TListViewerWindow final : public QDialog {
    Q_OBJECT
public:
    explicit TListViewerWindow(QWidget* parent = nullptr);
    void ShowList(const QStringList& lines);

private:
    QPlainTextEdit* listText_ = nullptr;
    QLabel* caption_ = nullptr;
};

// Asks for a network password twice. The current password is never shown.
class TPasswordDialog final : public QDialog {
    Q_OBJECT
public:
    TPasswordDialog(IUserPrompt& prompt, QWidget* parent = nullptr);
    // Replaces `password` when the user confirms two matching texts; leaves it otherwise.
    void ChangePassword(QString& password);

private:
    QLineEdit* passwordEdit_ = nullptr;
    QLineEdit* confirmationEdit_ = nullptr;
    QCheckBox* showPasswordBox_ = nullptr;
    QPushButton* okButton_ = nullptr;
    IUserPrompt& prompt_;
    QLabel* passwordCaption_ = nullptr;
    QLabel* confirmationCaption_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QString confirmed_;
};

// The schedule page both wizards show.
class TSchedulePage final : public QWidget {
    Q_OBJECT
public:
    TSchedulePage(IUserPrompt& prompt, QWidget* parent = nullptr);
    void Load(const TScheduleFields& fields);
    void Store(TScheduleFields& fields) const;
    void Translate();
    void ResetAddTime();

private:
    void ApplyEnabling();
    void AddTimeClicked();

    QCheckBox* daysOfWeekBox_ = nullptr;
    QListWidget* weekdaysList_ = nullptr;
    QCheckBox* daysOfMonthBox_ = nullptr; // kept with the job, not shown
    QListWidget* monthDaysList_ = nullptr;
    QLabel* timetableLabel_ = nullptr;
    QListWidget* timetableList_ = nullptr;
    QToolButton* addTimeButton_ = nullptr;
    QToolButton* removeTimeButton_ = nullptr;
    QCheckBox* runMissedBox_ = nullptr;
    QCheckBox* shutdownBox_ = nullptr;
    TAddTimeDialog* addTimeWindow_ = nullptr;
    IUserPrompt& prompt_;
    TScheduleFields fields_;
};

// The network destination: path, user, password and the connection test.
class TNetworkBox final : public QWidget {
    Q_OBJECT
public:
    TNetworkBox(IUserPrompt& prompt, QWidget* parent = nullptr);
    void Load(const TDestinationFields& fields);
    void Store(TDestinationFields& fields) const;
    void Translate();
    // The drive-image wizard words the path caption and the password button its own way.
    void SetCaptions(const QString& pathCaption, const QString& setPasswordText);
    void FocusPath();

private:
    QLabel* pathLabel_ = nullptr;
    QLineEdit* pathEdit_ = nullptr;
    QPushButton* chooseButton_ = nullptr;
    QLabel* userLabel_ = nullptr;
    QLineEdit* userEdit_ = nullptr;
    QLabel* passwordLabel_ = nullptr;
    QPushButton* setPasswordButton_ = nullptr;
    QLabel* passwordStatusLabel_ = nullptr;
    QPushButton* testButton_ = nullptr;
    QLabel* testResultLabel_ = nullptr;
    IUserPrompt& prompt_;
    QString password_;
    TConnectionTest* test_ = nullptr;
    TPasswordDialog* passwordDialog_ = nullptr;
};

} // namespace morvane
