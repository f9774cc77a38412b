/*
 * Serves fixed assets over HTTP and live messages over WebSockets on one loopback port, with all
 * networking on a single io_context thread. Start binds the port, queues Accept and launches the
 * thread; each accepted connection becomes an HttpSession that passes every request through
 * CheckRequest, then replies from the assets or hands its socket to an EventSession. An
 * EventSession registers in Impl::sessions once its handshake succeeds and feeds incoming messages
 * to the handlers. Broadcast and Send post their work to the server thread, so the session map and
 * outboxes are touched only there; the destructor posts the shutdown and joins.
 */
#include "tools/pagehost/web_server.h"

#include <optional>
#include <utility>

#include <boost/asio.hpp>
#include <boost/beast.hpp>

#include <deque>
#include <map>
#include <thread>

#include "tools/pagehost/request_guard.h"

namespace pagehost {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// A request body over this limit makes the read fail, and the connection ends without a reply.
constexpr std::size_t kMaxRequestBody = 4096;
// A larger incoming WebSocket message fails the read, which unregisters that client.
constexpr std::size_t kMaxMessage = 64 * 1024;
constexpr std::string_view kEventsPath = "/events";

}  // namespace

class EventSession;

struct WebServer::Impl {
  std::vector<WebAsset> assets;
  WebHandlers handlers;
  std::string token;
  unsigned short port = 0;
  asio::io_context io;
  std::optional<tcp::acceptor> acceptor;
  std::thread thread;
  // The open event channels; touched on the server thread only.
  std::map<std::uint64_t, std::weak_ptr<EventSession>> sessions;
  // Numbers start at 1 and only grow, so none is reused while the server lives.
  std::uint64_t next_client = 1;

  void Accept();
};

// One browser tab's WebSocket: messages in go to the handlers, messages out are queued and
// written one at a time.
class EventSession : public std::enable_shared_from_this<EventSession> {
 public:
  EventSession(WebServer::Impl& server, tcp::socket socket, std::uint64_t client)
      : server_(server), socket_(std::move(socket)), client_(client) {}

  void Start(http::request<http::string_body> request) {
    socket_.read_message_max(kMaxMessage);
    socket_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    // A session becomes reachable by Broadcast and Send only after the handshake succeeds; a
    // failed handshake drops it without calling `opened`.
    socket_.async_accept(request, [self = shared_from_this()](beast::error_code error) {
      if (error) return;
      self->server_.sessions[self->client_] = self;
      if (self->server_.handlers.opened) self->server_.handlers.opened(self->client_);
      self->Read();
    });
  }

  void Send(std::string message) {
    outbox_.push_back(std::move(message));
    // Only the push that makes the queue non-empty starts a write; later messages wait for the
    // completion handler, since a stream allows one write at a time. Three Sends in a row give one
    // async_write, then two chained ones.
    if (outbox_.size() == 1) Write();
  }

  void Close() {
    beast::error_code ignored;
    // Closing the TCP socket directly makes the pending read fail, which removes the session from
    // the map.
    beast::get_lowest_layer(socket_).socket().close(ignored);
  }

 private:
  void Read() {
    socket_.async_read(buffer_, [self = shared_from_this()](beast::error_code error, std::size_t) {
      if (error) {
        // Any read error, a normal close included, unregisters the client without telling the
        // handlers.
        self->server_.sessions.erase(self->client_);
        return;
      }
      std::string message = beast::buffers_to_string(self->buffer_.data());
      // The buffer is emptied so the next message is not appended to this one.
      self->buffer_.consume(self->buffer_.size());
      if (self->server_.handlers.received) self->server_.handlers.received(self->client_, std::move(message));
      self->Read();
    });
  }

  void Write() {
    socket_.text(true);
    socket_.async_write(asio::buffer(outbox_.front()), [self = shared_from_this()](beast::error_code error, std::size_t) {
      if (error) return;
      self->outbox_.pop_front();
      if (!self->outbox_.empty()) self->Write();
    });
  }

  WebServer::Impl& server_;
  websocket::stream<beast::tcp_stream> socket_;
  std::uint64_t client_;
  beast::flat_buffer buffer_;
  std::deque<std::string> outbox_;
};

namespace {

// One HTTP connection: requests are checked, then answered from the assets or turned into an
// event channel.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(WebServer::Impl& server, tcp::socket socket) : server_(server), stream_(std::move(socket)) {}

