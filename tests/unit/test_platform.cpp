// Display configuration, platform naming, the process environment and the
// font chain, each tested without a display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "constants.hpp"
#include "platform_utils.hpp"
#include "ui_font.hpp"
#include "startup_error.hpp"
#include "test_support.hpp"
#include "window.hpp"

namespace fs = std::filesystem;
using tellavo::DisplayConfig;
using tellavo::FontSource;

// The cases fit a margin of 60 off the desktop's width and 90 off its height, then limits of 1100
// to 1440 and 740 to 900. A 1366x768 desktop gives 1306 across, while 768 - 90 = 678 is raised to
// 740. The lower limit wins even over the desktop itself: 1024x768 still gets a screen 1100 wide.
// A desktop that can't be read gets the largest size.
TEST(ScreenSize, FollowsTheDesktopWithinItsBounds) {
  struct Case {
    std::optional<shared::Size> desktop;
    shared::Size screen;
  };
  const Case cases[] = {
      {shared::Size{1920, 1080}, {1440, 900}}, {shared::Size{2560, 1440}, {1440, 900}},
      {shared::Size{1440, 900}, {1380, 810}},  {shared::Size{1366, 768}, {1306, 740}},
      {shared::Size{1024, 768}, {1100, 740}},  {std::nullopt, {1440, 900}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tellavo::screen_size_for_desktop(c.desktop), c.screen)
        << (c.desktop ? std::to_string(c.desktop->w) + "x" + std::to_string(c.desktop->h) : "unreadable");
  }
}

// The expected sizes fit 0.075, 0.055 and 0.038 of the height with the fraction dropped, not
// rounded: 900 gives 67.5, 49.5 and 34.2, so 67, 49 and 34. A change to rounding would fail here.
TEST(TypeSizes, FollowTheScreenHeight) {
  struct Case {
    int height, large, medium, small;
  };
  for (const Case& c : {Case{900, 67, 49, 34}, Case{810, 60, 44, 30}, Case{740, 55, 40, 28}}) {
    const DisplayConfig d = DisplayConfig::for_screen({1440, c.height});
    EXPECT_EQ(d.FONT_SIZE_LARGE, c.large) << c.height;
    EXPECT_EQ(d.FONT_SIZE_MEDIUM, c.medium) << c.height;
    EXPECT_EQ(d.FONT_SIZE_SMALL, c.small) << c.height;
  }
}

// At a width of 900 the sizes are 9, 7 and 5 percent of it, and heights of 1200 and 1948 give the
// same result. They don't shrink in proportion on a narrow screen: 500 would give 45, 35 and 25,
// but 52, 38 and 28 are expected. A square screen counts as landscape and takes its sizes from the
// height.
TEST(TypeSizes, APortraitScreenTakesThemFromItsWidth) {
  struct Case {
    shared::Size screen;
    int large, medium, small;
  };
  for (const Case& c : {Case{{900, 1948}, 81, 63, 45}, Case{{900, 1200}, 81, 63, 45}, Case{{500, 900}, 52, 38, 28},
                        Case{{900, 900}, 67, 49, 34}}) {
    const DisplayConfig d = DisplayConfig::for_screen(c.screen);
    EXPECT_EQ(d.FONT_SIZE_LARGE, c.large) << c.screen.w << "x" << c.screen.h;
    EXPECT_EQ(d.FONT_SIZE_MEDIUM, c.medium) << c.screen.w << "x" << c.screen.h;
    EXPECT_EQ(d.FONT_SIZE_SMALL, c.small) << c.screen.w << "x" << c.screen.h;
  }
}

// Landscape and square pages get the fixed 1440x900. A portrait page gets a width of 900 and a
// height in its own proportion: 390x844 gives 900 * 844 / 390 = 1947.7, rounded to 1948. That
// height stays within 1200 to 2000, so 600x700 is raised from 1050 and 320x900 is cut from 2531. A
// zero or negative side falls back to landscape.
TEST(WebScreen, FollowsThePagesShape) {
  struct Case {
    shared::Size page, screen;
  };
  const Case cases[] = {
      {{1280, 800}, {1440, 900}}, {{844, 390}, {1440, 900}}, {{800, 800}, {1440, 900}},
      {{390, 844}, {900, 1948}},  {{768, 1024}, {900, 1200}}, {{600, 700}, {900, 1200}},
      {{360, 800}, {900, 2000}},  {{320, 900}, {900, 2000}},  {{0, 0}, {1440, 900}},
      {{-390, 844}, {1440, 900}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tellavo::web_screen_for_page(c.page), c.screen) << c.page.w << "x" << c.page.h;
  }
}

