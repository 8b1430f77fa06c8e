#pragma once

#include "Error.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

namespace quillfen {

// Replaces the values of OAuth tokens and client secrets with four bullets, keeping the key or prefix.
namespace Secrets {

// Google's token prefixes: access tokens, refresh tokens and OAuth client secrets.
inline const QString accessTokenPrefix = QStringLiteral("ya29.");
inline const QString refreshTokenPrefix = QStringLiteral("1//");
inline const QString clientSecretPrefix = QStringLiteral("GOCSPX-");
inline const QString bullets = QStringLiteral("\u2022\u2022\u2022\u2022");

QString mask(const QString& text);

} // namespace Secrets

// The application's one run log, written from any thread. Each line is "[HH:mm:ss] " and the masked text.
class RunLog {
public:
    RunLog() = default;

    void add(const QString& text);
    QString text() const;
    void clear();

private:
    mutable std::mutex m_lock;
    QStringList m_lines;
};

// Set by the user interface, polled by long operations. Never reset.
class CancelFlag {
public:
    CancelFlag() = default;

    void cancel();
    bool isCancelled() const;

private:
    mutable std::mutex m_lock;
    bool m_value = false;
};

// Thrown by a long operation that saw its cancel flag set; always told apart from a failure.
class CancelledError : public Error {
public:
    CancelledError()
        : Error(QStringLiteral("Cancelled")) {}
};

} // namespace quillfen
