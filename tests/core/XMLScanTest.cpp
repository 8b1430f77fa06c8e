/*
 * Table-driven tests pin down how XMLScanner picks values out of a raw byte buffer without a full
 * parser: leaf elements with no attributes, Media definition blocks with their ObjectUID,
 * identifiers referenced by Proxy tags, base64 payloads, substring search, and whether the root
 * element is complete. Each case feeds a literal to a fresh scanner and compares the result with
 * an expected list, streaming the input on failure so the failing row is named. summary flattens
 * elements into "name=raw" strings so that each expectation fits on one line. XMLText's escape and
 * unescape are checked separately, including round trips.
 */
#include "XMLScan.h"

#include <gtest/gtest.h>

#include <vector>

using namespace quillfen;

namespace {

// Decodes the literal as UTF-8 so inputs and expectations that hold non-ASCII text become QString
// explicitly.
QString u(const char* text) {
    return QString::fromUtf8(text);
}

// "name=raw" for each element, for compact expectations.
QStringList summary(const QList<SimpleElement>& elements) {
    QStringList result;
    // rawValue is used rather than value(), so entities stay escaped in the summary, as the
    // "&lt;b&gt;" row expects.
    for (const SimpleElement& element : elements)
        result.append(element.name + QLatin1Char('=') + element.rawValue);
    return result;
}

// Only elements holding plain text count. An element with attributes is dropped, and a parent
// gives way to its children. A mismatched, truncated or unterminated end tag drops the element,
// but scanning resumes after it, as in the "<a>x</b><c>y</c>" row. Self-closing tags, comments,
// processing instructions and DOCTYPE are passed over. Names may contain dots, underscores, colons
// and hyphens, but the non-ASCII name row yields nothing.
TEST(XMLScannerElements, FindsLeafElementsWithoutAttributes) {
    const struct {
        const char* xml;
        QStringList expected;
    } cases[] = {
        {"<a>x</a>", {"a=x"}},
        {"<a k=\"v\">x</a>", {}},
        {"<a><b>x</b></a>", {"b=x"}},
        {"<a>text<b>x</b>more<c>y</c></a>", {"b=x", "c=y"}},
        {"<e></e><f>1</f>", {"e=", "f=1"}},
        {"<a>x</b><c>y</c>", {"c=y"}},
        {"<a>runs to the end", {}},
        {"<a>x</a", {}},
        {"<a>x</ab>", {}},
        {"<ab>x</a>", {}},
        {"<a/><b>1</b>", {"b=1"}},
        {"<!-- c --><?pi x?><!DOCTYPE d><n>v</n>", {"n=v"}},
        {"<Media.Path_1:x-y>v</Media.Path_1:x-y>", {"Media.Path_1:x-y=v"}},
        {"<n>&lt;b&gt;</n>", {"n=&lt;b&gt;"}},
        {"<\xC3\xA9>x</\xC3\xA9>", {}},
        {"<n>caf\xC3\xA9 \xFF</n>", {u("n=café \xEF\xBF\xBD")}},
        {"", {}},
        {"<", {}},
        {"<a>", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(summary(XMLScanner(QByteArray(c.xml)).simpleElements()), c.expected) << c.xml;
}

// The byte order mark bytes inside a value or an attribute are not stripped, so the decoded string
// keeps U+FEFF at its front. The Media tag has an attribute, so it is reported only through
// mediaBlocks and not as a simple element.
TEST(XMLScannerElements, AValueKeepsALeadingByteOrderMark) {
    const QByteArray xml("<a>\xEF\xBB\xBF/x</a><Media ObjectUID=\"\xEF\xBB\xBFu\"></Media>");
    const XMLScanner scanner(xml);
    const QList<SimpleElement> elements = scanner.simpleElements();
    ASSERT_EQ(elements.size(), 1);
    EXPECT_EQ(elements[0].rawValue, QChar(0xFEFF) + QStringLiteral("/x"));
    const QList<MediaBlock> blocks = scanner.mediaBlocks();
    ASSERT_EQ(blocks.size(), 1);
    EXPECT_EQ(blocks[0].objectUID, QChar(0xFEFF) + QStringLiteral("u"));
}

// With the path-like filter on, start is the offset of the opening tag's '<'. valueRange is the
// half-open byte span of the text: "/a/b" is 4 bytes, so the range ends at its first offset plus
// 4.
TEST(XMLScannerElements, RecordsOffsetsIntoTheBuffer) {
    const QByteArray xml("<r>\n  <Path>/a/b</Path>\n</r>");
    const QList<SimpleElement> elements = XMLScanner(xml).simpleElements(std::nullopt, true);
    ASSERT_EQ(elements.size(), 1);
    EXPECT_EQ(elements[0].name, "Path");
    EXPECT_EQ(elements[0].start, xml.indexOf("<Path>"));
    EXPECT_EQ(elements[0].valueRange, (ByteRange{xml.indexOf("/a/b"), xml.indexOf("/a/b") + 4}));
    EXPECT_EQ(elements[0].rawValue, "/a/b");
    EXPECT_EQ(elements[0].value(), "/a/b");
}

TEST(XMLScannerElements, PathLikeOnlyKeepsValuesThatLookLikePaths) {
    const struct {
        const char* value;
        bool pathLike;
    } cases[] = {
        {"/a/b", true},        {"\\\\server\\x", true}, {"~/x", true},  {"C:/x", true},  {"D:\\x", true},
        {"file:///", true},    {"file://", false},      {"C:x", false}, {"clip", false}, {"", false},
        {"1414091852", false}, {"a/b", false},
    };
    for (const auto& c : cases) {
        const QByteArray xml = QByteArray("<v>") + c.value + "</v>";
        EXPECT_EQ(XMLScanner(xml).simpleElements(std::nullopt, true).size(), c.pathLike ? 1 : 0) << c.value;
        EXPECT_EQ(XMLScanner(xml).simpleElements(std::nullopt, false).size(), 1) << c.value;
    }
}

// ByteRange is half-open: {8, 16} covers exactly "<b>2</b>" (bytes 8 to 15), while {8, 15} cuts
// off its final '>'. An empty range finds nothing, and an end past the buffer is accepted.
TEST(XMLScannerElements, StaysInsideTheGivenRange) {
    const QByteArray xml("<a>1</a><b>2</b><c>3</c>");
    const XMLScanner scanner(xml);
    EXPECT_EQ(summary(scanner.simpleElements(ByteRange{8, 16})), (QStringList{"b=2"}));
    // An end tag cut off by the range does not close the element.
    EXPECT_EQ(summary(scanner.simpleElements(ByteRange{8, 15})), QStringList());
    EXPECT_EQ(summary(scanner.simpleElements(ByteRange{5, 5})), QStringList());
    EXPECT_EQ(summary(scanner.simpleElements(ByteRange{0, 1000})).size(), 3);
}

// Comparing data pointers means any deep copy of the buffer inside the scanner fails the test.
TEST(XMLScanner, SharesTheBufferInsteadOfCopyingIt) {
    const QByteArray xml("<a>1</a>");
    const XMLScanner scanner(xml);
    EXPECT_EQ(scanner.bytes().constData(), xml.constData());
}

struct BlockCase {
    const char* xml;
    // One entry per block: its objectUID ("-" for none) and its elements.
    std::vector<std::pair<const char*, QStringList>> blocks;
};

// A block starts only at "<Media" followed by a space and ends at the first "</Media>".
// MediaSource, MediaType and references are not blocks, and a newline or tab after the name is not
// accepted. An unterminated ObjectUID quote leaves the uid absent while the block still counts. A
// block with no end tag is dropped.
TEST(XMLScannerMediaBlocks, FindsMediaDefinitionsOnly) {
    const BlockCase cases[] = {
        {"<Media><FilePath>/a.mov</FilePath></Media>", {{"-", {"FilePath=/a.mov"}}}},
        {"<Media ObjectUID=\"u1\" Version=\"27\"><Title>t</Title><IsProxy>false</IsProxy></Media>",
         {{"u1", {"Title=t", "IsProxy=false"}}}},
        {"<MediaSource><Media ObjectURef=\"u9\"/></MediaSource><MediaType>1</MediaType>", {}},
        {"<Media\n ObjectUID=\"u\"><a>1</a></Media>", {}},
        {"<Media\tObjectUID=\"u\"><a>1</a></Media>", {}},
        {"<Media ObjectUID=\"u1><a>1</a></Media>", {{"-", {"a=1"}}}},
        {"<Media ObjectUID=\"u1\"><a>1</a>", {}},
        {"<Media ObjectUID=\"u1\"><a>1</a></Media><Media ObjectUID=\"u2\"><b>2</b>", {{"u1", {"a=1"}}}},
        // The first end tag closes the block; an inner start tag is not a block of its own.
        {"<Media ObjectUID=\"o\"><Media ObjectUID=\"i\"><a>1</a></Media><b>2</b></Media>", {{"o", {"a=1"}}}},
        {"<Media ObjectUID=\"u1\"></Media><Media ObjectUID=\"u2\"><c>3</c></Media>",
         {{"u1", {}}, {"u2", {"c=3"}}}},
        {"<Media ", {}},
        {"<Media", {}},
    };
    for (const auto& c : cases) {
        const QList<MediaBlock> blocks = XMLScanner(QByteArray(c.xml)).mediaBlocks();
        // ASSERT rather than EXPECT, because the loop below indexes blocks by the expected count;
        // a size mismatch ends the test.
        ASSERT_EQ(blocks.size(), qsizetype(c.blocks.size())) << c.xml;
        for (size_t i = 0; i < c.blocks.size(); ++i) {
            const QString uid = QString::fromLatin1(c.blocks[i].first);
            // value_or maps an absent uid to "-", the table's marker for none.
            EXPECT_EQ(blocks[i].objectUID.value_or(QStringLiteral("-")), uid) << c.xml;
            EXPECT_EQ(summary(blocks[i].elements), c.blocks[i].second) << c.xml;
        }
    }
}

// The range runs from the '<' of "<Media" at offset 3, just after "<P>", to one past "</Media>",
// which is where "</P>" begins. first returns the earliest element of that name with its raw text,
// value unescapes it, and lookups are case-sensitive.
TEST(XMLScannerMediaBlocks, BlockRangesAndElementLookups) {
    const QByteArray xml(
        "<P><Media ObjectUID=\"u\"><FilePath>/x&amp;y.mov</FilePath><FilePath>/second</FilePath>"
        "</Media></P>");
    const QList<MediaBlock> blocks = XMLScanner(xml).mediaBlocks();
    ASSERT_EQ(blocks.size(), 1);
    EXPECT_EQ(blocks[0].range, (ByteRange{3, xml.indexOf("</P>")}));
    EXPECT_EQ(blocks[0].first(QStringLiteral("FilePath"))->rawValue, "/x&amp;y.mov");
    EXPECT_EQ(blocks[0].value(QStringLiteral("FilePath")), "/x&y.mov");
    EXPECT_EQ(blocks[0].value(QStringLiteral("filepath")), std::nullopt);
}

// ObjectURef values are collected from start tags such as VideoProxy into a set, so duplicates
// collapse. End tags, other attribute names, an unterminated value or tag, text with no '<', and
// an ObjectURef that belongs to a later tag are all ignored.
TEST(XMLScanner, ProxyReferencedUIDs) {
    const struct {
        const char* xml;
        QSet<QString> expected;
    } cases[] = {
        {"<VideoProxy ObjectURef=\"u2\"/>", {"u2"}},
        {"<Clip IsProxy=\"1\" ObjectURef=\"u3\"/>", {}},
        {"<VideoProxy ObjectURef=\"u2\"/><AudioProxy ObjectURef=\"u2\"/><Proxy ObjectURef=\"u4\"/>",
         {"u2", "u4"}},
        {"</VideoProxy ObjectURef=\"u5\">", {}},
        {"Proxy ObjectURef=\"u6\">", {}},
        {"<VideoProxy ObjectRef=\"7\"/>", {}},
        {"<VideoProxy ObjectURef=\"u8", {}},
        {"<VideoProxy ObjectURef=\"u9\"", {}},
        {"<ProxyProxy ObjectURef=\"a\"/><xProxyProxy ObjectURef=\"b\">", {"a", "b"}},
        // The identifier belongs to this tag only when it stands before the tag's ">".
        {"<VideoProxy><x ObjectURef=\"u10\"/>", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XMLScanner(QByteArray(c.xml)).proxyReferencedUIDs(), c.expected) << c.xml;
}

// The result is the text of each element carrying Encoding="base64" in double quotes, with
// whitespace kept verbatim. Empty and self-closing elements give nothing, text without an end tag
// runs to the buffer's end, and single-quoted attributes are not matched.
TEST(XMLScanner, Base64Blobs) {
    const struct {
        const char* xml;
        QStringList expected;
    } cases[] = {
        {"<A Encoding=\"base64\" BinaryHash=\"h\">QUJD\n\t\t</A><B Encoding=\"base64\">REVG</B>",
         {"QUJD\n\t\t", "REVG"}},
        {"<A Encoding=\"base64\" BinaryHash=\"h\"></A>", {}},
        {"<A Encoding=\"base64\" BinaryHash=\"h\"/><B Encoding=\"base64\">x</B>", {"x"}},
        {"<A Encoding=\"base64\">runs to the end", {"runs to the end"}},
        {"<A Encoding=\"base64\">", {}},
        {"<A Encoding=\"base64\"", {}},
        {"<A Encoding='base64'>x</A>", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XMLScanner(QByteArray(c.xml)).base64Blobs(), c.expected) << c.xml;
}

// find returns the offset of the first match at or after the start, and a negative start acts as
// 0. An empty needle, a needle longer than the buffer, or a start past the last possible match all
// give nullopt.
TEST(XMLScanner, Find) {
    const XMLScanner scanner(QByteArray("abcabc"));
    EXPECT_EQ(scanner.find("bc", 0), 1);
    EXPECT_EQ(scanner.find("bc", 2), 4);
    EXPECT_EQ(scanner.find("bc", -5), 1);
    EXPECT_EQ(scanner.find("bc", 5), std::nullopt);
    EXPECT_EQ(scanner.find("", 0), std::nullopt);
    EXPECT_EQ(scanner.find("abcabcx", 0), std::nullopt);
    EXPECT_EQ(scanner.find("c", 100), std::nullopt);
}

// The result is true only when, after an optional byte order mark and a prolog of declarations,
// comments, processing instructions and DOCTYPE (whose internal subset may hold tags), one root
// element is closed by its matching end tag and followed only by whitespace, comments and
// processing instructions. Quoted values may contain '>' and '/', and a nested element with the
// root's name does not close it early.
TEST(XMLScanner, RootElementClosed) {
    const struct {
        const char* xml;
        bool closed;
    } cases[] = {
        {"<a>x</a>", true},
        {"<?xml version=\"1.0\"?>\n<a v=\"1\">\n<b>x</b>\n</a>\n", true},
        {"\xEF\xBB\xBF<a></a>", true},
        {"<a></a>\r\n\t  \n", true},
        {"<a></a >", true},
        {"<a></a><!-- saved by hand --> <?done x?>\n", true},
        {"<!-- first --><?pi?><!DOCTYPE a [<!ENTITY e \"<a>\">]><a>&e;</a>", true},
        {"<a k=\"x>y\" j='/'>z</a>", true},
        {"<a/>", true},
        {"<a k=\"v\" />\n<!-- c -->", true},
        {"<PremiereData Version=\"3\"><PremiereData></PremiereData></PremiereData>", true},
        {"", false},
        {"   \n", false},
        {"just text", false},
        {"<?xml version=\"1.0\"?>", false},
        {"<?xml version=\"1.0\"", false},
        {"<!-- never ends", false},
        {"<a>", false},
        {"<a k=\"never ends>", false},
        {"<a><b>x</b>", false},
        {"<a><b>x</b", false},
        {"<a><b>x</b></", false},
        {"<a><b>x</b></a", false},
        {"<a><b>x</b></ab>", false},
        {"<ab><b>x</b></a>", false},
        {"<a>x</a>tail", false},
        {"<a>x</a><!-- cut", false},
        {"<a>x</a>-->", false},
        {"<a>x</a>?>", false},
        {"<a/>x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XMLScanner(QByteArray(c.xml)).rootElementClosed(), c.closed) << c.xml;
    // Zeros where the rest should be, as a file given its full size before it was written leaves them.
    EXPECT_FALSE(XMLScanner(QByteArray("<a>x</a>\0\0\0", 11)).rootElementClosed());
}

// A document cut off at any byte before the end of its root's end tag is not closed; only trailing
// whitespace may go.
TEST(XMLScanner, EveryCutBeforeTheRootsEndIsSeen) {
    const QByteArray document = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
                                "<PremiereData Version=\"3\">\n\t<Project ObjectRef=\"1\"/>\n"
                                "\t<Media ObjectUID=\"m1\"><FilePath>/a/b.mov</FilePath></Media>\n"
                                "</PremiereData>\n\n";
    // One past the last '>', the one closing "</PremiereData>", since only newlines follow it.
    const qsizetype rootEnd = document.lastIndexOf('>') + 1;
    // Every prefix is tried, from empty to the full document, so prefixes that end among the
    // trailing newlines must count as closed.
    for (qsizetype cut = 0; cut <= document.size(); ++cut)
        EXPECT_EQ(XMLScanner(document.left(cut)).rootElementClosed(), cut >= rootEnd) << cut;
}

// Only the five predefined entities and numeric references (decimal, or hex with x or X) are
// replaced. A reference with more than eight digits is left as written, as are surrogate code
// points, values above the Unicode range, empty or non-hex digits, unknown names and a lone '&'.
// Replacement is a single pass, so "&amp;lt;" becomes "&lt;" and not '<'.
TEST(XMLText, Unescape) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"plain", "plain"},
        {"&amp;&lt;&gt;&quot;&apos;", "&<>\"'"},
        {"&#x41;&#66;", "AB"},
        {"&#X1F308;", "\xF0\x9F\x8C\x88"},
        {"&nbsp;", "&nbsp;"},
        {"&#xD800;", "&#xD800;"},
        {"&#x110000;", "&#x110000;"},
        {"&#;&#x;", "&#;&#x;"},
        {"&#x4G;", "&#x4G;"},
        {"a & b", "a & b"},
        {"&", "&"},
        {"&abcdefghi;", "&abcdefghi;"},
        {"&#00000065;", "A"},
        {"&#000000065;", "&#000000065;"},
        {"&&amp;", "&&"},
        {"&amp;lt;", "&lt;"},
        {"&amp;amp;", "&amp;"},
        {"R&amp;D &lt;x&gt;", "R&D <x>"},
        // An "&" or ";" carrying a combining mark is another character.
        {"&\xCC\x81lt;", "&\xCC\x81lt;"},
        {"&lt;\xCC\x81", "&lt;\xCC\x81"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XMLText::unescape(u(c.text)), u(c.expected)) << c.text;
}

// escape replaces only &, < and >, leaving quotes alone and escaping an existing entity again, so
// unescape(escape(x)) returns x in each case.
TEST(XMLText, EscapeAndBack) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"a<b & c>d", "a&lt;b &amp; c&gt;d"},
        {"\"quoted\" 'text'", "\"quoted\" 'text'"},
        {"&amp;", "&amp;amp;"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(XMLText::escape(u(c.text)), u(c.expected)) << c.text;
        EXPECT_EQ(XMLText::unescape(XMLText::escape(u(c.text))), u(c.text)) << c.text;
    }
}

} // namespace
