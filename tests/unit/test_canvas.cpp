// Canvas: the rounded shapes land inside their rectangle with crisp straight
// edges, everything is clipped, the veil blends exactly, the recording
// matches what reaches the surface, and each band's digest follows the calls
// that reached it.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "canvas.hpp"
#include "test_support.hpp"

namespace {

using shared::Anchor;
using shared::Canvas;
using shared::Color;
using shared::DrawCommand;
using shared::Point;
using shared::Rect;
using test_support::make_surface;
using test_support::pixel_at;

constexpr Color BG{245, 248, 252};
constexpr Color RED{200, 0, 0};
constexpr Color WHITE{255, 255, 255};

// Compares decoded colours rather than raw bytes, so the two surfaces may differ in pixel layout.
// The loops run over the size of `a`, so `b` must be at least as large.
bool same_pixels(const SDL_Surface* a, const SDL_Surface* b) {
  for (int y = 0; y < a->h; ++y)
    for (int x = 0; x < a->w; ++x)
      if (pixel_at(a, x, y) != pixel_at(b, x, y)) return false;
  return true;
}

// Each channel must lie strictly inside its two ends, or equal them where both ends agree. Between
// BG and RED every channel differs, so a mix needs red from 201 to 244, and green and blue above 0
// and below BG's values.
bool strictly_between(Color c, Color a, Color b) {
  auto between = [](int v, int p, int q) { return (v > std::min(p, q) && v < std::max(p, q)) || (p == q && v == p); };
  return c != a && c != b && between(c.r, a.r, b.r) && between(c.g, a.g, b.g) && between(c.b, a.b, b.b);
}

struct PixelCase {
  Point at;
  Color expected;
};

// Uses EXPECT rather than ASSERT, so one run reports every wrong point in the list, each with its
// coordinates.
void expect_pixels(const SDL_Surface* s, const std::vector<PixelCase>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(pixel_at(s, c.at.x, c.at.y), c.expected) << "at (" << c.at.x << ", " << c.at.y << ")";
  }
}

TEST(CanvasFill, StraightEdgesAreCrispAndCornersFollowTheArc) {
  auto surface = make_surface(100, 60, BG);
  Canvas canvas(surface.get());
  // The rectangle covers columns 10 to 89 and rows 10 to 49, its far edges being exclusive. The
  // top left arc has its centre at (22, 22): the middle of pixel (13, 13) is 8.5 away on both
  // axes, about 12.02 in all against a radius of 12, so the edge runs through that pixel.
  canvas.fill_rounded_rect({10, 10, 80, 40}, RED, 12);

  expect_pixels(surface.get(), {
                                   {{50, 30}, RED},  // inside
                                   {{10, 30}, RED},  {{9, 30}, BG},   // left edge
                                   {{89, 30}, RED},  {{90, 30}, BG},  // right edge
                                   {{50, 10}, RED},  {{50, 9}, BG},   // top edge
                                   {{50, 49}, RED},  {{50, 50}, BG},  // bottom edge
                                   {{10, 10}, BG},   {{89, 49}, BG},  // corner pixels lie outside the arc
                                   {{16, 16}, RED},  {{83, 43}, RED},
                               });
  // The arc is antialiased: the pixel the edge crosses is a mix.
  EXPECT_TRUE(strictly_between(pixel_at(surface.get(), 13, 13), BG, RED));
}

TEST(CanvasFill, RadiusIsClampedToHalfTheShorterSideAndZeroGivesSquareCorners) {
  auto clamped = make_surface(100, 60, BG);
  auto half = make_surface(100, 60, BG);
  // The shorter side is 40, so a radius of 500 has to come down to 20 and match the second surface
  // pixel for pixel. These calls are made outside a frame and land at once, so a temporary canvas
  // is enough.
  Canvas(clamped.get()).fill_rounded_rect({10, 10, 80, 40}, RED, 500);
  Canvas(half.get()).fill_rounded_rect({10, 10, 80, 40}, RED, 20);
  EXPECT_TRUE(same_pixels(clamped.get(), half.get()));

  auto square = make_surface(100, 60, BG);
  Canvas(square.get()).fill_rounded_rect({10, 10, 80, 40}, RED, 0);
  expect_pixels(square.get(), {{{10, 10}, RED}, {{89, 49}, RED}, {{9, 9}, BG}, {{90, 50}, BG}});
}

