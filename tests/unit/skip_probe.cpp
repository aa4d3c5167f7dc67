// A test program whose one test skips as a test does when a peer is missing; run by skips_test
// to see what the shared test main makes of a skip. It is no test of its own.
#include <gtest/gtest.h>

TEST(Probe, NeedsAMissingPeer) { GTEST_SKIP() << "needs nosuchtool (Debian package nosuchpackage)"; }
