// TCP peers for the RS232 tests, on the host's own sockets (BSD sockets or
// Winsock): a server listening on 127.0.0.1 at a port the host picks, which
// accepts connections on a thread of its own, and a port where nothing
// listens. Nothing leaves this machine.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#ifdef _WIN32
#include <winsock.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#endif

namespace tcp_test {

#ifdef _WIN32
using socket_t = SOCKET;
using socklen_t = int;
constexpr socket_t no_socket = INVALID_SOCKET;
constexpr int send_flags = 0;
inline void close_socket(socket_t s) { closesocket(s); }
// 1 when a read (or accept) will not wait.
inline void sleep_ms(int ms) { Sleep(static_cast<DWORD>(ms)); }
inline int wait_readable(socket_t s, int ms)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    return select(0, &set, nullptr, nullptr, &tv) > 0 ? 1 : 0;
}
#else
using socket_t = int;
constexpr socket_t no_socket = -1;
constexpr int send_flags = MSG_NOSIGNAL;
inline void close_socket(socket_t s) { close(s); }
inline void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
inline int wait_readable(socket_t s, int ms)
{
    pollfd p{s, POLLIN, 0};
    return poll(&p, 1, ms) > 0 ? 1 : 0;
}
#endif

// A thread running a function until join (MinGW's thread model has no
// std::thread).
class TestThread {
public:
    template <typename F>
    void start(F function)
    {
#ifdef _WIN32
        function_ = function;
        handle_ = CreateThread(nullptr, 0, run, this, 0, nullptr);
#else
        thread_ = std::thread(function);
#endif
    }
    void join()
    {
#ifdef _WIN32
        WaitForSingleObject(handle_, INFINITE);
        CloseHandle(handle_);
#else
        thread_.join();
#endif
    }

private:
#ifdef _WIN32
    static DWORD WINAPI run(void *self)
    {
        static_cast<TestThread *>(self)->function_();
        return 0;
    }
    std::function<void()> function_;
    HANDLE handle_ = nullptr;
#else
    std::thread thread_;
#endif
};

// Keeps the host's sockets layer started for the object's life.
class SocketsLayer {
public:
#ifdef _WIN32
    SocketsLayer()
    {
        WSADATA data;
        WSAStartup(MAKEWORD(1, 1), &data);
    }
    ~SocketsLayer() { WSACleanup(); }
#endif
};

// A socket bound to 127.0.0.1 at a port the host picks; its port.
inline socket_t bind_loopback(uint16_t *port)
{
    socket_t s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t length = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr *>(&a), &length);
    *port = ntohs(a.sin_port);
    return s;
}

inline std::string loopback_endpoint(uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

// A port where nothing listens: bound, so no other program takes it, but
// never listening, so a connection is refused.
class UnusedPort {
public:
    UnusedPort() : socket_(bind_loopback(&port_)) {}
    ~UnusedPort() { close_socket(socket_); }
    UnusedPort(const UnusedPort &) = delete;
    UnusedPort &operator=(const UnusedPort &) = delete;
    uint16_t port() const { return port_; }

private:
    SocketsLayer layer_;
    uint16_t port_ = 0;
    socket_t socket_;
};

// Listens on 127.0.0.1; the thread accepts up to MAX_CONNECTIONS
// connections, which the test then reads and writes, each by its number in
// the order of arrival.
class TcpServer {
public:
    static constexpr int MAX_CONNECTIONS = 8;

    TcpServer()
    {
        listener_ = bind_loopback(&port_);
        listen(listener_, MAX_CONNECTIONS);
        thread_.start([this] { accept_loop(); });
    }
    ~TcpServer()
    {
        stop_ = true;
        thread_.join();
        for (int i = 0; i < accepted_.load(); i++) {
            if (connections_[i] != no_socket) {
                close_socket(connections_[i]);
            }
        }
        close_socket(listener_);
    }
    TcpServer(const TcpServer &) = delete;
    TcpServer &operator=(const TcpServer &) = delete;

    uint16_t port() const { return port_; }
    std::string endpoint() const { return loopback_endpoint(port_); }

    // The connections accepted so far.
    int accepted() const { return accepted_.load(); }
    // Waits until count connections were accepted; false after the timeout.
    bool wait_accepted(int count, int timeout_ms = 5000) const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (accepted() < count) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            sleep_ms(2);
        }
        return true;
    }

    void send_bytes(int connection, const std::string &bytes)
    {
        ::send(connections_[connection], bytes.data(), static_cast<int>(bytes.size()), send_flags);
    }

    // The bytes that arrive within the timeout, up to count (fewer when the
    // time runs out or the emulator closes the connection).
    std::string receive(int connection, size_t count, int timeout_ms = 5000)
    {
        std::string got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (got.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0 ||
                !wait_readable(connections_[connection], static_cast<int>(left.count()))) {
                break;
            }
            char c;
            if (::recv(connections_[connection], &c, 1, 0) != 1) {
                break;
            }
            got += c;
        }
        return got;
    }

    // True when the emulator closed the connection within the timeout.
    bool closed_by_peer(int connection, int timeout_ms = 5000)
    {
        if (!wait_readable(connections_[connection], timeout_ms)) {
            return false;
        }
        char c;
        return ::recv(connections_[connection], &c, 1, 0) == 0;
    }

    // Closes the server's end of a connection.
    void close_connection(int connection)
    {
        close_socket(connections_[connection]);
        connections_[connection] = no_socket;
    }

private:
    void accept_loop()
    {
        while (!stop_ && accepted_.load() < MAX_CONNECTIONS) {
            if (!wait_readable(listener_, 20)) {
                continue;
            }
            const socket_t s = accept(listener_, nullptr, nullptr);
            if (s != no_socket) {
                connections_[accepted_.load()] = s;
                accepted_.store(accepted_.load() + 1);
            }
        }
    }

    SocketsLayer layer_;
    uint16_t port_ = 0;
    socket_t listener_;
    socket_t connections_[MAX_CONNECTIONS] = {};
    std::atomic<int> accepted_{0};
    std::atomic<bool> stop_{false};
    TestThread thread_;
};

}  // namespace tcp_test