TEST(Platform, NamesLinuxAndDetectsInvisibleDrivers) {
  EXPECT_EQ(tellavo::get_platform(), "Linux");
  EXPECT_TRUE(tellavo::is_linux());
  EXPECT_FALSE(tellavo::IS_WEB_PLATFORM);
  // The first argument is the driver in use, the second the one asked for, null when none was. An
  // invisible driver counts as a fallback only if it wasn't requested, and the request is compared
  // without regard to case.
  EXPECT_TRUE(tellavo::is_invisible_driver_fallback("offscreen", nullptr));
  EXPECT_TRUE(tellavo::is_invisible_driver_fallback("dummy", "x11"));
  EXPECT_FALSE(tellavo::is_invisible_driver_fallback("dummy", "dummy"));
  EXPECT_FALSE(tellavo::is_invisible_driver_fallback("offscreen", "OFFSCREEN"));
  EXPECT_FALSE(tellavo::is_invisible_driver_fallback("x11", nullptr));
}

TEST(MediaEnvironment, SetsTheAudioDriverOnlyWhenTheVariableIsAbsent) {
  const char* saved = std::getenv("SDL_AUDIODRIVER");
  // Copied into a string because the setenv and unsetenv calls below may invalidate the pointer
  // getenv returned.
  const std::optional<std::string> original = saved ? std::optional<std::string>(saved) : std::nullopt;
  struct Case {
    std::optional<std::string> before;
    std::string after;
  };
  // An empty value counts as set, so the last case must stay empty and not become "pulseaudio".
  for (const Case& c : {Case{std::nullopt, "pulseaudio"}, Case{std::string("alsa"), "alsa"}, Case{std::string(""), ""}}) {
    if (c.before) setenv("SDL_AUDIODRIVER", c.before->c_str(), 1);
    else unsetenv("SDL_AUDIODRIVER");
    tellavo::setup_media_environment();
    const char* now = std::getenv("SDL_AUDIODRIVER");
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now, c.after) << "before: " << c.before.value_or("(unset)");
  }
  // The environment belongs to the whole process, so the value found at the start is put back for
  // the tests that follow.
  if (original) setenv("SDL_AUDIODRIVER", original->c_str(), 1);
  else unsetenv("SDL_AUDIODRIVER");
}

// Each test gets a new fixture and so an empty base directory; the files it puts there decide
// which link of the chain serves.
class FontChain : public ::testing::Test {
 protected:
  // Copies a real face under the wanted name, so the file opens and only its path tells the
  // candidates apart.
  void put_font(const fs::path& relative) {
    fs::create_directories((base.path() / relative).parent_path());
    fs::copy_file(test_support::default_font_file(), base.path() / relative, fs::copy_options::overwrite_existing);
  }
  // Makes a file that exists but can't be opened as a font, which the chain treats differently
  // from a missing one. The temporary stream closes at the end of its statement, so the text is on
  // disk before any load.
  void put_damaged(const fs::path& relative) {
    fs::create_directories((base.path() / relative).parent_path());
    std::ofstream(base.path() / relative) << "this is not a font";
  }
  // The default family must be installed on the machine for the tests that reach that link; an
  // unknown family name makes the chain pass over it.
  tellavo::LoadedFont load(std::string_view family = "notosanscjkkr") {
    return tellavo::load_ui_font_in(base.path().string(), family, 40);
  }
  test_support::TempDir base;
};

TEST_F(FontChain, TheSecondCandidateServesWhenTheFirstIsMissing) {
  put_font("malgun.ttf");
  put_font("NotoSansKR-VF.ttf");
  const auto loaded = load();
  EXPECT_EQ(loaded.source, FontSource::Candidate);
  EXPECT_EQ(loaded.file, (base.path() / "malgun.ttf").string());
}

TEST_F(FontChain, TheThirdCandidateLiesInTheBaseDirectoryOnly) {
  put_font("NotoSansKR-VF.ttf");
  EXPECT_EQ(load().file, (base.path() / "NotoSansKR-VF.ttf").string());

  // The same file name under assets/fonts must not count as a candidate. Which later link serves
  // instead is left open.
  test_support::TempDir other;
  fs::create_directories(other.path() / "assets" / "fonts");
  fs::copy_file(test_support::default_font_file(), other.path() / "assets" / "fonts" / "NotoSansKR-VF.ttf");
  EXPECT_NE(tellavo::load_ui_font_in(other.path().string(), "notosanscjkkr", 40).source, FontSource::Candidate);
}

// A missing candidate passes the turn to the next one, but a damaged one ends the search among
// candidates, so the good malgun.ttf in the base directory is not used.
TEST_F(FontChain, ADamagedCandidateFallsToTheInstalledFamilyWithoutTryingTheOthers) {
  put_damaged("assets/fonts/malgun.ttf");
  put_font("malgun.ttf");
  const auto loaded = load();
  ASSERT_EQ(loaded.source, FontSource::Installed);
  EXPECT_NE(loaded.file.find("NotoSansCJK"), std::string::npos) << loaded.file;
  ASSERT_NE(loaded.font, nullptr);
  EXPECT_GT(loaded.font->measure("단계").w, 0);
}

