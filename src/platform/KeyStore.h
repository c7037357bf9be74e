#pragma once

#include "common/Result.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The desktop's store of secrets, reduced to what the sealing key needs: one item found by service
// and account, holding raw bytes. Statuses are 32-bit codes, 0 for success; the fixed ones below keep
// their numbers, because the error texts show them and users quote them.
class KeyStore
{
public:
    static constexpr qint32 success = 0;
    // No item with that service and account.
    static constexpr qint32 itemNotFound = -25300;
    // add() found an item with that service and account already.
    static constexpr qint32 duplicateItem = -25299;
    // The user did not unlock the keyring that holds the item.
    static constexpr qint32 userCanceled = -128;
    // The item is there but its data cannot be had.
    static constexpr qint32 dataNotAvailable = -25316;
    // A failure whose own code would read as success or as no item.
    static constexpr qint32 notAvailable = -25291;

    virtual ~KeyStore() = default;

    // The item's bytes (a store that can hold an item without data may give nothing); the status
    // itemNotFound when there is no such item, any other on failure. An item that cannot be read, a
    // locked one for instance, is a failure, never a missing item.
    using Found = zelvo::Result<std::optional<QByteArray>, qint32>;
    virtual Found find(const QString &service, const QString &account) = 0;
    // Adds a new item; never updates or replaces one that exists. The status on failure.
    virtual zelvo::Result<void, qint32> add(const QString &service, const QString &account,
                                            const QString &label, const QByteArray &data) = 0;
    // The readable text kept with a failure status, if there is one.
    virtual std::optional<QString> message(qint32 status) const = 0;

protected:
    KeyStore() = default;
    KeyStore(const KeyStore &) = default;
    KeyStore &operator=(const KeyStore &) = default;
};
