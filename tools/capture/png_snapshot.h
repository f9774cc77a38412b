// A YV12 picture saved as an RGB PNG (BT.601, studio range), so a person can look at a frame.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace capture {

// An empty result means success, else the reason.
std::string WriteYv12AsPng(const std::filesystem::path& path, const std::vector<std::uint8_t>& yv12, int width,
                           int height);

}  // namespace capture
