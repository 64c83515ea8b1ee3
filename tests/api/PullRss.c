/* Reads one item of an archive through libzoq's pull reader in chunks of a
 * given size and prints the bytes read, the CRC-32 of them and the peak
 * resident memory of the process, for the tests and benchmarks of the
 * reader's memory. With COPIES, that many copies of the reader are made
 * half way (zoq_reader_dup) and held to the end, and the memory they report
 * (zoq_reader_memory) follows:
 *
 *   zoq_pull_rss ARCHIVE INDEX CHUNK [COPIES]
 *     ->   "<bytes> <crc> <peak KB> <KB the copies report>\n"
 *
 * Exit code 0, or 1 with the library's message on standard error. */
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <zoq.h>

/* The peak resident memory of this process image in KB. VmHWM starts
 * afresh at exec; getrusage's ru_maxrss would also count the image of the
 * process that started this one (a test program, a Python script). */
static long peak_kb(void) {
  long kb = -1;
  char line[256];
  FILE* status = fopen("/proc/self/status", "r");
  while (status != NULL && fgets(line, sizeof line, status) != NULL)
    if (sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
  if (status != NULL) fclose(status);
  if (kb < 0) {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    kb = usage.ru_maxrss;
  }
  return kb;
}

static unsigned long crc_update(unsigned long crc, const unsigned char* p, size_t n) {
  crc = ~crc & 0xFFFFFFFFul;
  while (n-- > 0) {
    crc ^= *p++;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320ul & (0ul - (crc & 1ul)));
  }
  return ~crc & 0xFFFFFFFFul;
}

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) return fprintf(stderr, "usage: zoq_pull_rss ARCHIVE INDEX CHUNK [COPIES]\n"), 1;
  const size_t index = (size_t)strtoul(argv[2], NULL, 10);
  const size_t chunk = (size_t)strtoul(argv[3], NULL, 10);
  const size_t copies = argc == 5 ? (size_t)strtoul(argv[4], NULL, 10) : 0;
  unsigned char* buffer = malloc(chunk);
  zoq_reader** copy = calloc(copies + 1, sizeof *copy);
  zoq_archive* archive = NULL;
  zoq_reader* reader = NULL;
  zoq_item item;
  int status = zoq_open(argv[1], &archive);
  if (status == ZOQ_OK) status = zoq_item_at(archive, index, &item);
  if (status == ZOQ_OK) status = zoq_reader_open(archive, index, NULL, &reader);
  unsigned long long total = 0;
  unsigned long crc = 0;
  size_t reported = 0;
  size_t got = chunk;
  while (status == ZOQ_OK && got == chunk) {
    if (copies > 0 && copy[0] == NULL && total >= item.original_size / 2) {
      for (size_t i = 0; i < copies && status == ZOQ_OK; ++i) {
        status = zoq_reader_dup(reader, &copy[i]);
        reported += zoq_reader_memory(copy[i]);
      }
      if (status != ZOQ_OK) break;
    }
    status = zoq_reader_read(reader, buffer, chunk, &got);
    crc = crc_update(crc, buffer, got);
    total += got;
  }
  if (status != ZOQ_OK)
    fprintf(stderr, "%s: %s\n", zoq_strerror(status), reader ? zoq_reader_error(reader) : zoq_archive_error(archive));
  const long peak = peak_kb();
  for (size_t i = 0; i < copies; ++i) zoq_reader_close(copy[i]);
  zoq_reader_close(reader);
  zoq_close(archive);
  free(copy);
  free(buffer);
  printf("%llu %08lx %ld %zu\n", total, crc, peak, reported / 1024);
  return status == ZOQ_OK ? 0 : 1;
}
