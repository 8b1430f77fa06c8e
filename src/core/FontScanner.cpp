#include "FontScanner.h"

#include "ChildProcess.h"
#include "Parallel.h"
#include "Paths.h"
#include "XMLScan.h"

#include <QFile>
#include <QHash>
#include <QMap>

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace quillfen::FontScanner {

size_t qHash(const Font& font, size_t seed) noexcept {
    return qHashMulti(seed, font.postScriptName, font.displayName.has_value(),
                      font.displayName.value_or(QString()), font.file.has_value(),
                      font.file.value_or(QString()));
}

namespace {

bool isPrintable(unsigned char byte) {
    return byte >= firstPrintableByte && byte <= lastPrintableByte;
}

bool isAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isWordCharacter(char c) {
    return isAsciiLetter(c) || isAsciiDigit(c) || c == '-' || c == '_';
}

bool isHexDigitOrHyphen(char c) {
    return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
}

// Runs hold printable ASCII only, so every piece is ASCII; what is left to test is the shape. Words made
// of hex digits and hyphens are object identifiers and hashes, never font names.
bool looksLikeFontName(const char* word, qsizetype length) {
    if (length < shortestToken || length > longestToken || !isAsciiLetter(word[0]))
        return false;
    return std::any_of(word, word + length, [](char c) { return !isHexDigitOrHyphen(c); });
}

// Collects the candidates of one buffer, up to its bound.
class Harvest {
public:
    explicit Harvest(QSet<QString>& into)
        : m_set(into) {}

    bool isFull() const { return m_full; }

    void considerRun(const char* run, qsizetype length) {
        if (length < shortestPrintableRun || m_full)
            return;
        qsizetype i = 0;
        while (i < length) {
            while (i < length && !isWordCharacter(run[i]))
                ++i;
            const qsizetype start = i;
            while (i < length && isWordCharacter(run[i]))
                ++i;
            if (i == start || !looksLikeFontName(run + start, i - start))
                continue;
            if (m_set.size() >= mostTokensPerBuffer) {
                m_full = true;
                return;
            }
            m_set.insert(QString::fromLatin1(run + start, i - start));
        }
    }

private:
    QSet<QString>& m_set;
    bool m_full = false;
};

void harvestBytes(const QByteArray& in, Harvest& harvest) {
    const char* data = in.constData();
    const qsizetype size = in.size();
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < size && !harvest.isFull(); ++i) {
        if (!isPrintable(static_cast<unsigned char>(data[i]))) {
            harvest.considerRun(data + runStart, i - runStart);
            runStart = i + 1;
        }
    }
    harvest.considerRun(data + runStart, size - runStart);
}

// Titles and templates often store their text as UTF-16LE, and inside a decoded block it may sit at
// either byte alignment.
void harvestUtf16(const QByteArray& in, qsizetype offset, Harvest& harvest) {
    const auto* data = reinterpret_cast<const unsigned char*>(in.constData());
    std::string run;
    for (qsizetype i = offset; i + 1 < in.size() && !harvest.isFull(); i += 2) {
        if (isPrintable(data[i]) && data[i + 1] == 0) {
            run.push_back(static_cast<char>(data[i]));
        } else {
            harvest.considerRun(run.data(), qsizetype(run.size()));
            run.clear();
        }
    }
    harvest.considerRun(run.data(), qsizetype(run.size()));
}

bool isBase64Character(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' ||
           u == '/' || u == '=';
}

std::optional<QByteArray> decodeBlock(const QString& text) {
    // Written in place: appending byte by byte costs more than the decoding itself.
    QByteArray encoded(text.size(), Qt::Uninitialized);
    char* out = encoded.data();
    for (const QChar c : text) {
        if (isBase64Character(c))
            *out++ = char(c.unicode());
    }
    encoded.truncate(out - encoded.constData());
    auto result = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    if (result.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        return std::nullopt;
    return result.decoded;
}

bool isElementNameByte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == ':' || c == '_';
}

// The leaf elements whose name holds "font" in any letter case, as the scanner lists them. A large
// project holds hundreds of thousands of elements and only a handful of these, so instead of listing them
// all, each place where "font" occurs is looked at: only one inside a start tag's name can begin such an
// element, and the scanner reads just that element.
QList<SimpleElement> fontElements(const XMLScanner& scanner) {
    const QByteArray& bytes = scanner.bytes();
    const char* d = bytes.constData();
    const qsizetype size = bytes.size();
    QList<SimpleElement> found;
    qsizetype lastStart = -1;
    for (qsizetype i = 0; i + 4 <= size; ++i) {
        if ((d[i] | 0x20) != 'f' || (d[i + 1] | 0x20) != 'o' || (d[i + 2] | 0x20) != 'n' ||
            (d[i + 3] | 0x20) != 't')
            continue;
        qsizetype start = i;
        while (start > 0 && isElementNameByte(d[start - 1]))
            --start;
        if (start == 0 || d[start - 1] != '<' || start - 1 == lastStart)
            continue;
        lastStart = start - 1;
        qsizetype nameEnd = i + 4;
        while (nameEnd < size && isElementNameByte(d[nameEnd]))
            ++nameEnd;
        if (nameEnd >= size || d[nameEnd] != '>')
            continue;
        const qsizetype valueEnd = bytes.indexOf('<', nameEnd + 1);
        if (valueEnd < 0)
            continue;
        // Up to and with the end tag's ">", which the scanner needs to see to call it a leaf.
        const qsizetype end = std::min(size, valueEnd + 3 + (nameEnd - start));
        for (const SimpleElement& element : scanner.simpleElements(ByteRange{lastStart, end}, false)) {
            if (element.start == lastStart)
                found.append(element);
        }
        i = nameEnd;
    }
    return found;
}

// unzip reads a leading "-" as options; the path then has to be given relative to ".".
QByteArray archiveArgument(const QString& path) {
    return QFile::encodeName(path.startsWith(QLatin1Char('-')) ? QStringLiteral("./") + path : path);
}

// unzip reads "*", "?" and "[" in an archive's name as a pattern and unpacks every file that matches it,
// which need not be this template at all.
bool readAsPattern(const QString& path) {
    return path.contains(QLatin1Char('*')) || path.contains(QLatin1Char('?')) ||
           path.contains(QLatin1Char('['));
}

// The descriptor a template that unzip would take for a pattern is handed over on, as /dev/fd/3.
constexpr int templateDescriptor = 3;

// The members of the template one after another, as "unzip -p" writes them, up to mostTemplateBytes.
QByteArray unpackTemplate(const QString& path, const QString& unzip) {
    int opened = -1;
    if (readAsPattern(path)) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return {};
        // Above the descriptor it is duplicated to, so that the child's copy loses close-on-exec.
        opened = ::fcntl(fd, F_DUPFD_CLOEXEC, templateDescriptor + 1);
        ::close(fd);
        if (opened < 0)
            return {};
    }
    const auto closeOpened = [&] {
        if (opened >= 0)
            ::close(opened);
    };

    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        closeOpened();
        return {};
    }

    ChildProcess::Options options;
    options.program = unzip;
    options.arguments = {QByteArray("-p"),
                         opened >= 0 ? QByteArray("/dev/fd/") + QByteArray::number(templateDescriptor)
                                     : archiveArgument(path)};
    options.standardOutput = pipeEnds[1];
    if (opened >= 0)
        options.passed = ChildProcess::PassedDescriptor{opened, templateDescriptor};
    // The child must die of a closed pipe even when this process ignores SIGPIPE.
    options.defaultSignals = true;
    // In a session of its own unzip has no terminal to ask for the password of an encrypted template;
    // with one it would wait there for an answer that never comes.
    options.newSession = true;

    pid_t child = 0;
    bool spawned = true;
    try {
        child = ChildProcess::spawn(options);
    } catch (const FileError&) {
        spawned = false;
    }
    ::close(pipeEnds[1]);
    closeOpened();
    if (!spawned) {
        ::close(pipeEnds[0]);
        return {};
    }

    QByteArray output;
    char chunk[1 << 16];
    while (output.size() < mostTemplateBytes) {
        const size_t wanted =
            size_t(std::min<qint64>(qint64(sizeof chunk), mostTemplateBytes - output.size()));
        const ssize_t got = ::read(pipeEnds[0], chunk, wanted);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        output.append(chunk, qsizetype(got));
    }
    // The rest of a large template (bundled footage) would only be thrown away; stop unpacking it.
    const bool cut = output.size() >= mostTemplateBytes;
    ::close(pipeEnds[0]);
    if (cut)
        ::kill(child, SIGKILL);
    ChildProcess::wait(child);
    return output;
}

