#include "ui/SheetQueue.h"

#include <QDialog>

SheetQueue::SheetQueue(QWidget &host, std::vector<Sheet> sheets)
    : QObject(&host), m_host(host), m_sheets(std::move(sheets)), m_dialogs(m_sheets.size())
{
}

QDialog *SheetQueue::openDialog() const
{
    return m_open == none ? nullptr : m_dialogs[m_open].data();
}

void SheetQueue::update()
{
    if (m_open != none) {
        // Rejecting it finishes it, which opens the next one. (Not yet made: it is being opened.)
        if (!m_sheets[m_open].wanted() && m_dialogs[m_open])
            m_dialogs[m_open]->reject();
        return;
    }
    if (!m_host.isVisible())
        return;
    for (std::size_t index = 0; index < m_sheets.size(); ++index) {
        const Sheet &sheet = m_sheets[index];
        if (!sheet.wanted())
            continue;
        // Taken before the dialog is made, so that nothing its making sets off opens another.
        m_open = index;
        if (!m_dialogs[index]) {
            QDialog *made = sheet.make();
            made->setWindowModality(Qt::WindowModal);
            connect(made, &QDialog::finished, this, [this, index](int result) { finished(index, result); });
            m_dialogs[index] = made;
        }
        if (sheet.prepare)
            sheet.prepare(*m_dialogs[index]);
        m_dialogs[index]->open();
        return;
    }
}

void SheetQueue::finished(std::size_t index, int result)
{
    if (m_open == index)
        m_open = none;
    m_sheets[index].finished(result);
    update();
}
