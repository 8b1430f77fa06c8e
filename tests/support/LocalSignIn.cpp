/*
 * Runs a loopback HTTP responder on its own thread, and a blocking loopback GET client, for
 * sign-in tests. The constructor binds a port, records it, then starts serve(). serve() polls the
 * listening socket and reads each request through the end of its body. It appends the request
 * under the lock to the log that requests() copies out, answers with a fixed JSON token reply and
 * closes the connection. The destructor sets the stop flag and joins the thread before closing the
 * listening socket, so serve() never polls a closed descriptor.
 */
#include "LocalSignIn.h"

#include <QRegularExpression>
#include <QString>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillfen::test {

TokenServer::TokenServer() {
    m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The zeroed address has port zero, so the kernel picks a free port, and getsockname reads
    // back which one.
    if (::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_socket, 4) != 0 ||
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        ADD_FAILURE() << "cannot start the token server";
    m_port = ntohs(address.sin_port);
    // The thread starts last, so the socket and m_port are already set when serve() runs.
    m_thread = std::thread([this] { serve(); });
}

TokenServer::~TokenServer() {
    // serve() checks the flag between polls, so join waits for at most one 50 ms poll plus any
    // request in progress.
    m_stop = true;
    m_thread.join();
    ::close(m_socket);
}

QByteArray TokenServer::requests() const {
    std::lock_guard guard(m_lock);
    return m_requests;
}

void TokenServer::serve() {
    while (!m_stop) {
        pollfd waiting{m_socket, POLLIN, 0};
        if (::poll(&waiting, 1, 50) <= 0)
            continue;
        const int client = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        QByteArray request;
        char chunk[4096];
        for (;;) {
            const qsizetype end = request.indexOf("\r\n\r\n");
            if (end >= 0) {
                const QRegularExpressionMatch length =
                    QRegularExpression("(?i)content-length:\\s*(\\d+)").match(QString::fromLatin1(request));
                // Reading stops once the headers and Content-Length body bytes are in. For
                // example, a blank line found at 100 with Content-Length 20 needs 124 bytes. With
                // no such header the body counts as zero.
                if (request.size() >= end + 4 + (length.hasMatch() ? length.captured(1).toInt() : 0))
                    break;
            }
            const ssize_t count = ::recv(client, chunk, sizeof chunk, 0);
            // A peer close or an error also ends reading, and what arrived is still logged and
            // answered.
            if (count <= 0)
                break;
            request.append(chunk, count);
        }
        {
            std::lock_guard guard(m_lock);
            m_requests += request + "\n";
        }
        const QByteArray body = R"({"access_token":"ya29.offline-access","token_type":"Bearer",)"
                                R"("refresh_token":"1//offline-refresh-0123456789","expires_in":3599})";
        const QByteArray reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                 QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        ::send(client, reply.constData(), size_t(reply.size()), MSG_NOSIGNAL);
        ::close(client);
    }
}

QByteArray httpGet(const QUrl& url) {
    const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Only the port comes from the URL; the host is always loopback.
    address.sin_port = htons(quint16(url.port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A 10 s receive timeout bounds each recv. On timeout recv fails and the read loop ends with
    // what has arrived.
    timeval timeout{10, 0};
    ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    QByteArray response;
    if (::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const QByteArray request = "GET " + url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority) +
                                   " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        ::send(sock, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
        char chunk[4096];
        for (ssize_t count; (count = ::recv(sock, chunk, sizeof chunk, 0)) > 0;)
            response.append(chunk, count);
    }
    ::close(sock);
    return response;
}

} // namespace quillfen::test