QString fontconfigString(FcPattern* pattern, const char* object, int index = 0) {
    FcChar8* value = nullptr;
    if (FcPatternGetString(pattern, object, index, &value) != FcResultMatch || value == nullptr)
        return {};
    return QString::fromUtf8(reinterpret_cast<const char*>(value));
}

// The English full name when the font has one, else its first.
std::optional<QString> displayNameOf(FcPattern* pattern) {
    std::optional<QString> first;
    for (int i = 0;; ++i) {
        FcChar8* value = nullptr;
        if (FcPatternGetString(pattern, FC_FULLNAME, i, &value) != FcResultMatch)
            break;
        const QString name = QString::fromUtf8(reinterpret_cast<const char*>(value));
        if (name.isEmpty())
            continue;
        if (fontconfigString(pattern, FC_FULLNAMELANG, i) == QLatin1String("en"))
            return name;
        if (!first)
            first = name;
    }
    return first;
}


// The fonts that fontconfig lists for `pattern`, each with its PostScript name (those without one are
// left out), display name and file, in the catalogue's order.
QList<Font> listFonts(FcPattern* pattern) {
    QList<Font> fonts;
    FcObjectSet* objects =
        FcObjectSetBuild(FC_POSTSCRIPT_NAME, FC_FULLNAME, FC_FULLNAMELANG, FC_FILE, nullptr);
    FcFontSet* listed = objects != nullptr ? FcFontList(nullptr, pattern, objects) : nullptr;
    if (listed != nullptr) {
        for (int i = 0; i < listed->nfont; ++i) {
            FcPattern* font = listed->fonts[i];
            const QString postScriptName = fontconfigString(font, FC_POSTSCRIPT_NAME);
            if (postScriptName.isEmpty())
                continue;
            const QString file = fontconfigString(font, FC_FILE);
            fonts.append(Font{postScriptName, displayNameOf(font),
                              file.isEmpty() ? std::nullopt : std::optional<QString>(file)});
        }
        FcFontSetDestroy(listed);
    }
    if (objects != nullptr)
        FcObjectSetDestroy(objects);
    return fonts;
}

