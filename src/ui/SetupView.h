#pragma once

#include "components/SetupChecker.h"

#include <QDialog>
#include <QPointer>

#include <optional>

class AppModel;
class LogTextView;
class QLabel;
class QMessageBox;
class QPushButton;
class QVBoxLayout;

// The components window: the outside components with their state, an install or enable
// button for each missing one behind a request for permission, what the installers print, and the
// terminal command to copy where no package service is here.
// It runs the checks each time it is shown.
class SetupView : public QDialog
{
    Q_OBJECT

public:
    static constexpr int sheetWidth = 560;
    static constexpr int outputHeight = 150;

    explicit SetupView(AppModel &model,
                       QWidget *parent = nullptr); // uses model.setup(), model.recheckSetup()
    ~SetupView() override;

    // The component whose installer waits for the user's permission; the confirmation is open
    // (window-modal, answered through its buttons) exactly while this is present.
    const std::optional<SetupChecker::Kind> &pending() const { return m_pending; }

    void done(int result) override;

protected:
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void updateOutput();
    void updateManualCommand();
    QWidget *makeRow(const SetupChecker::Item &item, bool last);
    void ask(SetupChecker::Kind kind);
    void allow();
    void setPending(std::optional<SetupChecker::Kind> kind);

    AppModel &m_model;
    SetupChecker &m_setup;
    std::optional<SetupChecker::Kind> m_pending;

    QLabel *m_summary;
    QWidget *m_list;
    QVBoxLayout *m_rows;
    LogTextView *m_output;
    QWidget *m_manual;
    QLabel *m_manualCommand;
    QPushButton *m_checkAgain;
    QPointer<QMessageBox> m_confirmation;
};
