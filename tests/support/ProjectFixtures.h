// Small project documents for tests that build their own projects on disk.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace quillfen::test {

// One `<name>value</name>` line of a project document.
inline QByteArray element(const QByteArray& name, const QByteArray& value) {
    return "\t\t<" + name + ">" + value + "</" + name + ">\n";
}

// A media block with the given fields, in the order given.
inline QByteArray mediaBlock(const QByteArray& uid, const QList<std::pair<QByteArray, QByteArray>>& fields) {
    QByteArray out = "\t<Media ObjectUID=\"" + uid +
                     "\" ClassID=\"7a5c103e-f3ac-4391-b6b4-7cc3d2f9a7ff\" Version=\"30\">\n";
    for (const auto& [name, value] : fields)
        out += element(name, value);
    return out + "\t</Media>\n";
}

// A whole project document around `body`, last saved at `savedAt`.
inline QByteArray projectXml(const QByteArray& body, const QString& savedAt) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<PremiereData Version=\"3\">\n"
           "\t<Project ObjectRef=\"1\"/>\n"
           "\t<Project ObjectID=\"1\" ClassID=\"62ad66dd-0dcd-42da-a660-6d8fbde94876\" Version=\"40\">\n"
           "\t\t<Node><Properties>\n" +
           element("project.settings.lastknowngoodprojectpath", savedAt.toUtf8()) +
           "\t\t</Properties></Node>\n\t</Project>\n" + body + "</PremiereData>\n";
}

// The smallest project document whose media blocks name these absolute paths.
inline QByteArray projectXml(const QStringList& media) {
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<PremiereData Version=\"3\">\n";
    int uid = 0;
    for (const QString& path : media) {
        out +=
            "<Media ObjectUID=\"m" + QByteArray::number(++uid) + "\" ClassID=\"7a5c103e\" Version=\"27\">\n";
        out += "<ActualMediaFilePath>" + path.toUtf8() + "</ActualMediaFilePath>\n</Media>\n";
    }
    return out + "</PremiereData>\n";
}

} // namespace quillfen::test
