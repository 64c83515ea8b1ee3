// What ships holds no test seam: the program and both libraries carry no
// trace of the pause hook (its environment variables, its marker files,
// the names of its points), which only the test build of the program has.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/FileBytes.h"
#include "support/RunBinary.h"

namespace {

constexpr const char* kHookTraces[] = {"ZOQ32_TEST", ".reached", "create-temporary"};

TEST(ShippedBuild, HasNoTraceOfThePauseHook) {
  std::vector<std::string> shipped = {Zoq32Binary()};
#if defined(ZOQ_SHARED_LIBRARY) && defined(ZOQ_STATIC_LIBRARY)
  shipped.push_back(ZOQ_SHARED_LIBRARY);
  shipped.push_back(ZOQ_STATIC_LIBRARY);
#endif
  for (const std::string& file : shipped) {
    SCOPED_TRACE(file);
    const std::string bytes = ReadFileBytes(file);
    ASSERT_FALSE(bytes.empty());
    for (const char* trace : kHookTraces) EXPECT_EQ(bytes.find(trace), std::string::npos) << trace;
  }
  // The same look finds every trace in the test build.
  const std::string hooked = ReadFileBytes(Zoq32TestHooksBinary());
  for (const char* trace : kHookTraces) EXPECT_NE(hooked.find(trace), std::string::npos) << trace;
}

}  // namespace
