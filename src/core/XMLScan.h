#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillfen {

// A half-open range of byte offsets into a scanned buffer: from `lower` up to, not including, `upper`.
struct ByteRange {
    qsizetype lower = 0;
    qsizetype upper = 0;

    qsizetype size() const { return upper - lower; }
    bool isEmpty() const { return upper <= lower; }
    bool contains(qsizetype offset) const { return offset >= lower && offset < upper; }
    bool operator==(const ByteRange&) const = default;
};

// One leaf element without attributes, e.g. <FilePath>/a/b.mov</FilePath>.
struct SimpleElement {
    QString name;
    // The raw value, from just after the start tag's ">" up to the "<" of the end tag.
    ByteRange valueRange;
    // The "<" that opens the start tag.
    qsizetype start = 0;
    // The value's bytes as text, entities still escaped.
    QString rawValue;

    QString value() const;
    bool operator==(const SimpleElement&) const = default;
};

} // namespace quillfen

// Lists of millions of elements grow by moving memory instead of element by element.
Q_DECLARE_TYPEINFO(quillfen::ByteRange, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(quillfen::SimpleElement, Q_RELOCATABLE_TYPE);

namespace quillfen {

// One media object of a project: "<Media" ... "</Media>".
struct MediaBlock {
    ByteRange range;
    std::optional<QString> objectUID;
    QList<SimpleElement> elements;

    // The first leaf element of that exact name, and its unescaped value.
    std::optional<SimpleElement> first(const QString& name) const;
    std::optional<QString> value(const QString& name) const;
    bool operator==(const MediaBlock&) const = default;
};

} // namespace quillfen

// Its members (a range, an optional QString, a QList) hold no pointers into themselves, so moving the
// bytes moves the block.
Q_DECLARE_TYPEINFO(quillfen::MediaBlock, Q_RELOCATABLE_TYPE);

namespace quillfen {

// Finds what the program needs directly in the bytes of a project document, without building a tree.
// Every scan is one forward pass over the shared buffer (QByteArray shares, so nothing is copied); only
// the texts it returns are decoded, as UTF-8 with invalid sequences replaced. Malformed input never
// fails: it only means that fewer things are found.
class XMLScanner {
public:
    explicit XMLScanner(QByteArray bytes);

    const QByteArray& bytes() const { return m_bytes; }

    // Leaf elements without attributes in document order; with `pathLikeOnly` only those whose raw value
    // looks like a path (begins with "/", "\", "~", a drive letter or "file://").
    QList<SimpleElement> simpleElements(std::optional<ByteRange> in = std::nullopt,
                                        bool pathLikeOnly = false) const;
    QList<MediaBlock> mediaBlocks() const;
    // The ObjectURef values of start tags whose name contains "Proxy".
    QSet<QString> proxyReferencedUIDs() const;
    // The still-encoded texts of elements with Encoding="base64", whitespace untouched.
    QStringList base64Blobs() const;
    // The first occurrence of the pattern at or after `from`; none for an empty pattern.
    std::optional<qsizetype> find(const QByteArray& pattern, qsizetype from) const;
    // Whether the document ends by closing its root element: its last bytes, apart from whitespace,
    // comments and processing instructions, are the root's end tag (or the root is one empty-element
    // tag). A document cut off anywhere before that end fails this. Only the prolog, the root's start
    // tag and the tail are looked at, so it costs next to nothing however long the document is.
    bool rootElementClosed() const;

private:
    QByteArray m_bytes;
};

namespace XMLText {

// "&", "<" and ">" become entities; quotes stay.
QString escape(const QString& text);
// Decodes the five named entities and numeric character references in one pass; anything that is not
// a valid reference is kept as written.
QString unescape(const QString& text);

} // namespace XMLText
} // namespace quillfen
