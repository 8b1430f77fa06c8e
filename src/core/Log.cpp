#include "Log.h"

#include <QRegularExpression>
#include <QTime>

namespace quillfen {

namespace Secrets {

namespace {

const QList<QRegularExpression>& patterns() {
    static const QList<QRegularExpression> compiled = [] {
        const QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
        const QString access = QRegularExpression::escape(accessTokenPrefix);
        const QString refresh = QRegularExpression::escape(refreshTokenPrefix);
        const QString client = QRegularExpression::escape(clientSecretPrefix);
        const QString sources[] = {
            // A quoted JSON key: the value up to the next double quote.
            QString::fromLatin1(R"re(("(?:access_token|refresh_token|client_secret)"\s*:\s*")[^"]+)re"),
            // key = value, as in the engine's configuration text.
            QString::fromLatin1(R"re(((?:access_token|refresh_token|client_secret|token)\s*=\s*)[^\s,]+)re"),
            QStringLiteral("(%1)[A-Za-z0-9_.\\-]+").arg(access),
            QStringLiteral("(%1)[A-Za-z0-9_\\-]{10,}").arg(refresh),
            QStringLiteral("(%1)[A-Za-z0-9_\\-]+").arg(client),
        };
        QList<QRegularExpression> list;
        for (const QString& source : sources)
            list.append(QRegularExpression(source, options));
        for (auto& pattern : list)
            pattern.optimize();
        return list;
    }();
    return compiled;
}

} // namespace

QString mask(const QString& text) {
    QString result = text;
    // The regular expression engine matches nothing in text that is not valid UTF-16, which would let a
    // token through untouched; a lone surrogate (text cut inside a character) becomes U+FFFD first.
    if (!result.isValidUtf16()) {
        for (qsizetype i = 0; i < result.size(); ++i) {
            const QChar c = result.at(i);
            if (c.isHighSurrogate() && i + 1 < result.size() && result.at(i + 1).isLowSurrogate())
                ++i;
            else if (c.isSurrogate())
                result[i] = QChar::ReplacementCharacter;
        }
    }
    const QString replacement = QStringLiteral("\\1") + bullets;
    for (const QRegularExpression& pattern : patterns()) {
        if (!pattern.isValid())
            continue;
        result.replace(pattern, replacement);
    }
    return result;
}

} // namespace Secrets

void RunLog::add(const QString& text) {
    QString line = QLatin1Char('[') + QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) +
                   QStringLiteral("] ") + Secrets::mask(text);
    std::lock_guard guard(m_lock);
    m_lines.append(std::move(line));
}

QString RunLog::text() const {
    std::lock_guard guard(m_lock);
    return m_lines.join(QLatin1Char('\n'));
}

void RunLog::clear() {
    std::lock_guard guard(m_lock);
    m_lines.clear();
}

void CancelFlag::cancel() {
    std::lock_guard guard(m_lock);
    m_value = true;
}

bool CancelFlag::isCancelled() const {
    std::lock_guard guard(m_lock);
    return m_value;
}

} // namespace quillfen