// Of the listed fonts, the one named `name` apart from letter case. Several files may carry one name:
// the exact spelling wins, then the first file by path, so that the answer does not depend on the
// catalogue's order.
std::optional<Font> bestMatch(const QList<Font>& listed, const QString& name) {
    std::optional<Font> best;
    bool bestIsExact = false;
    for (const Font& candidate : listed) {
        if (!PathUtil::equalsIgnoringCase(candidate.postScriptName, name))
            continue;
        const bool exact = candidate.postScriptName == name;
        const bool better =
            !best || (exact && !bestIsExact) ||
            (exact == bestIsExact && candidate.file.value_or(QString()) < best->file.value_or(QString()));
        if (better) {
            best = candidate;
            bestIsExact = exact;
        }
    }
    return best;
}

// Every installed font, listed once and kept by its PostScript name in folded case. A project yields
// thousands of candidate words, and asking fontconfig about each one lists its whole catalogue each time
// (about a tenth of a millisecond a word); here each candidate is one hash lookup, with the same answer.
class Catalogue {
public:
    Catalogue() {
        FcPattern* all = FcPatternCreate();
        if (all == nullptr)
            return;
        for (const Font& font : listFonts(all))
            m_byName[PathUtil::foldCase(font.postScriptName)].append(font);
        FcPatternDestroy(all);
    }

    std::optional<Font> find(const QString& name) const {
        const auto found = m_byName.constFind(PathUtil::foldCase(name));
        return found == m_byName.cend() ? std::nullopt : bestMatch(*found, name);
    }

private:
    QHash<QString, QList<Font>> m_byName;
};


// Decoding the base64 blocks and harvesting their words is most of a scan, and each block is its own
// buffer, so the blocks are shared out among the cores in runs of this many characters or more.
constexpr qsizetype base64CharactersPerTask = 256 * 1024;

// The candidates of every block long enough to hold a title, each block harvested on its own (with its
// own bound), on several threads when there is enough text.
QSet<QString> base64Tokens(const QStringList& blocks) {
    // Consecutive blocks grouped into tasks of about base64CharactersPerTask characters.
    std::vector<qsizetype> taskStarts{0};
    qsizetype characters = 0;
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        characters += blocks[i].size();
        if (characters >= base64CharactersPerTask && i + 1 < blocks.size()) {
            taskStarts.push_back(i + 1);
            characters = 0;
        }
    }
    taskStarts.push_back(blocks.size());
    const qsizetype tasks = qsizetype(taskStarts.size()) - 1;

    const int workers = int(std::min<qsizetype>(Parallel::cores(), tasks));
    std::vector<QSet<QString>> found(size_t(std::max(workers, 1)));
    std::atomic<qsizetype> next{0};
    Parallel::run(workers, [&](int worker) {
        for (qsizetype task = next++; task < tasks; task = next++) {
            for (qsizetype i = taskStarts[size_t(task)]; i < taskStarts[size_t(task) + 1]; ++i) {
                if (blocks[i].size() < shortestBase64Block)
                    continue;
                if (const auto decoded = decodeBlock(blocks[i]))
                    found[size_t(worker)].unite(tokens(*decoded));
            }
        }
    });
    QSet<QString> all;
    for (QSet<QString>& part : found)
        all.unite(part);
    return all;
}

} // namespace

