// Who may talk to the page host: a browser on this machine that was given the URL with its token.
// Host and Origin are checked so that another web site open in the same browser can neither read
// the page (DNS rebinding) nor drive it (cross-site WebSocket).
#pragma once

#include <string>
#include <string_view>

namespace pagehost {

struct RequestFacts {
  std::string_view target;  // "/path?query"
  std::string_view host;    // the Host header ("" when absent)
  std::string_view origin;  // the Origin header ("" when absent)
  bool websocket_upgrade = false;
};

struct GuardVerdict {
  bool allowed = false;
  unsigned status = 403;  // HTTP status when refused
  std::string reason;
};

// The token must be in the query ("token=..."); Host must name this loopback port; Origin, which
// a WebSocket upgrade must carry, must be this host's own.
GuardVerdict CheckRequest(const RequestFacts& request, std::string_view token, unsigned short port);

// The path of a target without its query.
std::string_view TargetPath(std::string_view target);

// 128 random bits as 32 hexadecimal digits.
std::string NewToken();

}  // namespace pagehost
