/*
 * Checks how SecretBox turns a password into a sealed text and back, and which error comes out
 * when that fails. The tests drive seal and open against a MemoryKeyStore, whose items can be
 * seeded, whose find and add can be told to fail, and whose counters show which calls were made.
 * seal makes a key when none is stored, while open must not make one, so many tests end by
 * checking adds. A round trip alone would accept a format that is wrong in both directions, so
 * fixed texts sealed elsewhere pin the layout as well.
 */
#include "settings/SecretBox.h"

#include "MemoryKeyStore.h"

#include <gtest/gtest.h>

using Failure = SecretBox::Failure;

namespace {

// Built from SecretBox's own constants, so that a seeded item sits exactly where seal and open
// look. Under another service or account the seeded key would go unseen and seal would add a
// second one.
const MemoryKeyStore::Key keyItem{QString::fromLatin1(SecretBox::keyService),
                                  QString::fromLatin1(SecretBox::keyAccount)};

// Known answers computed outside this code, with Node's crypto module, from the key 00 01 .. 1f (and
// a 128-bit key), a fixed nonce and the plaintext given.
const QByteArray nodeKey =
    QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");

// Puts the key straight into items without calling add, so the adds counter stays 0; tests that
// expect 0 afterwards rely on this. The length is not checked here, which lets a test seed an
// unusable key.
MemoryKeyStore storeWithKey(const QByteArray &key)
{
    MemoryKeyStore store;
    store.items.insert(keyItem, {QStringLiteral("Zelvo config key"), key});
    return store;
}

// The wording is spelled out rather than fetched from Failure, so a change to the text shown to
// users fails the tests.
QString badCiphertextText()
{
    return QStringLiteral("Stored password could not be decrypted (wrong key or corrupted config).");
}

} // namespace

TEST(SecretBoxTest, SealedTextHasTheCombinedLayoutInPaddedBase64)
{
    MemoryKeyStore store;
    // n UTF-8 bytes give 4 * ceil((n + 28) / 3) characters.
    const QString passwords[] = {
        QStringLiteral("a"),
        QStringLiteral("ab"),
        QStringLiteral("abc"),
        QStringLiteral("pässwört"),
        QStringLiteral("🔑"),
        QString(200, u'x'),
        QStringLiteral("\uFEFFbom first"),
    };
    // The store starts empty, so the first round creates the key and the later rounds reuse it.
    for (const QString &password : passwords) {
        // Counts UTF-8 bytes, not QString units: "pässwört" is 8 units but 10 bytes, so its box
        // has 38 bytes and 4 * ((38 + 2) / 3) = 52 characters. Adding 2 before the integer
        // division rounds it up.
        const auto n = password.toUtf8().size();
        const auto sealed = SecretBox::seal(password, store);
        ASSERT_TRUE(sealed.ok()) << password.toStdString();
        EXPECT_EQ(sealed.value().size(), 4 * ((n + 28 + 2) / 3)) << password.toStdString();
        // By default fromBase64 skips characters outside its alphabet, so this line only counts
        // decoded bytes; the character count above is what rules out extra characters.
        EXPECT_EQ(QByteArray::fromBase64(sealed.value().toLatin1()).size(), n + 28);
        const auto opened = SecretBox::open(sealed.value(), store);
        ASSERT_TRUE(opened.ok());
        // For the password that starts with U+FEFF, a decoder that takes it for a byte order mark
        // would drop it and return a shorter text.
        EXPECT_EQ(opened.value(), password);
    }

    const auto one = SecretBox::seal(QStringLiteral("x"), store);
    ASSERT_TRUE(one.ok());
    EXPECT_EQ(one.value().size(), 40);
    // A one-byte password makes a box of 29 bytes. 29 = 9 * 3 + 2, and two left-over bytes encode
    // with exactly one '='.
    EXPECT_TRUE(one.value().endsWith(u'=') && !one.value().endsWith(u"=="));
}

