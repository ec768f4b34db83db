// A loopback TCP port for delivery tests: one that refuses (nothing listens), or one that
// takes connections and never says a word.
#pragma once
#include <winsock2.h>

namespace testsupport {

struct LoopbackPort {
  explicit LoopbackPort(bool listening) {
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    sock = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(sock, reinterpret_cast<sockaddr*>(&a), sizeof a);
    int len = sizeof a;
    getsockname(sock, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    if (listening) {
      listen(sock, 4);
    } else {
      closesocket(sock);
      sock = INVALID_SOCKET;
    }
  }
  ~LoopbackPort() {
    if (client != INVALID_SOCKET) closesocket(client);
    if (sock != INVALID_SOCKET) closesocket(sock);
    WSACleanup();
  }
  LoopbackPort(const LoopbackPort&) = delete;
  LoopbackPort& operator=(const LoopbackPort&) = delete;
  // Takes the next connection, waiting at most limitSeconds; whether one came.
  bool Accept(long limitSeconds) {
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(sock, &ready);
    timeval limit = {limitSeconds, 0};
    if (sock == INVALID_SOCKET || select(0, &ready, nullptr, nullptr, &limit) != 1) return false;
    client = accept(sock, nullptr, nullptr);
    return client != INVALID_SOCKET;
  }
  SOCKET sock = INVALID_SOCKET, client = INVALID_SOCKET;
  int port = 0;
};

}  // namespace testsupport
