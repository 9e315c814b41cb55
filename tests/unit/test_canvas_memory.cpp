// What a canvas remembers between frames never shows: frame after frame, a
// canvas that has drawn other screens before leaves the same bytes as a fresh
// one that clears and then draws each call at once. And two frames get the
// same digest exactly when their drawing calls are the same.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "canvas.hpp"
#include "test_support.hpp"

namespace {

using shared::Anchor;
using shared::Canvas;
using shared::Color;
using shared::Rect;

constexpr Color BG{245, 248, 252};
constexpr Color WHITE{255, 255, 255};
constexpr Color BORDER{150, 168, 200};
constexpr Color INK{46, 52, 64};
constexpr Color ACCENT{250, 191, 96};
constexpr Color BLUE{222, 232, 248};

struct Fonts {
  std::unique_ptr<shared::Font> small = test_support::default_font(20);
  std::unique_ptr<shared::Font> large = test_support::default_font(34);
};

using Screen = std::function<void(Canvas&, Fonts&)>;

void panel(Canvas& c, Rect rect, Color fill, int radius, int border) {
  c.fill_rounded_rect(rect, fill, radius);
  c.outline_rounded_rect(rect, BORDER, radius, border);
}

// Screens like the game's, each drawn whole as a frame: panels overlapping,
// texts on panels and on the background, a focus ring, a veil, and shapes
// partly off the surface.
const std::vector<Screen>& screens() {
  static const std::vector<Screen> all{
      [](Canvas&, Fonts&) {},
      [](Canvas& c, Fonts& f) {
        panel(c, {10, 8, 300, 60}, WHITE, 14, 2);
        c.draw_text(*f.small, "단계 1", INK, {24, 20});
        panel(c, {30, 50, 260, 90}, WHITE, 18, 2);
        c.draw_text(*f.large, "5 - 2 - 8", INK, {160, 95}, Anchor::Center);
      },
      [](Canvas& c, Fonts& f) {
        panel(c, {10, 8, 300, 60}, WHITE, 14, 2);
        c.draw_text(*f.small, "단계 2", INK, {24, 20});
        panel(c, {30, 50, 260, 90}, BLUE, 18, 3);
        c.draw_text(*f.large, "8 - 2 - 5", INK, {162, 97}, Anchor::Center);
        c.outline_rounded_rect({24, 44, 272, 102}, ACCENT, 22, 4);
      },
      [](Canvas& c, Fonts& f) {
        c.draw_text(*f.large, "Tellavo", INK, {160, 40}, Anchor::Center);
        c.draw_text(*f.small, "스페이스를 누르세요", BORDER, {160, 120}, Anchor::Center);
        panel(c, {-20, 150, 120, 60}, WHITE, 16, 2);
      },
      [](Canvas& c, Fonts& f) {
        panel(c, {30, 50, 260, 90}, WHITE, 18, 2);
        c.blend_veil(WHITE, 222);
        c.draw_text(*f.large, "잘했어요", INK, {160, 95}, Anchor::Center);
      },
      [](Canvas& c, Fonts& f) {
        c.blend_veil(WHITE, 222);
        c.draw_text(*f.small, "다음 단계", INK, {160, 95}, Anchor::Center);
      },
      [](Canvas& c, Fonts&) { c.outline_rounded_rect({12, 10, 296, 56}, ACCENT, 14, 3); },
      [](Canvas& c, Fonts& f) {  // shapes and a text over other shapes' corners
        panel(c, {10, 8, 300, 60}, WHITE, 14, 2);
        panel(c, {0, 60, 80, 40}, BLUE, 10, 2);
        c.draw_text(*f.small, "끝", INK, {300, 55});
      },
      [](Canvas& c, Fonts&) {  // more corner pictures than the canvas keeps
        for (int i = 0; i < 40; ++i) panel(c, {i * 8, 150 + i % 3 * 20, 24, 24}, Color{100 + i, 150, 200}, 8, 2);
      },
  };
  return all;
}

bool same_bytes(const SDL_Surface* a, const SDL_Surface* b) {
  const int row = a->w * a->format->BytesPerPixel;
  for (int y = 0; y < a->h; ++y) {
    if (std::memcmp(static_cast<const Uint8*>(a->pixels) + y * a->pitch,
                    static_cast<const Uint8*>(b->pixels) + y * b->pitch, row) != 0) {
      return false;
    }
  }
  return true;
}

shared::SurfacePtr surface_of(Uint32 format) {
  shared::SurfacePtr s(SDL_CreateRGBSurfaceWithFormat(0, 320, 220, 0, format));
  // Garbage to begin with: nothing may count on a blank surface.
  std::memset(s->pixels, 0x5a, static_cast<std::size_t>(s->pitch) * s->h);
  return s;
}

TEST(CanvasMemory, ARememberingCanvasDrawsEveryFrameLikeAFreshOne) {
  Fonts fonts;
  // Each screen after each other one, repeated, and again with the text cache off.
  const std::vector<int> order{0, 1, 1, 1, 2, 2, 1, 3, 3, 4, 4, 5, 5, 1, 4, 2, 0, 0, 3, 1, 5, 2, 4, 1, 6, 6, 2, 6, 7, 7, 1, 7, 8, 8, 3, 8, 1};
  for (Uint32 format : {SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_RGB888, SDL_PIXELFORMAT_RGB24}) {
    for (std::size_t cache : {shared::Font::DEFAULT_CACHE_CAPACITY, std::size_t{0}}) {
      fonts.small->set_cache_capacity(cache);
      fonts.large->set_cache_capacity(cache);
      auto kept = surface_of(format);
      Canvas remembering(kept.get());
      for (std::size_t i = 0; i < order.size(); ++i) {
        remembering.begin_frame(BG);
        screens()[order[i]](remembering, fonts);
        remembering.finish_frame();

        auto fresh_surface = surface_of(format);
        Canvas fresh(fresh_surface.get());
        fresh.clear(BG);
        screens()[order[i]](fresh, fonts);
        ASSERT_TRUE(same_bytes(kept.get(), fresh_surface.get()))
            << SDL_GetPixelFormatName(format) << ", cache " << cache << ": frame " << i << " (screen " << order[i]
            << ")";
      }
      // Drawing outside a frame lands at once, as on a fresh canvas.
      auto fresh_surface = surface_of(format);
      std::memcpy(fresh_surface->pixels, kept->pixels, static_cast<std::size_t>(kept->pitch) * kept->h);
      Canvas fresh(fresh_surface.get());
      for (Canvas* c : {&remembering, &fresh}) {
        c->fill_rounded_rect({40, 40, 200, 100}, WHITE, 18);
        c->draw_text(*fonts.small, "밖에서", INK, {60, 60});
      }
      EXPECT_TRUE(same_bytes(kept.get(), fresh_surface.get())) << SDL_GetPixelFormatName(format);
    }
  }
}

// Random fills and outlines, frame after frame, against a fresh canvas. The
// palette is small so that corner pictures are met again and outgrow what the
// canvas keeps; with the background varying, a corner is often drawn over
// background the frame still owes.
TEST(CanvasMemory, RandomFramesOverAFixedOrAVaryingBackgroundMatchAFreshCanvas) {
  const std::vector<Color> backgrounds{BG, BLUE, WHITE, INK};
  const std::vector<Color> inks{WHITE, BORDER, INK, ACCENT, BLUE};
  struct Case {
    const char* name;
    std::size_t backgrounds;  // how many of them the frames pick from
  };
  for (const Case& c : {Case{"fixed", 1}, Case{"varying", backgrounds.size()}}) {
    std::mt19937 random(20261218);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    auto kept = surface_of(SDL_PIXELFORMAT_ARGB8888);
    auto fresh_surface = surface_of(SDL_PIXELFORMAT_ARGB8888);
    Canvas remembering(kept.get());
    int bad_frames = 0;
    int first_bad = -1;
    for (int frame = 0; frame < 4000; ++frame) {
      const Color background = backgrounds[static_cast<std::size_t>(pick(0, static_cast<int>(c.backgrounds) - 1))];
      struct Shape {
        Rect rect;
        Color color;
        int radius, width;  // width 0: a fill
      };
      std::vector<Shape> shapes(static_cast<std::size_t>(pick(1, 6)));
      for (Shape& shape : shapes) {
        shape = {{pick(-20, 300), pick(-20, 200), pick(4, 120), pick(4, 90)},
                 inks[static_cast<std::size_t>(pick(0, static_cast<int>(inks.size()) - 1))],
                 pick(0, 4) * 4,
                 pick(0, 2) == 0 ? 0 : pick(1, 4)};
      }
      auto draw = [&](Canvas& canvas) {
        for (const Shape& shape : shapes) {
          if (shape.width == 0) {
            canvas.fill_rounded_rect(shape.rect, shape.color, shape.radius);
          } else {
            canvas.outline_rounded_rect(shape.rect, shape.color, shape.radius, shape.width);
          }
        }
      };
      remembering.begin_frame(background);
      draw(remembering);
      remembering.finish_frame();
      Canvas fresh(fresh_surface.get());
      fresh.clear(background);
      draw(fresh);
      if (!same_bytes(kept.get(), fresh_surface.get())) {
        ++bad_frames;
        if (first_bad < 0) first_bad = frame;
      }
    }
    EXPECT_EQ(bad_frames, 0) << c.name << " background: the first bad frame is " << first_bad;
  }
}

TEST(CanvasMemory, TheDigestChangesWithEveryArgumentAndOnlyThen) {
  Fonts fonts;
  auto surface = test_support::make_surface(320, 220);
  Canvas canvas(surface.get());
  auto digest = [&](const std::function<void(Canvas&)>& draw) {
    canvas.begin_frame(BG);
    draw(canvas);
    canvas.finish_frame();
    return canvas.frame_digest();
  };
  auto frame = [&](Rect rect, Color fill, int radius, const std::string& text, Color ink, int alpha) {
    return [=, &fonts](Canvas& c) {
      c.fill_rounded_rect(rect, fill, radius);
      c.draw_text(*fonts.small, text, ink, {rect.x + 10, rect.y + 10});
      if (alpha > 0) c.blend_veil(WHITE, alpha);
    };
  };
  const auto base = digest(frame({20, 20, 200, 80}, WHITE, 18, "가나다", INK, 0));
  EXPECT_EQ(digest(frame({20, 20, 200, 80}, WHITE, 18, "가나다", INK, 0)), base);
  const std::vector<std::pair<const char*, std::function<void(Canvas&)>>> changes{
      {"rectangle", frame({21, 20, 200, 80}, WHITE, 18, "가나다", INK, 0)},
      {"fill", frame({20, 20, 200, 80}, BLUE, 18, "가나다", INK, 0)},
      {"radius", frame({20, 20, 200, 80}, WHITE, 17, "가나다", INK, 0)},
      {"text", frame({20, 20, 200, 80}, WHITE, 18, "가나라", INK, 0)},
      {"text colour", frame({20, 20, 200, 80}, WHITE, 18, "가나다", BORDER, 0)},
      {"veil", frame({20, 20, 200, 80}, WHITE, 18, "가나다", INK, 222)},
      {"font", [&](Canvas& c) {
         c.fill_rounded_rect({20, 20, 200, 80}, WHITE, 18);
         c.draw_text(*fonts.large, "가나다", INK, {30, 30});
       }},
  };
  for (const auto& [what, draw] : changes) EXPECT_NE(digest(draw), base) << what;
}

}  // namespace