TEST(SecretBoxTest, SealingTwiceGivesTwoTextsThatBothOpen)
{
    MemoryKeyStore store;
    const QString password = QStringLiteral("  spaced out  ");
    const auto first = SecretBox::seal(password, store);
    const auto second = SecretBox::seal(password, store);
    ASSERT_TRUE(first.ok() && second.ok());
    // Key and password are the same in both calls, so the texts differ only because each seal
    // takes a new nonce.
    EXPECT_NE(first.value(), second.value());
    EXPECT_EQ(first.value().size(), second.value().size());
    EXPECT_EQ(SecretBox::open(first.value(), store).value(), password);
    EXPECT_EQ(SecretBox::open(second.value(), store).value(), password);
}

TEST(SecretBoxTest, TheFirstSealMakesTheKeyItemAndLaterCallsReuseIt)
{
    MemoryKeyStore store;
    const auto sealed = SecretBox::seal(QStringLiteral("pw"), store);
    ASSERT_TRUE(sealed.ok());
    ASSERT_EQ(store.items.size(), 1);
    const MemoryKeyStore::Item item = store.items.value(keyItem);
    EXPECT_EQ(item.label, QStringLiteral("Zelvo config key"));
    ASSERT_TRUE(item.data);
    EXPECT_EQ(item.data->size(), 32);

    // This seal and the open after it bring the count to three finds and still one add, which also
    // shows that the first seal did not read its new key back after adding it.
    ASSERT_TRUE(SecretBox::seal(QStringLiteral("pw2"), store).ok());
    ASSERT_TRUE(SecretBox::open(sealed.value(), store).ok());
    EXPECT_EQ(store.adds, 1);
    EXPECT_EQ(store.items.value(keyItem).data, item.data);
    // No cache: every call asked the store.
    EXPECT_EQ(store.finds, 3);
}

TEST(SecretBoxTest, TheKeyIsReadAgainForEveryCall)
{
    MemoryKeyStore store;
    const auto sealed = SecretBox::seal(QStringLiteral("pw"), store);
    ASSERT_TRUE(sealed.ok());
    // Swaps in another key of a usable length. With a cached key the open below would succeed;
    // instead the text no longer fits the key, which is reported the same way as a damaged text.
    store.items[keyItem].data = QByteArray(32, '\x5a');
    const auto opened = SecretBox::open(sealed.value(), store);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error(), Failure::badCiphertext());
}

TEST(SecretBoxTest, OpensTextsSealedByAnIndependentImplementation)
{
    struct Case
    {
        QByteArray key;
        QString sealed;
        QString password;
    };
    const Case cases[] = {
        {nodeKey, QStringLiteral("yv66vvrO263eyviI0MbMUMVaP9jieC6quKv7Wy3QX8VOOUhbElbgO/x0SH96fsMeNmrjMIA="),
         QStringLiteral("Zelvo pässwörd 🔑 \"/\\")},
        // 28 bytes: nonce and tag only, the tag valid; opens to the empty password.
        {nodeKey, QStringLiteral("AAAAAAAAAAAAAAAA8F12rkq5n+Wm9psxSMI2PQ=="), QString()},
        // A 128-bit key stored by hand opens too.
        {QByteArray::fromHex("feffe9928665731c6d6a8f9467308308"),
         QStringLiteral("yv66vvrO263eyviI6NtUk7yWHOyMUlwXC06Xf4clpxzmGDWH7fN5jhDoM30="),
         QStringLiteral("sixteen-byte key")},
    };
    for (const Case &c : cases) {
        MemoryKeyStore store = storeWithKey(c.key);
        const auto opened = SecretBox::open(c.sealed, store);
        ASSERT_TRUE(opened.ok()) << c.sealed.toStdString();
        EXPECT_EQ(opened.value(), c.password);
    }
}

