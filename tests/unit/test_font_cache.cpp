// The rendered-text cache: a still screen renders no text, a changed text is
// rendered once, the bounds (in lines and in bytes) hold with least-recently-
// used eviction, and a cached line has exactly the pixels of a fresh rendering.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "ui.hpp"

namespace {

using shared::Color;
using shared::Font;
using tellavo::COLORS;

// Draws and measures texts, then reads the fonts' counters: a count that stays the same after a
// call means the answer came from the cache. The RendererCache tests do this through whole screens
// of a UIRenderer, the FontCache tests on a single font, and the LruCacheBytes tests drive the
// cache itself with invented byte sizes. Googletest builds a new fixture for each test, so a
// fixture's counts start afresh and the expected totals can be written as plain numbers. Pixel
// comparisons then show that a cached line looks the same as a new one.
constexpr Color INK{46, 52, 64};

// Summing the three fonts lets a test ignore which of them a given text is drawn with.
std::size_t renders(const tellavo::UIRenderer& ui) {
  return ui.font_large->render_count() + ui.font_medium->render_count() + ui.font_small->render_count();
}

std::size_t measures(const tellavo::UIRenderer& ui) {
  return ui.font_large->measure_count() + ui.font_medium->measure_count() + ui.font_small->measure_count();
}

class RendererCache : public ::testing::Test {
 protected:
  // The order of these members matters: the canvas is built on the surface's raw pointer, and the
  // renderer on the canvas and the language manager, so each must be declared after what it uses.
  shared::SurfacePtr surface = test_support::make_surface(1440, 900, COLORS.BACKGROUND);
  shared::Canvas canvas{surface.get()};
  tellavo::LanguageManager lang;
  tellavo::UIRenderer ui{canvas, lang, tellavo::DisplayConfig{}};