QSet<QString> tokens(const QByteArray& in) {
    QSet<QString> found;
    Harvest harvest(found);
    harvestBytes(in, harvest);
    harvestUtf16(in, 0, harvest);
    harvestUtf16(in, 1, harvest);
    return found;
}

QSet<QString> mogrtTokens(const QString& path, const QString& unzip) {
    return tokens(unpackTemplate(path, unzip));
}

std::optional<Font> systemLookup(const QString& name) {
    if (name.isEmpty())
        return std::nullopt;
    const QByteArray wanted = name.toUtf8();

    // Listing compares PostScript names ignoring case and blanks and never substitutes; the exact rule
    // (only letter case may differ) is applied below.
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr)
        return std::nullopt;
    FcPatternAddString(pattern, FC_POSTSCRIPT_NAME, reinterpret_cast<const FcChar8*>(wanted.constData()));
    const QList<Font> listed = listFonts(pattern);
    FcPatternDestroy(pattern);
    return bestMatch(listed, name);
}

QList<Font> fonts(const ParsedProject& in, const QStringList& extraFiles, const Lookup& isKnownFont) {
    const XMLScanner scanner(in.xml);
    QSet<QString> candidates = base64Tokens(scanner.base64Blobs());

    for (const SimpleElement& element : fontElements(scanner)) {
        if (element.name.toLower().contains(QLatin1String("font")))
            candidates.unite(tokens(element.value().toUtf8()));
    }

    for (const QString& file : extraFiles) {
        if (file.toLower().endsWith(QLatin1String(".mogrt")))
            candidates.unite(mogrtTokens(file));
    }

    // In name order, so that when two candidates answer with one PostScript name, which record is kept
    // does not depend on hashing.
    QStringList ordered(candidates.cbegin(), candidates.cend());
    ordered.sort();
    QMap<QString, Font> found;
    std::optional<Catalogue> catalogue;
    if (!isKnownFont && !ordered.isEmpty())
        catalogue.emplace();
    for (const QString& candidate : ordered) {
        const std::optional<Font> font = isKnownFont ? isKnownFont(candidate) : catalogue->find(candidate);
        if (font && !found.contains(font->postScriptName))
            found.insert(font->postScriptName, *font);
    }

    QList<Font> result = found.values();
    std::stable_sort(result.begin(), result.end(), [](const Font& a, const Font& b) {
        return a.postScriptName.toLower() < b.postScriptName.toLower();
    });
    return result;
}

QString listText(const QList<Font>& fonts, const QString& projectName) {
    QString text = QStringLiteral("Fonts used in \"") + projectName + QStringLiteral("\"\n");
    text += QStringLiteral(
        "Install these on the computer that opens the project so titles and graphics look the same.\n");
    text +=
        QStringLiteral("(Found automatically from titles, captions and Motion Graphics templates. Fonts are "
                       "not copied, because most font licences do not allow it.)\n\n");
    if (fonts.isEmpty()) {
        text += QStringLiteral("No fonts were found in titles or graphics.\n");
        return text;
    }
    for (const Font& font : fonts) {
        text += QStringLiteral("- ");
        if (font.displayName)
            text += *font.displayName + QStringLiteral(" (") + font.postScriptName + QStringLiteral(")");
        else
            text += font.postScriptName;
        if (font.file)
            text += QStringLiteral("\n    on this computer: ") + *font.file;
        text += QStringLiteral("\n");
    }
    return text;
}

} // namespace quillfen::FontScanner

// fontconfig loses a few hundred bytes once while it parses its configuration files; that is not ours to
// fix, and without this every sanitizer run of a program that looks fonts up would fail on it.
#if defined(__SANITIZE_ADDRESS__)
#define QUILLFEN_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLFEN_LEAK_CHECKED 1
#endif
#endif
#ifdef QUILLFEN_LEAK_CHECKED
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
#endif
