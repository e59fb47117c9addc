// The pictures that the BWCC push button control ("BorBtn") draws on a
// button that has no text, for the standard command identifiers. Every
// front end shows such a button by the picture's name and caption.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace alchemw {

struct ButtonPicture {
  std::int16_t id;
  std::string_view caption;  // what the picture says: "OK"
  std::string_view name;     // the picture's name, for file and style names: "ok"
};

inline constexpr std::array<ButtonPicture, 8> ButtonPictures = {{
    {1, "OK", "ok"},
    {2, "Cancel", "cancel"},
    {3, "Abort", "abort"},
    {4, "Retry", "retry"},
    {5, "Ignore", "ignore"},
    {6, "Yes", "yes"},
    {7, "No", "no"},
    {998, "Help", "help"},
}};

// The picture a text-less button with identifier `id` shows, or null when
// the control draws none for it.
constexpr const ButtonPicture* buttonPicture(std::int16_t id) {
  for (const ButtonPicture& p : ButtonPictures)
    if (p.id == id) return &p;
  return nullptr;
}

}  // namespace alchemw