TEST_F(FontChain, AMissingFamilyFallsToTheDefaultFace) {
  put_font("assets/fonts/NotoSansCJKkr-Subset-Regular.otf");
  const auto loaded = load("nosuchfamilyanywhere");
  EXPECT_EQ(loaded.source, FontSource::Default);
  EXPECT_EQ(loaded.file, (base.path() / "assets/fonts/NotoSansCJKkr-Subset-Regular.otf").string());
  EXPECT_GT(loaded.font->line_size(), 0);
}

TEST_F(FontChain, WithNoFileAtAllTheBuiltInFaceStillDrawsKorean) {
  // The default face's file is present but unreadable, so the built-in copy has to serve; it
  // reports the same Default source as the file would.
  put_damaged("assets/fonts/NotoSansCJKkr-Subset-Regular.otf");
  const auto loaded = load("nosuchfamilyanywhere");
  EXPECT_EQ(loaded.source, FontSource::Default);
  ASSERT_NE(loaded.font, nullptr);
  EXPECT_GT(loaded.font->measure("맞았습니다.").w, 0);
}

// A size no face can be opened at (FreeType takes at most 65535 pixels) leaves the chain without a last link: start-up
// ends with SDL_ttf's own reason instead of a null font.
TEST_F(FontChain, WhenNotEvenTheBuiltInFaceOpensStartUpEndsSayingWhy) {
  try {
    tellavo::load_ui_font_in(base.path().string(), "nosuchfamilyanywhere", 100000);
    // Reached only if the load returns normally, which would mean the chain accepted a size it
    // can't serve.
    FAIL() << "no error";
  } catch (const tellavo::StartupError& error) {
    const std::string message = error.what();
    EXPECT_NE(message.find("not even the built-in face"), std::string::npos) << message;
    // The message must be longer than its fixed opening, which shows that a reason follows without
    // tying the test to SDL_ttf's wording.
    EXPECT_GT(message.size(), std::string_view("no font could be opened at size 100000, not even the built-in face: ").size())
        << "SDL_ttf's reason is missing: " << message;
  }
}

TEST(InstalledFonts, FamilyNamesAreComparedWithoutCaseOrSpaces) {
  const auto found = tellavo::find_installed_font("Noto Sans CJK KR");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->file, "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc");
  // A .ttc file holds several faces, so the path alone doesn't identify the family; the index has
  // to go with it.
  EXPECT_EQ(found->index, 1);
  EXPECT_FALSE(tellavo::find_installed_font("nosuchfamilyanywhere").has_value());
}

// Windows finds a family by its file in a font folder; the folders here
// stand in for the system's and the user's.
TEST(WindowsFontFolders, FindMalgunGothicByItsFileInTheFirstFolderThatHasIt) {
  test_support::TempDir system, user;
  std::ofstream(user / "malgun.ttf") << "face";
  // The empty entry must be passed over without ending the search, and the system folder has no
  // file yet, so the user's folder answers.
  const std::vector<std::string> folders{"", system.path().string(), user.path().string()};
  struct Case {
    const char* family;
    bool found;
  };
  for (const Case& c : {Case{"malgungothic", true}, Case{"Malgun Gothic", true}, Case{"applegothic", false}}) {
    const auto font = tellavo::find_font_file_in(folders, c.family);
    ASSERT_EQ(font.has_value(), c.found) << c.family;
    if (c.found) {
      EXPECT_EQ(font->file, (user / "malgun.ttf").string()) << c.family;
    }
  }
  // With the file now in both folders, the earlier one in the list wins.
  std::ofstream(system / "malgun.ttf") << "face";
  EXPECT_EQ(tellavo::find_font_file_in(folders, "malgungothic")->file, (system / "malgun.ttf").string());
}

// Where the data lies, seen from the program's folder: beside it in a build
// folder or the unpacked zip, in ../share/tellavo when installed.
TEST(ResourceFolder, IsBesideTheProgramOrInTheInstalledShareFolder) {
  // The folders are built up in steps, since the answer depends on which "assets" directories
  // exist at each call: none, then only the share folder's, then both.
  test_support::TempDir root;
  const fs::path bin = root / "usr" / "bin";
  const fs::path share = root / "usr" / "share" / "tellavo";
  fs::create_directories(bin);
  EXPECT_EQ(tellavo::resource_dir_for(bin.string()), bin.string()) << "neither: the program's own folder";
  fs::create_directories(share / "assets");
  EXPECT_EQ(tellavo::resource_dir_for(bin.string()), share.string()) << "installed";
  fs::create_directories(bin / "assets");
  EXPECT_EQ(tellavo::resource_dir_for(bin.string()), bin.string()) << "data beside the program comes first";
}
