#include "basis/oberflaeche.h"

#include <gtest/gtest.h>

#include <thread>

#include "test_oberflaeche.h"

namespace zivi {
namespace {

// The dialogs belong to the user-interface thread, in the test implementation as in the
// window's: asked for on another thread, each stops the program with a message.
TEST(OberflaecheDeathTest, DialogNurAufDemUiThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  test::TestOberflaeche ui;
  EXPECT_DEATH(std::thread([&] { ui.info_dialog("Titel", "Text"); }).join(),
               "info_dialog called off the user-interface thread");
  EXPECT_DEATH(std::thread([&] { ui.ja_nein_dialog("Titel", "Text"); }).join(), "ja_nein_dialog");
  EXPECT_DEATH(std::thread([&] { ui.oeffnen_dialog("Titel", {}); }).join(), "oeffnen_dialog");

  // On its own thread, and from a posted closure that the test runs there, it answers.
  ui.ja_nein_antworten.push_back(true);
  EXPECT_TRUE(ui.ja_nein_dialog("Titel", "Text"));
  std::thread([&] { ui._ui([&] { ui.fehler_dialog("Titel", "Text"); }); }).join();
  ui.abarbeiten();
  ASSERT_EQ(ui.dialoge.size(), 2u);
  EXPECT_EQ(ui.dialoge[1].art, "fehler");
}

}  // namespace
}  // namespace zivi
