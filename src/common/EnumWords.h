#pragma once

#include <QMetaEnum>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <optional>

// The words of an enum that other programs, files or logs read, kept in one place each: a Q_ENUM
// whose enumerator names are the words needs no table; any other enum has one table of rows,
// read in both directions.
namespace zelvo {

// The enumerator's own name ("kernelPpp"); empty for a value the enum does not have.
template <typename E> QString enumKey(E value)
{
    return QString::fromLatin1(QMetaEnum::fromType<E>().valueToKey(int(value)));
}

// The enumerator of that exact name, if the enum has one.
template <typename E> std::optional<E> enumFromKey(QStringView word)
{
    const QMetaEnum meta = QMetaEnum::fromType<E>();
    for (int i = 0; i < meta.keyCount(); ++i) {
        if (word == QLatin1StringView(meta.key(i)))
            return E(meta.value(i));
    }
    return std::nullopt;
}

// One row of a table: the value and its word, UTF-8 (often also the English text for people, then
// marked for translation where the table is written). A table with more columns than these two
// has rows of its own type, with the same two members.
template <typename E> struct EnumWord
{
    E value;
    const char *word;
};

template <typename Row> using RowValue = decltype(Row::value);

// The value's word in the table; null when it has no row.
template <typename Row, std::size_t N>
constexpr const char *wordOf(const Row (&table)[N], RowValue<Row> value)
{
    for (const Row &row : table) {
        if (row.value == value)
            return row.word;
    }
    return nullptr;
}

// The value whose word in the table this is, if any; a row without a word has none.
template <typename Row, std::size_t N>
std::optional<RowValue<Row>> valueOf(const Row (&table)[N], QStringView word)
{
    for (const Row &row : table) {
        if (row.word && word == QString::fromUtf8(row.word))
            return row.value;
    }
    return std::nullopt;
}

// The rows name every value from the first to the last, in the enum's order, each once; so the
// row of a value is table[int(value)].
template <typename Row, std::size_t N>
constexpr bool rowsInEnumOrder(const Row (&table)[N], RowValue<Row> last)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (int(table[i].value) != int(i))
            return false;
    }
    return int(table[N - 1].value) == int(last);
}

// As rowsInEnumOrder, each row with a word.
template <typename Row, std::size_t N> constexpr bool inEnumOrder(const Row (&table)[N], RowValue<Row> last)
{
    for (const Row &row : table) {
        if (row.word == nullptr)
            return false;
    }
    return rowsInEnumOrder(table, last);
}

} // namespace zelvo