TEST(CanvasOutline, LiesInsideTheEdgeWithConcentricInnerArc) {
  auto surface = make_surface(100, 60, BG);
  Canvas canvas(surface.get());
  const Rect rect{10, 10, 80, 40};
  // The white fill goes down first so that the inner side of the band can be told from the
  // background. A width of 3 takes columns 10 to 12 on the left and 87 to 89 on the right. On the
  // diagonal, pixel (14, 14) is about 10.6 from the arc's centre, between the radii 9 and 12, so
  // it is red; (16, 16) is about 7.8 away and stays white.
  canvas.fill_rounded_rect(rect, WHITE, 12);
  canvas.outline_rounded_rect(rect, RED, 12, 3);

  expect_pixels(surface.get(), {
                                   {{9, 30}, BG},   {{10, 30}, RED}, {{12, 30}, RED}, {{13, 30}, WHITE},
                                   {{90, 30}, BG},  {{89, 30}, RED}, {{87, 30}, RED}, {{86, 30}, WHITE},
                                   {{50, 9}, BG},   {{50, 10}, RED}, {{50, 12}, RED}, {{50, 13}, WHITE},
                                   {{50, 50}, BG},  {{50, 49}, RED}, {{50, 47}, RED}, {{50, 46}, WHITE},
                                   // Along the corner's diagonal: outside, the band, then the fill
                                   // inside the inner arc of radius 9 about the same centre (22, 22).
                                   {{11, 11}, BG},  {{14, 14}, RED}, {{16, 16}, WHITE},
                                   // Just inside the inner arc's reach on the row and column below the band.
                                   {{17, 13}, RED}, {{13, 17}, RED},
                                   {{85, 45}, RED}, {{83, 43}, WHITE},
                               });
}

TEST(CanvasOutline, LeavesTheInsideAloneAndFillsWhenThickerThanHalf) {
  auto surface = make_surface(100, 60, BG);
  Canvas canvas(surface.get());
  // Nothing is filled beforehand, so background in the middle shows that the outline paints its
  // band and not the interior.
  canvas.outline_rounded_rect({10, 10, 80, 40}, RED, 12, 3);
  EXPECT_EQ(pixel_at(surface.get(), 50, 30), BG);

  // A width of 20 is half the height of 40: the upper band takes rows 10 to 29 and the lower one
  // rows 30 to 49, leaving no gap at row 30. The outer corner must still follow the radius of 12,
  // so (10, 10) remains background.
  canvas.outline_rounded_rect({10, 10, 80, 40}, RED, 12, 20);
  EXPECT_EQ(pixel_at(surface.get(), 50, 30), RED);
  EXPECT_EQ(pixel_at(surface.get(), 10, 10), BG);
}

TEST(CanvasOutline, RadiusSmallerThanTheWidthGivesASquareInnerCorner) {
  auto surface = make_surface(100, 60, BG);
  Canvas canvas(surface.get());
  canvas.fill_rounded_rect({10, 10, 80, 40}, WHITE, 2);
  // The inner radius would be 2 - 5, below zero, so the inside corner has to be square. The band
  // takes columns and rows 10 to 14, which makes (14, 14) the last red pixel on the diagonal and
  // (15, 15) the first white one.
  canvas.outline_rounded_rect({10, 10, 80, 40}, RED, 2, 5);
  expect_pixels(surface.get(), {{{14, 14}, RED}, {{15, 15}, WHITE}, {{12, 12}, RED}, {{10, 30}, RED}});
}

TEST(CanvasClipping, ShapesOffTheSurfaceAndOutsideTheClipRectangleStayOut) {
  auto surface = make_surface(100, 60, BG);
  Canvas canvas(surface.get());
  // This fill spans columns -20 to 119 and rows -20 to 79, so its rounded corners fall off the
  // surface and the surface's own corners must come out solid red.
  canvas.fill_rounded_rect({-20, -20, 140, 100}, RED, 12);
  canvas.outline_rounded_rect({-30, 40, 60, 60}, WHITE, 16, 4);
  EXPECT_EQ(pixel_at(surface.get(), 0, 0), RED);
  EXPECT_EQ(pixel_at(surface.get(), 99, 59), RED);

  auto clipped = make_surface(100, 60, BG);
  SDL_Rect clip{0, 0, 50, 60};
  // The clip belongs to the SDL surface and is never passed to the canvas, which has to respect it
  // by itself. Both shapes run to column 79, so they would cross column 50 if it were ignored.
  SDL_SetClipRect(clipped.get(), &clip);
  Canvas clipped_canvas(clipped.get());
  clipped_canvas.fill_rounded_rect({40, 10, 40, 40}, RED, 12);
  clipped_canvas.outline_rounded_rect({30, 5, 50, 50}, WHITE, 12, 3);
  for (int y = 0; y < 60; ++y)
    for (int x = 50; x < 100; ++x) ASSERT_EQ(pixel_at(clipped.get(), x, y), BG) << x << "," << y;
  // Guards against passing by drawing nothing: this point is within both the clip and the fill,
  // and inside the outline's band.
  EXPECT_EQ(pixel_at(clipped.get(), 45, 30), RED);
}

