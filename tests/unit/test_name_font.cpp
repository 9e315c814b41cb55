// Players' names are drawn in the UI face, so every face the chain can end on
// (the shipped default face and the copy built into the program) must hold
// every Hangul syllable and the compatibility jamo an IME shows while composing.
#include <gtest/gtest.h>

#include <SDL_ttf.h>

#include <string>
#include <vector>

#include "ui_font.hpp"
#include "test_support.hpp"

namespace {

std::vector<Uint32> missing_name_characters(TTF_Font* face) {
  std::vector<Uint32> missing;
  for (Uint32 c = 0xAC00; c <= 0xD7A3; ++c) {
    if (!TTF_GlyphIsProvided32(face, c)) missing.push_back(c);
  }
  for (Uint32 c = 0x3131; c <= 0x318E; ++c) {
    if (!TTF_GlyphIsProvided32(face, c)) missing.push_back(c);
  }
  return missing;
}

TEST(NameFont, TheDefaultFaceAndTheBuiltInOneHoldEveryHangulSyllableAndJamo) {
  std::unique_ptr<shared::Font> shipped = test_support::default_font(34);
  test_support::TempDir empty;
  const tellavo::LoadedFont built_in = tellavo::load_ui_font_in(empty.path().string(), "nosuchfamilyanywhere", 34);
  ASSERT_EQ(built_in.file, "(built in)");
  for (const shared::Font* font : {shipped.get(), built_in.font.get()}) {
    EXPECT_EQ(missing_name_characters(font->face()), std::vector<Uint32>{});
    // 똠 lies outside KS X 1001's 2,350 syllables, which the faces once held alone.
    EXPECT_TRUE(TTF_GlyphIsProvided32(font->face(), U'똠'));
    EXPECT_GT(font->measure("똠").w, font->measure("").w);
  }
}

}  // namespace
