#pragma once
// A temporary home for the state's tests: HOME and the XDG folders point into a fresh folder for the
// life of the object, so no test reads or changes the user's own settings, engine configuration or
// autostart entries. The old values come back afterwards.

#include "TestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QList>
#include <QString>

#include <utility>

namespace quillfen::test {

class TemporaryHome {
public:
    TemporaryHome() {
        set("HOME", tree.mkdir(QStringLiteral("home")));
        set("XDG_CONFIG_HOME", tree.mkdir(QStringLiteral("home/.config")));
        set("XDG_DATA_HOME", tree.mkdir(QStringLiteral("home/.local/share")));
        set("XDG_CACHE_HOME", tree.mkdir(QStringLiteral("home/.cache")));
        set("TMPDIR", tree.mkdir(QStringLiteral("tmp")));
    }
    ~TemporaryHome() {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second.isNull())
                qunsetenv(it->first);
            else
                qputenv(it->first, it->second);
        }
    }
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    // Sets a variable for the life of this home (an empty value unsets it).
    void set(const char* name, const QString& value) {
        m_saved.append({name, qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray()});
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, QFile::encodeName(value));
    }

    QString home() const { return tree.at(QStringLiteral("home")); }

    TempTree tree;

private:
    QList<std::pair<const char*, QByteArray>> m_saved;
};

} // namespace quillfen::test