TEST(CanvasVeil, BlendsWithRoundedIntegerArithmetic) {
  struct Case {
    Color under;
    Color veil;
    int alpha;
    Color expected;
  };
  // out = (veil * a + dst * (255 - a) + 127) / 255 per channel.
  const std::vector<Case> cases{
      {{46, 52, 64}, WHITE, 222, {228, 229, 230}},
      {{0, 100, 255}, WHITE, 222, {222, 235, 255}},
      {{245, 248, 252}, WHITE, 222, {254, 254, 255}},
      {{46, 52, 64}, WHITE, 0, {46, 52, 64}},
      {{46, 52, 64}, WHITE, 255, {255, 255, 255}},
      {{200, 100, 50}, {0, 0, 0}, 128, {100, 50, 25}},
      {{46, 52, 64}, {100, 0, 200}, 51, {57, 42, 91}},
  };
  // The 127 makes the division round to nearest: 245 under white at 222 gives 56610 + 8085 + 127 =
  // 64822, and 64822 / 255 is 254, where plain truncation would give 253. Alpha 0 must leave the
  // pixel exactly as it was and 255 must replace it.
  for (const auto& c : cases) {
    auto surface = make_surface(4, 3, c.under);
    Canvas(surface.get()).blend_veil(c.veil, c.alpha);
    EXPECT_EQ(pixel_at(surface.get(), 0, 0), c.expected) << "alpha " << c.alpha;
    // The opposite corner of the 4 by 3 surface shows that the veil reaches the last column and
    // row.
    EXPECT_EQ(pixel_at(surface.get(), 3, 2), c.expected) << "alpha " << c.alpha;
  }
}

// Window surfaces come in several layouts; every one must give the same picture.
TEST(CanvasFormats, EveryPixelLayoutGivesTheSameShapesAndVeil) {
  const std::vector<Uint32> formats{SDL_PIXELFORMAT_ABGR8888, SDL_PIXELFORMAT_RGB888, SDL_PIXELFORMAT_RGBA8888,
                                    SDL_PIXELFORMAT_RGB24, SDL_PIXELFORMAT_BGR24};
  // The second veil blends over the result of the first, so a rounding difference in one layout
  // would carry on into the final colours.
  auto draw = [](SDL_Surface* s) {
    Canvas canvas(s);
    canvas.fill_rounded_rect({5, 5, 60, 30}, {73, 171, 112}, 10);
    canvas.outline_rounded_rect({5, 5, 60, 30}, {150, 168, 200}, 10, 3);
    canvas.blend_veil(WHITE, 222);
    canvas.blend_veil({100, 0, 200}, 51);
  };
  auto reference = make_surface(70, 40, BG);
  draw(reference.get());
  for (Uint32 format : formats) {
    shared::SurfacePtr s(SDL_CreateRGBSurfaceWithFormat(0, 70, 40, 0, format));
    ASSERT_TRUE(s) << SDL_GetPixelFormatName(format);
    // The background goes through SDL_MapRGB for each format, because the same colour has a
    // different raw value in each layout.
    SDL_FillRect(s.get(), nullptr, SDL_MapRGB(s->format, BG.r, BG.g, BG.b));
    draw(s.get());
    EXPECT_TRUE(same_pixels(s.get(), reference.get())) << SDL_GetPixelFormatName(format);
  }
}

TEST(CanvasText, PlacesByAnchorAndDrawsOnlyInsideItsRectangle) {
  auto font = test_support::default_font(30);
  const std::string text = "가나다 ABC";
  // The expected rectangles are built from the measured size, so the test does not depend on the
  // font's exact metrics. Halves use integer division: a width of 101 centred on 200 would start
  // at 150.
  const shared::Size size = font->measure(text);
  struct Case {
    Anchor anchor;
    Rect expected;
  };
  const Point at{200, 60};
  const std::vector<Case> cases{
      {Anchor::TopLeft, {200, 60, size.w, size.h}},
      {Anchor::Center, {200 - size.w / 2, 60 - size.h / 2, size.w, size.h}},
      {Anchor::MidTop, {200 - size.w / 2, 60, size.w, size.h}},
      {Anchor::TopRight, {200 - size.w, 60, size.w, size.h}},
  };
  for (const auto& c : cases) {
    // Each anchor gets a blank surface, or ink left by the previous case would count as drawn
    // outside the rectangle.
    auto surface = make_surface(400, 120, BG);
    Canvas canvas(surface.get());
    const Rect placed = canvas.draw_text(*font, text, {46, 52, 64}, at, c.anchor);
    EXPECT_EQ(placed, c.expected);
    bool inked = false;
    for (int y = 0; y < 120; ++y) {
      for (int x = 0; x < 400; ++x) {
        const bool differs = pixel_at(surface.get(), x, y) != BG;
        if (!placed.collidepoint({x, y})) {
          ASSERT_FALSE(differs) << x << "," << y;
        }
        // Without this flag a draw_text that painted nothing would pass the check on outside
        // pixels.
        inked = inked || differs;
      }
    }
    EXPECT_TRUE(inked);
  }
}

