#pragma once

#include "platform/KeyStore.h"

#include <QHash>
#include <QMap>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>

// Holds whoever calls wait() until open() is called: a key store whose answer takes as long as the
// test wants, as a keyring's unlock prompt does. A caller on the thread that would open it is let go
// after a while, so that such a fault fails its test instead of hanging it.
class Gate
{
public:
    void wait()
    {
        std::unique_lock lock(m_mutex);
        ++m_waiting;
        m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_open; });
        --m_waiting;
    }
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    int waiting()
    {
        std::lock_guard lock(m_mutex);
        return m_waiting;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
    int m_waiting = 0;
};

// A key store in memory for tests: items by service and account, and failures on demand, including
// those the real store cannot be made to give.
class MemoryKeyStore final : public KeyStore
{
public:
    struct Item
    {
        QString label;
        std::optional<QByteArray> data; // nothing: an item without data
    };
    using Key = std::pair<QString, QString>; // service, account

    QMap<Key, Item> items;
    // When not success, find or add fails with it (and keeps the message given for it).
    qint32 findStatus = success;
    qint32 addStatus = success;
    QHash<qint32, QString> messages;
    int finds = 0;
    int adds = 0;
    // Called first by every find, on whichever thread asks.
    std::function<void()> beforeFind;

    Found find(const QString &service, const QString &account) override
    {
        if (beforeFind)
            beforeFind();
        ++finds;
        if (findStatus != success)
            return findStatus;
        const auto it = items.constFind({service, account});
        if (it == items.constEnd())
            return itemNotFound;
        return it->data;
    }

    zelvo::Result<void, qint32> add(const QString &service, const QString &account, const QString &label,
                                    const QByteArray &data) override
    {
        ++adds;
        if (addStatus != success)
            return addStatus;
        if (items.contains({service, account}))
            return duplicateItem;
        items.insert({service, account}, Item{label, data});
        return {};
    }

    std::optional<QString> message(qint32 status) const override
    {
        const auto it = messages.constFind(status);
        return it == messages.constEnd() ? std::nullopt : std::optional<QString>(*it);
    }
};
