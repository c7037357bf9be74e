#pragma once

#include "platform/KeyStore.h"

#include <QHash>
#include <QMap>

#include <utility>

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

    qint32 find(const QString &service, const QString &account, std::optional<QByteArray> &data) override
    {
        ++finds;
        data.reset();
        if (findStatus != success)
            return findStatus;
        const auto it = items.constFind({service, account});
        if (it == items.constEnd())
            return itemNotFound;
        data = it->data;
        return success;
    }

    qint32 add(const QString &service, const QString &account, const QString &label,
               const QByteArray &data) override
    {
        ++adds;
        if (addStatus != success)
            return addStatus;
        if (items.contains({service, account}))
            return duplicateItem;
        items.insert({service, account}, Item{label, data});
        return success;
    }

    std::optional<QString> message(qint32 status) const override
    {
        const auto it = messages.constFind(status);
        return it == messages.constEnd() ? std::nullopt : std::optional<QString>(*it);
    }
};
