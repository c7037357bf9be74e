#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

class QDialog;
class QWidget;

// The sheets a window shows over itself, each bound to a flag: at most one is open, and the others
// wait for it to close, the first wanted in the order given going first. A flag cleared from
// outside closes its sheet; a sheet closed by the user clears its flag.
class SheetQueue : public QObject
{
    Q_OBJECT

public:
    struct Sheet
    {
        // Its flag: whether it should be open.
        std::function<bool()> wanted;
        // Creates the dialog, the first time it opens; the dialog belongs to its parent.
        std::function<QDialog *()> make;
        // Before each opening: fills in what the dialog shows now. May be empty.
        std::function<void(QDialog &)> prepare;
        // After it closed, with the dialog's result: clears its flag.
        std::function<void(int result)> finished;
    };

    // Sheets are shown over `host` while it is visible; a hidden host shows them once it appears
    // and calls update().
    SheetQueue(QWidget &host, std::vector<Sheet> sheets);

    // Closes the open sheet if its flag went, or else opens the first wanted one; call it when a
    // flag changed.
    void update();

    // The open sheet's dialog, or null.
    QDialog *openDialog() const;

private:
    void finished(std::size_t index, int result);

    QWidget &m_host;
    std::vector<Sheet> m_sheets;
    // Each sheet's dialog once made.
    std::vector<QPointer<QDialog>> m_dialogs;
    static constexpr std::size_t none = std::size_t(-1);
    std::size_t m_open = none;
};
