# The cull workspace in the real app: opening a folder of 3,000 RAW files, the
# next photo at rest, at a steady pace and at full speed, preview delivery,
# filmstrip scrolling and the page's memory, measured from the page.
# Drives the test build's app through WebKitWebDriver; run it under a display.
if(TARGET quorvane_webdriver)
  quorvane_app_bench(workspace_bench)
endif()
