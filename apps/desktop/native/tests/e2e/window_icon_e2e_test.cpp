// The window's icon as the window manager sees it: the logo, at the size the
// configuration gives, in the window's _NET_WM_ICON property.

#include <sstream>

#include "app_fixture.h"

namespace quorvane::e2e {
namespace {

struct Argb {
  unsigned a, r, g, b;
};

class WindowIcon : public AppTest {};

TEST_F(WindowIcon, TheWindowShowsTheLogo) {
  open();
  std::string window;
  eventually([&] {
    window = shell_output("timeout 10 xdotool search --onlyvisible --name '^Quorvane$' 2>/dev/null | head -1");
    return !window.empty();
  });
  ASSERT_FALSE(window.empty()) << "the window was never shown";

  // "_NET_WM_ICON = width, height, ARGB pixels…", one icon.
  const std::string property = shell_output("timeout 10 xprop -id " + window + " -notype 32c _NET_WM_ICON");
  const auto equals = property.find(" = ");
  ASSERT_NE(equals, std::string::npos) << "no icon: " << property;
  std::vector<unsigned long> values;
  std::istringstream in(property.substr(equals + 3));
  for (std::string item; std::getline(in, item, ',');) values.push_back(std::stoul(item));
  ASSERT_GE(values.size(), 2u);
  ASSERT_EQ(values[0], 32u);
  ASSERT_EQ(values[1], 32u);
  ASSERT_EQ(values.size(), 2u + 32 * 32);
  auto pixel = [&](int x, int y) {
    const unsigned long v = values[2 + static_cast<size_t>(y) * 32 + static_cast<size_t>(x)];
    return Argb{unsigned(v >> 24 & 0xff), unsigned(v >> 16 & 0xff), unsigned(v >> 8 & 0xff), unsigned(v & 0xff)};
  };
  // The logo: a red rounded square with a white ring, its corners clear.
  enum class Colour { clear, red, white };
  auto is = [](Argb p, Colour colour) {
    switch (colour) {
      case Colour::clear:
        return p.a < 32;
      case Colour::red:
        return p.a > 224 && p.r > 180 && p.g < 80 && p.b < 110;
      case Colour::white:
        return p.a > 224 && p.r > 224 && p.g > 224 && p.b > 224;
    }
    return false;
  };
  struct Spot {
    const char* name;
    int x, y;
    Colour colour;
  };
  const Spot spots[] = {
      {"corner", 0, 0, Colour::clear},
      {"left of the ring", 3, 16, Colour::red},
      {"above the ring", 16, 3, Colour::red},
      {"the ring", 8, 16, Colour::white},
  };
  for (const Spot& s : spots) {
    SCOPED_TRACE(s.name);
    const Argb p = pixel(s.x, s.y);
    EXPECT_TRUE(is(p, s.colour)) << "ARGB " << p.a << " " << p.r << " " << p.g << " " << p.b;
  }
}

}  // namespace
}  // namespace quorvane::e2e
