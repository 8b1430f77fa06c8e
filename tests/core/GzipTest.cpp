#include "Gzip.h"
#include "TestSupport.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>
#include <zlib.h>

using namespace quillfen;

namespace {

QByteArray bytes(std::initializer_list<int> values) {
    QByteArray result;
    for (int value : values)
        result.append(static_cast<char>(value));
    return result;
}

// Text that compresses like project XML, large enough to need several output chunks.
QByteArray xmlLike(qsizetype size) {
    QByteArray result;
    int n = 0;
    while (result.size() < size) {
        result += "<Media ObjectUID=\"" + QByteArray::number(n) + "\"><FilePath>/Volumes/Disk/clip_" +
                  QByteArray::number(n * 7919 % 100003) + ".mov</FilePath></Media>\n";
        ++n;
    }
    result.truncate(size);
    return result;
}

QByteArray randomBytes(qsizetype size) {
    QByteArray result(size, Qt::Uninitialized);
    QRandomGenerator generator(42);
    for (char& c : result)
        c = static_cast<char>(generator.bounded(256));
    return result;
}

QString damageMessage(const QByteArray& data) {
    try {
        Gzip::decompress(data);
    } catch (const Gzip::GzipError& error) {
        return error.description();
    }
    return QStringLiteral("(no error)");
}

TEST(Gzip, RecognisesOnlyTheMagicBytes) {
    const struct {
        QByteArray data;
        bool expected;
    } cases[] = {
        {{}, false},
        {bytes({0x1F}), false},
        {bytes({0x8B, 0x1F}), false},
        {bytes({0x1F, 0x8B}), true},
        {bytes({0x1F, 0x8B, 0x00}), true},
        {QByteArray("<?xml version"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Gzip::isGzip(c.data), c.expected) << c.data.toHex().constData();
}

TEST(Gzip, CompressThenDecompressGivesTheBytesBack) {
    const struct {
        const char* label;
        QByteArray data;
        int level;
    } cases[] = {
        {"empty", {}, 6},
        {"short", QByteArray("hello"), 6},
        {"stored", xmlLike(10'000), 0},
        {"default level", xmlLike(10'000), -1},
        // Incompressible data larger than the work buffer: both directions need several chunks.
        {"random 3 MiB", randomBytes(3 * 1024 * 1024), 9},
        // Compressible data whose output is many times the work buffer.
        {"xml 12 MiB", xmlLike(12 * 1024 * 1024), 6},
    };
    for (const auto& c : cases) {
        const QByteArray packed = Gzip::compress(c.data, c.level);
        EXPECT_TRUE(Gzip::isGzip(packed)) << c.label;
        EXPECT_EQ(Gzip::decompress(packed), c.data) << c.label;
    }
}

// The first work buffer is sized from the input and grows once zlib fills it; every size around those
// edges (output exactly filling the first buffer, one byte more) comes back whole.
TEST(Gzip, RoundTripsAtEverySizeAroundTheFirstBuffer) {
    const QByteArray varied = randomBytes(40'000);
    for (qsizetype size = 0; size < 40'000; size += 37) {
        for (const QByteArray& data : {xmlLike(size), varied.left(size), QByteArray(size, 'a')}) {
            const QByteArray packed = Gzip::compress(data, 6);
            ASSERT_EQ(Gzip::decompress(packed), data) << size;
            ASSERT_EQ(Gzip::decompress(Gzip::compress(data, 0)), data) << size;
        }
    }
}

TEST(Gzip, DecompressesWhatTheSystemGzipWrites) {
    test::TempTree tree;
    const QByteArray content = xmlLike(200'000);
    const QString path = tree.write(QStringLiteral("a.xml"), content);
    ASSERT_EQ(std::system(("gzip -k -n " + path.toStdString()).c_str()), 0);
    EXPECT_EQ(Gzip::decompress(test::readAll(path + QStringLiteral(".gz"))), content);
}

TEST(Gzip, EmptyInputDecompressesToNothing) {
    EXPECT_EQ(Gzip::decompress({}), QByteArray());
}

TEST(Gzip, ConcatenatedMembersDecompressToTheJoinedContents) {
    const QByteArray first = xmlLike(1'500'000);
    const QByteArray second("second member");
    const QByteArray joined = Gzip::compress(first, 6) + Gzip::compress(second, 1) + Gzip::compress({}, 6);
    EXPECT_EQ(Gzip::decompress(joined), first + second);
}

TEST(Gzip, TruncatedDataGivesWhatCouldBeDecoded) {
    const QByteArray content = xmlLike(3 * 1024 * 1024);
    const QByteArray packed = Gzip::compress(content, 6);
    for (const qsizetype cut :
         {qsizetype(2), qsizetype(10), packed.size() / 3, packed.size() - 4, packed.size() - 1}) {
        QByteArray result;
        ASSERT_NO_THROW(result = Gzip::decompress(packed.left(cut))) << cut;
        EXPECT_TRUE(content.startsWith(result)) << cut;
        if (cut > packed.size() / 2) {
            EXPECT_GT(result.size(), content.size() / 3) << cut;
        }
    }
}

// A caller that needs the whole document is told when the data stops inside a member: in the header,
// in the compressed data, in the trailer that holds the check value, or in a later member.
TEST(Gzip, TellsWhenTheDataEndsInsideAMember) {
    const QByteArray content = xmlLike(300'000);
    const QByteArray packed = Gzip::compress(content, 6);
    const QByteArray second = Gzip::compress(QByteArray("second member"), 6);
    const struct {
        const char* label;
        QByteArray data;
        bool cutOff;
    } cases[] = {
        {"whole member", packed, false},
        {"two whole members", packed + second, false},
        {"empty member", Gzip::compress({}, 6), false},
        {"magic only", packed.left(2), true},
        {"inside the header", packed.left(7), true},
        {"inside the data", packed.left(packed.size() / 2), true},
        {"inside the trailer", packed.left(packed.size() - 4), true},
        {"one byte short", packed.left(packed.size() - 1), true},
        {"inside the second member", packed + second.left(second.size() / 2), true},
    };
    for (const auto& c : cases) {
        bool cutOff = !c.cutOff;
        QByteArray result;
        ASSERT_NO_THROW(result = Gzip::decompress(c.data, -1, &cutOff)) << c.label;
        EXPECT_EQ(cutOff, c.cutOff) << c.label;
        // What could be decoded is still given, as without the flag.
        EXPECT_EQ(result, Gzip::decompress(c.data)) << c.label;
    }
}

TEST(Gzip, DamagedDataFailsWithTheDamagedFileMessage) {
    const QByteArray member = Gzip::compress(QByteArray("payload payload payload"), 6);
    QByteArray badMethod = member;
    badMethod[2] = 7;
    QByteArray badCheck = member;
    badCheck[badCheck.size() - 6] = static_cast<char>(badCheck.at(badCheck.size() - 6) ^ 0x55);
    QByteArray zlibWrapped(128, '\0');
    uLongf zlibSize = static_cast<uLongf>(zlibWrapped.size());
    ASSERT_EQ(::compress(reinterpret_cast<Bytef*>(zlibWrapped.data()), &zlibSize,
                         reinterpret_cast<const Bytef*>("payload"), 7),
              Z_OK);
    zlibWrapped.truncate(static_cast<qsizetype>(zlibSize));

    const QString damaged = QStringLiteral("The project file is damaged (zlib -3).");
    const struct {
        const char* label;
        QByteArray data;
    } cases[] = {
        {"zero bytes after a member", member + QByteArray(8, '\0')},
        {"text after a member", member + QByteArray("trailing garbage")},
        {"unsupported method", badMethod},
        {"wrong check value", badCheck},
        {"plain XML", QByteArray("<?xml version=\"1.0\"?><PremiereData/>")},
        {"zlib instead of gzip", zlibWrapped},
    };
    for (const auto& c : cases)
        EXPECT_EQ(damageMessage(c.data), damaged) << c.label;
}

TEST(Gzip, OutputBeyondTheLimitFailsInsteadOfGrowing)
{
    // A small file that unpacks to a lot: 3 MiB of one byte.
    const QByteArray content(3 * 1024 * 1024, 'a');
    const QByteArray packed = Gzip::compress(content, 9);
    EXPECT_EQ(Gzip::decompress(packed, content.size()), content);
    EXPECT_THROW(Gzip::decompress(packed, content.size() - 1), Gzip::GzipError);
    EXPECT_THROW(Gzip::decompress(packed, 1000), Gzip::GzipError);
}

TEST(Gzip, InvalidLevelFailsToStart) {
    try {
        Gzip::compress(QByteArray("x"), 42);
        FAIL() << "no error";
    } catch (const Gzip::GzipError& error) {
        EXPECT_EQ(error.description(), QStringLiteral("Could not start compression (-2)."));
        EXPECT_EQ(error.kind(), Gzip::GzipError::Kind::failed);
    }
}

} // namespace
