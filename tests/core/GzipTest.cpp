#include "Gzip.h"
#include "TestSupport.h"

#include <QProcess>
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

// ---- Compressing on several threads ----

// What the first gzip member of `packed` holds, read with zlib alone, and whether that member ends the
// data exactly (one member, nothing after it).
struct FirstMember {
    QByteArray content;
    bool endsTheData = false;
};

FirstMember firstMember(const QByteArray& packed) {
    z_stream stream{};
    EXPECT_EQ(inflateInit2(&stream, 31), Z_OK);
    FirstMember result;
    QByteArray out(1 << 20, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.constData()));
    stream.avail_in = uInt(packed.size());
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = uInt(out.size());
        status = inflate(&stream, Z_NO_FLUSH);
        result.content.append(out.constData(), out.size() - qsizetype(stream.avail_out));
    }
    result.endsTheData = status == Z_STREAM_END && stream.avail_in == 0;
    inflateEnd(&stream);
    return result;
}

// One zlib stream over the whole input, as the one-thread road makes it.
QByteArray oneStream(const QByteArray& data, int level) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
    QByteArray out(qsizetype(deflateBound(&stream, uLong(data.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.truncate(out.size() - qsizetype(stream.avail_out));
    deflateEnd(&stream);
    return out;
}

// Every block boundary case: one block, sizes just around whole multiples of the block, one thread or
// more threads than blocks, data that repeats across blocks (so every block leans on its dictionary) and
// data that does not compress at all.
TEST(GzipInBlocks, OutputIsOneMemberHoldingTheInput) {
    const qsizetype block = 1000;
    const QByteArray xml = xmlLike(20 * block + 1);
    const QByteArray noise = randomBytes(20 * block + 1);
    for (const qsizetype size :
         {qsizetype(1), block - 1, block, block + 1, 2 * block, 7 * block - 1, 7 * block + 1, 20 * block + 1}) {
        for (const int threads : {1, 3, 8, 64}) {
            for (const QByteArray& data : {xml.left(size), noise.left(size), QByteArray(size, 'q')}) {
                for (const int level : {6, 0, 9, -1}) {
                    SCOPED_TRACE(testing::Message()
                                 << "size " << size << ", threads " << threads << ", level " << level);
                    const QByteArray packed = Gzip::compressInBlocks(data, level, block, threads);
                    const FirstMember member = firstMember(packed);
                    ASSERT_EQ(member.content, data);
                    EXPECT_TRUE(member.endsTheData);
                    EXPECT_EQ(Gzip::decompress(packed), data);
                    // Same header as zlib's own: no name, no time, the level hint, Unix.
                    EXPECT_EQ(packed.left(10), oneStream(data, level).left(10));
                }
            }
        }
    }
}

TEST(GzipInBlocks, EmptyAndTinyInputs) {
    for (const QByteArray& data : {QByteArray(), QByteArray("x"), QByteArray("<a/>")}) {
        const QByteArray packed = Gzip::compressInBlocks(data, 6, Gzip::parallelBlockSize, 8);
        const FirstMember member = firstMember(packed);
        EXPECT_EQ(member.content, data);
        EXPECT_TRUE(member.endsTheData);
        // Small inputs take the one-thread road: exactly what one zlib stream writes.
        EXPECT_EQ(Gzip::compress(data, 6), oneStream(data, 6));
    }
    EXPECT_EQ(Gzip::compress(xmlLike(Gzip::parallelFrom - 1), 6), oneStream(xmlLike(Gzip::parallelFrom - 1), 6));
}

// Each block is primed with the bytes before it, so cutting the input into blocks costs almost nothing;
// without that, small blocks of project XML would compress far worse.
TEST(GzipInBlocks, BlocksCompressAboutAsWellAsOneStream) {
    const QByteArray xml = xmlLike(3 * 1024 * 1024);
    const qsizetype single = oneStream(xml, 6).size();
    EXPECT_LE(double(Gzip::compressInBlocks(xml, 6, 8 * 1024, 8).size()), 1.08 * double(single));
    EXPECT_LE(double(Gzip::compress(xml, 6).size()), 1.005 * double(single));
}

TEST(GzipInBlocks, InvalidLevelFailsToStartLikeOneStream) {
    try {
        Gzip::compressInBlocks(xmlLike(Gzip::parallelFrom * 2), 42, Gzip::parallelBlockSize, 4);
        FAIL() << "no error";
    } catch (const Gzip::GzipError& error) {
        EXPECT_EQ(error.description(), QStringLiteral("Could not start compression (-2)."));
    }
}

// Other programs open the archived project: the system's gunzip and Python's gzip module read what the
// threads wrote as the one member it is.
TEST(GzipInBlocks, OtherGzipReadersReadTheOutput) {
    test::TempTree tree;
    const QByteArray content = xmlLike(3 * 1024 * 1024 + 12345);
    const QByteArray packed = Gzip::compress(content, 6);
    ASSERT_NE(packed, oneStream(content, 6)) << "a large input is compressed in blocks";
    const QString path = tree.write(QStringLiteral("Edit.prproj.gz"), packed);

    QProcess gunzip;
    gunzip.start(QStringLiteral("/bin/gunzip"), {QStringLiteral("-c"), path});
    ASSERT_TRUE(gunzip.waitForFinished(60'000));
    EXPECT_EQ(gunzip.exitCode(), 0) << gunzip.readAllStandardError().toStdString();
    EXPECT_EQ(gunzip.readAllStandardOutput(), content);

    // Python's reader, asked to read exactly one member and to find nothing after it.
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, zlib\n"
                                 "data = open(sys.argv[1], 'rb').read()\n"
                                 "reader = zlib.decompressobj(31)\n"
                                 "out = reader.decompress(data)\n"
                                 "assert reader.eof and not reader.unused_data, 'not one member'\n"
                                 "import gzip\n"
                                 "assert gzip.decompress(data) == out\n"
                                 "sys.stdout.buffer.write(out)\n"),
                  path});
    ASSERT_TRUE(python.waitForFinished(60'000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    EXPECT_EQ(python.readAllStandardOutput(), content);
}

} // namespace