TEST(SecretBoxTest, EveryBadTextFailsAsBadCiphertext)
{
    MemoryKeyStore store = storeWithKey(nodeKey);
    const QString good =
        QStringLiteral("yv66vvrO263eyviI0MbMUMVaP9jieC6quKv7Wy3QX8VOOUhbElbgO/x0SH96fsMeNmrjMIA=");
    // Proves that the unchanged text opens with this store, so each failure below comes from the
    // change made to it and not from the setup.
    ASSERT_TRUE(SecretBox::open(good, store).ok());

    // Puts another valid base64 letter in place of one character, so the text still decodes and
    // only the authentication can catch it. Taking B where the character is already A makes sure
    // the text really changes. Index 20 starts the sixth group of four characters, which is byte
    // 15 of the box, behind the nonce.
    auto changedAt = [&](qsizetype index) {
        QString text = good;
        text[index] = text[index] == u'A' ? u'B' : u'A';
        return text;
    };
    // Turns the closing "MIA=" into "NIA=", which alters the end of the tag but leaves length and
    // padding correct.
    const QString lastGroup = good.left(good.size() - 4) + QStringLiteral("MIA=").replace(u'M', u'N');
    MemoryKeyStore otherKey = storeWithKey(QByteArray(32, '\x01'));

    // The good text has 72 characters. "space inside" drops the final '=' as it adds the space and
    // so keeps that length, and "padding inside" has 76, still a multiple of 4, so a length check
    // alone would let both pass. A lenient decoder would also accept the line breaks and the
    // dropped padding. "27 bytes" is one byte short of the smallest box.
    const std::pair<const char *, QString> cases[] = {
        {"changed last group", lastGroup},
        {"changed nonce", changedAt(0)},
        {"changed ciphertext", changedAt(20)},
        {"space inside", good.left(10) + u' ' + good.mid(10, good.size() - 11)},
        {"line break", good.left(40) + u'\n' + good.mid(40)},
        {"trailing line feed", good + u'\n'},
        {"padding dropped", good.chopped(1)},
        {"url alphabet", QString(good).replace(u'/', u'_')},
        {"padding inside", QStringLiteral("QQ==") + good},
        {"non-ASCII", good.left(good.size() - 4) + QStringLiteral("MIä=")},
        {"27 bytes", QString::fromLatin1(QByteArray(27, 'x').toBase64())},
        {"empty", QString()},
        // Valid boxes whose plaintext is not UTF-8: an invalid byte, a sequence cut short.
        {"invalid UTF-8", QStringLiteral("AQIDBAUGBwgJCgsMdRUt5PpNxio8Q0eyMwiLsvFBKg==")},
        {"cut UTF-8", QStringLiteral("AQIDBAUGBwgJCgsMdZ2Z1RCGrTR/gN6DycN6aYZzTg==")},
    };
    for (const auto &[name, text] : cases) {
        const auto opened = SecretBox::open(text, store);
        ASSERT_FALSE(opened.ok()) << name;
        EXPECT_EQ(opened.error(), Failure::badCiphertext()) << name;
        EXPECT_EQ(opened.error().errorDescription(), badCiphertextText()) << name;
    }
    EXPECT_FALSE(SecretBox::open(good, otherKey).ok()) << "sealed under another key";
    EXPECT_EQ(store.adds, 0);
}

TEST(SecretBoxTest, OpeningOnAnAccountWithoutTheKeySaysSoAndMakesNoKey)
{
    // Two stores stand for two accounts: the text is sealed with the key in sealer and opened
    // against fresh, which has none.
    MemoryKeyStore sealer;
    const auto sealed = SecretBox::seal(QStringLiteral("pw"), sealer);
    ASSERT_TRUE(sealed.ok());

    MemoryKeyStore fresh;
    const auto opened = SecretBox::open(sealed.value(), fresh);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error(), Failure::keyMissing());
    EXPECT_EQ(opened.error().errorDescription(),
              QStringLiteral("The saved password cannot be opened on this machine and must be typed again."));
    EXPECT_TRUE(fresh.items.isEmpty());
    EXPECT_EQ(fresh.adds, 0);

    // A text that is not even a box is turned away before the key store is asked.
    MemoryKeyStore untouched;
    // "AAAA" is valid base64 but decodes to 3 bytes, fewer than the 28 that nonce and tag need.
    EXPECT_FALSE(SecretBox::open(QStringLiteral("AAAA"), untouched).ok());
    EXPECT_EQ(untouched.finds, 0);
    EXPECT_TRUE(untouched.items.isEmpty());
}

