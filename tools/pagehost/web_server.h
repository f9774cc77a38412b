// The page host's web side: a few fixed files over HTTP and one WebSocket per browser tab for the
// live dialog ("/events"), on 127.0.0.1 only, every request checked by the request guard. The
// server runs its own thread; the handlers are called on it and must not block.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pagehost {

struct WebAsset {
  std::string path;  // "/", "/app.js"
  std::string content_type;
  std::string body;  // "__TOKEN__" is replaced by the token when served
};

struct WebHandlers {
  std::function<void(std::uint64_t client)> opened;
  std::function<void(std::uint64_t client, std::string message)> received;
};

class WebServer {
 public:
  WebServer(std::vector<WebAsset> assets, WebHandlers handlers, std::string token);
  ~WebServer();  // closes every connection and joins the thread
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // Listens on 127.0.0.1:port (0: a free port) and starts serving; false with the reason.
  bool Start(unsigned short port, std::string* error);
  unsigned short port() const;
  const std::string& token() const;
  std::string Url() const;  // the address to open, token included

  // Any thread.
  void Broadcast(std::string message);
  void Send(std::uint64_t client, std::string message);

  struct Impl;  // the server thread's state (named here for the connections that share it)

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace pagehost