  // The score is the only text that differs between calls, so a new score changes exactly one line
  // over all these screens.
  void draw_every_screen(const std::string& score) {
    ui.draw_menu();
    ui.draw_top_bar({"단계 1", "문항 1 / 5"}, lang.get_text("study_now"), tellavo::Lines{score});
    ui.draw_feedback(lang.get_text("correct"), COLORS.SUCCESS);
    ui.draw_level_complete({"이번 단계 점수 4 / 5"}, false);
    ui.draw_game_complete({"전체 점수 80 / 100"});
    ui.draw_license(0);
  }
};

TEST_F(RendererCache, ASecondDrawOfTheSameScreensRendersAndMeasuresNoText) {
  draw_every_screen("점수 0");
  const std::size_t rendered = renders(ui);
  const std::size_t measured = measures(ui);
  // Without a first draw that really rendered and measured something, the equal counts below would
  // prove nothing.
  EXPECT_GT(rendered, 0u);
  EXPECT_GT(measured, 0u);  // the guide's wrapping
  draw_every_screen("점수 0");
  EXPECT_EQ(renders(ui), rendered);
  EXPECT_EQ(measures(ui), measured);
}

TEST_F(RendererCache, AChangedTextIsRenderedOnce) {
  draw_every_screen("점수 0");
  const std::size_t before = renders(ui);
  draw_every_screen("점수 1");
  EXPECT_EQ(renders(ui), before + 1);
  draw_every_screen("점수 1");
  draw_every_screen("점수 0");  // still cached
  EXPECT_EQ(renders(ui), before + 1);
}

class FontCache : public ::testing::Test {
 protected:
  std::unique_ptr<Font> font = test_support::default_font(24);
};

TEST_F(FontCache, EvictsTheLeastRecentlyUsedLineBeyondItsCapacity) {
  font->set_cache_capacity(2);
  struct Step {
    const char* text;
    std::size_t renders_after;
  };
  const std::vector<Step> steps{
      {"가", 1}, {"나", 2},
      {"가", 2},  // a hit makes "가" the most recent
      {"다", 3},  // evicts "나"
      {"가", 3}, {"다", 3},
      {"나", 4},  // rendered again; evicts "가"
      {"다", 4}, {"가", 5},
  };
  for (const auto& step : steps) {
    // The count is cumulative, so a step that repeats the previous number is a hit. At the end "다"
    // stays at 4, which leaves "나" the oldest, and "가" then has to be rendered again for 5.
    font->render(step.text, INK);
    EXPECT_EQ(font->render_count(), step.renders_after) << step.text;
    EXPECT_LE(font->cached_lines(), 2u);
  }
}

TEST(LruCacheBytes, DropsTheOldestEntriesBeyondItsBytesButNeverTheNewest) {
  // Room for 10 entries and 100 bytes: with five keys in use, only the byte bound can force
  // anything out.
  shared::LruCache<int> cache(10, 100);
  struct Step {
    const char* key;
    std::size_t bytes;  // 0: a find, which makes the key the most recent
    const char* kept;   // the keys left
  };
  const std::vector<Step> steps{
      {"a", 40, "a"},   {"b", 40, "ab"}, {"a", 0, "ab"},
      {"c", 40, "ac"},  // 120 bytes: drops "b", the least recent
      {"d", 150, "d"},  // alone over the bound, and kept
      {"e", 10, "e"},   // "d" goes, now that it is no longer the newest
  };
  for (const auto& step : steps) {
    if (step.bytes == 0) {
      ASSERT_NE(cache.find(step.key), nullptr) << step.key;
    } else {
      ASSERT_NE(cache.insert(step.key, 0, step.bytes), nullptr) << step.key;
    }
    // Looking with contains must not count as a use. If it did, checking "a" and then "b" after
    // the third step would make "a" the oldest, and "c" would push out the wrong one.
    std::string kept;
    for (const char* key : {"a", "b", "c", "d", "e"}) {
      if (cache.contains(key)) kept += key;
    }
    EXPECT_EQ(kept, step.kept) << "after " << step.key;
    EXPECT_LE(cache.size(), 10u);
  }
  // Only the 10 bytes of "e" remain, so the 150 of "d" were taken off the total when it was
  // dropped.
  EXPECT_EQ(cache.bytes(), 10u);
}

TEST(LruCacheBytes, AGrownEntryPushesOlderOnesOut) {
  shared::LruCache<int> cache(10, 100);
  cache.insert("a", 0, 30);
  cache.insert("b", 0, 30);
  cache.insert("c", 0, 30);
  ASSERT_NE(cache.find("b"), nullptr);
  // The resize applies to whichever entry was used last, so the find just before it is what
  // selects "b". The 60 is its new total, not an addition: 30 + 60 + 30 = 120 is over 100, and
  // dropping "a" brings it to 90.
  cache.resize_most_recent(60);  // "b" got its copy over a background
  EXPECT_EQ(cache.bytes(), 90u);
  EXPECT_FALSE(cache.contains("a"));
  EXPECT_TRUE(cache.contains("b"));
  EXPECT_TRUE(cache.contains("c"));
}

TEST_F(FontCache, ALongGamesChangingTextsStayWithinTheByteBound) {
  auto medium = test_support::default_font(49);
  std::string last;
  for (int question = 0; question < 300; ++question) {
    // The leading question number makes every text a new key, so no pass of this loop can be a
    // hit.
    last = std::to_string(question) + " 3 1 4 1 5";
    medium->render(last, INK);
    ASSERT_LE(medium->cached_bytes(), Font::DEFAULT_CACHE_BYTES);
  }
  EXPECT_LT(medium->cached_lines(), Font::DEFAULT_CACHE_CAPACITY);
  const std::size_t renders = medium->render_count();
  // However many older lines were dropped, the last one rendered must still be held.
  medium->render(last, INK);
  EXPECT_EQ(medium->render_count(), renders);
}

TEST_F(FontCache, TheColourIsPartOfTheKey) {
  font->render("가나", INK);
  font->render("가나", COLORS.ERROR);
  font->render("가나", INK);
  EXPECT_EQ(font->render_count(), 2u);
}

TEST_F(FontCache, CapacityZeroRendersEveryTimeAndShrinkingEvicts) {
  for (const char* text : {"가", "나", "다"}) font->render(text, INK);
  EXPECT_EQ(font->cached_lines(), 3u);
  font->set_cache_capacity(1);
  EXPECT_EQ(font->cached_lines(), 1u);
  font->render("다", INK);  // the most recent one stayed
  EXPECT_EQ(font->render_count(), 3u);

  // Setting zero empties the cache at once, and from then on even the same text twice in a row is
  // rendered twice: 3 + 2 = 5.
  font->set_cache_capacity(0);
  EXPECT_EQ(font->cached_lines(), 0u);
  font->render("다", INK);
  font->render("다", INK);
  EXPECT_EQ(font->render_count(), 5u);
  EXPECT_EQ(font->render("", INK), nullptr);  // an empty text is no rendering
  EXPECT_EQ(font->render_count(), 5u);
}

// Compares row by row, because each row may end in padding up to the pitch whose bytes mean
// nothing. Size and format are checked first, so both rows have the same number of bytes to
// compare.
bool same_surface_pixels(const SDL_Surface* a, const SDL_Surface* b) {
  if (a->w != b->w || a->h != b->h || a->format->format != b->format->format) return false;
  for (int y = 0; y < a->h; ++y) {
    const auto* ra = static_cast<const Uint8*>(a->pixels) + y * a->pitch;
    const auto* rb = static_cast<const Uint8*>(b->pixels) + y * b->pitch;
    if (std::memcmp(ra, rb, static_cast<std::size_t>(a->w) * a->format->BytesPerPixel) != 0) return false;
  }
  return true;
}

TEST_F(FontCache, CachedLinesHaveThePixelsOfAFreshRendering) {
  const std::string text = "거꾸로 한 것을 골라 주세요. 123";
  font->render(text, INK);
  const SDL_Surface* cached = font->render(text, INK);
  // One rendering after two calls confirms that the surface in hand is the cached one.
  ASSERT_EQ(font->render_count(), 1u);
  // Goes straight to SDL_ttf with the same face and the colour of INK at full alpha, so the cache
  // has no part in this surface.
  shared::SurfacePtr fresh(TTF_RenderUTF8_Blended(font->face(), text.c_str(), SDL_Color{46, 52, 64, 255}));
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(same_surface_pixels(cached, fresh.get()));

  // And drawn on a canvas, a cached line lands exactly like an uncached one.
  auto uncached_font = test_support::default_font(24);
  uncached_font->set_cache_capacity(0);
  auto a = test_support::make_surface(500, 60);
  auto b = test_support::make_surface(500, 60);
  shared::Canvas(a.get()).draw_text(*font, text, INK, {10, 10});
  shared::Canvas(b.get()).draw_text(*uncached_font, text, INK, {10, 10});
  EXPECT_TRUE(same_surface_pixels(a.get(), b.get()));
}

TEST_F(FontCache, MeasuresAreRememberedUnlessTheCacheIsOff) {
  const shared::Size first = font->measure("가나 다라");
  EXPECT_EQ(font->measure("가나 다라"), first);
  EXPECT_EQ(font->measure_count(), 1u);
  // Capacity zero turns off remembered sizes as well as remembered lines: both calls below measure
  // again, taking the count from 1 to 3.
  font->set_cache_capacity(0);
  EXPECT_EQ(font->measure("가나 다라"), first);
  EXPECT_EQ(font->measure("가나 다라"), first);
  EXPECT_EQ(font->measure_count(), 3u);
}

TEST_F(FontCache, MeasureMatchesTheRenderedSize) {
  const std::string text = "숫자를 외워 보세요.";
  const SDL_Surface* rendered = font->render(text, INK);
  ASSERT_NE(rendered, nullptr);
  EXPECT_EQ(font->measure(text), (shared::Size{rendered->w, rendered->h}));
  // An empty text has no width but keeps the font's height, although rendering it gives no surface
  // at all.
  EXPECT_EQ(font->measure(""), (shared::Size{0, font->height()}));
  EXPECT_EQ(font->line_size(), TTF_FontLineSkip(font->face()));
}

}  // namespace
