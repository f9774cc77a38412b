/*
 * Decides whether an HTTP or WebSocket request may reach the page host, and makes the secret token
 * that decision compares against. CheckRequest tests Host first, then Origin when one is sent or
 * the request is an upgrade, then the "token" query value, and returns the first refusal it meets.
 * NewToken makes the value the caller passes back in as `token`.
 */
#include "tools/pagehost/request_guard.h"

#include <array>
#include <cstdio>
#include <random>

namespace pagehost {

namespace {

// The value of `name` in a query string, or nothing.
bool QueryValue(std::string_view target, std::string_view name, std::string_view* value) {
  // Only the text after the first '?' is searched, so a target with no query has no token and is
  // refused.
  std::size_t question = target.find('?');
  if (question == std::string_view::npos) return false;
  std::string_view query = target.substr(question + 1);
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    // The last pair has no '&', so the rest becomes empty and the loop ends; "?a=1&token=ab"
    // yields the pairs "a=1" and "token=ab".
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    std::size_t equals = pair.find('=');
    // Pairs without '=' are skipped, the first pair with a matching name wins, and the value is
    // returned exactly as written, with no percent-decoding.
    if (equals != std::string_view::npos && pair.substr(0, equals) == name) {
      *value = pair.substr(equals + 1);
      return true;
    }
  }
  return false;
}

// Compares without leaving the length of the common prefix in the timing.
bool SameSecret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  // The OR of every byte's XOR stays zero only when all bytes match, and the loop always runs the
  // full length.
  for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

bool IsOwnHost(std::string_view host, unsigned short port) {
  std::string suffix = ":" + std::to_string(port);
  return host == "127.0.0.1" + suffix || host == "localhost" + suffix;
}

GuardVerdict Refuse(unsigned status, std::string reason) { return {false, status, std::move(reason)}; }

}  // namespace

std::string_view TargetPath(std::string_view target) { return target.substr(0, target.find('?')); }

GuardVerdict CheckRequest(const RequestFacts& request, std::string_view token, unsigned short port) {
  if (!IsOwnHost(request.host, port)) return Refuse(403, "foreign Host");
  if (!request.origin.empty() || request.websocket_upgrade) {
    std::string_view origin = request.origin;
    constexpr std::string_view kScheme = "http://";
    if (origin.substr(0, kScheme.size()) != kScheme || !IsOwnHost(origin.substr(kScheme.size()), port))
      return Refuse(403, "foreign Origin");
  }
  std::string_view given;
  // An empty server token refuses every request, so no query value can ever match it.
  if (token.empty() || !QueryValue(request.target, "token", &given) || !SameSecret(given, token))
    return Refuse(403, "missing or wrong token");
  return {true, 200, {}};
}

std::string NewToken() {
  std::random_device device;
  std::string token;
  // Four 32-bit draws, each printed as eight zero-padded hex digits, give 32 digits.
  for (int i = 0; i < 4; ++i) {
    char part[9];
    std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(device()));
    token += part;
  }
  return token;
}

}  // namespace pagehost
