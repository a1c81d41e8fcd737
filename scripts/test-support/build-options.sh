# The test build's configure options, shared by scripts/test.sh and
# scripts/run-with-standins.sh so that both keep the one build folder as it
# is: warnings as errors, automation (the window tests drive the app through
# WebKitWebDriver), the thread checks of the window code, and the tests.
test_build_options=(
  -DQUORVEND_WARNINGS_AS_ERRORS=ON
  -DQUORVEND_AUTOMATION=ON
  -DQUORVEND_THREAD_CHECKS=ON
  -DBUILD_TESTING=ON
)
