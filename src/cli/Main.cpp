// Process entry: installs the out-of-memory handler and turns every error that
// ends the run into its message and exit code.
#include <exception>
#include <new>
#include <string_view>
#include <vector>

#include "commands/ConsoleReport.h"
#include "cli/Driver.h"
#include "common/ExitCodes.h"
#include "common/Exceptions.h"
#include "cli/OutOfMemory.h"

namespace {

void PrintError(std::string_view message) {
  PrintText("\nError:\n");
  PrintText(message);
}

}  // namespace

int main(int argc, char** argv) {
  const OutOfMemoryHandler outOfMemory;
  try {
    const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    RunDriver(arguments);
  } catch (const TTMyExceptionCodeMessage& error) {
    PrintError(error.Message);
    return error.Code;
  } catch (const TTMyExceptionMessage& error) {
    PrintError(error.Message);
    return kExitError;
  } catch (const TTMyExceptionCode& error) {
    PrintText("\nError");
    return error.Code;
  } catch (const TTMyException&) {
    return kExitError;
  } catch (const std::bad_alloc&) {
    PrintError(kOutOfMemoryText);
    return kExitError;
  } catch (const std::exception& error) {
    // Not raised by this program's own code; still an error, never a crash.
    PrintError(error.what());
    return kExitError;
  }
  return kExitSuccess;
}
