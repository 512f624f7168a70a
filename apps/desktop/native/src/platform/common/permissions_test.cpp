/*
 * Checks the grant list from three sides: names that must be granted, names that must be refused,
 * and the shape of the list itself. A grant needs an exact match of both the window label and the
 * operation name. The list test feeds each entry back through is_granted, so the list and the
 * lookup cannot drift apart. Adding or removing a grant means changing the expected count here
 * too.
 */
#include "platform/permissions.h"

#include <set>

#include <gtest/gtest.h>

using namespace quorvane::platform::permissions;

TEST(Permissions, OperationsThePageCallsAreGrantedToMain) {
  for (const char* op : {"window.show", "window.set_focus", "window.minimize", "window.toggle_maximize",
                         "window.close", "window.start_dragging", "window.internal_toggle_maximize",
                         "window.is_maximized", "event.listen", "event.unlisten", "dialog.open", "updater.check",
                         "updater.download_and_install", "process.relaunch", "credentials.store",
                         "credentials.read", "credentials.delete"}) {
    SCOPED_TRACE(op);
    EXPECT_TRUE(is_granted("main", op));
  }
}

TEST(Permissions, EverythingElseIsRefused) {
  struct Case {
    const char* window;
    const char* op;
  };
  // Besides operations missing from the list, the cases hold near misses: a capital letter, a
  // trailing space, and granted operations asked for under another label.
  const Case cases[] = {
      {"main", "window.set_size"},       {"main", "window.set_title"},
      {"main", "window.hide"},           {"main", "window.set_position"},
      {"main", "window.maximize"},       {"main", "window.unminimize"},
      {"main", "window.set_decorations"}, {"main", "window.create"},
      {"main", "webview.set_zoom"},      {"main", "webview.print"},
      {"main", "webview.clear_browsing_data"}, {"main", "app.hide"},
      {"main", "app.set_theme"},         {"main", "Window.show"},
      {"main", "window.show "},          {"main", ""},
      {"main", "sign_in"},               {"other", "window.show"},
      {"Main", "credentials.read"},      {"", "updater.check"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.window) + " / " + c.op);
    EXPECT_FALSE(is_granted(c.window, c.op));
  }
  EXPECT_EQ(refusal("window.set_size"), "window.set_size not allowed");
}

TEST(Permissions, TheListHoldsOneHundredAndTenDistinctNamedOperations) {
  const auto ops = granted_operations();
  EXPECT_EQ(ops.size(), 110u);
  // A set drops duplicates, so equal sizes mean that no name is listed twice.
  EXPECT_EQ(std::set<std::string_view>(ops.begin(), ops.end()).size(), ops.size());
  for (std::string_view op : ops) {
    SCOPED_TRACE(std::string(op));
    const auto dot = op.find('.');
    // The list is an array of fixed size, so a forgotten entry would leave an empty name at its
    // end while the count stays 110. Such a name has no dot and fails here.
    ASSERT_NE(dot, std::string_view::npos);
    EXPECT_GT(dot, 0u);
    // Text must follow the dot: for "window." the dot is at 6 and 6 + 1 equals the size, 7, so it
    // fails.
    EXPECT_LT(dot + 1, op.size());
    EXPECT_TRUE(is_granted("main", op));
  }
}
