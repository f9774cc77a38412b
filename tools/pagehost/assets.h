// The browser side, served from the program's own data: one page and its script.
#pragma once

#include <string_view>
#include <vector>

#include "tools/pagehost/web_server.h"

namespace pagehost {

namespace assets {
extern const std::string_view kIndexHtml;
extern const std::string_view kAppJs;
}  // namespace assets

inline std::vector<WebAsset> PageAssets() {
  return {{"/", "text/html; charset=utf-8", std::string(assets::kIndexHtml)},
          {"/app.js", "text/javascript; charset=utf-8", std::string(assets::kAppJs)}};
}

}  // namespace pagehost
