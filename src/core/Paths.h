#pragma once

#include <QCollator>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillfen {

// Path strings with "/" separators. The text functions never touch the file system; the file functions
// only read it. Nothing here resolves symbolic links, changes case or adds a trailing "/".
namespace PathUtil {

// Resolves "." and ".." and drops empty parts of an absolute path; other paths come back unchanged.
QString standardize(const QString& path);
// The parent folder, always absolute ("/" for fewer than two components).
QString parent(const QString& path);
// The last component after turning backslashes into "/" (the converted text itself when there is none).
QString lastComponent(const QString& path);
QStringList components(const QString& path);
// The name of an entry on this computer: the last component, split at "/" only (the path itself when it
// has none). A backslash is an ordinary character of a local name, so "/p/a\b.prproj" is named
// "a\b.prproj"; lastComponent is for paths that a project stored, which may come from Windows.
QString localName(const QString& path);
// The name without its extension, as the file manager removes it: the text from the last "." on, unless
// that "." begins the name (".hidden") or ends it ("clip.").
QString withoutExtension(const QString& name);
bool isAbsolutePOSIX(const QString& path);
QString join(const QString& folder, const QString& path);
// A drive-letter path ("C:/", "D:\") or a network share ("\\host").
bool isWindowsPath(const QString& path);
// Turns typed, pasted or stored text (file URLs, "~/") into a path.
QString clean(const QString& text);
// Whether the path is the folder or lies below it, ignoring case.
bool isInside(const QString& path, const QString& folder);
QString relative(const QString& from, const QString& to);
QString commonAncestor(const QStringList& paths);
// A name usable as one file or folder name ("Project" when nothing is left).
QString safeName(const QString& name);

bool fileExists(const QString& path, bool* isDir = nullptr);
// The existing path that equals an absolute path as text, spelled as the disk spells it: the path itself
// when something exists there (following links), else the same path in its other Unicode normal forms,
// else the path whose names each equal the given ones in composed form (a project saved on a Mac may
// spell one name composed in one place and decomposed in another, while a disk here holds one form and
// finds only that). None when nothing matches.
std::optional<QString> spellingOnDisk(const QString& path);
// The size of the item itself (a final symbolic link is not followed); 0 when unreadable.
qint64 fileSize(const QString& path);
// The size of a file, or the sum of the files below a folder.
qint64 totalSize(const QString& path);

// Text equality (canonically equivalent forms are equal), and the same ignoring case with the full
// Unicode lowercase mapping. Other components compare names with these.
bool textEqual(const QString& a, const QString& b);
QString foldCase(const QString& text);
bool equalsIgnoringCase(const QString& a, const QString& b);
// The file manager's order of names: case-insensitive, digit runs compared by value (ep1, Ep2, Ep10), in
// the user's language.
QCollator localizedStandardCollator();
// Sorts names stably in that order.
void sortLocalizedStandard(QStringList& names);

// The extension: the text after the last "." of the last component, lowercased ("" when none).
QString extension(const QString& path);

} // namespace PathUtil
} // namespace quillfen