TEST(CanvasText, EmptyTextDrawsNothingButHasTheFontsHeight) {
  auto font = test_support::default_font(30);
  auto surface = make_surface(50, 50, BG);
  Canvas canvas(surface.get());
  std::vector<DrawCommand> log;
  canvas.record_into(&log);
  // An empty text still returns a rectangle of width 0, centred vertically by the font's height,
  // and is still recorded, so a caller can lay out around it as around any other text.
  const Rect placed = canvas.draw_text(*font, "", RED, {25, 25}, Anchor::Center);
  EXPECT_EQ(placed, (Rect{25, 25 - font->height() / 2, 0, font->height()}));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].text, "");
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 50; ++x) ASSERT_EQ(pixel_at(surface.get(), x, y), BG);
}

TEST(CanvasImage, BlitsWithItsAlphaAndIgnoresNull) {
  auto surface = make_surface(20, 20, BG);
  shared::SurfacePtr image(SDL_CreateRGBSurfaceWithFormat(0, 4, 4, 32, SDL_PIXELFORMAT_ARGB8888));
  // SDL_FillRect writes the alpha value itself and does not blend, so the image starts fully
  // transparent and then gets two opaque columns on its left.
  SDL_FillRect(image.get(), nullptr, SDL_MapRGBA(image->format, 0, 0, 0, 0));
  SDL_Rect opaque{0, 0, 2, 4};
  SDL_FillRect(image.get(), &opaque, SDL_MapRGBA(image->format, 200, 0, 0, 255));
  // With blending off, the transparent half would be copied as black over the background.
  SDL_SetSurfaceBlendMode(image.get(), SDL_BLENDMODE_BLEND);
  Canvas canvas(surface.get());
  // Centring a 4 by 4 image on (10, 10) starts it at 10 - 4 / 2 = 8. Its opaque columns land on 8
  // and 9, and its transparent ones on 10 and 11, where the background must show through.
  EXPECT_EQ(canvas.draw_image(image.get(), {10, 10}, Anchor::Center), (Rect{8, 8, 4, 4}));
  EXPECT_EQ(pixel_at(surface.get(), 8, 8), RED);
  EXPECT_EQ(pixel_at(surface.get(), 11, 8), BG);
  canvas.draw_image(nullptr, {0, 0});
  EXPECT_EQ(pixel_at(surface.get(), 0, 0), BG);
}

TEST(CanvasRecording, LogsEachCallWithWhereItLandedUntilStopped) {
  auto surface = make_surface(200, 100, BG);
  auto font = test_support::default_font(20);
  Canvas canvas(surface.get());
  std::vector<DrawCommand> log;
  // The canvas keeps appending through this pointer until it is given null, so the vector must
  // outlive the recording.
  canvas.record_into(&log);
  canvas.clear(BG);
  canvas.fill_rounded_rect({10, 10, 50, 20}, WHITE, 40);
  canvas.outline_rounded_rect({10, 10, 50, 20}, RED, 6, 2);
  const Rect text = canvas.draw_text(*font, "가", RED, {100, 50}, Anchor::Center);
  canvas.blend_veil(WHITE, 222);
  // Recording stops here, so the clear that follows must not be logged: five entries, not six.
  canvas.record_into(nullptr);
  canvas.clear(BG);

  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[0].kind, DrawCommand::Kind::Clear);
  EXPECT_EQ(log[0].rect, (Rect{0, 0, 200, 100}));
  EXPECT_EQ(log[1].kind, DrawCommand::Kind::FillRounded);
  EXPECT_EQ(log[1].radius, 10);  // clamped to half of 20
  EXPECT_EQ(log[2].kind, DrawCommand::Kind::OutlineRounded);
  EXPECT_EQ(log[2].rect, (Rect{10, 10, 50, 20}));
  EXPECT_EQ(log[2].color, RED);
  EXPECT_EQ(log[2].radius, 6);
  EXPECT_EQ(log[2].width, 2);
  EXPECT_EQ(log[3].kind, DrawCommand::Kind::Text);
  EXPECT_EQ(log[3].rect, text);
  EXPECT_EQ(log[3].text, "가");
  EXPECT_EQ(log[3].line_size, font->line_size());
  EXPECT_EQ(log[4].kind, DrawCommand::Kind::Veil);
  EXPECT_EQ(log[4].alpha, 222);
}

}  // namespace

