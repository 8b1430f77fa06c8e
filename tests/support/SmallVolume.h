#pragma once

#include <QString>

namespace quillfen::test {

// A small volume of our own (tmpfs), where the machine lets us mount one; unmounted at the end.
class SmallVolume {
public:
    SmallVolume(const QString& at, qint64 size);
    ~SmallVolume();
    SmallVolume(const SmallVolume&) = delete;
    SmallVolume& operator=(const SmallVolume&) = delete;

    bool mounted() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; }
    // Bytes still free on the volume.
    qint64 available() const;

private:
    QString m_path;
};

} // namespace quillfen::test
