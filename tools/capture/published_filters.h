// What an application sees of the driver through the user-mode door: the capture filters'
// device interfaces, and the formats each capture pin offers.
#pragma once

#include <string>
#include <vector>

#include "platform/ks/user/ks_user.h"

struct PublishedFilter {
  std::string kind;       // "video" or "audio"
  std::string reference;  // the reference GUID, as text
  std::vector<std::string> formats;
};

std::vector<PublishedFilter> ListPublishedFilters();
