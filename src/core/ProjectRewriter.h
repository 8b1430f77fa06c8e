#pragma once

#include <QHashFunctions>
#include <QString>

namespace quillfen::ArchiveVerifier {

struct Problem {
    QString name;
    QString path;
    QString reason;

    bool operator==(const Problem&) const = default;
};

inline size_t qHash(const Problem& problem, size_t seed = 0) {
    return qHashMulti(seed, problem.name, problem.path, problem.reason);
}

} // namespace quillfen::ArchiveVerifier