  void Read() {
    // A fresh parser for each request, since a beast parser holds one message.
    parser_.emplace();
    parser_->body_limit(kMaxRequestBody);
    // An idle keep-alive connection is dropped 30 seconds after a read starts.
    stream_.expires_after(std::chrono::seconds(30));
    http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code error, std::size_t) {
      if (error) return;
      self->Handle(self->parser_->release());
    });
  }

 private:
  void Handle(http::request<http::string_body> request) {
    bool upgrade = websocket::is_upgrade(request);
    std::string_view target(request.target().data(), request.target().size());
    // A missing header gives an empty view, which the guard treats as absent.
    RequestFacts facts{target, std::string_view(request[http::field::host].data(), request[http::field::host].size()),
                       std::string_view(request[http::field::origin].data(), request[http::field::origin].size()),
                       upgrade};
    GuardVerdict verdict = CheckRequest(facts, server_.token, server_.port);
    // The guard runs before anything else, so a refused request reaches neither the assets nor an
    // upgrade.
    if (!verdict.allowed) return Reply(request, static_cast<http::status>(verdict.status), verdict.reason + "\n", "text/plain");
    if (upgrade) {
      if (TargetPath(target) != kEventsPath) return Reply(request, http::status::not_found, "no such channel\n", "text/plain");
      // The TCP deadline is lifted because the WebSocket's suggested timeouts govern the channel
      // from Start on.
      stream_.expires_never();
      // The socket moves into the EventSession, and this HttpSession ends when its last handler
      // returns.
      auto session = std::make_shared<EventSession>(server_, stream_.release_socket(), server_.next_client++);
      session->Start(std::move(request));
      return;
    }
    if (request.method() != http::verb::get && request.method() != http::verb::head)
      return Reply(request, http::status::method_not_allowed, "only GET\n", "text/plain");
    for (const WebAsset& asset : server_.assets)
      if (asset.path == TargetPath(target)) return Reply(request, http::status::ok, asset.body, asset.content_type);
    Reply(request, http::status::not_found, "not found\n", "text/plain");
  }

  void Reply(const http::request<http::string_body>& request, http::status status, const std::string& body,
             const std::string& type) {
    // The response is shared with the completion handler so it lives until async_write finishes.
    auto response = std::make_shared<http::response<http::string_body>>(status, request.version());
    response->set(http::field::content_type, type);
    response->set(http::field::cache_control, "no-store");
    response->set("X-Content-Type-Options", "nosniff");
    response->set("Referrer-Policy", "no-referrer");
    // Scripts, connections and images may come only from this origin, and no page may frame this
    // one.
    response->set("Content-Security-Policy",
                  "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; connect-src 'self'; "
                  "img-src 'self'; frame-ancestors 'none'");
    if (request.method() != http::verb::head) response->body() = body;
    response->prepare_payload();
    response->keep_alive(request.keep_alive());
    http::async_write(stream_, *response, [self = shared_from_this(), response](beast::error_code error, std::size_t) {
      // After an error or a non-keep-alive reply, only the sending side is shut down, and no
      // further request is read.
      if (error || !response->keep_alive()) {
        beast::error_code ignored;
        self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        return;
      }
      self->Read();
    });
  }

  WebServer::Impl& server_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
};

}  // namespace

void WebServer::Impl::Accept() {
  acceptor->async_accept([this](beast::error_code error, tcp::socket socket) {
    // Aborted means the destructor closed the acceptor, so the loop stops; other errors skip that
    // connection but keep accepting.
    if (error == asio::error::operation_aborted) return;
    if (!error) std::make_shared<HttpSession>(*this, std::move(socket))->Read();
    Accept();
  });
}

WebServer::WebServer(std::vector<WebAsset> assets, WebHandlers handlers, std::string token)
    : impl_(std::make_unique<Impl>()) {
  impl_->token = std::move(token);
  for (WebAsset& asset : assets) {
    // Tokens are substituted once, at construction; 9 is the length of "__TOKEN__", and each
    // search resumes at the start of the inserted token.
    for (std::size_t at = asset.body.find("__TOKEN__"); at != std::string::npos; at = asset.body.find("__TOKEN__", at))
      asset.body.replace(at, 9, impl_->token);
  }
  impl_->assets = std::move(assets);
  impl_->handlers = std::move(handlers);
}

WebServer::~WebServer() {
  if (impl_->thread.joinable()) {
    // Shutdown runs on the server thread, which owns the acceptor and sessions; stop() makes run()
    // return, so join() completes.
    asio::post(impl_->io, [impl = impl_.get()] {
      beast::error_code ignored;
      impl->acceptor->close(ignored);
      for (auto& [client, weak] : impl->sessions)
        if (auto session = weak.lock()) session->Close();
      impl->io.stop();
    });
    impl_->thread.join();
  }
}

bool WebServer::Start(unsigned short port, std::string* error) {
  beast::error_code code;
  // Loopback only: the page drives a device, and nobody else on the network may.
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
  impl_->acceptor.emplace(impl_->io);
  impl_->acceptor->open(endpoint.protocol(), code);
  if (!code) impl_->acceptor->set_option(asio::socket_base::reuse_address(true), code);
  if (!code) impl_->acceptor->bind(endpoint, code);
  if (!code) impl_->acceptor->listen(asio::socket_base::max_listen_connections, code);
  // Each step runs only while `code` is clear, so `code` holds the first failure.
  if (code) {
    *error = code.message();
    return false;
  }
  // Reading the port back means port 0 reports the one the system chose, which the Host check and
  // Url use.
  impl_->port = impl_->acceptor->local_endpoint().port();
  impl_->Accept();
  // Accept is queued before run() starts, so run() has pending work and does not return at once.
  impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
  return true;
}

unsigned short WebServer::port() const { return impl_->port; }
const std::string& WebServer::token() const { return impl_->token; }
std::string WebServer::Url() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + "/?token=" + impl_->token;
}

void WebServer::Broadcast(std::string message) {
  // Each live session gets its own copy of the message; sessions whose weak_ptr has expired are
  // skipped.
  asio::post(impl_->io, [impl = impl_.get(), message = std::move(message)] {
    for (auto& [client, weak] : impl->sessions)
      if (auto session = weak.lock()) session->Send(message);
  });
}

void WebServer::Send(std::uint64_t client, std::string message) {
  asio::post(impl_->io, [impl = impl_.get(), client, message = std::move(message)]() mutable {
    auto it = impl->sessions.find(client);
    // A client that is unknown or already unregistered gets nothing, and the caller is not told.
    if (it == impl->sessions.end()) return;
    if (auto session = it->second.lock()) session->Send(std::move(message));
  });
}

}  // namespace pagehost
