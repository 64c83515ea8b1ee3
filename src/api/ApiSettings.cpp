// What a caller may set on a handle besides its items: the progress function
// of an archive's and a writer's work, and the writer's coding threads.
#include <cstdint>

#include "api/ApiArchive.h"
#include "api/ApiWriterHandle.h"
#include "api/zoq.h"
#include "platform/ThreadCount.h"

extern "C" int zoq_set_progress(zoq_archive* archive, zoq_progress_fn progress, void* user) {
  if (archive == nullptr) return ZOQ_EARG;
  // Not under a running call of the handle, from one of its callbacks.
  if (archive->CalledBackHere()) {
    archive->Error = "zoq_set_progress: the archive handle is in use by a call that is still running";
    return ZOQ_ESTATE;
  }
  archive->Progress = ApiProgress{progress, user};
  return ZOQ_OK;
}

extern "C" int zoq_writer_set_progress(zoq_writer* writer, zoq_progress_fn progress, void* user) {
  if (writer == nullptr) return ZOQ_EARG;
  if (writer->InCall) return writer->RefuseInCall("zoq_writer_set_progress");
  writer->Progress = ApiProgress{progress, user};
  return ZOQ_OK;
}

extern "C" int zoq_writer_set_threads(zoq_writer* writer, unsigned threads) {
  if (writer == nullptr || threads > kMaxThreads) return ZOQ_EARG;
  if (writer->InCall) return writer->RefuseInCall("zoq_writer_set_threads");
  writer->Threads = threads == 0 ? DefaultWriterThreads() : threads;
  writer->ThreadsChosen = threads != 0 || ChosenThreadCount().has_value();
  return ZOQ_OK;
}

extern "C" unsigned zoq_writer_threads(const zoq_writer* writer) { return writer == nullptr ? 0 : writer->Threads; }