TEST(SecretBoxTest, ALockedKeyringIsNeitherAWrongKeyNorADamagedText)
{
    MemoryKeyStore store = storeWithKey(nodeKey);
    const auto sealed = SecretBox::seal(QStringLiteral("pw"), store);
    ASSERT_TRUE(sealed.ok());
    // The key is still stored; only reading it is turned down. open passes this status on as a
    // keychain error, whereas -25293 in the next test comes out of open as badCiphertext.
    store.findStatus = KeyStore::userCanceled;
    const struct
    {
        std::optional<QString> storeMessage;
        QString shown;
    } rows[] = {
        {QStringLiteral("The keyring is locked"),
         QStringLiteral("Keyring error -128: The keyring is locked")},
        // A store that gives no words for it still says what it is.
        {std::nullopt, QStringLiteral("Keyring error -128: The keyring is locked")},
    };
    for (const auto &row : rows) {
        // Clears the text left by the previous row, so that the row without a message really tests
        // the built-in wording for this status.
        store.messages.remove(KeyStore::userCanceled);
        if (row.storeMessage)
            store.messages.insert(KeyStore::userCanceled, *row.storeMessage);
        const auto opened = SecretBox::open(sealed.value(), store);
        ASSERT_FALSE(opened.ok());
        EXPECT_EQ(opened.error().kind(), Failure::Kind::keychain);
        EXPECT_EQ(opened.error().status(), KeyStore::userCanceled);
        EXPECT_EQ(opened.error().errorDescription(), row.shown);
        const auto resealed = SecretBox::seal(QStringLiteral("pw"), store);
        ASSERT_FALSE(resealed.ok());
        EXPECT_EQ(resealed.error().errorDescription(), row.shown);
    }
    // Each row also tried to seal. If a locked store were taken for an empty one, seal would go on
    // to make a new key, and this count would show it.
    EXPECT_EQ(store.adds, 0);
}

TEST(SecretBoxTest, KeyStoreFailuresReachSealAsKeychainErrorsAndOpenAsBadCiphertext)
{
    // Well formed and 28 bytes long, so open gets as far as asking for the key.
    const QString sealedElsewhere = QStringLiteral("AAAAAAAAAAAAAAAA8F12rkq5n+Wm9psxSMI2PQ==");
    {
        SCOPED_TRACE("reading the key is refused");
        MemoryKeyStore store;
        store.findStatus = -25293;
        store.messages.insert(-25293,
                              QStringLiteral("The user name or passphrase you entered is not correct."));
        const auto sealed = SecretBox::seal(QStringLiteral("pw"), store);
        ASSERT_FALSE(sealed.ok());
        // The error from seal carries a failure() when the key store was at fault and none when
        // the cipher was, so it has to be checked before it is dereferenced.
        ASSERT_TRUE(sealed.error().failure());
        EXPECT_EQ(sealed.error().failure()->kind(), Failure::Kind::keychain);
        EXPECT_EQ(sealed.error().failure()->status(), -25293);
        EXPECT_EQ(
            sealed.error().errorDescription(),
            QStringLiteral("Keyring error -25293: The user name or passphrase you entered is not correct."));
        EXPECT_EQ(store.adds, 0) << "a failed read must never make a new key";

        const auto opened = SecretBox::open(sealedElsewhere, store);
        ASSERT_FALSE(opened.ok());
        EXPECT_EQ(opened.error().errorDescription(), badCiphertextText());
        EXPECT_EQ(store.adds, 0);
    }
    {
        SCOPED_TRACE("a status without a message");
        MemoryKeyStore store;
        // No message is registered for 42 and it has no built-in wording, unlike userCanceled, so
        // the text falls back to "unknown".
        store.findStatus = 42;
        const auto sealed = SecretBox::seal(QStringLiteral("pw"), store);
        ASSERT_FALSE(sealed.ok());
        EXPECT_EQ(sealed.error().errorDescription(), QStringLiteral("Keyring error 42: unknown"));
    }
    {
        SCOPED_TRACE("an existing item without data");
        MemoryKeyStore store;
        // This item yields no key, so seal goes on to add one and is refused because the place is
        // taken. The error reported is therefore the one from add.
        store.items.insert(keyItem, {QStringLiteral("Zelvo config key"), std::nullopt});
        store.messages.insert(KeyStore::duplicateItem, QStringLiteral("The item already exists."));
        const auto sealed = SecretBox::seal(QStringLiteral("pw"), store);
        ASSERT_FALSE(sealed.ok());
        EXPECT_EQ(sealed.error().failure(),
                  Failure::keychain(-25299, QStringLiteral("The item already exists.")));
        EXPECT_EQ(sealed.error().errorDescription(),
                  QStringLiteral("Keyring error -25299: The item already exists."));
        EXPECT_FALSE(store.items.value(keyItem).data) << "the existing item is left alone";
        EXPECT_EQ(SecretBox::open(sealedElsewhere, store).error(), Failure::badCiphertext());
    }
    {
        SCOPED_TRACE("storing the new key fails");
        MemoryKeyStore store;
        // Only add fails here. seal finds no key, makes one and cannot keep it, so it must fail
        // rather than return a text whose key is lost.
        store.addStatus = -61;
        const auto sealed = SecretBox::seal(QStringLiteral("pw"), store);
        ASSERT_FALSE(sealed.ok());
        EXPECT_EQ(sealed.error().failure(), Failure::keychain(-61));
        EXPECT_TRUE(store.items.isEmpty());
        // The next attempt makes another key: the discarded one was never used.
        store.addStatus = KeyStore::success;
        EXPECT_TRUE(SecretBox::seal(QStringLiteral("pw"), store).ok());
        // adds counts attempts, the refused one included: one failure and one success give 2.
        EXPECT_EQ(store.adds, 2);
    }
}

