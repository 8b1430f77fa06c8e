/*
 * Mounts a tmpfs of the given byte size at a directory, only when running as root. Otherwise
 * m_path stays empty, and the destructor skips unmounting.
 */
#include "SmallVolume.h"

#include <QDir>
#include <QFile>

#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace quillfen::test {

SmallVolume::SmallVolume(const QString& at, qint64 size) {
    QDir().mkpath(at);
    const QByteArray options = "size=" + QByteArray::number(size);
    if (::geteuid() == 0 &&
        ::mount("tmpfs", QFile::encodeName(at).constData(), "tmpfs", 0, options.constData()) == 0)
        m_path = at;
}

SmallVolume::~SmallVolume() {
    if (!m_path.isEmpty())
        ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
}

qint64 SmallVolume::available() const {
    struct statvfs info;
    ::statvfs(QFile::encodeName(m_path).constData(), &info);
    // Bytes free to unprivileged writers: available blocks times fragment size.
    return qint64(info.f_bavail) * qint64(info.f_frsize);
}

} // namespace quillfen::test
