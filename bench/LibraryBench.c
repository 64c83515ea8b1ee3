/* libzoq from C for the benchmarks: an archive written by the library's
 * writer, and every item of an archive read back through the pull reader.
 *
 *   zoq_bench_lib add ARCHIVE FILE...   zoq_add_file of each FILE (stored
 *                                       under the name given), default method
 *                                       and dictionary, the default threads
 *   zoq_bench_lib cat ARCHIVE           every item's bytes, in archive order,
 *                                       to standard output in 1 MB reads
 *
 * Exit code 0, or 1 with the library's message on standard error. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zoq.h>

static int add(const char* archive, int count, char** files) {
  zoq_writer* writer = NULL;
  int status = zoq_writer_open(archive, ZOQ_CREATE, &writer);
  for (int i = 0; i < count && status == ZOQ_OK; ++i) status = zoq_add_file(writer, files[i], NULL, 2, 1024);
  if (status != ZOQ_OK) {
    fprintf(stderr, "%s: %s\n", zoq_strerror(status), writer ? zoq_writer_error(writer) : archive);
    zoq_writer_abort(writer);
    return 1;
  }
  status = zoq_writer_finish(writer);
  if (status != ZOQ_OK) fprintf(stderr, "%s: %s\n", zoq_strerror(status), zoq_writer_error(writer));
  zoq_writer_abort(writer);
  return status == ZOQ_OK ? 0 : 1;
}

static int cat(const char* path) {
  enum { kChunk = 1 << 20 };
  char* buffer = malloc(kChunk);
  zoq_archive* archive = NULL;
  int status = zoq_open(path, &archive);
  for (size_t i = 0; status == ZOQ_OK && i < zoq_count(archive); ++i) {
    zoq_reader* reader = NULL;
    status = zoq_reader_open(archive, i, NULL, &reader);
    size_t got = kChunk;
    while (status == ZOQ_OK && got == kChunk) {
      status = zoq_reader_read(reader, buffer, kChunk, &got);
      if (status == ZOQ_OK && fwrite(buffer, 1, got, stdout) != got) status = ZOQ_EIO;
    }
    if (status != ZOQ_OK) fprintf(stderr, "%s: item %zu: %s\n", zoq_strerror(status), i, zoq_reader_error(reader));
    zoq_reader_close(reader);
  }
  if (archive == NULL) fprintf(stderr, "%s: %s\n", zoq_strerror(status), path);
  zoq_close(archive);
  free(buffer);
  return status == ZOQ_OK && fflush(stdout) == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
  if (argc >= 4 && strcmp(argv[1], "add") == 0) return add(argv[2], argc - 3, argv + 3);
  if (argc == 3 && strcmp(argv[1], "cat") == 0) return cat(argv[2]);
  fprintf(stderr, "usage: zoq_bench_lib add ARCHIVE FILE... | zoq_bench_lib cat ARCHIVE\n");
  return 1;
}