TEST(SecretBoxTest, AKeyOfAnUnusableLengthFailsInTheCipher)
{
    // 31 and 33 lie on either side of a 32-byte key. 0 is a key that is present but empty, which
    // is not the same as an item without data: it reaches the cipher instead of leading to an add.
    for (const int length : {0, 1, 31, 33, 64}) {
        MemoryKeyStore store = storeWithKey(QByteArray(length, '\x07'));
        const auto sealed = SecretBox::seal(QStringLiteral("pw"), store);
        ASSERT_FALSE(sealed.ok()) << length;
        EXPECT_FALSE(sealed.error().failure()) << "not a key store failure";
        EXPECT_EQ(sealed.error().errorDescription(),
                  QStringLiteral("The encryption key has an unusable size of %1 bytes.").arg(length));
        // seal names the unusable size, while open folds the same cause into badCiphertext.
        EXPECT_EQ(SecretBox::open(QStringLiteral("AAAAAAAAAAAAAAAA8F12rkq5n+Wm9psxSMI2PQ=="), store).error(),
                  Failure::badCiphertext());
        EXPECT_EQ(store.adds, 0) << "the stored key is kept, whatever its length";
    }
    // 128- and 192-bit keys seal and open.
    for (const int length : {16, 24}) {
        MemoryKeyStore store = storeWithKey(QByteArray(length, '\x07'));
        const auto sealed = SecretBox::seal(QStringLiteral("pw"), store);
        ASSERT_TRUE(sealed.ok()) << length;
        EXPECT_EQ(SecretBox::open(sealed.value(), store).value(), QStringLiteral("pw"));
    }
}

TEST(SecretBoxTest, FailureDescriptions)
{
    EXPECT_EQ(Failure::badCiphertext().errorDescription(), badCiphertextText());
    EXPECT_EQ(
        Failure::keychain(-25300, QStringLiteral("The specified item could not be found in the keychain."))
            .errorDescription(),
        QStringLiteral("Keyring error -25300: The specified item could not be found in the keychain."));
    // The largest signed 32-bit status must be printed in full, and a failure built without a
    // message ends in "unknown".
    EXPECT_EQ(Failure::keychain(2147483647).errorDescription(),
              QStringLiteral("Keyring error 2147483647: unknown"));
}
