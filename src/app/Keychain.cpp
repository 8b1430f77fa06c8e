#include "Keychain.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QStringDecoder>
#include <QTimer>

#include <memory>

#include <qt6keychain/keychain.h>

namespace quillfen::Keychain {

namespace {

// A keyring that has not answered by then (a hung service) is treated like an unavailable one. It is long
// enough for the user to answer the desktop's own unlock prompt.
constexpr int answerTimeoutMs = 120'000;

// Runs the job to its end on a local event loop and tells whether it succeeded. A job still out when the
// time is up is left to finish (and delete itself) on its own.
bool run(QKeychain::Job* job) {
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    bool finished = false;
    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&finished, &loop] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(answerTimeoutMs, &loop, &QEventLoop::quit);
    job->start();
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!finished) {
        job->setAutoDelete(true);
        return false;
    }
    const bool ok = job->error() == QKeychain::NoError;
    delete job;
    return ok;
}

} // namespace

std::optional<QString> get(const QString& account) {
    if (!QCoreApplication::instance())
        return std::nullopt;
    auto* job = new QKeychain::ReadPasswordJob(service);
    job->setKey(account);
    // The data is taken before run() deletes the finished job; shared, as a late answer may outlive us.
    auto data = std::make_shared<std::optional<QByteArray>>();
    QObject::connect(job, &QKeychain::Job::finished, job, [job, data] {
        if (job->error() == QKeychain::NoError)
            *data = job->binaryData();
    });
    if (!run(job) || !*data)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(**data);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

void set(const QString& value, const QString& account) {
    if (!QCoreApplication::instance())
        return;
    // Delete first: no item is not an error, and whatever happens the old value is gone.
    auto* remove = new QKeychain::DeletePasswordJob(service);
    remove->setKey(account);
    run(remove);
    if (value.isEmpty())
        return;
    auto* write = new QKeychain::WritePasswordJob(service);
    write->setKey(account);
    write->setTextData(value);
    run(write);
}

} // namespace quillfen::Keychain
