/*
 * Opens the link in the constructor, step by step, and then sends text and reads lines over it.
 * The socket layer is started before the host is resolved, and the first step that fails is
 * reported and ends the attempt. After that connectFailed blocks all traffic, while connected only
 * goes from true to false.
 */
#include "link/connection.h"

#include <cstring>
#include <iostream>

namespace kelvanor {

Connection::Connection(const char* host)
    : socketHandle(net::kNoSocket), connected(false), connectFailed(false) {
  startWinsock();
  if (connectTo(host)) {
    std::cout << "Socket connected\n" << std::flush;
    connected = true;
  } else {
    connectFailed = true;
  }
}

// The socket layer is released here only, once for its one start, and after
// the socket is closed; a failed connect leaves both to the destructor.
Connection::~Connection() {
  if (socketHandle != net::kNoSocket) net::closeSocket(socketHandle);
  net::stopSocketLayer();
}

void Connection::startWinsock() { net::startSocketLayer(); }

bool Connection::connectTo(const char* host) {
  net::Ipv4Address address;
  if (!net::resolveHost(host, &address)) {
    reportError(net::lastError(), "gethostbyname()");
    return false;
  }
  socketHandle = net::openTcpSocket();
  if (socketHandle == net::kNoSocket) {
    reportError(net::lastError(), "socket()");
    return false;
  }
  if (!net::connectSocket(socketHandle, address, kServerPort)) {
    reportError(net::lastError(), "connect()");
    return false;
  }
  return true;
}

void Connection::reportError(std::int32_t code, const char* name) {
  std::cout << "\nCall to " << name << " returned error " << code << "!" << std::flush;
}

void Connection::sendText(const char* text) {
  if (connectFailed) return;
  std::size_t length = std::strlen(text);
  while (length > 0) {
    const std::int64_t sent = net::sendBytes(socketHandle, text, length);
    // A result of 0 also ends the loop, as length would otherwise never shrink.
    if (sent <= 0) return;
    text += sent;
    length -= static_cast<std::size_t>(sent);
  }
}

OwnedText Connection::readLine(char delimiter) {
  if (connectFailed) return copyText("");

  char tmp_str[kLineLimit + 1];
  char tmp = 0;
  int i = 0;
  int received = net::receiveByte(socketHandle, &tmp);
  const auto first = static_cast<unsigned char>(tmp);
  // A line feed is below 0x20, so an empty line also marks the link lost.
  if (received != 1 || first < 0x20 || first > 0x7A) connected = false;
  // A close in mid-line keeps the text so far and leaves connected true; the next call finds the
  // loss. Of a 300-character line, 255 are kept, one is dropped and the next call starts at the
  // 257th.
  while (i < kLineLimit && tmp != delimiter && received == 1 && connected) {
    tmp_str[i++] = tmp;
    received = net::receiveByte(socketHandle, &tmp);
  }
  tmp_str[i] = '\0';
  return copyText(tmp_str);
}

}  // namespace kelvanor