namespace {

// One frame of a few shapes, and optionally one more call drawn among them.
void draw_bands_frame(Canvas& canvas, const std::function<void(Canvas&)>& extra) {
  canvas.begin_frame(BG);
  canvas.fill_rounded_rect({0, 0, 100, 8}, RED, 2);
  canvas.outline_rounded_rect({10, 40, 80, 30}, RED, 6, 2);
  // An empty function, as made from nullptr, tests false, which gives the plain frame. The extra
  // call comes after the two fixed shapes and before finish_frame, so it counts towards this
  // frame's digests.
  if (extra) extra(canvas);
  canvas.finish_frame();
}

}  // namespace

TEST(CanvasBands, ACallChangesTheDigestsOfTheBandsItReachesAndNoOthers) {
  // The band numbers in the table rest on 8 rows to a band. Rows 20 to 27 give 20 / 8 = 2 and 27 /
  // 8 = 3; the fill from row 70 is cut at the surface's last row, 74, and so reaches bands 8 and
  // 9.
  static_assert(Canvas::BAND_ROWS == 8);
  struct Case {
    const char* what;
    std::function<void(Canvas&)> extra;
    int first_band, last_band;  // the bands that change; first > last: none
  };
  const std::vector<Case> cases{
      {"a fill over rows 20-27", [](Canvas& c) { c.fill_rounded_rect({5, 20, 30, 8}, WHITE, 0); }, 2, 3},
      {"a one-row outline", [](Canvas& c) { c.outline_rounded_rect({0, 33, 50, 1}, WHITE, 0, 1); }, 4, 4},
      {"a fill hanging off the bottom", [](Canvas& c) { c.fill_rounded_rect({0, 70, 10, 40}, WHITE, 0); }, 8, 9},
      {"a fill off the surface", [](Canvas& c) { c.fill_rounded_rect({0, -50, 10, 10}, WHITE, 0); }, 1, 0},
      {"an empty fill", [](Canvas& c) { c.fill_rounded_rect({0, 30, 0, 10}, WHITE, 0); }, 1, 0},
      {"the veil", [](Canvas& c) { c.blend_veil(WHITE, 100); }, 0, 9},
  };
  auto surface = make_surface(100, 75, BG);
  Canvas canvas(surface.get());
  draw_bands_frame(canvas, nullptr);
  // A copy, so that the frames drawn later cannot alter the values they are compared with.
  const std::vector<std::uint64_t> before = canvas.band_digests();
  ASSERT_EQ(before.size(), 10u);  // 75 rows: the last band has 3
  for (const Case& c : cases) {
    draw_bands_frame(canvas, c.extra);
    const std::vector<std::uint64_t>& after = canvas.band_digests();
    for (int band = 0; band < 10; ++band) {
      const bool reached = band >= c.first_band && band <= c.last_band;
      // Fails both ways: when a reached band keeps its digest and when an untouched band changes.
      EXPECT_EQ(after[band] != before[band], reached) << c.what << ", band " << band;
    }
    // Drawing the plain frame again must bring back the first digests, which shows that they
    // depend on the current frame's calls and not on earlier frames.
    draw_bands_frame(canvas, nullptr);
    EXPECT_EQ(canvas.band_digests(), before) << "the same frame again, after " << c.what;
  }
}

TEST(CanvasBands, ARetargetedCanvasLaysItsNextFrameWholeOnTheNewPixels) {
  auto first = make_surface(100, 75, BG);
  Canvas canvas(first.get());
  draw_bands_frame(canvas, nullptr);
  draw_bands_frame(canvas, nullptr);  // a still frame: the canvas knows the background is there

  // The new pixels hold something else entirely, as a fresh window surface may.
  auto second = make_surface(100, 75, Color{3, 200, 90});
  // The canvas must drop what it knew about the old pixels here. If it still took the background
  // as laid, the new surface's own colour would remain wherever the frame draws no shape.
  canvas.retarget(second.get());
  draw_bands_frame(canvas, nullptr);
  auto fresh = make_surface(100, 75, BG);
  Canvas reference(fresh.get());
  draw_bands_frame(reference, nullptr);
  EXPECT_TRUE(same_pixels(second.get(), fresh.get()));
}
