#pragma once

#include <QByteArray>
#include <QUrl>

#include <atomic>
#include <mutex>
#include <thread>

namespace quillfen::test {

// Plays Google's token service on a loopback port for the real engine's sign-in (the engine reads its
// address from RCLONE_DRIVE_TOKEN_URL): answers every request with a fresh token and remembers the
// requests.
class TokenServer {
public:
    TokenServer();
    ~TokenServer();
    TokenServer(const TokenServer&) = delete;
    TokenServer& operator=(const TokenServer&) = delete;

    int port() const { return m_port; }
    QByteArray url() const { return "http://127.0.0.1:" + QByteArray::number(m_port) + "/token"; }
    // Every request received so far, each followed by a newline.
    QByteArray requests() const;

private:
    void serve();

    int m_socket = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    mutable std::mutex m_lock;
    QByteArray m_requests;
};

// A browser's request to the engine's local server on loopback; returns the whole response.
QByteArray httpGet(const QUrl& url);

} // namespace quillfen::test
