# A key held through a folder of 24 MP photos, two thirds of them cut short, in
# the real app: the presses and the app's CPU time against the same folder whole.
# Drives the test build's app through WebKitWebDriver; run it under a display.
if(TARGET quorvane_webdriver)
  quorvane_app_bench(cut_short_bench)
endif()
