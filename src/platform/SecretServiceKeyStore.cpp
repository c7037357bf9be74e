#include "platform/SecretServiceKeyStore.h"

// GLib's headers use "signals" as a name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include <memory>

#include <dlfcn.h>

namespace {

// libsecret (and with it GIO and GObject), loaded when the key store is first used rather than at
// every start: a password is sealed or opened only when saved or used.
#define ZELVO_SECRET_FUNCTIONS(X)                                                                            \
    X(secret_service_get_sync)                                                                               \
    X(secret_service_search_sync)                                                                            \
    X(secret_service_unlock_sync)                                                                            \
    X(secret_item_get_locked)                                                                                \
    X(secret_item_get_secret)                                                                                \
    X(secret_item_load_secret_sync)                                                                          \
    X(secret_item_create_sync)                                                                               \
    X(secret_collection_for_alias_sync)                                                                      \
    X(secret_collection_create_sync)                                                                         \
    X(secret_collection_get_locked)                                                                          \
    X(secret_value_new)                                                                                      \
    X(secret_value_get)                                                                                      \
    X(secret_value_unref)                                                                                    \
    X(secret_error_get_quark)                                                                                \
    X(g_object_unref)                                                                                        \
    X(g_dbus_error_strip_remote_error)

struct Secret
{
// The name cannot be parenthesised in a declaration.
#define ZELVO_DECLARE(name) decltype(&::name) name = nullptr; // NOLINT(bugprone-macro-parentheses)
    ZELVO_SECRET_FUNCTIONS(ZELVO_DECLARE)
#undef ZELVO_DECLARE
    QString failure; // why it could not be loaded; empty once it is
};

const Secret &secret()
{
    static const Secret loaded = [] {
        Secret found;
        // Kept for the life of the process: GLib's types cannot be unloaded.
        void *library = ::dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            const char *error = ::dlerror();
            found.failure = error ? QString::fromLocal8Bit(error) : QStringLiteral("libsecret-1.so.0");
            return found;
        }
#define ZELVO_RESOLVE(name)                                                                                  \
    found.name = reinterpret_cast<decltype(found.name)>(::dlsym(library, #name));                            \
    if (!found.name)                                                                                         \
        found.failure = QStringLiteral("libsecret-1.so.0: no " #name);
        ZELVO_SECRET_FUNCTIONS(ZELVO_RESOLVE)
#undef ZELVO_RESOLVE
        return found;
    }();
    return loaded;
}

const SecretSchema *schema()
{
    // Matched by service and account alone, whatever schema name the program that stored it used.
    static const SecretSchema value = {
        .name = "com.local.Zelvo",
        .flags = SECRET_SCHEMA_DONT_MATCH_NAME,
        .attributes = {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        .reserved = 0,
        .reserved1 = nullptr,
        .reserved2 = nullptr,
        .reserved3 = nullptr,
        .reserved4 = nullptr,
        .reserved5 = nullptr,
        .reserved6 = nullptr,
        .reserved7 = nullptr,
    };
    return &value;
}

struct ObjectUnref
{
    void operator()(gpointer object) const { secret().g_object_unref(object); }
};
template <typename T> using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

struct ValueUnref
{
    void operator()(SecretValue *value) const { secret().secret_value_unref(value); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

struct ItemsFree
{
    void operator()(GList *items) const { g_list_free_full(items, secret().g_object_unref); }
};
using ItemList = std::unique_ptr<GList, ItemsFree>;

// The two attributes as libsecret wants them; the strings live as long as the table.
class Attributes
{
public:
    Attributes(const QString &service, const QString &account)
        : m_service(service.toUtf8()), m_account(account.toUtf8()),
          m_table(g_hash_table_new(g_str_hash, g_str_equal))
    {
        g_hash_table_insert(m_table, const_cast<char *>("service"), m_service.data());
        g_hash_table_insert(m_table, const_cast<char *>("account"), m_account.data());
    }
    ~Attributes() { g_hash_table_unref(m_table); }
    Attributes(const Attributes &) = delete;
    Attributes &operator=(const Attributes &) = delete;

    GHashTable *table() const { return m_table; }

private:
    QByteArray m_service;
    QByteArray m_account;
    GHashTable *m_table;
};

// A GError's code is the status, unless that code would read as success or as no item.
qint32 statusOf(GError *error)
{
    if (!error)
        return KeyStore::notAvailable;
    const qint32 code = error->code;
    return code == KeyStore::success || code == KeyStore::itemNotFound ? KeyStore::notAvailable : code;
}

QString messageOf(GError *error)
{
    if (!error)
        return {};
    secret().g_dbus_error_strip_remote_error(error);
    return QString::fromUtf8(error->message);
}

} // namespace

qint32 SecretServiceKeyStore::remember(qint32 status, const QString &text)
{
    m_messages.insert(status, text);
    return status;
}

qint32 SecretServiceKeyStore::fail(GError *&error)
{
    // The service refusing a locked item is the same as the user leaving it locked.
    const bool isLocked =
        error && error->domain == secret().secret_error_get_quark() && error->code == SECRET_ERROR_IS_LOCKED;
    const qint32 status = isLocked ? locked() : remember(statusOf(error), messageOf(error));
    g_clear_error(&error);
    return status;
}

qint32 SecretServiceKeyStore::locked()
{
    return remember(userCanceled, tr("The keyring is locked"));
}

zelvo::Result<SecretService *, qint32> SecretServiceKeyStore::openService()
{
    if (!secret().failure.isEmpty())
        return remember(notAvailable, secret().failure);
    GError *error = nullptr;
    SecretService *secrets = secret().secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (!secrets)
        return fail(error);
    return secrets;
}

KeyStore::Found SecretServiceKeyStore::find(const QString &service, const QString &account)
{
    const auto opened = openService();
    if (!opened)
        return opened.error();
    ObjectPtr<SecretService> secrets(opened.value());
    GError *error = nullptr;
    const Attributes attributes(service, account);
    // Unlocking may ask the user for the keyring's password. Locked items are listed as well, so a
    // locked key is never taken for a missing one (which would make a new key and lose the old).
    ItemList items(secret().secret_service_search_sync(
        secrets.get(), schema(), attributes.table(),
        SecretSearchFlags(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS), nullptr, &error));
    if (error)
        return fail(error);
    if (!items)
        return itemNotFound;

    auto *item = static_cast<SecretItem *>(items->data);
    // Still locked after the search asked to unlock: the user dismissed the prompt, or it could
    // not be shown.
    if (secret().secret_item_get_locked(item))
        return locked();
    ValuePtr value(secret().secret_item_get_secret(item));
    if (!value) {
        // The secret did not load: asking once more makes the service say why.
        if (!secret().secret_item_load_secret_sync(item, nullptr, &error))
            return fail(error);
        value.reset(secret().secret_item_get_secret(item));
    }
    if (!value) {
        if (secret().secret_item_get_locked(item))
            return locked();
        return remember(dataNotAvailable, tr("The key item holds no data."));
    }
    gsize length = 0;
    const gchar *bytes = secret().secret_value_get(value.get(), &length);
    return std::optional<QByteArray>(QByteArray(bytes, qsizetype(length)));
}

zelvo::Result<void, qint32> SecretServiceKeyStore::add(const QString &service, const QString &account,
                                                       const QString &label, const QByteArray &data)
{
    const auto opened = openService();
    if (!opened)
        return opened.error();
    ObjectPtr<SecretService> secrets(opened.value());
    GError *error = nullptr;
    const Attributes attributes(service, account);
    // Creating beside an existing item, locked or not, would leave two keys under one name.
    ItemList existing(secret().secret_service_search_sync(secrets.get(), schema(), attributes.table(),
                                                          SECRET_SEARCH_NONE, nullptr, &error));
    if (error)
        return fail(error);
    if (existing)
        return remember(duplicateItem, tr("An item with this service and account exists already."));

    ObjectPtr<SecretCollection> collection(secret().secret_collection_for_alias_sync(
        secrets.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error));
    if (error)
        return fail(error);
    if (!collection) {
        // No default keyring yet: make one, as libsecret's own store does.
        collection.reset(secret().secret_collection_create_sync(
            secrets.get(), tr("Default keyring").toUtf8().constData(), SECRET_COLLECTION_DEFAULT,
            SECRET_COLLECTION_CREATE_NONE, nullptr, &error));
        if (!collection)
            return error ? fail(error) : remember(userCanceled, tr("No keyring was created for the key."));
    }
    if (secret().secret_collection_get_locked(collection.get())) {
        GList only{collection.get(), nullptr, nullptr};
        secret().secret_service_unlock_sync(secrets.get(), &only, nullptr, nullptr, &error);
        if (error)
            return fail(error);
        if (secret().secret_collection_get_locked(collection.get()))
            return locked();
    }

    // libsecret copies the bytes into its own memory, which it wipes when freed.
    ValuePtr value(
        secret().secret_value_new(data.constData(), gssize(data.size()), "application/octet-stream"));
    ObjectPtr<SecretItem> item(secret().secret_item_create_sync(
        collection.get(), schema(), attributes.table(), label.toUtf8().constData(), value.get(),
        SECRET_ITEM_CREATE_NONE, nullptr, &error));
    if (!item)
        return fail(error);
    return {};
}

std::optional<QString> SecretServiceKeyStore::message(qint32 status) const
{
    const auto it = m_messages.constFind(status);
    if (it == m_messages.constEnd() || it->isEmpty())
        return std::nullopt;
    return *it;
}
