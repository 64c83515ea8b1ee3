// How the library turns the exceptions of the layers below into the status
// values and messages of its C interface: no exception ever leaves it.
#pragma once

#include <new>
#include <string>
#include <string_view>

#include "api/zoq.h"
#include "common/ExitCodes.h"
#include "common/Exceptions.h"
#include "common/PathSeparators.h"

// The status of an error that carries an exit code of the program: a file
// that is no archive, a damaged one, a refused argument (an archive name the
// rewrite will not take: exit code 1 with its message), or else a failure of
// the file system.
constexpr int StatusOfExitCode(std::int32_t code) {
  switch (code) {
    case kExitDamagedArchive:
      return ZOQ_EBADHEADER;
    case kExitNotAnArchive:
      return ZOQ_ENOTARCHIVE;
    case kExitError:
      return ZOQ_EARG;
    default:
      return ZOQ_EIO;
  }
}

// A caller's callback said stop.
struct CallbackStopped {};

// A failure found by the library itself, with its status.
struct ApiFailure {
  int Status;
  std::string Message;
};

// A message for the caller: the names in it spelled as the caller spells
// paths (a '\\' of a file's own name is a NUL inside, PathSeparators.h).
inline std::string CallerMessage(std::string_view message) { return WithNameBackslashes(message); }

// Runs `work` (which returns a status); an exception becomes a status, and
// its message goes to `error`. A good run leaves `error` empty.
template <class Work>
int RunGuarded(std::string& error, Work&& work) noexcept {
  try {
    error.clear();
    const int status = work();
    if (status == ZOQ_OK) {
      error.clear();
    } else if (error.empty()) {
      error = zoq_strerror(status);
    }
    return status;
  } catch (const ApiFailure& failure) {
    error = CallerMessage(failure.Message);
    return failure.Status;
  } catch (const CallbackStopped&) {
    error = "the caller's callback stopped the work";
    return ZOQ_ECALLBACK;
  } catch (const TTMyExceptionCodeMessage& e) {
    error = CallerMessage(e.Message);
    return StatusOfExitCode(e.Code);
  } catch (const TTMyExceptionMessage& e) {
    error = CallerMessage(e.Message);
    return e.Message == "Bad Dict Size" ? ZOQ_EARG : ZOQ_EIO;
  } catch (const TTMyExceptionCode& e) {
    error = "error " + std::to_string(e.Code);
    return e.Code == kExitDamagedArchive ? ZOQ_EBADHEADER : ZOQ_EIO;
  } catch (const TTMyException&) {
    error = zoq_strerror(ZOQ_EIO);
    return ZOQ_EIO;
  } catch (const std::bad_alloc&) {
    error = zoq_strerror(ZOQ_ENOMEM);
    return ZOQ_ENOMEM;
  } catch (...) {
    error = zoq_strerror(ZOQ_EIO);
    return ZOQ_EIO;
  }
}

[[noreturn]] inline void Fail(int status, std::string message) { throw ApiFailure{status, std::move(message)}; }
